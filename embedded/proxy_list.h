#pragma once
// ProxyUrlsFromPac: a PAC result ("PROXY a:8080; SOCKS5 b:1080; DIRECT") as the proxy URLs
// that libproxy-style callers take, in the script's order.

#include <string>
#include <vector>

namespace signpost {

// PROXY and HTTP give http://, HTTPS https://, SOCKS and SOCKS4 socks4://, SOCKS5 socks5://,
// DIRECT direct://. Keywords are matched whatever their case; entries of another kind or
// without an address are left out, and repeats after the first. An answer with no usable
// entry gives {"direct://"}: the list is never empty.
std::vector<std::string> ProxyUrlsFromPac(const std::string& pac);

}  // namespace signpost
