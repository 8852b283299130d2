#pragma once
// How long a downloaded script stays good. A server's Expires date is taken within bounds:
// at least a minute, so that a date in the past (or "-1") does not make every request
// download again, and at most seven days, so that a date far ahead cannot pin a script for
// ever. Without the header a script lives one day. A file: URL's script is not bounded
// below: the file is read again at the next acquisition.

#include <cstdint>
#include <optional>
#include <string>

namespace signpost {

inline constexpr int64_t kDefaultScriptLifetimeSeconds = 86'400;
inline constexpr int64_t kShortestScriptLifetimeSeconds = 60;
inline constexpr int64_t kLongestScriptLifetimeSeconds = 7 * 86'400;

// The expiry (seconds since 1970) of a script from `url` downloaded at `now`, whose response
// said `expires` (the parsed Expires header; none when it had no such header).
int64_t ScriptExpiry(const std::string& url, std::optional<int64_t> expires, int64_t now);

}  // namespace signpost
