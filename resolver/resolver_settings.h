#pragma once
// The resolver's keys in the host's settings store, their value formats, and the helpers
// that read and write them. Every value is text; writes count the terminator in the length.
// A read that fails counts as a missing value everywhere.

#include <cstdint>
#include <optional>
#include <string>

#include "host/host_services.h"
#include "host/setting_keys.h"

namespace signpost {

inline constexpr int64_t kDefaultAcquisitionDeadlineSeconds = 60;

// The key's text; none when the read fails or the key is not set.
std::optional<std::string> ReadSettingText(HostSettings* settings, const char* key);

// The key read as a signed 64-bit decimal under atoi rules (leading white space, an
// optional sign, digits up to the first other character; 0 when there are none). Values
// beyond the 64-bit range stop at its ends. `missing` when the key is not set.
int64_t ReadSettingInt64(HostSettings* settings, const char* key, int64_t missing);

// `text` parsed under the same rules.
int64_t ParseDecimalInt64(const char* text);

// The key's text as a decimal count of digits only, at most max_digits of them (at most 18);
// none when it is missing, empty, longer or holds anything else.
std::optional<uint64_t> ReadSettingCount(HostSettings* settings, const char* key,
                                         size_t max_digits);

// Stores `text` under the key in a new HostValue made through the root's factory. The write's
// own result is not looked at; the answer is the value's creation status.
HResult WriteSettingText(HostRoot* root, HostSettings* settings, const char* key, const char* text);

}  // namespace signpost
