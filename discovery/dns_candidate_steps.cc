// The DNS candidates of the discovery agent: "wpad." and ever shorter suffixes of the
// machine's DNS name, one lookup at a time, until one resolves or the names run out.

#include <cstring>
#include <string>

#include "discovery/discovery_agent.h"
#include "discovery/dns_candidates.h"
#include "support/bounded_text.h"

namespace signpost {
namespace {

// "http://" ":" "/wpad.dat" around the address, a port of up to five digits and the
// terminator fit in the address text's length plus this.
constexpr size_t kUrlRoom = 25;

}  // namespace

void DiscoveryAgent::BeginDnsCandidates() {
  if (machine_name_[0] != '\0' && network_) {
    HResult hr = network_->CreateNameLookup(lookup_.Put());
    if (Succeeded(hr) && !lookup_) hr = E_FAIL;
    if (Succeeded(hr)) hr = lookup_->SetSink(static_cast<LookupSink*>(this));
    if (Succeeded(hr)) {
      cursor_ = machine_name_;
      NextDnsCandidate();
      return;
    }
    Log("discovery: no name lookup for the DNS names (0x%08x)", static_cast<unsigned>(hr));
  }
  RunOsDetection();
}

// Starts the lookup of the next candidate; a lookup that cannot start counts as one that
// failed. When the names run out, the system detection is the last resort.
void DiscoveryAgent::NextDnsCandidate() {
  for (;;) {
    cursor_ = NextCandidateSuffix(cursor_);
    if (!cursor_) {
      Log("discovery: no more DNS names to try");
      state_ = DiscoveryState::OsDetection;
      RunOsDetection();
      return;
    }
    candidate_ = CandidateName(cursor_);
    Log("discovery: trying %s", candidate_.c_str());
    // The host drops the sink after each completion, so every lookup gets it anew.
    HResult hr = lookup_->SetSink(static_cast<LookupSink*>(this));
    if (Succeeded(hr)) hr = lookup_->Start(candidate_.c_str(), kWpadService, 0);
    if (Succeeded(hr)) return;
    Log("discovery: lookup of %s could not start (0x%08x)", candidate_.c_str(),
        static_cast<unsigned>(hr));
  }
}

HResult DiscoveryAgent::OnLookupComplete(HResult status, uint32_t count,
                                         HostAddress* const* addresses) {
  ComPtr<DiscoveryAgent> self(this);
  if (!owner_ || state_ != DiscoveryState::DnsCandidates || !lookup_) return S_OK;
  HostAddress* first = Succeeded(status) && count > 0 && addresses ? addresses[0] : nullptr;
  ComPtr<HostValue> text;
  if (!first || Failed(first->AddressValue(text.Put())) || !text || !text->Text() ||
      text->Text()[0] == '\0') {
    Log("discovery: %s did not resolve", candidate_.c_str());
    NextDnsCandidate();
    return S_OK;
  }
  const size_t size = std::strlen(text->Text()) + kUrlRoom;
  std::string url(size, '\0');
  FormatBounded(url.data(), size, "http://%s:%u/wpad.dat", text->Text(),
                static_cast<unsigned>(first->Port()));
  url.resize(std::strlen(url.c_str()));
  Log("discovery: %s resolved to %s", candidate_.c_str(), text->Text());
  url_ = std::move(url);
  state_ = DiscoveryState::DnsFound;
  FinishWithUrl();
  return S_OK;
}

HResult DiscoveryAgent::OnLookupProgress(uint32_t, uint32_t, HostValue*) { return S_OK; }

}  // namespace signpost
