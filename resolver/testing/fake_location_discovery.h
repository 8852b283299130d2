#pragma once
// FakeLocationDiscovery: a discovery agent that discovers nothing by itself. It records its
// starts and stops in a test-owned script; the test plays its one report through Report.

#include <vector>

#include "host/component.h"
#include "host/testing/tracked_object.h"
#include "resolver/location_discovery.h"

namespace signpost {

class FakeLocationDiscovery;

struct FakeDiscoveryScript {
  // Makes the factory answer null (no agent can be made).
  bool refuse_creation = false;
  HResult start_result = S_OK;
  int created = 0;
  std::vector<DiscoveryMethod> starts;
  int stops = 0;
  // The agent alive now, if any.
  FakeLocationDiscovery* live = nullptr;
};

class FakeLocationDiscovery final : public Component<FakeLocationDiscovery, LocationDiscovery>,
                                    private TrackedObject {
 public:
  FakeLocationDiscovery(DiscoveryOwner* owner, FakeDiscoveryScript* script);

  // A DiscoveryFactory making fakes that record into `script`.
  static DiscoveryFactory Factory(FakeDiscoveryScript* script);

  HResult Start(DiscoveryMethod method) override;
  HResult Stop() override;

  // The agent's one report, holding a reference on itself across it as the real one does.
  // Fails the test when the agent was not started or has been stopped since.
  void Report(const char* url);

 private:
  ~FakeLocationDiscovery() override;

  DiscoveryOwner* owner_;  // back link, valid until Stop
  FakeDiscoveryScript* script_;
  bool started_ = false;
};

}  // namespace signpost
