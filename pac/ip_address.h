#pragma once
// IpAddress: one IPv4 or IPv6 address as the IPv6-aware PAC functions read and write it.
// Texts are literals only (no names): IPv4 as four decimal parts, IPv6 in any form that
// inet_pton takes, optionally in the brackets a URL puts around it. Written back in the
// canonical form: dotted decimal, or lower-case IPv6 with the longest zero run as "::".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signpost {

struct IpAddress {
  enum class Family : uint8_t { kIPv4, kIPv6 };

  // The literal text as an address; none for a name, a zone index ("fe80::1%eth0") or
  // anything else that is not exactly one address.
  static std::optional<IpAddress> Parse(std::string_view text);

  std::string ToText() const;
  bool is_ipv4() const { return family == Family::kIPv4; }
  // Loopback (127/8, ::1) and link-local (169.254/16, fe80::/10), the addresses that say
  // nothing about the network a machine is on.
  bool IsLoopback() const;
  bool IsLinkLocal() const;
  // An IPv6 address of the form ::ffff:a.b.c.d, which stands for the IPv4 address a.b.c.d.
  bool IsIpv4Mapped() const;

  Family family = Family::kIPv4;
  // Network order; an IPv4 address fills the first four bytes.
  uint8_t bytes[16] = {};
};

// The order sortIpAddressList gives: IPv6 before IPv4, each family by its bytes ascending.
bool operator<(const IpAddress& a, const IpAddress& b);
bool operator==(const IpAddress& a, const IpAddress& b);

}  // namespace signpost
