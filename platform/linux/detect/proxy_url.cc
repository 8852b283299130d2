#include "platform/linux/detect/proxy_url.h"

#include <optional>

#include "support/browser_url.h"

namespace signpost {
namespace {

bool HasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Printable ASCII without spaces and without "\", which browsers read as "/" and curl, which
// downloads the script, does not: the two would see different hosts.
bool IsPlainText(std::string_view text) {
  for (char c : text) {
    if (c <= ' ' || c > '~' || c == '\\') return false;
  }
  return true;
}

}  // namespace

bool IsWellFormedProxyUrl(std::string_view url) {
  size_t scheme = HasPrefixIgnoringCase(url, "http://")    ? 7
                  : HasPrefixIgnoringCase(url, "https://") ? 8
                                                           : 0;
  if (scheme == 0 || !IsPlainText(url)) return false;
  // Browsers read "http:///x" as host x; a URL from outside input must name its host where
  // a person reading it would look.
  if (url.size() == scheme || url[scheme] == '/') return false;
  std::optional<BrowserUrl> parsed = BrowserUrl::Parse(url);
  // User info in such a URL serves only to mislead ("http://trusted.example@evil.example/"),
  // and port 0 cannot be connected to.
  return parsed && !parsed->has_user_info() && parsed->port() != "0";
}

}  // namespace signpost
