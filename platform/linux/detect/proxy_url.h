#pragma once
// The check that a URL text taken from outside input (a lease file, a DHCP server) is a
// plain http or https URL before anything downloads a script from it.

#include <string_view>

namespace signpost {

// True for "http://" or "https://" (scheme letters in any case), a host name (letters,
// digits, '-', '_', '.'), a dotted or bracketed IPv6 literal, an optional port 1 to 65535,
// and a path, query and fragment of printable ASCII without spaces. User information
// ("user@host") is refused: it serves no script location and disguises the real host.
bool IsWellFormedProxyUrl(std::string_view url);

}  // namespace signpost
