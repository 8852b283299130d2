/*
 * Turns address literals into bytes and back, and classifies and orders the result. Parse refuses
 * embedded NULs, then chooses a parser by whether the text has a ':'. Either parser yields a
 * family and bytes in network order, from which the other functions work.
 */
#include "pac/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "support/address_text.h"

namespace signpost {
namespace {

constexpr size_t kIpv6TextMax = 64;  // longer than any IPv6 literal, with its terminator

std::optional<IpAddress> ParseIpv4(std::string_view text) {
  // The loop below checks nothing itself: a fifth part, a value over 255 or a stray character has
  // to be refused here.
  if (!IsDottedQuadLiteral(text.data(), text.size())) return std::nullopt;
  IpAddress address;
  address.family = IpAddress::Family::kIPv4;
  int part = 0;
  unsigned value = 0;
  for (char c : text) {
    if (c == '.') {
      address.bytes[part++] = static_cast<uint8_t>(value);
      value = 0;
    } else {
      // Decimal despite a leading zero: "010" goes 0, 1, 10, not octal 8.
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
  }
  address.bytes[part] = static_cast<uint8_t>(value);
  return address;
}

std::optional<IpAddress> ParseIpv6(std::string_view text) {
  // Only a matching pair is removed; a lone bracket stays and makes inet_pton fail.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty() || text.size() >= kIpv6TextMax) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise; at most 63
  // characters leave room for the NUL.
  char copy[kIpv6TextMax];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  IpAddress address;
  address.family = IpAddress::Family::kIPv6;
  if (inet_pton(AF_INET6, copy, address.bytes) != 1) return std::nullopt;
  return address;
}

}  // namespace

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
  // inet_pton stops at a NUL, so "::1\0junk" would otherwise pass as ::1.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A dotted quad has no ':' and an IPv6 literal always has one.
  if (text.find(':') == std::string_view::npos) return ParseIpv4(text);
  return ParseIpv6(text);
}

std::string IpAddress::ToText() const {
  char text[kIpv6TextMax];
  if (!inet_ntop(is_ipv4() ? AF_INET : AF_INET6, bytes, text, sizeof text)) return std::string();
  return text;
}

bool IpAddress::IsLoopback() const {
  if (is_ipv4()) return bytes[0] == 127;
  static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(bytes, kLoopback, sizeof kLoopback) == 0;
}

bool IpAddress::IsLinkLocal() const {
  if (is_ipv4()) return bytes[0] == 169 && bytes[1] == 254;
  // Ten bits decide: 0xBF & 0xC0 is 0x80, so febf:: is inside, while fec0:: gives 0xC0.
  return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

bool IpAddress::IsIpv4Mapped() const {
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return !is_ipv4() && std::memcmp(bytes, kPrefix, sizeof kPrefix) == 0;
}

bool operator<(const IpAddress& a, const IpAddress& b) {
  if (a.family != b.family) return !a.is_ipv4();
  // Parse leaves the last 12 bytes of an IPv4 address zero, so comparing all 16 suits both
  // families.
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
}

bool operator==(const IpAddress& a, const IpAddress& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace signpost
