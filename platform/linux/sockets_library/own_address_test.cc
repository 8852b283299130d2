/*
 * Checks which IPv4 and IPv6 addresses stand for this machine and whether a name is its own. Route
 * tables and interface lists are written out by hand, so the choices don't depend on the network
 * of the machine running the tests; only the host name test asks the real system, through uname.
 * Address and Text turn addresses into binary form and back, so that expectations can be compared
 * as readable text.
 */
#include "platform/linux/sockets_library/own_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cctype>
#include <string>
#include <vector>

namespace signpost {
namespace {

// The heading row that a kernel route table begins with. The cases append their rows to it, so the
// parser has to step over it.
constexpr const char* kTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

in_addr Address(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

std::string Text(in_addr address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// Addresses in the rows are hexadecimal in little-endian byte order: 0101A8C0 is 192.168.1.1. A
// default route has destination and mask 00000000. Flags 0003 mean up and through a gateway; 0002
// lacks the up bit, so that row must not count.
TEST(OwnAddressTest, DefaultRouteInterface) {
  struct {
    const char* label;
    std::string rows;
    const char* expected;
  } cases[] = {
      {"one default",
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       "eth0"},
      {"lowest metric wins",
       "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth0"},
      {"route down", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},
      {"only a subnet", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},
      {"no rows", "", ""},
      {"garbage", "not a route table\n\n\t\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DefaultRouteInterface(kTitles + c.rows), c.expected);
  }
  // Not even a heading row, unlike the "no rows" case above.
  EXPECT_EQ(DefaultRouteInterface(""), "");
}

TEST(OwnAddressTest, SelectsTheDefaultRouteInterfaceElseTheFirstUsableOne) {
  std::string route =
      std::string(kTitles) + "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  // eth0 stands before eth1 on purpose: the answer is eth1 only if the route is consulted, and
  // eth0 only if the fallback takes the first usable entry.
  std::vector<InterfaceAddress> interfaces = {
      {"lo", Address("127.0.0.1"), true, true},
      {"eth0", Address("10.0.0.5"), true, false},
      {"eth1", Address("192.168.1.20"), true, false},
      {"eth2", Address("172.16.0.9"), false, false},
  };
  // With the route's interface down, its address must be refused by the route step and again by
  // the fallback, which leaves only loopback and so no answer.
  struct {
    const char* label;
    std::string route;
    std::vector<InterfaceAddress> interfaces;
    const char* expected;  // null: none
  } cases[] = {
      {"default route", route, interfaces, "192.168.1.20"},
      {"no default route", kTitles, interfaces, "10.0.0.5"},
      {"route interface down",
       route,
       {{"lo", Address("127.0.0.1"), true, true}, {"eth1", Address("192.168.1.20"), false, false}},
       nullptr},
      {"loopback only", route, {{"lo", Address("127.0.0.1"), true, true}}, nullptr},
      {"nothing", "", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    in_addr own{};
    bool found = SelectOwnAddress(c.route, c.interfaces, &own);
    EXPECT_EQ(found, c.expected != nullptr);
    // Both conditions are needed: own means something only after success, and a null expected
    // cannot be compared with a string.
    if (found && c.expected) {
      EXPECT_EQ(Text(own), c.expected);
    }
  }
}

TEST(OwnAddressTest, PreferAddressPutsOwnFirstOnce) {
  struct {
    const char* label;
    std::vector<const char*> addresses;
    std::vector<std::string> expected;
  } cases[] = {
      {"debian alias", {"127.0.1.1"}, {"192.168.1.20", "127.0.1.1"}},
      {"already there", {"127.0.1.1", "192.168.1.20"}, {"192.168.1.20", "127.0.1.1"}},
      {"empty", {}, {"192.168.1.20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<in_addr> addresses;
    for (const char* text : c.addresses) addresses.push_back(Address(text));
    PreferAddress(&addresses, Address("192.168.1.20"));
    std::vector<std::string> texts;
    for (in_addr a : addresses) texts.push_back(Text(a));
    // Comparing whole lists also catches a duplicate: when own was already second, it must move
    // rather than be added again.
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(OwnAddressTest, OwnIpv6AddressesAreThoseOfInterfacesUpAndNotLoopback) {
  auto address = [](const char* text) {
    in6_addr a{};
    inet_pton(AF_INET6, text, &a);
    return a;
  };
  // eth0 appears twice because an interface has one entry per address. Both must be kept,
  // link-local fe80::1 included, in the order listed.
  std::vector<InterfaceAddress6> interfaces = {
      {"lo", address("::1"), true, true},
      {"eth0", address("fe80::1"), true, false},
      {"eth0", address("2001:db8::5"), true, false},
      {"wlan0", address("2001:db8::6"), false, false},
      {"eth1", address("2001:db8::7"), true, false},
  };
  std::vector<std::string> texts;
  for (const in6_addr& a : SelectOwnIpv6Addresses(interfaces)) {
    char text[INET6_ADDRSTRLEN];
    texts.push_back(inet_ntop(AF_INET6, &a, text, sizeof text));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"fe80::1", "2001:db8::5", "2001:db8::7"}));
  EXPECT_TRUE(SelectOwnIpv6Addresses({}).empty());
}

TEST(OwnAddressTest, OwnHostNameIgnoresCaseButNeverMeansLocalhost) {
  EXPECT_FALSE(IsOwnHostName(nullptr));
  EXPECT_FALSE(IsOwnHostName("localhost"));
  EXPECT_FALSE(IsOwnHostName(""));
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  // IsOwnHostName refuses "localhost" even where it is the real name, so the positive checks below
  // could not hold on such a machine.
  if (std::string(names.nodename) == "localhost") GTEST_SKIP() << "machine is called localhost";
  std::string upper = names.nodename;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsOwnHostName(names.nodename));
  EXPECT_TRUE(IsOwnHostName(upper.c_str()));
  // The whole name must match; beginning with the host name is not enough.
  EXPECT_FALSE(IsOwnHostName((upper + "x").c_str()));
}

}  // namespace
}  // namespace signpost
