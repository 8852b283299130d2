#include "platform/linux/detect/proxy_url.h"

#include <cstddef>

namespace signpost {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool HasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsHostName(std::string_view host) {
  if (host.empty() || host.front() == '.') return false;
  for (char c : host) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool IsBracketedLiteral(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2)) {
    if (!IsHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

bool IsPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsAuthority(std::string_view authority) {
  size_t port_colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    if (!IsPort(authority.substr(port_colon + 1))) return false;
    authority = authority.substr(0, port_colon);
  }
  if (authority.empty()) return false;
  return authority.front() == '[' ? IsBracketedLiteral(authority) : IsHostName(authority);
}

}  // namespace

bool IsWellFormedProxyUrl(std::string_view url) {
  size_t scheme = HasPrefixIgnoringCase(url, "http://")    ? 7
                  : HasPrefixIgnoringCase(url, "https://") ? 8
                                                           : 0;
  if (scheme == 0) return false;
  std::string_view rest = url.substr(scheme);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty() || !IsAuthority(authority)) return false;
  for (char c : rest.substr(authority.size())) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace signpost
