/*
 * Works out from fixed settings which proxy a URL should use, answering in the form of a PAC
 * result. AnswerFor tries the bypass rules first, then the proxy for the URL's scheme, then SOCKS,
 * then a direct connection. Host, rules and scheme are lower-cased before they are compared.
 */
#include <arpa/inet.h>
#include <strings.h>

#include <cstdlib>

#include "embedded/desktop_proxy.h"

namespace signpost {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool InIpv4Prefix(const std::string& host, const std::string& rule) {
  size_t slash = rule.find('/');
  std::string network = rule.substr(0, slash);
  in_addr host_address{}, network_address{};
  if (inet_pton(AF_INET, host.c_str(), &host_address) != 1 ||
      inet_pton(AF_INET, network.c_str(), &network_address) != 1) {
    return false;
  }
  int bits = 32;
  if (slash != std::string::npos) {
    std::string length = rule.substr(slash + 1);
    // At most two digits, so atoi cannot overflow; 33 to 99 are refused below.
    if (length.empty() || length.size() > 2 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    bits = atoi(length.c_str());
    if (bits > 32) return false;
  }
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (ntohl(host_address.s_addr) & mask) == (ntohl(network_address.s_addr) & mask);
}

bool Bypassed(const std::string& host, const std::string& raw_rule) {
  std::string rule = Lower(raw_rule);
  size_t start = rule.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  rule = rule.substr(start, rule.find_last_not_of(" \t") - start + 1);
  if (rule == "*" || rule == host) return true;
  // "*.example.com" becomes ".example.com", which the next line matches against a.example.com and
  // example.com but not badexample.com.
  if (rule.compare(0, 2, "*.") == 0) rule.erase(0, 1);
  if (rule[0] == '.') return EndsWith(host, rule) || host == rule.substr(1);
  if (rule.find('/') != std::string::npos) return InIpv4Prefix(host, rule);
  return false;
}

std::string SchemeOf(const std::string& url) {
  size_t end = url.find("://");
  return end == std::string::npos ? "" : Lower(url.substr(0, end));
}

}  // namespace

std::string ManualProxies::AnswerFor(const std::string& url, const std::string& raw_host) const {
  const std::string host = Lower(raw_host);
  for (const std::string& rule : bypass) {
    if (Bypassed(host, rule)) return "DIRECT";
  }
  const std::string scheme = SchemeOf(url);
  const std::string* proxy = scheme == "http" || scheme == "ws"     ? &http
                             : scheme == "https" || scheme == "wss" ? &https
                             : scheme == "ftp"                      ? &ftp
                                                                    : nullptr;
  // An empty proxy for the scheme falls through to SOCKS, as does a scheme with no proxy of its
  // own.
  if (proxy && !proxy->empty()) return "PROXY " + *proxy;
  if (!socks.empty()) return "SOCKS5 " + socks;
  return "DIRECT";
}

}  // namespace signpost
