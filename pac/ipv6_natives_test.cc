/*
 * Runs the IPv6-aware natives mostly as script expressions through a recording owner, over fake
 * sockets whose answers each test sets. Besides the returned text, the tests check how many
 * address-list lookups reached the fake, which shows when a literal, a cached list or a refused
 * argument made a lookup needless. A few tests call the C++ functions directly, where no script
 * engine or no owner is wanted.
 */
#include "pac/ipv6_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "pac/address_list_cache.h"
#include "pac/host_address_cache.h"
#include "pac/local_address_slot.h"
#include "pac/testing/recording_engine_owner.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

// Gives each test the same small set of names and empty caches. A name without answers set here,
// such as missing.example, is one that does not resolve.
class Ipv6NativesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSocketsReset();
    // The two caches and the slot live as long as the process, so without clearing them an earlier
    // test's answers would hide lookups and upset the counts.
    AddressListCache::Instance().ClearForTesting();
    HostAddressCache::Instance().ClearForTesting();
    LocalAddressSlot::Instance().ClearForTesting();
    FakeSocketsSetAnswers("dual.example", {"192.0.2.10", "192.0.2.1"});
    FakeSocketsSetIpv6Answers("dual.example", {"2001:db8::20", "2001:db8::3"});
    FakeSocketsSetAnswers("four.example", {"198.51.100.7"});
    // Written in upper case with spare zeros, so that a test sees whether the answer comes back
    // canonical.
    FakeSocketsSetIpv6Answers("six.example", {"2001:DB8:0:0::1"});
    FakeSocketsSetAnswers("empty.example", {});
  }

  void ExpectCaptures(const std::pair<const char*, const char*>* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // Names the failing expression, as all cases share one EXPECT_EQ.
      SCOPED_TRACE(cases[i].first);
      EXPECT_EQ(owner_.Capture(cases[i].first), cases[i].second);
    }
  }

  RecordingEngineOwner owner_;
};

using Case = std::pair<const char*, const char*>;

// Covers the three sources of an answer: names with one or both families, names with no address,
// and literals. The classic natives run last on the same names, to show that dual.example still
// gives one IPv4 address and six.example none.
TEST_F(Ipv6NativesTest, DnsResolveExGivesEveryAddressIpv6First) {
  const Case cases[] = {
      // Each family in the resolver's order, not sorted.
      {"dnsResolveEx('dual.example')", "2001:db8::20;2001:db8::3;192.0.2.10;192.0.2.1"},
      {"dnsResolveEx('four.example')", "198.51.100.7"},
      {"dnsResolveEx('six.example')", "2001:db8::1"},
      // Nothing found is the empty string, not null.
      {"JSON.stringify(dnsResolveEx('missing.example'))", "\"\""},
      {"JSON.stringify(dnsResolveEx('empty.example'))", "\"\""},
      // Literals stand for themselves, in canonical text.
      {"dnsResolveEx('010.001.002.003')", "10.1.2.3"},
      {"dnsResolveEx('2001:DB8::0:7')", "2001:db8::7"},
      {"dnsResolveEx('[::1]')", "::1"},
      {"[isResolvableEx('dual.example'), isResolvableEx('six.example'),"
       " isResolvableEx('missing.example'), isResolvableEx('empty.example'),"
       " isResolvableEx('::1'), isResolvableEx('192.0.2.1')].join()",
       "true,true,false,false,true,true"},
  };
  ExpectCaptures(cases, std::size(cases));
  // The literals were answered without a lookup, even the one with leading zeros.
  EXPECT_EQ(FakeSocketsAddressListCount("010.001.002.003"), 0);
  EXPECT_EQ(FakeSocketsAddressListCount("::1"), 0);
  // The classic natives still see the IPv4 side only.
  EXPECT_EQ(owner_.Capture("[dnsResolve('dual.example'), dnsResolve('six.example')].join()"),
            "192.0.2.10,");
}

// Two owners put four questions about dual.example, in two different natives, and one lookup
// serves them all because the cache belongs to the process and not to an owner.
TEST_F(Ipv6NativesTest, ListsAreCachedApartFromDnsResolve) {
  EXPECT_EQ(owner_.Capture("dnsResolveEx('dual.example') == dnsResolveEx('dual.example')"), "true");
  RecordingEngineOwner another;
  EXPECT_EQ(another.Capture("[isResolvableEx('dual.example'),"
                            " isInNetEx('dual.example', '2001:db8::/32')].join()"),
            "true,true");
  EXPECT_EQ(FakeSocketsAddressListCount("dual.example"), 1);
  EXPECT_EQ(AddressListCache::Instance().Size(), 1u);
  // The Ex natives leave the cache of the classic ones untouched.
  EXPECT_EQ(HostAddressCache::Instance().Size(), 0u);
  // Failures are asked again; letter case makes another name.
  EXPECT_EQ(
      owner_.Capture("JSON.stringify(dnsResolveEx('late.example') + dnsResolveEx('late.example'))"),
      "\"\"");
  FakeSocketsSetIpv6Answers("late.example", {"2001:db8::99"});
  EXPECT_EQ(owner_.Capture("dnsResolveEx('late.example')"), "2001:db8::99");
  // Two failed calls and the one that succeeded make three; a cached failure would have left the
  // count at 1 and the name unresolved.
  EXPECT_EQ(FakeSocketsAddressListCount("late.example"), 3);
  // The cache compares names exactly, and the fake has no answer under this spelling.
  EXPECT_EQ(owner_.Capture("isResolvableEx('DUAL.example')"), "false");
}

