/*
 * Picks the time at which a downloaded script expires.
 */
#include "resolver/script_lifetime.h"

#include <algorithm>

#include "resolver/script_url.h"

namespace signpost {

int64_t ScriptExpiry(const std::string& url, std::optional<int64_t> expires, int64_t now) {
  if (IsFileScriptUrl(url)) return expires.value_or(now);
  if (!expires) return now + kDefaultScriptLifetimeSeconds;
  // With now 1000, an expires of 0 gives 1060 and 1500 stays 1500.
  return std::clamp(*expires, now + kShortestScriptLifetimeSeconds,
                    now + kLongestScriptLifetimeSeconds);
}

}  // namespace signpost
