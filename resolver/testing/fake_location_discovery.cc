/*
 * Stands in for a discovery agent and lets a test decide when it reports. The factory registers
 * each new agent as live in the script, Start arms it, and Report disarms it and calls the owner.
 */
#include "resolver/testing/fake_location_discovery.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"

namespace signpost {

FakeLocationDiscovery::FakeLocationDiscovery(DiscoveryOwner* owner, FakeDiscoveryScript* script)
    : TrackedObject("FakeLocationDiscovery"), owner_(owner), script_(script) {
  ++script_->created;
  script_->live = this;
}

FakeLocationDiscovery::~FakeLocationDiscovery() {
  // A newer agent may already have registered itself, and its entry must survive this one's
  // destruction.
  if (script_->live == this) script_->live = nullptr;
}

DiscoveryFactory FakeLocationDiscovery::Factory(FakeDiscoveryScript* script) {
  return [script](DiscoveryOwner* owner) -> ComPtr<LocationDiscovery> {
    if (script->refuse_creation) return nullptr;
    return MakeCounted<FakeLocationDiscovery>(owner, script);
  };
}

HResult FakeLocationDiscovery::Start(DiscoveryMethod method) {
  script_->starts.push_back(method);
  EXPECT_NE(owner_->DiscoveryHostRoot(), nullptr) << "the agent takes its services from the root";
  if (script_->start_result != S_OK) return script_->start_result;
  started_ = true;
  return S_OK;
}

HResult FakeLocationDiscovery::Stop() {
  ++script_->stops;
  started_ = false;
  return S_OK;
}

void FakeLocationDiscovery::Report(const char* url) {
  ASSERT_TRUE(started_) << "a report from an agent that is not running";
  // Cleared before the callback, so a Start made from inside it stays in effect.
  started_ = false;
  // The owner may drop its reference during LocationFound.
  ComPtr<LocationDiscovery> self(this);
  owner_->LocationFound(url);
}

}  // namespace signpost
