#include "resolver/script_url.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "host/com_ptr.h"

namespace signpost {
namespace {

// The parts of scheme://[user@]host[:port]rest that compare without letter case: the
// scheme with "://" and the host. False when the text has no scheme.
struct UrlParts {
  std::string scheme;
  std::string user;  // with its '@'
  std::string host;
  std::string rest;  // ":port" and everything after the host
};

bool SplitUrl(const std::string& url, UrlParts* parts) {
  const size_t marker = url.find("://");
  if (marker == std::string::npos || marker == 0) return false;
  parts->scheme = url.substr(0, marker);
  const size_t start = marker + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  parts->user = at == std::string::npos ? "" : authority.substr(0, at + 1);
  std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
  // A bracketed IPv6 host keeps its colons; otherwise the port starts at the last one.
  size_t colon = host_port.rfind(':');
  if (colon != std::string::npos && host_port.find(']', colon) != std::string::npos) {
    colon = std::string::npos;
  }
  parts->host = colon == std::string::npos ? host_port : host_port.substr(0, colon);
  parts->rest = (colon == std::string::npos ? "" : host_port.substr(colon)) + url.substr(end);
  return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

bool SameScriptUrl(const std::string& a, const std::string& b) {
  UrlParts x, y;
  if (!SplitUrl(a, &x) || !SplitUrl(b, &y)) return a == b;
  return SameIgnoringCase(x.scheme, y.scheme) && x.user == y.user &&
         SameIgnoringCase(x.host, y.host) && x.rest == y.rest;
}

bool SameScriptUrl(const std::optional<std::string>& a, const std::string& b) {
  return a && SameScriptUrl(*a, b);
}

bool IsFileScriptUrl(const std::string& url) { return strncasecmp(url.c_str(), "file:", 5) == 0; }

std::optional<std::string> ReadScriptUrlSetting(HostSettings* settings, const char* key) {
  ComPtr<HostValue> value;
  if (!settings || settings->Read(key, value.Put()) != S_OK || !value || !value->Text()) {
    return std::nullopt;
  }
  std::string url = value->Text();
  if (std::all_of(url.begin(), url.end(), [](unsigned char c) { return std::isspace(c) != 0; })) {
    return std::nullopt;
  }
  return url;
}

}  // namespace signpost
