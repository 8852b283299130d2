#pragma once
// What of a URL the PAC script gets to see. Browsers hand scripts only the scheme, host and
// port of an https URL: a script (or whoever serves it) must not learn the paths, queries
// and credentials of encrypted requests, which can carry session tokens. For other URLs
// the user info and the fragment are removed; the fragment never leaves the client anyway.

#include <string>

namespace signpost {

// The URL as the script sees it; unchanged when `full` is set or it has no "://".
std::string UrlForScript(const std::string& url, bool full);

}  // namespace signpost
