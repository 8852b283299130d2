/*
 * Builds the fake services, offers them through one root, and checks at the end that the test left
 * nothing behind. The checks run once, from ExpectClean or else from the destructor. Leaks are
 * found by serial number: a tracked object made since construction and still alive is reported by
 * name.
 */
#include "host/testing/fake_host.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/host_network.h"

namespace signpost {
namespace {

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

// The serial is taken first, before the fakes are made, so that the host's own objects fall under
// the leak check too.
FakeHost::FakeHost()
    : first_serial_(NextTrackedSerial()),
      root_(new FakeRoot),
      settings_(new FakeSettings),
      timer_(new FakeTimer),
      log_(new FakeLog),
      factory_(new FakeFactory),
      adapters_(new FakeAdapterList) {
  root_->Offer(HostSettings::kIid, settings_.Get());
  root_->Offer(HostTimer::kIid, timer_.Get());
  root_->Offer(HostLog::kIid, log_.Get());
  root_->Offer(HostFactory::kIid, factory_.Get());
  root_->Offer(HostAdapterList::kIid, adapters_.Get());
}

FakeHost::~FakeHost() {
  if (!checked_) ExpectClean();
}

void FakeHost::ExpectClean() {
  checked_ = true;
  // Both counts are read before the timers are dropped and the fakes released, since afterwards
  // there would be nothing to ask.
  EXPECT_EQ(timer_->ArmedCount(), 0u) << "timers left armed at the end of the test";
  EXPECT_EQ(adapters_->AdvisedCount(), 0u) << "network-change sinks left advised";
  timer_->DropAll();
  root_->Withdraw();
  // The host gives up its own references before looking for live objects; whatever remains is held
  // by someone else.
  root_ = nullptr;
  settings_ = nullptr;
  timer_ = nullptr;
  log_ = nullptr;
  factory_ = nullptr;
  adapters_ = nullptr;
  std::vector<std::string> left = LiveTrackedObjects(first_serial_);
  EXPECT_TRUE(left.empty()) << "objects left alive (references not released): " << Join(left);
}

}  // namespace signpost
