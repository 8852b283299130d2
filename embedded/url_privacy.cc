#include "embedded/url_privacy.h"

#include <strings.h>

namespace signpost {

std::string UrlForScript(const std::string& url, bool full) {
  size_t scheme_end = url.find("://");
  if (full || scheme_end == std::string::npos) return url;
  size_t authority_start = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string::npos) authority_end = url.size();
  std::string authority = url.substr(authority_start, authority_end - authority_start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string scheme = url.substr(0, scheme_end);
  if (strcasecmp(scheme.c_str(), "https") == 0) return scheme + "://" + authority + "/";
  std::string rest = url.substr(authority_end);
  rest = rest.substr(0, rest.find('#'));
  return scheme + "://" + authority + rest;
}

}  // namespace signpost
