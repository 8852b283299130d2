#include "pac/ip_prefix.h"

#include <cstdint>

namespace signpost {
namespace {

// The decimal length after the '/': digits only, no sign, at most three of them.
std::optional<int> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool SameLeadingBits(const uint8_t* a, const uint8_t* b, int bits) {
  int whole = bits / 8;
  for (int i = 0; i < whole; ++i) {
    if (a[i] != b[i]) return false;
  }
  int rest = bits % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::optional<IpPrefix> IpPrefix::Parse(std::string_view text) {
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<IpAddress> network = IpAddress::Parse(text.substr(0, slash));
  std::optional<int> bits = ParseLength(text.substr(slash + 1));
  if (!network || !bits) return std::nullopt;
  if (*bits > (network->is_ipv4() ? 32 : 128)) return std::nullopt;
  return IpPrefix{*network, *bits};
}

bool IpPrefix::Contains(const IpAddress& address) const {
  if (address.family == network.family) {
    return SameLeadingBits(address.bytes, network.bytes, bits);
  }
  // An IPv4 address and its IPv4-mapped IPv6 form (::ffff:a.b.c.d, RFC 4291 2.5.5.2) are
  // one address, whichever of the two the network and the address are written in.
  if (network.is_ipv4() && address.IsIpv4Mapped()) {
    return SameLeadingBits(address.bytes + 12, network.bytes, bits);
  }
  if (address.is_ipv4() && network.IsIpv4Mapped() && bits >= 96) {
    return SameLeadingBits(address.bytes, network.bytes + 12, bits - 96);
  }
  return false;
}

}  // namespace signpost
