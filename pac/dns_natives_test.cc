/*
 * Evaluates PAC expressions through a RecordingEngineOwner against a fake sockets library and
 * compares the resulting text. The fake's canned answers can change in the middle of a test, and
 * its call counters tell a cached answer from a fresh lookup. The last tests call the C++
 * functions directly, for null arguments and for the address parser.
 */
#include "pac/dns_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "pac/host_address_cache.h"
#include "pac/local_address_slot.h"
#include "pac/testing/recording_engine_owner.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

class DnsNativesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caches are process-wide and outlive the fixture. Without these resets, an answer for
    // proxy.example from one test would be served in the next and the lookup counts would be off.
    FakeSocketsReset();
    HostAddressCache::Instance().ClearForTesting();
    LocalAddressSlot::Instance().ClearForTesting();
  }

  RecordingEngineOwner owner_;
};

TEST_F(DnsNativesTest, DnsResolveGivesTheFirstAddress) {
  FakeSocketsSetAnswers("proxy.example", {"10.1.2.3", "10.9.9.9"});
  EXPECT_EQ(owner_.Capture("dnsResolve('proxy.example')"), "10.1.2.3");
  EXPECT_EQ(owner_.Capture("typeof dnsResolve('proxy.example')"), "string");
  EXPECT_EQ(owner_.Capture("dnsResolve('missing.example') === null"), "true");
}

TEST_F(DnsNativesTest, EachNameIsLookedUpOnceForTheProcess) {
  FakeSocketsSetAnswers("proxy.example", {"10.1.2.3"});
  EXPECT_EQ(owner_.Capture("dnsResolve('proxy.example') + ' ' + dnsResolve('proxy.example')"),
            "10.1.2.3 10.1.2.3");
  // A second owner shares the cache: three uses of the name through two owners cost one lookup.
  RecordingEngineOwner another;
  EXPECT_EQ(another.Capture("isInNet('proxy.example', '10.0.0.0', '255.0.0.0')"), "true");
  EXPECT_EQ(FakeSocketsLookupCount("proxy.example"), 1);
  EXPECT_EQ(HostAddressCache::Instance().Size(), 1u);
}

// Keys are compared byte for byte, so two spellings of one DNS name are looked up and stored
// separately.
TEST_F(DnsNativesTest, CacheKeysKeepLetterCase) {
  FakeSocketsSetAnswers("Proxy.Example", {"10.0.0.1"});
  FakeSocketsSetAnswers("proxy.example", {"10.0.0.2"});
  EXPECT_EQ(owner_.Capture("dnsResolve('Proxy.Example') + ' ' + dnsResolve('proxy.example')"),
            "10.0.0.1 10.0.0.2");
  EXPECT_EQ(FakeSocketsTotalLookups(), 2);
}

TEST_F(DnsNativesTest, FailuresAreAskedAgain) {
  // join() writes null as empty text, so two failed lookups leave just the comma.
  EXPECT_EQ(owner_.Capture("[dnsResolve('late.example'), dnsResolve('late.example')].join()"), ",");
  FakeSocketsSetAnswers("late.example", {"192.0.2.7"});
  EXPECT_EQ(owner_.Capture("dnsResolve('late.example')"), "192.0.2.7");
  // Two failures and one success: a failure is not stored, so the name is asked for again.
  EXPECT_EQ(FakeSocketsLookupCount("late.example"), 3);
}

TEST_F(DnsNativesTest, LiteralsAreNeverLookedUp) {
  // The literal comes back as written, leading zeros included, and is not put in the cache.
  EXPECT_EQ(owner_.Capture("dnsResolve('010.001.002.003')"), "010.001.002.003");
  EXPECT_EQ(owner_.Capture("isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')"), "true");
  EXPECT_EQ(FakeSocketsTotalLookups(), 0);
  EXPECT_EQ(HostAddressCache::Instance().Size(), 0u);
  // Three parts are no literal: the text is asked for as a name.
  FakeSocketsSetAnswers("1.2.3", {"1.2.0.3"});
  EXPECT_EQ(owner_.Capture("dnsResolve('1.2.3')"), "1.2.0.3");
  EXPECT_EQ(FakeSocketsLookupCount("1.2.3"), 1);
}

// ResolveHostText refuses an entry whose address length is not 4 or whose list is empty. The zero
// mask would match any address, so isInNet's false comes from having no address at all.
TEST_F(DnsNativesTest, EntriesWithoutAnIpv4AddressDoNotResolve) {
  FakeSocketsSetIpv6Answers("six.example", {"2001:db8::1"});
  FakeSocketsSetAnswers("empty.example", {});
  EXPECT_EQ(owner_.Capture("[dnsResolve('six.example'), dnsResolve('empty.example'),"
                           " isInNet('six.example', '0.0.0.0', '0.0.0.0')].map(String).join()"),
            "null,null,false");
}

