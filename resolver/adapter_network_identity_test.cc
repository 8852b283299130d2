/*
 * Runs the identity source against a fake host and watches three things: the identity it computes,
 * how often it queries, refreshes and registers, and what it leaves alone when it fails. The
 * fake's adapter list is changed between computes, so a value remembered from an earlier call
 * would show. The fixture shares one host, one sink and one source within a test.
 */
#include "resolver/adapter_network_identity.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/testing/fake_host.h"
#include "host/testing/tracked_object.h"

namespace signpost {
namespace {

class CountingChangeSink final : public Component<CountingChangeSink, NetworkChangeSink>,
                                 private TrackedObject {
 public:
  CountingChangeSink() : TrackedObject("CountingChangeSink") {}
  HResult OnNetworkChange() override {
    ++changes;
    return S_OK;
  }
  int changes = 0;

 private:
  ~CountingChangeSink() override = default;
};

FakeAdapter Wired(const char* network) {
  FakeAdapter adapter;
  adapter.network = network;
  return adapter;
}

class AdapterNetworkIdentityTest : public ::testing::Test {
 protected:
  // Closes the source while the host and the sink are both still there; in a test that has closed
  // it already this does nothing.
  void TearDown() override { source_.Close(); }

  FakeHost host_;
  ComPtr<CountingChangeSink> sink_ = MakeCounted<CountingChangeSink>();
  AdapterNetworkIdentity source_;
};

TEST_F(AdapterNetworkIdentityTest, RegistersOnceAndRefreshesEveryTime) {
  host_.adapters().SetAdapters({Wired("192.168.0.1")});
  uint32_t identity = 0;
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), S_OK);
  EXPECT_EQ(identity, 0xC0A80001u);
  host_.adapters().SetAdapters({Wired("10.0.0.0")});
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), S_OK);
  EXPECT_EQ(identity, 0x0A000000u);
  EXPECT_EQ(host_.adapters().RefreshCount(), 2);
  EXPECT_EQ(host_.adapters().AdvisedCount(), 1u);
  // Two computes made one query, because the list is kept after the first.
  EXPECT_EQ(host_.root_fake().QueryCount(HostAdapterList::kIid), 1);
  host_.adapters().NotifyChange();
  EXPECT_EQ(sink_->changes, 1);
  // Registered through a relay: the list holds no reference on the resolver's sink, so the
  // resolver's final Release can still come while it is registered.
  EXPECT_EQ(sink_->AddRef(), 2u);
  EXPECT_EQ(sink_->Release(), 1u);

  source_.Close();
  EXPECT_EQ(host_.adapters().AdvisedCount(), 0u);
  source_.Close();  // a second close does nothing further
  host_.adapters().NotifyChange();
  EXPECT_EQ(sink_->changes, 1);
}

TEST_F(AdapterNetworkIdentityTest, FailsWithoutTheListAndRetriesLater) {
  host_.adapters().SetAdapters({Wired("192.168.0.1")});
  host_.Refuse(HostAdapterList::kIid);
  // Identity is written only on success, so this 7 must survive the failing call.
  uint32_t identity = 7;
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), E_FAIL);
  EXPECT_EQ(identity, 7u);
  EXPECT_EQ(host_.adapters().AdvisedCount(), 0u);
  host_.Answer(HostAdapterList::kIid);
  // The failed attempt left adapters_ empty, so this call queries the root again and registers the
  // sink then.
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), S_OK);
  EXPECT_EQ(host_.adapters().AdvisedCount(), 1u);
  EXPECT_EQ(source_.ComputeNetworkIdentity(nullptr, sink_.Get(), &identity), S_OK)
      << "the list in hand serves without the root";
}

TEST_F(AdapterNetworkIdentityTest, FailsWithoutAnEligibleAdapter) {
  uint32_t identity = 7;
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), E_FAIL)
      << "no adapters";
  // The list now has an entry, so the failure comes from choosing an adapter and not from the
  // empty count.
  FakeAdapter loopback = Wired("127.0.0.0");
  loopback.type = kAdapterTypeLoopback;
  host_.adapters().SetAdapters({loopback});
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), &identity), E_FAIL);
  EXPECT_EQ(identity, 7u);
  EXPECT_EQ(host_.adapters().AdvisedCount(), 1u) << "the list was had, so the sink is on it";
  // A null identity is turned down first, even with a list in hand.
  EXPECT_EQ(source_.ComputeNetworkIdentity(host_.root(), sink_.Get(), nullptr), E_FAIL);
}

}  // namespace
}  // namespace signpost
