#pragma once
// FakeTimer: a HostTimer whose one-shot timers fire only when the test says so, against an
// uptime tick that only the test moves. Nothing runs by itself: Fire, FireNext and RunFor
// invoke armed callbacks on the test's thread, holding the timer's reference on each
// callback until its Invoke has returned, as a host does. Arm and Cancel may be called from
// any thread, as the host allows (a worker hands its result back by arming a timer).

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeTimer final : public Component<FakeTimer, HostTimer>, private TrackedObject {
 public:
  // The tick a fresh fake reads, far from 0 so that "tick 0 means none" never shows by chance.
  static constexpr int64_t kStartTick = 1'000'000;

  FakeTimer() : TrackedObject("FakeTimer") {}

  // Answers 0 (no timer) while arming is made to fail, and for a null callback.
  HostTimerId Arm(HostCallback* callback, uint32_t milliseconds) override;
  int64_t UptimeTick() override;
  HResult Cancel(HostTimerId id) override;

  void SetTick(int64_t tick);
  void Advance(int64_t milliseconds);
  void FailArming(bool fail);

  size_t ArmedCount() const;
  std::vector<HostTimerId> ArmedIds() const;
  // The delay the timer was armed with; 0 when it is not armed.
  uint32_t DelayOf(HostTimerId id) const;
  int ArmCount() const;
  int CancelCount() const;

  // Fires one armed timer now, whatever its delay; false when it is not armed.
  bool Fire(HostTimerId id);
  // Fires the timer that is due first (ties in arming order); false when none is armed.
  bool FireNext();
  // Moves the tick forward by `milliseconds`, firing every timer that falls due on the way
  // (timers armed by the callbacks too) at its own due tick, in due order.
  void RunFor(int64_t milliseconds);
  // Takes an armed timer away as the host does just before firing it: it is no longer
  // armed (Cancel answers E_FAIL), and the callback is handed to the test to invoke late.
  ComPtr<HostCallback> TakeDue(HostTimerId id);
  // Drops every armed timer without firing it; the count of those dropped.
  size_t DropAll();

 private:
  struct Armed {
    HostTimerId id;
    ComPtr<HostCallback> callback;
    uint32_t delay;
    int64_t due;
  };

  ~FakeTimer() override = default;

  // Index of the armed timer due first; armed_.size() when none. Called locked.
  size_t FirstDue() const;
  // Takes the timer at index out (locked), then invokes it unlocked.
  void FireAt(std::unique_lock<std::mutex>* lock, size_t index);

  mutable std::mutex mutex_;
  std::vector<Armed> armed_;
  int64_t tick_ = kStartTick;
  HostTimerId next_id_ = 1;
  bool fail_arming_ = false;
  int arm_count_ = 0;
  int cancel_count_ = 0;
};

}  // namespace signpost
