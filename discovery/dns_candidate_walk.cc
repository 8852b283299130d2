// The DNS candidates of the discovery chain: "wpad." and ever shorter suffixes of the
// machine's DNS name, one lookup at a time, until one resolves or the names run out.

#include "discovery/dns_candidate_walk.h"

#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "discovery/dns_candidates.h"
#include "support/bounded_text.h"

namespace signpost {
namespace {

// "http://" ":" "/wpad.dat" around the address, a port of up to five digits and the
// terminator fit in the address text's length plus this.
constexpr size_t kUrlRoom = 25;

}  // namespace

void DnsCandidateWalk::TakeMachineName(std::string name) {
  if (name.size() >= sizeof machine_name_) name.clear();
  BoundedCopy(machine_name_, name.c_str(), sizeof machine_name_);
  cursor_ = nullptr;
  log_.Write("discovery: machine name \"%s\"", machine_name_);
}

StageOutcome DnsCandidateWalk::Begin(HostNetwork* network, LookupSink* sink) {
  assert(!lookup_ && "a walk begins once until it is cancelled");
  if (machine_name_[0] == '\0' || !network) return StageOutcome::NothingFound();
  HResult hr = network->CreateNameLookup(lookup_.Put());
  if (Succeeded(hr) && !lookup_) hr = E_FAIL;
  if (Succeeded(hr)) hr = lookup_->SetSink(sink);
  if (Failed(hr)) {
    log_.Write("discovery: no name lookup for the DNS names (0x%08x)", static_cast<unsigned>(hr));
    return StageOutcome::NothingFound();
  }
  sink_ = sink;
  cursor_ = machine_name_;
  return NextCandidate();
}

// Starts the lookup of the next candidate; a lookup that cannot start counts as one that
// failed.
StageOutcome DnsCandidateWalk::NextCandidate() {
  assert(lookup_ && sink_);
  for (;;) {
    cursor_ = NextCandidateSuffix(cursor_);
    if (!cursor_) {
      log_.Write("discovery: no more DNS names to try");
      return StageOutcome::NothingFound(DiscoveryState::OsDetection);
    }
    candidate_ = CandidateName(cursor_);
    log_.Write("discovery: trying %s", candidate_.c_str());
    // The host drops the sink after each completion, so every lookup gets it anew.
    HResult hr = lookup_->SetSink(sink_);
    if (Succeeded(hr)) hr = lookup_->Start(candidate_.c_str(), kWpadService, 0);
    if (Succeeded(hr)) return StageOutcome::Waiting();
    log_.Write("discovery: lookup of %s could not start (0x%08x)", candidate_.c_str(),
               static_cast<unsigned>(hr));
  }
}

StageOutcome DnsCandidateWalk::OnLookupComplete(HResult status, uint32_t count,
                                                HostAddress* const* addresses) {
  HostAddress* first = Succeeded(status) && count > 0 && addresses ? addresses[0] : nullptr;
  ComPtr<HostValue> text;
  if (!first || Failed(first->AddressValue(text.Put())) || !text || !text->Text() ||
      text->Text()[0] == '\0') {
    log_.Write("discovery: %s did not resolve", candidate_.c_str());
    return NextCandidate();
  }
  const size_t size = std::strlen(text->Text()) + kUrlRoom;
  std::string url(size, '\0');
  FormatBounded(url.data(), size, "http://%s:%u/wpad.dat", text->Text(),
                static_cast<unsigned>(first->Port()));
  url.resize(std::strlen(url.c_str()));
  log_.Write("discovery: %s resolved to %s", candidate_.c_str(), text->Text());
  return StageOutcome::Found(std::move(url), DiscoveryState::DnsFound);
}

void DnsCandidateWalk::Cancel() {
  if (lookup_) (void)lookup_->Cancel();
  lookup_ = nullptr;
  sink_ = nullptr;
}

}  // namespace signpost
