/*
 * Plays a name lookup that ends when the test says so. SetSink and Start prepare it, then Complete
 * builds addresses and passes them to CompleteRaw, which calls the sink. Each completion uses up
 * the sink, so another lookup needs SetSink again.
 */
#include "host/testing/fake_name_lookup.h"

#include <utility>

#include "host/testing/fake_address.h"

namespace signpost {

HResult FakeNameLookup::SetSink(LookupSink* sink) {
  if (Failed(sink_failure_)) return sink_failure_;
  sink_ = ComPtr<LookupSink>(sink);
  return S_OK;
}

HResult FakeNameLookup::Cancel() {
  ++cancel_count_;
  running_ = false;
  sink_ = nullptr;
  return S_OK;
}

HResult FakeNameLookup::Start(const char* name, const char* service, uint32_t flags) {
  // Recorded before the checks, so refused calls are listed too; a null name appears as an empty
  // text.
  names_.push_back(name ? name : "");
  services_.push_back(service ? service : "");
  if (Failed(start_failure_)) return start_failure_;
  if (!name || flags != 0 || running_) return E_FAIL;
  running_ = true;
  return S_OK;
}

HResult FakeNameLookup::Complete(HResult status, const std::vector<FakeLookupAnswer>& answers) {
  // Holds the references while the sink runs, because the list passed on has only bare pointers.
  std::vector<ComPtr<FakeAddress>> owned;
  std::vector<HostAddress*> list;
  for (const auto& answer : answers) {
    owned.push_back(FakeAddress::FromText(answer.address));
    (void)owned.back()->SetPort(answer.port);
    list.push_back(owned.back().Get());
  }
  return CompleteRaw(status, static_cast<uint32_t>(list.size()),
                     list.empty() ? nullptr : list.data());
}

HResult FakeNameLookup::CompleteRaw(HResult status, uint32_t count, HostAddress* const* addresses) {
  if (!running_ || !sink_) return E_FAIL;
  ComPtr<FakeNameLookup> self(this);  // the sink may release this lookup during the call
  // State is reset before the call, so a sink that starts a new lookup from inside it is not
  // refused as already running, and its new state is not overwritten afterwards.
  running_ = false;
  ComPtr<LookupSink> sink = std::move(sink_);
  return sink->OnLookupComplete(status, count, addresses);
}

}  // namespace signpost
