// The agent's life: identity, Start and Stop, the walk along the discovery chain, the
// operating system's detection and the one report to the owner.

#include "discovery/discovery_agent.h"

#include <cassert>
#include <new>
#include <utility>

#include "discovery/os_detection_job.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"

namespace signpost {

DiscoveryAgent::DiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts)
    : owner_(owner), parts_(std::move(parts)) {}

DiscoveryAgent::~DiscoveryAgent() { (void)Stop(); }

HResult DiscoveryAgent::Start(DiscoveryMethod method) {
  ++generation_;
  AbandonChain();
  HResult hr = AcquireServices();
  if (Failed(hr)) {
    state_ = DiscoveryState::Failed;
    return hr;
  }
  stage_ = 0;
  if (method == DiscoveryMethod::Wpad) {
    chain_ = DiscoveryChain::Of(kWpadChain);
    // Read once, as the chain starts, for the DNS candidates that may follow.
    dns_.TakeMachineName(parts_.machine_name ? parts_.machine_name() : std::string());
    RunStage();
    return S_OK;
  }
  // The system's detection alone: a refusal is Start's answer, and nothing is reported.
  chain_ = DiscoveryChain::Of(kSystemChain);
  log_.Write("discovery: system detection");
  hr = QueueOsDetection();
  if (Failed(hr)) state_ = DiscoveryState::Failed;
  return hr;
}

// The network services, the factory and the timer, fetched afresh. The log is optional.
HResult DiscoveryAgent::AcquireServices() {
  HostRoot* root = owner_ ? owner_->DiscoveryHostRoot() : nullptr;
  if (!root) return E_FAIL;
  log_.Use(QueryAs<HostLog>(root));
  HResult hr = QueryHostService(root, &network_);
  if (Failed(hr)) return hr;
  hr = QueryHostService(root, &factory_);
  if (Failed(hr)) return hr;
  return QueryHostService(root, &timer_);
}

// What an earlier Start left running: its socket, its retransmission timer and its lookup.
void DiscoveryAgent::AbandonChain() {
  dhcp_.Abandon();
  dns_.Cancel();
}

std::optional<DiscoveryStage> DiscoveryAgent::RunningStage() const {
  switch (state_) {
    case DiscoveryState::DhcpExchange:
      return DiscoveryStage::kDhcp;
    case DiscoveryState::DnsCandidates:
      return DiscoveryStage::kDnsCandidates;
    case DiscoveryState::OsDetection:  // the detection reports through OsDetectionDone
    case DiscoveryState::DhcpFailed:
    case DiscoveryState::DhcpFound:
    case DiscoveryState::DnsFound:
    case DiscoveryState::Delivered:
    case DiscoveryState::Failed:
      break;
  }
  return std::nullopt;
}

void DiscoveryAgent::RunStage() {
  assert(stage_ < chain_.length);
  switch (chain_.stages[stage_]) {
    case DiscoveryStage::kDhcp: {
      state_ = DiscoveryState::DhcpExchange;
      DhcpExchange::Host host{owner_->DiscoveryHostRoot(),
                              network_,
                              factory_,
                              timer_,
                              static_cast<SocketEventSink*>(this),
                              static_cast<HostCallback*>(this)};
      return StageEnded(dhcp_.Open(std::move(host)));
    }
    case DiscoveryStage::kDnsCandidates:
      state_ = DiscoveryState::DnsCandidates;
      return StageEnded(dns_.Begin(network_.Get(), static_cast<LookupSink*>(this)));
    case DiscoveryStage::kSystemDetection:
      return StageEnded(StartSystemDetection());
  }
}

void DiscoveryAgent::StageEnded(StageOutcome outcome) {
  if (outcome.record) state_ = *outcome.record;
  switch (outcome.result) {
    case StageOutcome::Result::kWaiting:
      return;
    case StageOutcome::Result::kFound:
      assert(outcome.url);
      // What the agent's own stages found is handed over; the system's detection reports
      // its answer as it stands.
      if (state_ == DiscoveryState::DhcpFound || state_ == DiscoveryState::DnsFound) {
        state_ = DiscoveryState::Delivered;
      }
      return Report(outcome.url->c_str());
    case StageOutcome::Result::kNothingFound:
      if (++stage_ < chain_.length) return RunStage();
      return Report(nullptr);
    case StageOutcome::Result::kCannotGoOn:
      state_ = DiscoveryState::Failed;
      return Report(nullptr);
  }
}

