#pragma once
// IpPrefix: a network in CIDR notation, "198.51.100.0/24" or "2001:db8::/32", as isInNetEx
// takes it. The bits after the prefix length may be anything; only the first `bits` count.

#include <optional>
#include <string_view>

#include "pac/ip_address.h"

namespace signpost {

struct IpPrefix {
  // An address literal, '/', and a decimal length of at most 32 (IPv4) or 128 (IPv6). None
  // for anything else, a text without the length included.
  static std::optional<IpPrefix> Parse(std::string_view text);

  // Whether the address lies in the network. Families must agree, except that an IPv4
  // address and its IPv4-mapped IPv6 form (::ffff:a.b.c.d) count as one: an IPv4 network
  // holds the mapped form of its addresses, and a network of mapped addresses
  // (::ffff:0:0/96 or longer) the IPv4 ones. ::/0 holds no IPv4 address.
  bool Contains(const IpAddress& address) const;

  IpAddress network;
  int bits = 0;
};

}  // namespace signpost
