#pragma once
// The check that a URL text taken from outside input (a lease file, a DHCP server) is a
// plain http or https URL before anything downloads a script from it.

#include <string_view>

namespace signpost {

// True for "http://" or "https://" (scheme letters in any case) and a host, all of it a URL
// as browsers read it (BrowserUrl) in printable ASCII without spaces, with a port from 1 to
// 65535 if any. User information ("user@host") is refused: it serves no script location
// and disguises the real host.
bool IsWellFormedProxyUrl(std::string_view url);

}  // namespace signpost