TEST_F(DnsNativesTest, IsResolvableAsksEveryTimeAndSkipsTheCache) {
  FakeSocketsSetAnswers("www.example", {"192.0.2.1"});
  EXPECT_EQ(owner_.Capture("[isResolvable('www.example'), dnsResolve('www.example'),"
                           " isResolvable('www.example')].join()"),
            "true,192.0.2.1,true");
  // Two lookups come from isResolvable and one from dnsResolve, because isResolvable does not fill
  // the cache. Once the name is gone, dnsResolve still answers from its stored entry.
  EXPECT_EQ(FakeSocketsLookupCount("www.example"), 3);
  FakeSocketsSetNotFound("www.example");
  EXPECT_EQ(owner_.Capture("[isResolvable('www.example'), dnsResolve('www.example')].join()"),
            "false,192.0.2.1");
  // No literal test either: the literal goes to the library, which knows no such name.
  EXPECT_EQ(owner_.Capture("isResolvable('192.0.2.1')"), "false");
  EXPECT_EQ(FakeSocketsLookupCount("192.0.2.1"), 1);
}

TEST_F(DnsNativesTest, IsInNetMasksBothSides) {
  FakeSocketsSetAnswers("inside.example", {"10.1.200.4"});
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
      {"isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false"},
      {"isInNet('inside.example', '10.1.0.0', '255.255.0.0')", "true"},
      {"isInNet('inside.example', '10.1.0.0', '255.255.255.0')", "false"},
      // A short pattern repeats its last part: '10.1' reads as 10.1.1.1.
      {"isInNet('10.1.1.1', '10.1', '255.255.255.255')", "true"},
      {"isInNet('10.1.2.3', '10.1', '255.255.255.255')", "false"},
      {"isInNet('unknown.example', '0.0.0.0', '0.0.0.0')", "false"},
      {"isInNet('10.1.2.3', '10.1.0.0')", "false"},
      {"isInNet('10.1.2.3', '10.1.0.0', 0xFFFF0000)", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(owner_.Capture(c.expression), c.expected);
  }
}

TEST_F(DnsNativesTest, MyIpAddressIsFoundOnceForTheProcess) {
  FakeSocketsSetLocalHostName("workstation");
  FakeSocketsSetAnswers("workstation", {"192.168.5.5"});
  EXPECT_EQ(owner_.Capture("myIpAddress()"), "192.168.5.5");
  // Neither the new answer nor the new host name is seen, because the first success filled the
  // slot.
  FakeSocketsSetAnswers("workstation", {"192.168.9.9"});
  FakeSocketsSetLocalHostName("renamed");
  RecordingEngineOwner another;
  EXPECT_EQ(another.Capture("myIpAddress('arguments', 'are ignored')"), "192.168.5.5");
  EXPECT_EQ(FakeSocketsHostNameCount(), 1);
  EXPECT_EQ(FakeSocketsLookupCount("workstation"), 1);
}

TEST_F(DnsNativesTest, MyIpAddressIsNullUntilItSucceeds) {
  FakeSocketsSetLocalHostName(nullptr);
  EXPECT_EQ(owner_.Capture("myIpAddress() === null"), "true");
  FakeSocketsSetLocalHostName("workstation");
  EXPECT_EQ(owner_.Capture("myIpAddress() === null"), "true");
  FakeSocketsSetAnswers("workstation", {"192.168.5.6"});
  EXPECT_EQ(owner_.Capture("myIpAddress()"), "192.168.5.6");
  // Each call asks for the host name again until one succeeds: first there is no name, then a name
  // that does not resolve, then an address.
  EXPECT_EQ(FakeSocketsHostNameCount(), 3);
}

TEST_F(DnsNativesTest, WithoutAnOwnerNothingResolves) {
  FakeSocketsSetAnswers("proxy.example", {"10.1.2.3"});
  EXPECT_EQ(ResolveHostText(nullptr, "proxy.example"), std::nullopt);
  // The owner is tested before the literal, so even a dotted quad gives none.
  EXPECT_EQ(ResolveHostText(nullptr, "10.1.2.3"), std::nullopt);
  EXPECT_EQ(ResolveHostText(&owner_, nullptr), std::nullopt);
  EXPECT_FALSE(IsResolvable(nullptr, "proxy.example"));
  // This relies on the slot emptied in SetUp: with a filled slot, MyIpAddress answers without an
  // owner.
  EXPECT_EQ(MyIpAddress(nullptr), std::nullopt);
  EXPECT_FALSE(IsInNet(nullptr, "10.1.2.3", "10.0.0.0", "255.0.0.0"));
  EXPECT_EQ(FakeSocketsTotalLookups(), 0);
}

// Each part keeps its low 8 bits: 256 gives 0, 257 gives 1 and -1 gives 0xFF. In "1..2" the empty
// part reads as 0 and the last part repeats, giving 1, 0, 2, 2.
TEST(ParseDottedQuadTest, ReadsFourDecimalBytes) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"10.1.2.3", 0x0A010203u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"10.1", 0x0A010101u},
      {"7", 0x07070707u},
      {"1.2.3.4.5", 0x01020304u},
      {" 1. +2.3x.4", 0x01020304u},
      {"-1.0.0.0", 0xFF000000u},
      {"256.257.0.1", 0x00010001u},
      {"99999999999999999999.0.0.0", 0xFF000000u},
      {"a.b.c.d", 0u},
      {"", 0u},
      {"1..2", 0x01000202u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDottedQuad(c.text), c.value);
  }
  EXPECT_EQ(ParseDottedQuad(nullptr), 0u);
}

}  // namespace
}  // namespace signpost