TEST_F(Ipv6NativesTest, IsInNetExTakesPrefixesOfEitherFamily) {
  const Case cases[] = {
      {"isInNetEx('198.51.100.7', '198.51.100.0/24')", "true"},
      {"isInNetEx('198.51.101.7', '198.51.100.0/24')", "false"},
      {"isInNetEx('2001:db8::1', '2001:db8::/32')", "true"},
      {"isInNetEx('2001:db9::1', '2001:db8::/32')", "false"},
      {"isInNetEx('[2001:db8::1]', '2001:db8::/127')", "true"},
      {"isInNetEx('::ffff:10.1.2.3', '10.0.0.0/8')", "true"},
      {"isInNetEx('192.168.1.1', '::ffff:192.168.0.0/112')", "true"},
      {"isInNetEx('::ffff:192.168.1.1', '::ffff:192.168.0.0/112')", "true"},
      {"isInNetEx('192.167.1.1', '::ffff:192.168.0.0/112')", "false"},
      {"isInNetEx('four.example', '::ffff:198.51.100.0/120')", "true"},
      // The families of host and prefix must agree.
      {"isInNetEx('10.1.2.3', '::/0')", "false"},
      {"isInNetEx('2001:db8::1', '0.0.0.0/0')", "false"},
      // A name counts when any of its addresses lies inside.
      {"isInNetEx('dual.example', '192.0.2.0/28')", "true"},
      {"isInNetEx('dual.example', '2001:db8::3/128')", "true"},
      {"isInNetEx('dual.example', '203.0.113.0/24')", "false"},
      {"isInNetEx('four.example', '2001:db8::/32')", "false"},
      {"isInNetEx('missing.example', '0.0.0.0/0')", "false"},
      // A prefix needs its length.
      {"isInNetEx('10.1.2.3', '10.0.0.0')", "false"},
      {"isInNetEx('10.1.2.3', '10.0.0.0/33')", "false"},
      {"isInNetEx('10.1.2.3', 'nonsense')", "false"},
  };
  ExpectCaptures(cases, std::size(cases));
  // A prefix that cannot be read is refused before any lookup.
  EXPECT_EQ(owner_.Capture("isInNetEx('other.example', '10.0.0.0')"), "false");
  // The host would have needed a lookup, so a count of 0 proves that the prefix was checked first.
  EXPECT_EQ(FakeSocketsAddressListCount("other.example"), 0);
}

TEST_F(Ipv6NativesTest, SortIpAddressListOrdersIpv6ThenIpv4) {
  const Case cases[] = {
      {"sortIpAddressList('10.2.0.1;2001:db8::2;9.255.0.1;fe80::1;2001:db8::1')",
       "2001:db8::1;2001:db8::2;fe80::1;9.255.0.1;10.2.0.1"},
      // White space around items and empty items are allowed; texts come back canonical.
      {"sortIpAddressList(' 2001:DB8::0:1 ; 192.0.2.1;;010.0.0.1; ')",
       "2001:db8::1;10.0.0.1;192.0.2.1"},
      {"sortIpAddressList('192.0.2.1')", "192.0.2.1"},
      {"sortIpAddressList('192.0.2.1;192.0.2.1')", "192.0.2.1;192.0.2.1"},
      {"typeof sortIpAddressList('::1')", "string"},
      // Anything that is not a list of literals gives false.
      {"sortIpAddressList('192.0.2.1;www.example')", "false"},
      {"sortIpAddressList('192.0.2.1,192.0.2.2')", "false"},
      {"sortIpAddressList('')", "false"},
      {"sortIpAddressList(' ; ')", "false"},
      {"sortIpAddressList()", "false"},
      {"sortIpAddressList(['192.0.2.1'])", "false"},
  };
  ExpectCaptures(cases, std::size(cases));
  // A name in the list makes it invalid; it is not resolved.
  EXPECT_EQ(FakeSocketsAddressListCount("www.example"), 0);
}

