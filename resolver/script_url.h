#pragma once
// Script URLs as the resolver compares and reads them: which configured or stored URL means
// "none", when two URLs name the same script, and whether a URL names a local file.

#include <optional>
#include <string>

#include "host/host_services.h"

namespace signpost {

// True when both name the same script: the scheme and the host compare without letter case,
// everything else (user, port, path, query) exactly. Texts that are not of the form
// scheme://authority compare exactly.
bool SameScriptUrl(const std::string& a, const std::string& b);
bool SameScriptUrl(const std::optional<std::string>& a, const std::string& b);

// True for a file: URL, whose script is read again at every acquisition and never kept on
// disk.
bool IsFileScriptUrl(const std::string& url);

// The URL stored under key; none when it is missing, unreadable, empty or only blanks.
std::optional<std::string> ReadScriptUrlSetting(HostSettings* settings, const char* key);

}  // namespace signpost
