#pragma once
// DiscoveryAgent: finds the URL of the PAC script for a resolver that has none configured,
// and reports it once through DiscoveryOwner::LocationFound (the URL, or null).
//
// Start(System) runs the operating system's detection on a host worker. Start(Wpad) opens
// the agent's own chain instead:
//   1. DHCP: a DHCPINFORM asking for option 252, broadcast on UDP port 67 from port 68 and
//      retransmitted after about 1, 2 and 4 seconds (dhcp_exchange.cc);
//   2. DNS: "wpad." and ever shorter suffixes of the machine's DNS name, stopping before a
//      registry's own domain (dns_candidate_steps.cc);
//   3. the operating system's detection, as the last resort.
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

#include "discovery/dhcp_message.h"
#include "discovery/discovery_state.h"
#include "discovery/os_detection.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/host_services.h"
#include "host/host_threading.h"
#include "resolver/location_discovery.h"

namespace signpost {

// What the agent takes from the machine rather than from the host; tests replace them.
struct DiscoveryAgentParts {
  // Seconds of the runtime library's clock, for the DHCP message's secs field.
  std::function<int64_t()> clock;
  // 0 to RAND_MAX, as rand() answers: transaction ids and retransmission jitter.
  std::function<int()> random;
  // The operating system's detection, run on a worker thread.
  OsDetectionFunction detect;
  // The machine's DNS name (platform/machine_dns_name.h).
  std::function<std::string()> machine_name;
  // The Ethernet address of an interface (platform/hardware_address.h).
  std::function<bool(const char* interface_name, uint8_t* address)> hardware_address;
};

// time(), a seeded generator of rand()'s range, the system's detection provider and the
// platform's names.
DiscoveryAgentParts DefaultDiscoveryAgentParts();

class DiscoveryAgent final : public Component<DiscoveryAgent, SocketEventSink, HostCallback,
                                              LookupSink, LocationDiscovery> {
 public:
  // The text that selects the port of the resolved candidates: HTTP's.
  static constexpr char kWpadService[] = "80";

  // Bound to `owner`, a back link that Stop clears (the owner stops the agent before it
  // goes away). Count 0; the creator takes the first reference.
  DiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts);

  // The universal and socket-sink identities give SocketEventSink; LookupSink,
  // HostCallback and LocationDiscovery give their own interfaces.
  void* FindInterface(const Guid& iid);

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
  HostTimerId timer_id() const { return timer_id_; }
  const char* machine_name() const { return machine_name_; }
  const DhcpMessage& request() const { return request_; }
  uint32_t server_ipv4() const { return server_ipv4_; }
  bool has_server_address() const { return server_address_ != nullptr; }
  int32_t interval() const { return interval_; }
  int32_t retry_count() const { return retry_count_; }
  bool holds_socket() const { return socket_ != nullptr; }
  bool holds_services() const { return network_ || factory_ || timer_ || worker_; }

 private:
  enum class ReplyOutcome { kUrl, kNoUrl, kEnded };

  ~DiscoveryAgent() override;

  // discovery_agent.cc
  HResult AcquireServices();
  void AbandonChain();
  HResult QueueOsDetection();
  void RunOsDetection();
  void FinishWithUrl();
  void EndDhcpExchange(HResult status);
  void CloseSocket();
  void Report(const char* url);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // dhcp_exchange.cc
  void OpenDhcpExchange();
  HResult OpenSocket();
  bool FillRequest();
  void FillMachineName();
  void SendRequest();
  ReplyOutcome ReadReply(const DhcpMessage& reply, uint32_t source_address,
                         std::optional<std::string>* url);
  void GiveUpExchange(const char* why);

  // dns_candidate_steps.cc
  void BeginDnsCandidates();
  void NextDnsCandidate();

  DiscoveryOwner* owner_;  // back link; null once stopped
  DiscoveryAgentParts parts_;
  ComPtr<HostNetwork> network_;
  ComPtr<HostUdpSocket> socket_;
  ComPtr<HostFactory> factory_;
  ComPtr<HostTimer> timer_;
  ComPtr<HostNameLookup> lookup_;
  HostTimerId timer_id_ = 0;
  char machine_name_[256] = {};
  std::optional<std::string> url_;
  const char* cursor_ = nullptr;  // into machine_name_
  std::string candidate_;         // the name being looked up, for the log
  ComPtr<HostAddress> server_address_;
  uint32_t server_ipv4_ = 0;  // host order
  int64_t start_time_ = 0;
  int32_t interval_ = 0;
  int32_t retry_count_ = 0;
  DiscoveryState state_ = DiscoveryState::OsDetection;
  DhcpMessage request_;
  ComPtr<HostWorker> worker_;
  ComPtr<HostLog> log_;
  std::string adapter_name_;
  // Counts Start and Stop calls; a detection result from an earlier one is stale.
  uint32_t generation_ = 0;
};

// The resolver's DiscoveryFactory: a new agent bound to `owner`, with one reference.
ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner);
ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts);

}  // namespace signpost
