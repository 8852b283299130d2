#pragma once
// The PAC script URL that a DHCP server names in option 252. It comes from whoever answers
// on the local network, so only a plain http or https URL is handed on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signpost {

// The proxy auto-discovery option (a private-use code, draft-ietf-wrec-wpad-01).
constexpr uint8_t kProxyDiscoveryOption = 252;

// True for "http://" or "https://" (letter case ignored) followed by a host, every byte
// printable ASCII other than the space, and the whole a URL a browser would take
// (BrowserUrl): a host that is a host, a port up to 65535.
bool IsAcceptableDiscoveryUrl(std::string_view url);

// The URL in a stored option (code, length, data), zero bytes that end it removed; nothing
// when the option is missing or the rest is not an acceptable URL.
std::optional<std::string> DiscoveryUrlFromOption(const uint8_t* option);

}  // namespace signpost
