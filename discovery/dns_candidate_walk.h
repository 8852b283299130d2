#pragma once
// DnsCandidateWalk: the second stage of the discovery agent's chain. "wpad." and ever
// shorter suffixes of the machine's DNS name (dns_candidates.h: the walk stops before a
// registry's own domain) are looked up one at a time with service "80"; the first address of
// the first name that resolves gives http://ADDRESS:PORT/wpad.dat.
//
// The agent is the lookup's sink and hands each completion in while its state is
// DnsCandidates; each step answers a StageOutcome.

#include <cstdint>
#include <string>

#include "discovery/discovery_log.h"
#include "discovery/stage_outcome.h"
#include "host/com_ptr.h"
#include "host/host_network.h"

namespace signpost {

class DnsCandidateWalk {
 public:
  // The text that selects the port of the resolved candidates: HTTP's.
  static constexpr char kWpadService[] = "80";

  // `log` belongs to the agent, which outlives the walk.
  explicit DnsCandidateWalk(const DiscoveryLog& log) : log_(log) {}

  // The name the candidates are derived from. A name too long to keep is dropped: cut to
  // fit, it would yield candidates in someone else's domain.
  void TakeMachineName(std::string name);
  const char* machine_name() const { return machine_name_; }

  // The first candidate's lookup through a new name lookup of `network` with `sink`.
  // Waiting; NothingFound(OsDetection) when the names run out without one that could be
  // looked up; NothingFound() when there is no name or the host refuses the lookup.
  StageOutcome Begin(HostNetwork* network, LookupSink* sink);
  // The end of the running lookup: Found with the URL, or the next candidate's lookup.
  StageOutcome OnLookupComplete(HResult status, uint32_t count, HostAddress* const* addresses);
  // Whether a lookup runs with the agent as its sink.
  bool running() const { return sink_ != nullptr; }
  // Cancels and drops the lookup.
  void Cancel();

 private:
  StageOutcome NextCandidate();

  const DiscoveryLog& log_;
  char machine_name_[256] = {};
  const char* cursor_ = nullptr;  // into machine_name_: the suffix of the latest candidate
  std::string candidate_;         // the name being looked up, for the log
  ComPtr<HostNameLookup> lookup_;
  LookupSink* sink_ = nullptr;
};

}  // namespace signpost
