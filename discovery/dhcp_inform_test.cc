/*
 * Checks the inform request on the bytes that BuildMessage produces, and runs the adapter choice
 * over a table of fake adapter lists. The request test reuses one message twice, so it also covers
 * what a refill must erase. Each adapter case gets a fresh host and states which adapter wins, or
 * that none does.
 */
#include "discovery/dhcp_inform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "discovery/dhcp_adapter.h"
#include "host/testing/fake_adapter_list.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

TEST(DhcpInformTest, BuildsTheInformWithItsTwoOptions) {
  DhcpMessage message;
  // Leftovers of an earlier use, a reply op and an option 12, which the fill must remove.
  message.header().op = 2;
  const uint8_t stale[] = {12, 1, 'x'};
  ASSERT_TRUE(message.InsertOption(stale));
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(FillInformRequest(&message, 0xA1B2C3D4u, 0x0A00A8C0u, mac));
  ASSERT_TRUE(message.BuildMessage());
  // 241 bytes for a message without options, plus 3 for each of the two options.
  ASSERT_EQ(message.wire_length(), 247);
  const uint8_t* wire = message.wire();
  EXPECT_EQ(wire[0], 1);
  const uint8_t xid[] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(wire + 4, xid, 4), 0);
  // On a little-endian machine 0x0A00A8C0 lies in memory as C0 A8 00 0A, and the address is copied
  // without conversion.
  const uint8_t ciaddr[] = {0xC0, 0xA8, 0x00, 0x0A};
  EXPECT_EQ(std::memcmp(wire + 12, ciaddr, 4), 0);
  EXPECT_EQ(std::memcmp(wire + 28, mac, 6), 0);
  const uint8_t options[] = {53, 1, 8, 55, 1, 252, 255};
  EXPECT_EQ(std::memcmp(wire + 240, options, sizeof options), 0);

  // The second fill must also wipe the hardware address that the first one left.
  ASSERT_TRUE(FillInformRequest(&message, 1, 0, nullptr));
  const uint8_t zeros[16] = {};
  EXPECT_EQ(std::memcmp(message.header().chaddr, zeros, 16), 0);
}

TEST(DhcpAdapterTest, ChoosesAsTheNetworkIdentityDoes) {
  FakeAdapter wired;
  FakeAdapter wired2;
  wired2.name = "eth1";
  wired2.address = "10.0.0.20";
  FakeAdapter wireless;
  wireless.type = kAdapterTypeWireless;
  wireless.name = "wlan0";
  wireless.address = "172.16.0.3";
  FakeAdapter loopback;
  loopback.type = kAdapterTypeLoopback;
  loopback.name = "lo";
  loopback.address = "127.0.0.1";
  FakeAdapter down = wired;
  down.state = 2;
  down.name = "eth9";
  FakeAdapter bare = wired;
  bare.has_addresses = false;
  bare.name = "eth8";
  // In its case this adapter follows a good wired one: the last wired adapter is picked, and the
  // choice then fails instead of falling back to eth0.
  FakeAdapter no_own_address = wired;
  no_own_address.address.reset();
  no_own_address.name = "eth7";
  struct {
    const char* name;
    std::vector<FakeAdapter> adapters;
    const char* chosen;  // null: none
    // Network order read as a little-endian integer: 0x1400000A is 10.0.0.20.
    uint32_t address;
  } cases[] = {
      {"one wired", {wired}, "eth0", 0x0A00A8C0u},
      {"the last wired", {wired, wireless, wired2}, "eth1", 0x1400000Au},
      {"wired over an earlier wireless", {wireless, wired}, "eth0", 0x0A00A8C0u},
      {"else the first eligible", {loopback, wireless}, "wlan0", 0x030010ACu},
      {"down, loopback and bare ones never", {down, loopback, bare}, nullptr, 0},
      {"a chosen one without its own address", {wired, no_own_address}, nullptr, 0},
      {"nothing", {}, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.adapters().SetAdapters(c.adapters);
    DhcpAdapter adapter;
    ASSERT_EQ(ChooseDhcpAdapter(&host.adapters(), &adapter), c.chosen != nullptr);
    if (c.chosen) {
      EXPECT_EQ(adapter.name, c.chosen);
      EXPECT_EQ(adapter.address, c.address);
    }
  }
  DhcpAdapter adapter;
  EXPECT_FALSE(ChooseDhcpAdapter(nullptr, &adapter));
}

}  // namespace
}  // namespace signpost
