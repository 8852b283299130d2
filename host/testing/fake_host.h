#pragma once
// FakeHost: everything a test needs to stand in for the host application. Its root answers
// settings, timer, log, factory and adapter list (each can be refused), and a test or a later
// fake can offer further services. Nothing happens by itself: timers fire when the test fires
// them, adapter changes are announced when the test announces them.
//
// Tests end clean: destroying the FakeHost fails the running test if a timer is still armed,
// a network-change sink is still advised, or any fake object or test double made since the
// FakeHost was built is still alive (a reference left behind). Declare it before the objects
// under test so that it is destroyed after them.

#include <cstdint>

#include "host/com_ptr.h"
#include "host/host_services.h"
#include "host/testing/fake_adapter_list.h"
#include "host/testing/fake_factory.h"
#include "host/testing/fake_log.h"
#include "host/testing/fake_root.h"
#include "host/testing/fake_settings.h"
#include "host/testing/fake_timer.h"

namespace signpost {

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Not counted for the caller; take a reference to keep it.
  HostRoot* root() const { return root_.Get(); }
  FakeRoot& root_fake() { return *root_; }

  FakeSettings& settings() { return *settings_; }
  FakeTimer& timer() { return *timer_; }
  FakeLog& log() { return *log_; }
  FakeFactory& factory() { return *factory_; }
  FakeAdapterList& adapters() { return *adapters_; }

  // The root answers E_NOINTERFACE for the identity (e.g. HostLog::kIid) until Answer.
  void Refuse(const Guid& iid) { root_->Refuse(iid); }
  void Answer(const Guid& iid) { root_->Answer(iid); }
  // Adds a service; the root keeps a reference until the FakeHost ends.
  void Offer(const Guid& iid, Unknown* service) { root_->Offer(iid, service); }

  // Runs the end-of-test checks now, failing the test for what is left; the destructor
  // then checks nothing further. Releases the host's own objects, so the FakeHost must not
  // be used afterwards.
  void ExpectClean();

 private:
  uint64_t first_serial_;
  bool checked_ = false;
  ComPtr<FakeRoot> root_;
  ComPtr<FakeSettings> settings_;
  ComPtr<FakeTimer> timer_;
  ComPtr<FakeLog> log_;
  ComPtr<FakeFactory> factory_;
  ComPtr<FakeAdapterList> adapters_;
};

}  // namespace signpost
