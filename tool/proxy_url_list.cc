/*
 * Turns a PAC result into a list of proxy URLs. ProxyUrlList cuts the result at semicolons, has
 * EntryUrl translate each piece and joins what is not empty, so an unusable entry simply drops
 * out.
 */
#include "tool/proxy_url_list.h"

#include <strings.h>

#include <sstream>

namespace signpost {
namespace {

struct Kind {
  const char* keyword;
  const char* scheme;
};

constexpr Kind kKinds[] = {
    {"PROXY", "http://"},  {"HTTP", "http://"},     {"HTTPS", "https://"},
    {"SOCKS", "socks://"}, {"SOCKS4", "socks4://"}, {"SOCKS5", "socks5://"},
};

// One entry ("PROXY p:8080") as a URL; empty when it is none of the known kinds.
std::string EntryUrl(const std::string& entry) {
  std::istringstream words(entry);
  std::string keyword, address, extra;
  if (!(words >> keyword)) return "";
  words >> address;
  if (words >> extra) return "";
  if (strcasecmp(keyword.c_str(), "DIRECT") == 0) return address.empty() ? "direct://" : "";
  if (address.empty()) return "";
  for (const Kind& kind : kKinds) {
    if (strcasecmp(keyword.c_str(), kind.keyword) == 0) return kind.scheme + address;
  }
  return "";
}

}  // namespace

std::string ProxyUrlList(const std::string& result) {
  std::string list;
  size_t start = 0;
  // The bound is inclusive: "PROXY p:8080;" has 13 characters, so the last start is 13, where
  // substr still gives an empty piece. Then start becomes 14 and the loop ends.
  while (start <= result.size()) {
    size_t end = result.find(';', start);
    if (end == std::string::npos) end = result.size();
    const std::string url = EntryUrl(result.substr(start, end - start));
    if (!url.empty()) list += (list.empty() ? "" : " ") + url;
    start = end + 1;
  }
  return list.empty() ? "direct://" : list;
}

}  // namespace signpost
