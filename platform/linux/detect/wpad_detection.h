#pragma once
// The steps behind DetectAutoProxyUrl (platform/auto_proxy_detection.h), with the name
// lookup as a seam for tests.

#include <cstdint>
#include <ctime>
#include <string>

namespace signpost {

// The URL that a resolvable host "wpad" stands for (the WPAD convention's fixed path).
constexpr char kWpadDnsUrl[] = "http://wpad/wpad.dat";

// Whether a host name resolves; the name lookup is the only step that may block for long.
using NameResolvesFunction = bool (*)(const char* name);

// Resolves through the system resolver (getaddrinfo: /etc/hosts, NSS and the DNS search
// list, which a name without a dot goes through first).
bool SystemNameResolves(const char* name);

// The WPAD URL of the newest current lease in the lease folders (lease_files.h,
// lease_wpad.h), or empty.
std::string DhcpWpadUrl(int64_t now);

// DetectAutoProxyUrl with its name lookup given: DHCP first when asked (NetworkManager's
// active connections, network_manager_wpad.h, then the lease files), then DNS; a URL that
// does not fit within size bytes counts as not found. Never throws.
int DetectAutoProxyUrlWith(char* url, uint32_t size, uint32_t flags, NameResolvesFunction resolves);

}  // namespace signpost
