/*
 * Checks that the fake host answers and refuses services and that its end-of-test checks catch
 * what a test leaves behind. Most tests build a FakeHost in an inner scope, leave one thing
 * undone, and expect the failure raised as the scope ends. EXPECT_NONFATAL_FAILURE accepts exactly
 * one failure, so these tests also show that nothing else was reported.
 */
#include "host/testing/fake_host.h"

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/host_classes.h"
#include "host/host_network.h"
#include "host/host_transfer.h"
#include "host/testing/fake_value.h"

namespace signpost {
namespace {

class CountingCallback final : public Component<CountingCallback, HostCallback>,
                               private TrackedObject {
 public:
  // The count lives outside the object so that it can still be read after the callback has been
  // released.
  explicit CountingCallback(int* count) : TrackedObject("CountingCallback"), count_(count) {}
  HResult Invoke() override {
    ++*count_;
    return S_OK;
  }

 private:
  ~CountingCallback() override = default;
  int* count_;
};

TEST(FakeHostTest, RootAnswersEachServiceAndRefusesOnDemand) {
  FakeHost host;
  EXPECT_TRUE(QueryAs<HostSettings>(host.root()));
  EXPECT_TRUE(QueryAs<HostTimer>(host.root()));
  EXPECT_TRUE(QueryAs<HostFactory>(host.root()));
  EXPECT_TRUE(QueryAs<HostAdapterList>(host.root()));
  EXPECT_EQ(QueryAs<HostLog>(host.root()).Get(), static_cast<HostLog*>(&host.log()));
  EXPECT_FALSE(QueryAs<HostTransferDirectory>(host.root())) << "not offered";

  host.Refuse(HostLog::kIid);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(host.root()->QueryInterface(HostLog::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  host.Answer(HostLog::kIid);
  EXPECT_TRUE(QueryAs<HostLog>(host.root()));
  // Counts the query that found the log, the refused one and the one after Answer, so a refusal
  // counts as a query too.
  EXPECT_EQ(host.root_fake().QueryCount(HostLog::kIid), 3);

  ComPtr<HostRoot> root = QueryAs<HostRoot>(host.root());
  EXPECT_EQ(root.Get(), host.root());
}

TEST(FakeHostTest, FailsTheTestForAReferenceLeftBehind) {
  static HostValue* leaked = nullptr;
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHost host;
        leaked = FakeValue::Make("kept").Detach();
      },
      "FakeValue");
  // The value outlives the host that reported it; releasing it here keeps this test from leaking
  // it for real.
  leaked->Release();

  static HostRoot* root = nullptr;
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHost host;
        root = host.root();
        root->AddRef();
      },
      "FakeRoot");
  // The root is reference counted, so it is still valid after its FakeHost has gone, and this is
  // the last reference.
  root->Release();
}

// The local callback reference goes before the host does, leaving the timer's as the last. Were
// the callback not released with the timer, its tracked name would raise a second failure and
// break the expectation.
TEST(FakeHostTest, FailsTheTestForAnArmedTimerAndReleasesItsCallback) {
  static int invoked = 0;
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHost host;
        ComPtr<HostCallback> callback = MakeCounted<CountingCallback>(&invoked);
        host.timer().Arm(callback.Get(), 100);
      },
      "timers left armed");
  // Dropping an armed timer must not fire it.
  EXPECT_EQ(invoked, 0);
}

class NullChangeSink final : public Component<NullChangeSink, NetworkChangeSink>,
                             private TrackedObject {
 public:
  NullChangeSink() : TrackedObject("NullChangeSink") {}
  HResult OnNetworkChange() override { return S_OK; }

 private:
  ~NullChangeSink() override = default;
};

TEST(FakeHostTest, FailsTheTestForAnAdvisedSink) {
  // Made before the host, so that only the advice left behind is reported.
  static NetworkChangeSink* sink = MakeCounted<NullChangeSink>().Detach();
  EXPECT_NONFATAL_FAILURE(
      {
        FakeHost host;
        host.adapters().Advise(sink);
      },
      "network-change sinks left advised");
  // The list released its own reference when the host ended, so this one is the last.
  sink->Release();
}

TEST(FakeHostTest, ExpectCleanRunsTheChecksOnce) {
  FakeHost host;
  {
    // The inner scope releases the settings before ExpectClean, which would otherwise report them
    // as still alive.
    ComPtr<HostSettings> settings = QueryAs<HostSettings>(host.root());
    settings->Write("key", FakeValue::Make("value").Get());
  }
  host.ExpectClean();
}

TEST(FakeValueTest, LengthMustCountTheTerminator) {
  ComPtr<HostValue> value = MakeCounted<FakeValue>();
  EXPECT_EQ(value->SetText("abc", 4), S_OK);
  EXPECT_STREQ(value->Text(), "abc");
  EXPECT_EQ(value->Length(), 3);
  // A length of 3 ends on the letter c instead of the terminator.
  EXPECT_NONFATAL_FAILURE(value->SetText("abc", 3), "does not end on the terminator");
  // The four bytes are a, zero, b and the closing zero, so the length is accepted although the
  // text stops after the first byte.
  EXPECT_EQ(value->SetText("a\0b", 4), S_OK);
  EXPECT_STREQ(value->Text(), "a") << "a text is kept up to its first zero byte";
}

}  // namespace
}  // namespace signpost
