#pragma once
// A PAC result as a list of proxy URLs, the form libproxy's users know: "PROXY p:8080;
// SOCKS5 s:1080; DIRECT" becomes "http://p:8080 socks5://s:1080 direct://".

#include <string>

namespace signpost {

// The entries of `result` as URLs separated by spaces, in the result's order. Keywords are
// read in any case: PROXY and HTTP give http://, HTTPS https://, SOCKS socks://, SOCKS4
// socks4://, SOCKS5 socks5://, DIRECT direct://. Entries of another kind, or without an
// address, are left out; a result with none left is "direct://", as a client would go.
std::string ProxyUrlList(const std::string& result);

}  // namespace signpost