TEST_F(Ipv6NativesTest, MyIpAddressExGivesTheMachinesAddresses) {
  FakeSocketsSetIpv6Answers("fakehost", {"fe80::1", "2001:db8::5", "::1"});
  FakeSocketsSetAnswers("fakehost", {"127.0.1.1", "192.0.2.5", "169.254.0.9"});
  EXPECT_EQ(owner_.Capture("myIpAddressEx()"), "2001:db8::5;192.0.2.5");
  EXPECT_EQ(owner_.Capture("myIpAddressEx()"), "2001:db8::5;192.0.2.5");
  EXPECT_EQ(FakeSocketsAddressListCount("fakehost"), 1);
}

// A fixed address answers both natives for its own owner without asking the sockets library, and
// must leak neither to another owner nor into the process-wide slot.
TEST_F(Ipv6NativesTest, AnAddressTheHostFixedStandsForTheMachine) {
  FakeSocketsSetAnswers("fakehost", {"192.0.2.5"});
  owner_.FixLocalAddress("10.9.8.7");
  EXPECT_EQ(owner_.Capture("myIpAddressEx() + ' ' + myIpAddress()"), "10.9.8.7 10.9.8.7");
  EXPECT_EQ(FakeSocketsAddressListCount("fakehost"), 0);
  // The fixed address is that owner's alone: another one asks the machine.
  RecordingEngineOwner other;
  EXPECT_EQ(other.Capture("myIpAddressEx()"), "192.0.2.5");
  EXPECT_EQ(LocalAddressSlot::Instance().Get(), std::nullopt);
  owner_.FixLocalAddress(std::nullopt);
  // One that myIpAddress found is only IPv4's answer: myIpAddressEx still asks for all.
  LocalAddressSlot::Instance().ClearForTesting();
  // Stands in for an earlier myIpAddress call. The next line must give the resolved list, not this
  // text.
  LocalAddressSlot::Instance().Fill("10.9.8.7");
  EXPECT_EQ(owner_.Capture("myIpAddressEx()"), "192.0.2.5");
}

// myIpAddress answers in IPv4 only, so it passes over a fixed IPv6 address and asks the machine,
// while myIpAddressEx returns the fixed one.
TEST_F(Ipv6NativesTest, AFixedIpv6AddressStandsForTheMachineInMyIpAddressExOnly) {
  FakeSocketsSetAnswers("fakehost", {"192.0.2.5"});
  owner_.FixLocalAddress("2001:db8::7");
  EXPECT_EQ(owner_.Capture("myIpAddressEx() + ' ' + myIpAddress()"), "2001:db8::7 192.0.2.5");
  owner_.FixLocalAddress(std::nullopt);
}

// Two ways to have no answer: fakehost has no addresses here, and then the host name itself is not
// to be had. The final count of 1 belongs to the first; the second stops before any lookup.
TEST_F(Ipv6NativesTest, MyIpAddressExIsEmptyWithoutAnAnswer) {
  EXPECT_EQ(owner_.Capture("JSON.stringify(myIpAddressEx())"), "\"\"");
  FakeSocketsSetLocalHostName(nullptr);
  EXPECT_EQ(owner_.Capture("JSON.stringify(myIpAddressEx())"), "\"\"");
  EXPECT_EQ(FakeSocketsAddressListCount("fakehost"), 1);
}

// Needs no fixture, as the function works on its text argument alone. The cases go down the ranks:
// ordinary addresses win, then link-local, then loopback, and an empty list stays empty.
TEST(PreferredLocalAddressesTest, KeepsTheBestKindOfAddress) {
  struct {
    const char* list;
    const char* kept;
  } cases[] = {
      {"fe80::1;2001:db8::5;::1;127.0.1.1;192.0.2.5", "2001:db8::5;192.0.2.5"},
      {"fe80::1;127.0.0.1;169.254.3.4", "fe80::1;169.254.3.4"},
      {"::1;127.0.1.1", "::1;127.0.1.1"},
      {"10.0.0.1", "10.0.0.1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(PreferredLocalAddresses(c.list), c.kept);
  }
}

TEST_F(Ipv6NativesTest, GetClientVersionIsOnePointZero) {
  EXPECT_EQ(owner_.Capture("getClientVersion()"), "1.0");
  // The version must be text; as a number it would print as 1.
  EXPECT_EQ(owner_.Capture("typeof getClientVersion()"), "string");
}

// Called directly with a null owner. Literals fail too, because the owner is checked before the
// host is parsed.
TEST_F(Ipv6NativesTest, WithoutAnOwnerNothingResolves) {
  EXPECT_EQ(DnsResolveEx(nullptr, "dual.example"), "");
  EXPECT_FALSE(IsResolvableEx(nullptr, "::1"));
  EXPECT_FALSE(IsInNetEx(nullptr, "10.1.2.3", "10.0.0.0/8"));
  EXPECT_EQ(MyIpAddressEx(nullptr), "");
  EXPECT_EQ(FakeSocketsAddressListCount("dual.example"), 0);
}

}  // namespace
}  // namespace signpost
