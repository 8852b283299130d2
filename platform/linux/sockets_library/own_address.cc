/*
 * Finds the addresses by which other machines can reach this one. For IPv4, the kernel's route
 * table names the interface of the default route, and that interface's address is chosen from the
 * system's list; for IPv6, all addresses on active non-loopback interfaces are taken. The Select
 * functions and DefaultRouteInterface work only on the data passed in, while the Find functions
 * gather that data from the running system.
 */
#include "platform/linux/sockets_library/own_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

namespace signpost {
namespace {

// One row of /proc/net/route, reduced to the columns that decide the default route.
struct Route {
  std::string interface;
  unsigned long destination = 0;
  unsigned long flags = 0;
  long metric = 0;
  unsigned long mask = 0;
};

// Columns are read by position, so gateway, references and use are parsed just to reach the ones
// behind them. Addresses, flags and mask are hexadecimal, the counters and metric decimal, hence
// the switches of base. A short or malformed row gives false.
bool ParseRoute(const std::string& line, Route* route) {
  std::istringstream fields(line);
  unsigned long gateway = 0;
  long references = 0;
  long use = 0;
  fields >> route->interface >> std::hex >> route->destination >> gateway >> route->flags >>
      std::dec >> references >> use >> route->metric >> std::hex >> route->mask;
  return !fields.fail();
}

// An unreadable file gives an empty string, which for the route table means no default route.
std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<InterfaceAddress> ListInterfaces() {
  std::vector<InterfaceAddress> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface may be listed without an address, and one with several addresses appears once
    // for each.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress entry;
    entry.name = it->ifa_name;
    entry.address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    entry.up = (it->ifa_flags & IFF_UP) != 0;
    entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    interfaces.push_back(entry);
  }
  freeifaddrs(list);
  return interfaces;
}

std::vector<InterfaceAddress6> ListIpv6Interfaces() {
  std::vector<InterfaceAddress6> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6) continue;
    InterfaceAddress6 entry;
    entry.name = it->ifa_name;
    entry.address = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
    entry.up = (it->ifa_flags & IFF_UP) != 0;
    entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    interfaces.push_back(entry);
  }
  freeifaddrs(list);
  return interfaces;
}

}  // namespace

// Gives the interface of the active default route with the lowest metric, or an empty string if
// there is none. With metrics 600 and 100 the second wins; on a tie the earlier row stays.
std::string DefaultRouteInterface(std::string_view route_table) {
  std::istringstream lines{std::string(route_table)};
  std::string line;
  std::getline(lines, line);  // column titles
  std::string best;
  long best_metric = LONG_MAX;
  while (std::getline(lines, line)) {
    Route route;
    if (!ParseRoute(line, &route)) continue;
    // Destination and mask must both be zero, because that pair matches every address.
    bool is_default = route.destination == 0 && route.mask == 0 && (route.flags & RTF_UP);
    if (is_default && route.metric < best_metric) {
      best = route.interface;
      best_metric = route.metric;
    }
  }
  return best;
}

// Prefers the default route's interface and otherwise takes the first active non-loopback one, so
// a machine without a default route still gets an answer. Returns false, with own unchanged, when
// no interface qualifies.
bool SelectOwnAddress(std::string_view route_table, const std::vector<InterfaceAddress>& interfaces,
                      in_addr* own) {
  std::string route_interface = DefaultRouteInterface(route_table);
  const InterfaceAddress* fallback = nullptr;
  for (const InterfaceAddress& entry : interfaces) {
    if (!entry.up || entry.loopback) continue;
    if (entry.name == route_interface) {
      *own = entry.address;
      return true;
    }
    if (!fallback) fallback = &entry;
  }
  if (!fallback) return false;
  *own = fallback->address;
  return true;
}

bool FindOwnAddress(in_addr* own) {
  return SelectOwnAddress(ReadFile("/proc/net/route"), ListInterfaces(), own);
}

void PreferAddress(std::vector<in_addr>* addresses, in_addr own) {
  auto same = [own](const in_addr& a) { return a.s_addr == own.s_addr; };
  addresses->erase(std::remove_if(addresses->begin(), addresses->end(), same), addresses->end());
  addresses->insert(addresses->begin(), own);
}

std::vector<in6_addr> SelectOwnIpv6Addresses(const std::vector<InterfaceAddress6>& interfaces) {
  std::vector<in6_addr> addresses;
  for (const InterfaceAddress6& entry : interfaces) {
    if (entry.up && !entry.loopback) addresses.push_back(entry.address);
  }
  return addresses;
}

std::vector<in6_addr> FindOwnIpv6Addresses() {
  return SelectOwnIpv6Addresses(ListIpv6Interfaces());
}

bool IsOwnHostName(const char* name) {
  utsname names;
  if (!name || uname(&names) != 0) return false;
  // A machine that is itself called localhost must keep its loopback answer, so that name never
  // counts as its own.
  if (strcasecmp(names.nodename, "localhost") == 0) return false;
  // Host names ignore case, but the whole name must match: "box.example" is not "box".
  return strcasecmp(name, names.nodename) == 0;
}

}  // namespace signpost
