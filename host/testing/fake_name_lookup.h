#pragma once
// FakeNameLookup: a HostNameLookup whose lookups end when the test completes them. Start
// records the name and service; Complete calls the sink once with the addresses the test
// names and drops the sink, as a host does after a completion.

#include <cstdint>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/testing/tracked_object.h"

namespace signpost {

// One resolved address as the completion hands it out: any text (a non-address shows
// what the module does with it) and the port that the service text selected.
struct FakeLookupAnswer {
  std::string address;
  uint16_t port = 80;
};

class FakeNameLookup final : public Component<FakeNameLookup, HostNameLookup>,
                             private TrackedObject {
 public:
  FakeNameLookup() : TrackedObject("FakeNameLookup") {}

  // Keeps the sink (counted) until the completion or Cancel; the failure set with
  // FailSetSink keeps nothing.
  HResult SetSink(LookupSink* sink) override;
  HResult Cancel() override;
  // Records every call; the failure set with FailStart answers it and starts nothing.
  // E_FAIL while a lookup runs, for a null name or non-zero flags.
  HResult Start(const char* name, const char* service, uint32_t flags) override;

  void FailSetSink(HResult code) { sink_failure_ = code; }
  void FailStart(HResult code) { start_failure_ = code; }

  // Ends the running lookup: the sink receives `status` and the answers as FakeAddresses
  // (a null list when there are none). E_FAIL, calling nothing, when no lookup runs or no
  // sink is set; otherwise what the sink answers.
  HResult Complete(HResult status, const std::vector<FakeLookupAnswer>& answers = {});
  // As Complete, but with exactly the count and list given (which may disagree).
  HResult CompleteRaw(HResult status, uint32_t count, HostAddress* const* addresses);

  bool running() const { return running_; }
  bool has_sink() const { return sink_ != nullptr; }
  int cancel_count() const { return cancel_count_; }
  // The names and services of every Start call, refused ones included.
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& services() const { return services_; }

 private:
  ~FakeNameLookup() override = default;

  HResult sink_failure_ = S_OK;
  HResult start_failure_ = S_OK;
  bool running_ = false;
  int cancel_count_ = 0;
  ComPtr<LookupSink> sink_;
  std::vector<std::string> names_;
  std::vector<std::string> services_;
};

}  // namespace signpost
