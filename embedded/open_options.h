#pragma once
// ParseOpenOptions: the "key=value" texts of signpost_open as HostOptions.

#include <string>

#include "signpost/host.h"

namespace signpost {

// Keys: pac, state_dir, discovery, my_ip, engine_threads, time_limit_ms, full_url (see
// signpost/signpost.h). `options` may be null. False with a one-line reason on an unknown key,
// a text without '=', a bad value or a PAC file that cannot be read.
bool ParseOpenOptions(const char* const* options, HostOptions* out, std::string* error);

// A PAC location as the URL the host downloads: http, https and file URLs as they are, a
// file's path as a file URL of its absolute path. False with a reason otherwise.
bool PacUrlFromLocation(const std::string& location, std::string* url, std::string* error);

}  // namespace signpost
