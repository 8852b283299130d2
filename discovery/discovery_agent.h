#pragma once
// DiscoveryAgent: finds the URL of the PAC script for a resolver that has none configured,
// and reports it once through DiscoveryOwner::LocationFound (the URL, or null).
//
// Start(System) runs the operating system's detection on a host worker. Start(Wpad) walks
// the agent's own chain instead (discovery_chain.h holds the order):
//   1. DHCP: a DHCPINFORM asking for option 252 (DhcpExchange, dhcp_exchange.h);
//   2. DNS: "wpad." and ever shorter suffixes of the machine's DNS name, stopping before a
//      registry's own domain (DnsCandidateWalk, dns_candidate_walk.h);
//   3. the operating system's detection, as the last resort (OsDetectionJob).
// The agent is the host's sink for all of them: each callback goes to the stage that the
// state names, and the stage's StageOutcome comes back to one place (StageEnded), which
// reports or runs the next stage of the chain.
//
// Threads: every call, Start and Stop as well as the host's callbacks (socket events, timer
// expiries, lookup completions), arrives on the host's thread, one at a time. Only the
// detection itself runs on a worker thread; its result comes back through the host timer
// (os_detection_job.h), so LocationFound is always called on the host's thread.
//
// Lifetime: MakeDiscoveryAgent hands out one reference. The agent holds a reference on
// itself across every LocationFound, which ends with the owner stopping and releasing it.
// Stop is final: it drops every host service and the link to the owner, so a callback that
// was already under way finds nothing to report to, and a later Start answers E_FAIL. The
// final release runs Stop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "discovery/dhcp_exchange.h"
#include "discovery/dhcp_message.h"
#include "discovery/discovery_agent_parts.h"
#include "discovery/discovery_chain.h"
#include "discovery/discovery_log.h"
#include "discovery/discovery_state.h"
#include "discovery/dns_candidate_walk.h"
#include "discovery/stage_outcome.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/host_services.h"
#include "host/host_threading.h"
#include "resolver/location_discovery.h"

namespace signpost {

class DiscoveryAgent final : public Component<DiscoveryAgent, SocketEventSink, HostCallback,
                                              LookupSink, LocationDiscovery> {
 public:
  // Bound to `owner`, a back link that Stop clears (the owner stops the agent before it
  // goes away). Count 0; the creator takes the first reference.
  DiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts);

  // LocationDiscovery. Start answers E_FAIL without a host root (or after Stop), a refused
  // service's code when the host refuses HostNetwork, HostFactory, HostTimer or (System)
  // the worker; the state is then Failed and nothing is reported. A second Start before
  // the report abandons whatever the first one started.
  HResult Start(DiscoveryMethod method) override;
  HResult Stop() override;

  // SocketEventSink: event 1 receives the waiting datagram, event 32 (while the exchange
  // runs) ends the exchange. OnDatagram takes the first reply that carries the request's
  // transaction id.
  HResult OnSocketEvent(uint32_t event, uintptr_t parameter) override;
  HResult OnDatagram(HResult status, HostValue* data, uint32_t source_address,
                     uint16_t source_port) override;
  // HostCallback: the retransmission timer's expiry.
  HResult Invoke() override;
  // LookupSink: the end of a candidate's lookup. Both answer S_OK.
  HResult OnLookupComplete(HResult status, uint32_t count, HostAddress* const* addresses) override;
  HResult OnLookupProgress(uint32_t stage, uint32_t detail, HostValue* text) override;

  // The detection's result (null: nothing detected), on the host's thread. Reported unless
  // the agent was stopped or started again since `generation` queued it.
  void OsDetectionDone(uint32_t generation, const char* url);

  // State, for tests and logs.
  DiscoveryState state() const { return state_; }
  HostTimerId timer_id() const { return dhcp_.timer_id(); }
  const char* machine_name() const { return dns_.machine_name(); }
  const DhcpMessage& request() const { return dhcp_.request(); }
  uint32_t server_ipv4() const { return dhcp_.server_ipv4(); }
  bool has_server_address() const { return dhcp_.has_server_address(); }
  int32_t interval() const { return dhcp_.interval(); }
  int32_t retry_count() const { return dhcp_.retry_count(); }
  bool holds_socket() const { return dhcp_.holds_socket(); }
  bool holds_services() const { return network_ || factory_ || timer_ || worker_; }

 private:
  ~DiscoveryAgent() override;

  HResult AcquireServices();
  void AbandonChain();
  // The stage whose host callbacks count now: the one the state says runs, if any.
  std::optional<DiscoveryStage> RunningStage() const;
  // Runs the chain's current stage; its first outcome goes to StageEnded.
  void RunStage();
  // The one completion entry: reports, waits, or moves on to the next stage.
  void StageEnded(StageOutcome outcome);
  StageOutcome StartSystemDetection();
  HResult QueueOsDetection();
  void Report(const char* url);

  DiscoveryOwner* owner_;  // back link; null once stopped
  DiscoveryAgentParts parts_;
  DiscoveryLog log_;
  ComPtr<HostNetwork> network_;
  ComPtr<HostFactory> factory_;
  ComPtr<HostTimer> timer_;
  ComPtr<HostWorker> worker_;
  DiscoveryState state_ = DiscoveryState::OsDetection;
  // The chain that Start chose, and the stage of it that runs.
  DiscoveryChain chain_ = DiscoveryChain::Of(kSystemChain);
  size_t stage_ = 0;
  DhcpExchange dhcp_{parts_, log_};
  DnsCandidateWalk dns_{log_};
  // Counts Start and Stop calls; a detection result from an earlier one is stale.
  uint32_t generation_ = 0;
};

// The resolver's DiscoveryFactory: a new agent bound to `owner`, with one reference.
ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner);
ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts);

}  // namespace signpost
