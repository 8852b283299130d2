/*
 * Covers the callback alone, with a null resolver and a fake timer, and then inside a real
 * resolver whose timer refuses to arm. The first part checks interfaces, arming and detaching; the
 * second checks that a refused tick does not strand the requests already queued.
 */
#include "resolver/poll_timer_callback.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/testing/fake_timer.h"
#include "resolver/resolver_settings.h"
#include "resolver/resolver_test_fixture.h"

namespace signpost {
namespace {

TEST(PollTimerCallbackTest, AnswersHostCallbackAndTheUniversalIdentityOnly) {
  auto callback = MakeCounted<PollTimerCallback>(nullptr);
  HostCallback* expected = callback.Get();
  for (const Guid& iid : {HostCallback::kIid, kUnknownIid}) {
    void* out = nullptr;
    EXPECT_EQ(callback->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, expected);
    // Gives back the reference that the successful query added.
    static_cast<HostCallback*>(out)->Release();
  }
  // Starts non-null, so the check below proves that a refused query clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(callback->QueryInterface(ResultSink::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(PollTimerCallbackTest, DetachCancelsTheArmedTickAndAnyLateTickDoesNothing) {
  auto timer = MakeCounted<FakeTimer>();
  auto callback = MakeCounted<PollTimerCallback>(nullptr);
  callback->Arm(timer.Get(), 100);
  EXPECT_TRUE(callback->armed());
  ASSERT_EQ(timer->ArmedCount(), 1u);
  EXPECT_EQ(timer->DelayOf(timer->ArmedIds()[0]), 100u);
  callback->Detach(timer.Get());
  EXPECT_FALSE(callback->armed());
  EXPECT_EQ(timer->ArmedCount(), 0u);
  // With no resolver to call, Invoke returns before the poll step.
  EXPECT_EQ(callback->Invoke(), S_OK);

  timer->FailArming(true);
  callback->Arm(timer.Get(), 100);
  EXPECT_FALSE(callback->armed()) << "no id, no tick: the next poll step arms again";
}

using PollTimerCallbackResolverTest = ResolverTest;

TEST_F(PollTimerCallbackResolverTest, ARefusedArmingIsRetriedByTheNextRequest) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  // The first request is queued but gets no tick, so the callback exists without being armed.
  host_.timer().FailArming(true);
  auto a = Sink("a");
  EXPECT_EQ(Resolve(a.Get(), "http://1/", "1"), E_RESOLVE_PENDING);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u);
  host_.timer().FailArming(false);
  auto b = Sink("b");
  // This request finds the acquisition running, is queued behind the first and arms the idle
  // callback again.
  EXPECT_EQ(Resolve(b.Get(), "http://2/", "2"), E_RESOLVE_PENDING);
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  // One drain answers both, in the order they were queued.
  EXPECT_EQ(journal_, (std::vector<std::string>{"a=http://1/|1", "b=http://2/|2"}));
}

}  // namespace
}  // namespace signpost
