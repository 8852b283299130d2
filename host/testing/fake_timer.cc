/*
 * Keeps armed timers in a vector in arming order and fires them on the calling thread. One mutex
 * guards the list, tick and counters, and it is released before a callback is invoked, so
 * callbacks may arm, cancel or read the tick. Firing removes the timer first, then invokes it.
 */
#include "host/testing/fake_timer.h"

#include <utility>

#include "gtest/gtest.h"

namespace signpost {
namespace {
// RunFor gives up after this many firings: a callback that re-arms itself with no delay
// would otherwise never let the tick move.
constexpr int kMaxFiringsPerRun = 1'000'000;
}  // namespace

// Refused attempts count too. Ids start at 1, leaving 0 to mean no timer. The due tick is fixed
// here: armed for 100 at tick 1000000, a timer is due at 1000100, and a later SetTick does not
// shift it.
HostTimerId FakeTimer::Arm(HostCallback* callback, uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++arm_count_;
  if (fail_arming_ || !callback) return 0;
  HostTimerId id = next_id_++;
  armed_.push_back({id, ComPtr<HostCallback>(callback), milliseconds, tick_ + milliseconds});
  return id;
}

HResult FakeTimer::Cancel(HostTimerId id) {
  // Declared before the lock so that it is destroyed after it. Dropping the last reference can run
  // a destructor that calls this timer, which would deadlock on the held mutex.
  ComPtr<HostCallback> cancelled;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  ++cancel_count_;
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->id == id) {
      cancelled = std::move(it->callback);
      armed_.erase(it);
      return S_OK;
    }
  }
  return E_FAIL;
}

int64_t FakeTimer::UptimeTick() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tick_;
}

void FakeTimer::SetTick(int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ = tick;
}

// Moves the tick without firing; timers that fall due stay armed until a firing call.
void FakeTimer::Advance(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ += milliseconds;
}

void FakeTimer::FailArming(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_arming_ = fail;
}

size_t FakeTimer::ArmedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_.size();
}

int FakeTimer::ArmCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arm_count_;
}

int FakeTimer::CancelCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancel_count_;
}

std::vector<HostTimerId> FakeTimer::ArmedIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HostTimerId> ids;
  for (const auto& armed : armed_) ids.push_back(armed.id);
  return ids;
}

uint32_t FakeTimer::DelayOf(HostTimerId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& armed : armed_) {
    if (armed.id == id) return armed.delay;
  }
  return 0;
}

bool FakeTimer::Fire(HostTimerId id) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t i = 0; i < armed_.size(); ++i) {
    if (armed_[i].id == id) {
      // FireAt returns with the lock released, so the list must not be touched after it.
      FireAt(&lock, i);
      return true;
    }
  }
  return false;
}

bool FakeTimer::FireNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t index = FirstDue();
  if (index == armed_.size()) return false;
  FireAt(&lock, index);
  return true;
}

void FakeTimer::RunFor(int64_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Fixed before the loop; timers due exactly at the end still fire.
  const int64_t end = tick_ + milliseconds;
  for (int firings = 0;; ++firings) {
    size_t index = FirstDue();
    if (index == armed_.size() || armed_[index].due > end) break;
    if (firings == kMaxFiringsPerRun) {
      ADD_FAILURE() << "timers keep falling due without the tick moving";
      break;
    }
    // The tick moves forward to the due time but not back: a timer due at 100 fires at 1000 if the
    // tick is already there.
    if (armed_[index].due > tick_) tick_ = armed_[index].due;
    FireAt(&lock, index);
    // FireAt gave the lock back, and the next FirstDue needs it. The search starts afresh because
    // the callback may have changed the list.
    lock.lock();
  }
  tick_ = end;
}

ComPtr<HostCallback> FakeTimer::TakeDue(HostTimerId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->id == id) {
      ComPtr<HostCallback> callback = std::move(it->callback);
      armed_.erase(it);
      return callback;
    }
  }
  return nullptr;
}

size_t FakeTimer::DropAll() {
  std::vector<Armed> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = armed_.size();
  dropped.swap(armed_);
  return count;  // `dropped` releases the callbacks here, after the lock is given back
}

size_t FakeTimer::FirstDue() const {
  size_t first = armed_.size();
  for (size_t i = 0; i < armed_.size(); ++i) {
    // The strict comparison keeps the earlier index on a tie, which is the one armed first.
    if (first == armed_.size() || armed_[i].due < armed_[first].due) first = i;
  }
  return first;
}

// The timer leaves the list before Invoke, so a callback cancelling its own id gets E_FAIL. The
// local reference keeps the callback alive until Invoke returns, and is then released with the
// mutex free.
void FakeTimer::FireAt(std::unique_lock<std::mutex>* lock, size_t index) {
  ComPtr<HostCallback> callback = std::move(armed_[index].callback);
  armed_.erase(armed_.begin() + static_cast<std::ptrdiff_t>(index));
  lock->unlock();
  EXPECT_EQ(callback->Invoke(), S_OK) << "HostCallback::Invoke answers 0";
}

}  // namespace signpost
