/*
 * Turns "key=value" texts into fields of HostOptions, one text at a time, so a later text for the
 * same key replaces the earlier value. ParseOpenOptions splits each text, Apply picks the field
 * and checks the value, and a pac value goes through PacUrlFromLocation, which makes a URL of it.
 * The first bad text stops the work with its reason in error; fields set by the texts before it
 * keep their new values.
 */
#include "embedded/open_options.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace signpost {
namespace {

std::string PercentEncodedPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 is a valid argument for isalnum and c >> 4 stays within 0
  // to 15. A space (0x20) becomes %20.
  for (unsigned char c : path) {
    if (isalnum(c) || strchr("/-._~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Digits only, within [low, high].
bool ParseCount(const std::string& text, long long low, long long high, long long* out) {
  // At most 18 digits always fit a long long, so stoll cannot throw. A sign is not a digit, so
  // "-1" is refused here and not by the range.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  long long value = std::stoll(text);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseFlag(const std::string& text, bool* out) {
  for (const char* yes : {"1", "true", "yes", "on"}) {
    if (strcasecmp(text.c_str(), yes) == 0) {
      *out = true;
      return true;
    }
  }
  for (const char* no : {"0", "false", "no", "off"}) {
    if (strcasecmp(text.c_str(), no) == 0) {
      *out = false;
      return true;
    }
  }
  return false;
}

bool Apply(const std::string& key, const std::string& value, HostOptions* out, std::string* error) {
  long long count = 0;
  // Returns at once because PacUrlFromLocation writes its own reason.
  if (key == "pac") return PacUrlFromLocation(value, &out->pac_url, error);
  if (key == "state_dir") {
    out->state_dir = value;
  } else if (key == "discovery") {
    if (value != "wpad" && value != "system") {
      *error = "option discovery must be wpad or system, not \"" + value + "\"";
      return false;
    }
    out->discovery = value;
  } else if (key == "my_ip") {
    out->my_ip = value;
  } else if (key == "engine_threads") {
    if (!ParseCount(value, 0, 64, &count)) {
      *error = "option engine_threads must be a count from 0 to 64, not \"" + value + "\"";
      return false;
    }
    out->engine_threads = static_cast<int>(count);
  } else if (key == "time_limit_ms") {
    if (!ParseCount(value, 0, 86400000, &count)) {
      *error = "option time_limit_ms must be milliseconds (0 for none), not \"" + value + "\"";
      return false;
    }
    out->evaluation_time_limit_ms = count;
  } else if (key == "full_url") {
    if (!ParseFlag(value, &out->pass_full_urls)) {
      *error = "option full_url must be 0 or 1, not \"" + value + "\"";
      return false;
    }
  } else {
    *error = "unknown option \"" + key + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool PacUrlFromLocation(const std::string& location, std::string* url, std::string* error) {
  // A text with "://" anywhere in it is taken as a URL and never looked up on disk.
  size_t separator = location.find("://");
  if (separator != std::string::npos) {
    std::string scheme = location.substr(0, separator);
    for (const char* known : {"http", "https", "file"}) {
      if (strcasecmp(scheme.c_str(), known) == 0) {
        *url = location;
        return true;
      }
    }
    *error = "pac must be a file or an http, https or file URL, not \"" + location + "\"";
    return false;
  }
  char absolute[PATH_MAX];
  struct stat st {};
  // The empty name is tested first: neither call has run then, so errno would say nothing about
  // it. realpath also resolves symbolic links, so the URL names the real file.
  if (location.empty() || !realpath(location.c_str(), absolute) || stat(absolute, &st) != 0) {
    *error = "cannot read PAC file \"" + location +
             "\": " + (location.empty() ? "no name given" : strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read PAC file \"" + location + "\": not a file";
    return false;
  }
  *url = "file://" + PercentEncodedPath(absolute);
  return true;
}

bool ParseOpenOptions(const char* const* options, HostOptions* out, std::string* error) {
  for (const char* const* option = options; option && *option; ++option) {
    std::string text = *option;
    // Only the first '=' splits, so a value may hold more of them. An empty value passes on to
    // Apply, which decides by key; an empty key is refused here.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      *error = "option \"" + text + "\" is not key=value";
      return false;
    }
    if (!Apply(text.substr(0, equals), text.substr(equals + 1), out, error)) return false;
  }
  return true;
}

}  // namespace signpost
