#include "discovery/discovery_url.h"

#include <strings.h>

#include "support/browser_url.h"

namespace signpost {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view AfterScheme(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithIgnoringCase(url, scheme)) return url.substr(scheme.size());
  }
  return {};
}

}  // namespace

bool IsAcceptableDiscoveryUrl(std::string_view url) {
  // "\" is "/" to browsers but not to curl, which downloads the script: refused, so that
  // both see the same host.
  for (char c : url) {
    if (c <= ' ' || c > '~' || c == '\\') return false;
  }
  std::string_view rest = AfterScheme(url);
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
    return false;
  return BrowserUrl::Parse(url).has_value();
}

std::optional<std::string> DiscoveryUrlFromOption(const uint8_t* option) {
  if (!option) return std::nullopt;
  std::string_view url(reinterpret_cast<const char*>(option + 2), option[1]);
  // Servers often count the C terminator (or padding) into the option.
  while (!url.empty() && url.back() == '\0') url.remove_suffix(1);
  if (!IsAcceptableDiscoveryUrl(url)) return std::nullopt;
  return std::string(url);
}

}  // namespace signpost