StageOutcome DiscoveryAgent::StartSystemDetection() {
  log_.Write("discovery: system detection");
  HResult hr = QueueOsDetection();
  if (Succeeded(hr)) return StageOutcome::Waiting();
  log_.Write("discovery: system detection could not be queued (0x%08x)", static_cast<unsigned>(hr));
  return StageOutcome::CannotGoOn();
}

// A new worker from the host, and the detection queued on it with a job that holds this
// agent until the result is back on the host's thread.
HResult DiscoveryAgent::QueueOsDetection() {
  HostRoot* root = owner_ ? owner_->DiscoveryHostRoot() : nullptr;
  HResult hr = CreateHostObject(root, kClassHostWorker, &worker_);
  if (Failed(hr)) return hr;
  if (!timer_) return E_FAIL;
  ComPtr<OsDetectionJob> job(new (std::nothrow) OsDetectionJob(ComPtr<DiscoveryAgent>(this), timer_,
                                                               parts_.detect, generation_));
  if (!job) return E_OUTOFMEMORY;
  hr = worker_->Queue(&OsDetectionJob::OsDetectionCallback, job.Get(), 0);
  if (Failed(hr)) return hr;
  (void)job.Detach();  // the queued work's reference; OsDetectionCallback gives it back
  return hr;
}

void DiscoveryAgent::OsDetectionDone(uint32_t generation, const char* url) {
  if (generation != generation_) return;
  StageEnded(url ? StageOutcome::Found(url, std::nullopt) : StageOutcome::NothingFound());
}

HResult DiscoveryAgent::OnSocketEvent(uint32_t event, uintptr_t /*parameter*/) {
  ComPtr<DiscoveryAgent> self(this);
  if (event == kSocketEventFailed) {
    if (owner_ && RunningStage() == DiscoveryStage::kDhcp) StageEnded(dhcp_.OnSocketFailed());
    return S_OK;
  }
  if (event != kSocketEventDatagram) return S_OK;
  ComPtr<HostValue> datagram;
  uint32_t address = 0;
  uint16_t port = 0;
  HResult hr = dhcp_.Receive(&datagram, &address, &port);
  if (Failed(hr)) return hr;
  return OnDatagram(S_OK, datagram.Get(), address, port);
}

HResult DiscoveryAgent::OnDatagram(HResult status, HostValue* data, uint32_t source_address,
                                   uint16_t /*source_port*/) {
  ComPtr<DiscoveryAgent> self(this);
  // The exchange takes one reply; a datagram handed in after it ended changes nothing.
  if (!owner_ || RunningStage() != DiscoveryStage::kDhcp || Failed(status) || !data) return S_OK;
  StageEnded(dhcp_.OnDatagram(data, source_address));
  return S_OK;
}

HResult DiscoveryAgent::Invoke() {
  ComPtr<DiscoveryAgent> self(this);
  dhcp_.TimerFired();
  if (!owner_ || RunningStage() != DiscoveryStage::kDhcp) return S_OK;
  StageEnded(dhcp_.OnTimerExpired());
  return S_OK;
}

HResult DiscoveryAgent::OnLookupComplete(HResult status, uint32_t count,
                                         HostAddress* const* addresses) {
  ComPtr<DiscoveryAgent> self(this);
  if (!owner_ || RunningStage() != DiscoveryStage::kDnsCandidates || !dns_.running()) return S_OK;
  StageEnded(dns_.OnLookupComplete(status, count, addresses));
  return S_OK;
}

HResult DiscoveryAgent::OnLookupProgress(uint32_t, uint32_t, HostValue*) { return S_OK; }

void DiscoveryAgent::Report(const char* url) {
  DiscoveryOwner* owner = owner_;
  if (!owner) return;
  ComPtr<DiscoveryAgent> self(this);  // the owner releases this agent during the call
  if (url) {
    log_.Write("discovery: found URL %s", url);
  } else {
    log_.Write("discovery: nothing found");
  }
  owner->LocationFound(url);
}

HResult DiscoveryAgent::Stop() {
  dhcp_.Release();
  network_ = nullptr;
  factory_ = nullptr;
  dns_.Cancel();
  timer_ = nullptr;
  worker_ = nullptr;
  log_.Use(nullptr);
  owner_ = nullptr;
  ++generation_;
  return S_OK;
}

ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner) {
  return MakeDiscoveryAgent(owner, DefaultDiscoveryAgentParts());
}

ComPtr<LocationDiscovery> MakeDiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts) {
  auto* agent = new (std::nothrow) DiscoveryAgent(owner, std::move(parts));
  if (!agent) return nullptr;
  return ComPtr<LocationDiscovery>(static_cast<LocationDiscovery*>(agent));
}

}  // namespace signpost
