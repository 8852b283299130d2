/*
 * Cuts a PAC result at its semicolons, trims each piece and turns it into a proxy URL. UrlOfEntry
 * answers "" for a piece to drop, and ProxyUrlsFromPac skips those before it appends. What remains
 * keeps the order of first appearance.
 */
#include "embedded/proxy_list.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace signpost {
namespace {

struct Kind {
  const char* keyword;
  const char* scheme;
};

constexpr Kind kKinds[] = {
    {"PROXY", "http://"},   {"HTTP", "http://"},     {"HTTPS", "https://"},
    {"SOCKS", "socks4://"}, {"SOCKS4", "socks4://"}, {"SOCKS5", "socks5://"},
};

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// One entry's URL, or "" when it is not one that a caller can use.
std::string UrlOfEntry(const std::string& entry) {
  size_t space = entry.find_first_of(" \t");
  // Without a blank, space is npos and the whole entry is the keyword.
  std::string keyword = entry.substr(0, space);
  std::string address = space == std::string::npos ? "" : Trimmed(entry.substr(space));
  if (strcasecmp(keyword.c_str(), "DIRECT") == 0) return address.empty() ? "direct://" : "";
  if (address.empty() || address.find_first_of(" \t/") != std::string::npos) return "";
  for (const Kind& kind : kKinds) {
    if (strcasecmp(keyword.c_str(), kind.keyword) == 0) return kind.scheme + address;
  }
  return "";
}

}  // namespace

std::vector<std::string> ProxyUrlsFromPac(const std::string& pac) {
  std::vector<std::string> urls;
  size_t start = 0;
  // With <=, an empty text still gets one pass, over an empty piece; end + 1 then passes the size
  // and ends the loop.
  while (start <= pac.size()) {
    size_t end = pac.find(';', start);
    if (end == std::string::npos) end = pac.size();
    std::string url = UrlOfEntry(Trimmed(pac.substr(start, end - start)));
    // Repeats are compared as URLs, so "PROXY a:1; HTTP a:1" gives one.
    if (!url.empty() && std::find(urls.begin(), urls.end(), url) == urls.end()) {
      urls.push_back(url);
    }
    start = end + 1;
  }
  if (urls.empty()) urls.push_back("direct://");
  return urls;
}

}  // namespace signpost
