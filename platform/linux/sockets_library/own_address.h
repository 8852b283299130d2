#pragma once
// This machine's own IPv4 address, as the answer for its own host name should start with it.
// Debian and its relatives map the host name to 127.0.1.1 in /etc/hosts; a PAC script's
// myIpAddress() wants the address the machine is reached at, which is the address of the
// interface that carries the default route.

#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

namespace signpost {

struct InterfaceAddress {
  std::string name;
  in_addr address;
  bool up = false;
  bool loopback = false;
};

// The interface of the default IPv4 route (lowest metric first) in a table laid out as
// /proc/net/route; empty when the table has none.
std::string DefaultRouteInterface(std::string_view route_table);

// The default route's interface address when it has one, else the first address of an
// interface that is up and not loopback. False when neither exists.
bool SelectOwnAddress(std::string_view route_table, const std::vector<InterfaceAddress>& interfaces,
                      in_addr* own);

// SelectOwnAddress over this machine's route table and interfaces.
bool FindOwnAddress(in_addr* own);

// Moves own to the front of addresses, adding it when it is missing.
void PreferAddress(std::vector<in_addr>* addresses, in_addr own);

// An IPv6 address of an interface, as getifaddrs lists it.
struct InterfaceAddress6 {
  std::string name;
  in6_addr address;
  bool up = false;
  bool loopback = false;
};

// The IPv6 addresses of interfaces that are up and not loopback, in the order listed: what
// the machine's own name stands for on IPv6, which /etc/hosts seldom says.
std::vector<in6_addr> SelectOwnIpv6Addresses(const std::vector<InterfaceAddress6>& interfaces);

// SelectOwnIpv6Addresses over this machine's interfaces.
std::vector<in6_addr> FindOwnIpv6Addresses();

// Whether name is this machine's host name (letter case ignored). "localhost" never is, so
// that it keeps its loopback answer on machines that are called that.
bool IsOwnHostName(const char* name);

}  // namespace signpost
