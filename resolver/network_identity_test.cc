/*
 * Table-driven checks of the adapter choice and of the number read from an address record. Each
 * adapter case loads a fake list, marks some entries unreadable, refreshes the list and compares
 * the chosen adapter by name. The address cases build a record by hand and need no host.
 */
#include "resolver/network_identity.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/testing/fake_adapter_list.h"
#include "host/testing/fake_address.h"
#include "host/testing/fake_host.h"

namespace signpost {

namespace {

// The defaults describe an eligible adapter without the default route, so a case spells out only
// what makes its entry differ.
FakeAdapter Adapter(const char* name, uint32_t type, uint32_t state = kAdapterStateUp,
                    bool has_addresses = true, bool default_route = false) {
  FakeAdapter adapter;
  adapter.default_route = default_route;
  adapter.name = name;
  adapter.type = type;
  adapter.state = state;
  adapter.has_addresses = has_addresses;
  return adapter;
}

TEST(ChooseAdapterTest, PrefersTheDefaultRouteThenTheLastWiredThenTheFirstEligible) {
  constexpr uint32_t kDown = 2;
  struct Case {
    const char* name;
    std::vector<FakeAdapter> adapters;
    // Indexes, counted from zero, of the entries whose reading is made to fail.
    std::vector<uint16_t> failing_entries;
    const char* expected;  // null: none chosen
  } cases[] = {
      {"3 4 2 4", {Adapter("a", 3), Adapter("b", 4), Adapter("c", 2), Adapter("d", 4)}, {}, "d"},
      {"3 2", {Adapter("a", 3), Adapter("b", 2)}, {}, "a"},
      {"loopback only", {Adapter("lo", kAdapterTypeLoopback)}, {}, nullptr},
      {"loopback before others", {Adapter("lo", kAdapterTypeLoopback), Adapter("w", 3)}, {}, "w"},
      {"wired but down", {Adapter("a", 3), Adapter("b", 4, kDown)}, {}, "a"},
      {"everything down", {Adapter("a", 4, kDown), Adapter("b", 3, kDown)}, {}, nullptr},
      {"wired without addresses",
       {Adapter("a", 4, kAdapterStateUp, false), Adapter("b", 2)},
       {},
       "b"},
      {"unreadable entry", {Adapter("a", 3), Adapter("b", 4)}, {1}, "a"},
      {"default route before wired",
       {Adapter("a", 4), Adapter("w", 3, kAdapterStateUp, true, true), Adapter("b", 4)},
       {},
       "w"},
      {"default route on a virtual link",
       {Adapter("e", 4), Adapter("br0", 2, kAdapterStateUp, true, true)},
       {},
       "br0"},
      {"default route but down", {Adapter("a", 3), Adapter("b", 4, kDown, true, true)}, {}, "a"},
      {"default route without addresses",
       {Adapter("a", 3), Adapter("b", 4, kAdapterStateUp, false, true)},
       {},
       "a"},
      {"no adapters", {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    FakeAdapterList& list = host.adapters();
    list.SetAdapters(c.adapters);
    for (uint16_t index : c.failing_entries) list.FailEntry(index);
    // ChooseAdapter reads what the list holds and does not refresh it, so this has to come first.
    ASSERT_EQ(list.Refresh(), S_OK);
    const AdapterEntry* chosen = ChooseAdapter(&list);
    if (!c.expected) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      // Stops the test here on null, before the name is read through the pointer.
      ASSERT_NE(chosen, nullptr);
      EXPECT_STREQ(chosen->name, c.expected);
    }
  }
  EXPECT_EQ(ChooseAdapter(nullptr), nullptr);
}

TEST(NetworkIdentityOfTest, ReadsTheNetworkAddressInHostOrder) {
  struct Case {
    const char* network;  // null: the record has no network address
    uint32_t expected;
  } cases[] = {
      {"192.168.0.1", 0xC0A80001u},
      {"10.1", 0x0A000001u},  // inet_addr rules
      {"0.0.0.0", 0},
      {"not an address", 0xFFFFFFFFu},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network ? c.network : "(none)");
    // Differs from every network address in the table: reading this one by mistake would give
    // 0xC0A8000A and fail each case.
    ComPtr<FakeAddress> own = FakeAddress::FromText("192.168.0.10");
    ComPtr<FakeAddress> network;
    if (c.network) network = FakeAddress::FromText(c.network);
    const AdapterAddressRecord record = {own.Get(), network.Get(), 24};
    EXPECT_EQ(NetworkIdentityOf(record), c.expected);
  }
}

}  // namespace
}  // namespace signpost
