/*
 * Checks the scripted adapter list through its host interface: what Refresh makes of the script,
 * how GetEntry answers bad or failing indexes, and when advised sinks are called.
 */
#include "host/testing/fake_adapter_list.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"

namespace signpost {
namespace {

std::string TextOf(HostAddress* address) {
  ComPtr<HostValue> text;
  if (!address || address->AddressValue(text.Put()) != S_OK) return "<none>";
  return text->Text();
}

TEST(FakeAdapterListTest, EntriesFollowTheScriptAfterRefresh) {
  auto list = MakeCounted<FakeAdapterList>();
  FakeAdapter wireless;
  wireless.type = kAdapterTypeWireless;
  // FromText takes a text without parsing it, so this one must come back unchanged as the network
  // address below.
  wireless.network = "not an address";
  FakeAdapter bare;
  bare.has_addresses = false;
  list->SetAdapters({wireless, bare});
  EXPECT_EQ(list->Count(), 0) << "nothing until Refresh";
  list->Refresh();
  ASSERT_EQ(list->Count(), 2);

  const AdapterEntry* entry = nullptr;
  ASSERT_EQ(list->GetEntry(0, &entry), S_OK);
  EXPECT_EQ(entry->type, kAdapterTypeWireless);
  EXPECT_EQ(entry->state, kAdapterStateUp);
  ASSERT_NE(entry->addresses, nullptr);
  EXPECT_EQ(TextOf(entry->addresses->address), "192.168.0.10");
  EXPECT_EQ(TextOf(entry->addresses->network), "not an address");
  ASSERT_EQ(list->GetEntry(1, &entry), S_OK);
  EXPECT_EQ(entry->addresses, nullptr);
  // With two adapters, index 2 is the first one out of range. The pointer still holds entry 1's
  // address from the call before, so the null check proves that GetEntry clears it on failure.
  EXPECT_LT(list->GetEntry(2, &entry), 0);
  EXPECT_EQ(entry, nullptr);

  // Takes effect without another Refresh, although entry 0 exists and was answered just before.
  list->FailEntry(0);
  EXPECT_EQ(list->GetEntry(0, &entry), E_FAIL);
}

class CountingChangeSink final : public Component<CountingChangeSink, NetworkChangeSink> {
 public:
  HResult OnNetworkChange() override {
    ++changes;
    return S_OK;
  }
  int changes = 0;

 private:
  ~CountingChangeSink() override = default;
};

TEST(FakeAdapterListTest, NotifiesAdvisedSinksOnly) {
  auto list = MakeCounted<FakeAdapterList>();
  auto sink = MakeCounted<CountingChangeSink>();
  EXPECT_EQ(list->Advise(sink.Get()), S_OK);
  list->NotifyChange();
  EXPECT_EQ(list->Unadvise(sink.Get()), S_OK);
  EXPECT_EQ(list->Unadvise(sink.Get()), E_FAIL);
  // The sink is gone by now, so this second notice must not reach it and the count stays at 1.
  list->NotifyChange();
  EXPECT_EQ(sink->changes, 1);
}

}  // namespace
}  // namespace signpost
