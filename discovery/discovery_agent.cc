// The agent's life: identity, Start and Stop, the operating system's detection and the
// one report to the owner.

#include "discovery/discovery_agent.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <utility>

#include "discovery/os_detection_job.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "platform/hardware_address.h"
#include "platform/machine_dns_name.h"
#include "support/bounded_text.h"

namespace signpost {
namespace {

// The host's bound for one log line, terminator included.
constexpr size_t kLogLineSize = 2048;

// The root's service T into *field (released first): the root's failure, or E_FAIL when it
// answers success without an object.
template <class T>
HResult QueryService(HostRoot* root, ComPtr<T>* field) {
  HResult hr = root->QueryInterface(T::kIid, field->PutVoid());
  if (Failed(hr)) return hr;
  return *field ? hr : E_FAIL;
}

}  // namespace

DiscoveryAgentParts DefaultDiscoveryAgentParts() {
  DiscoveryAgentParts parts;
  parts.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  parts.random = [] {
    // rand() in a library is unseeded unless the program seeds it, so every process would
    // send the same transaction ids; this draws from the same range, seeded per thread.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, RAND_MAX)(generator);
  };
  parts.detect = &DetectWithSystemProvider;
  parts.machine_name = &MachineDnsName;
  parts.hardware_address = &ReadHardwareAddress;
  return parts;
}

DiscoveryAgent::DiscoveryAgent(DiscoveryOwner* owner, DiscoveryAgentParts parts)
    : owner_(owner), parts_(std::move(parts)) {}

DiscoveryAgent::~DiscoveryAgent() { (void)Stop(); }

void* DiscoveryAgent::FindInterface(const Guid& iid) {
  return MatchInterface(iid, As<SocketEventSink>(kUnknownIid),
                        As<SocketEventSink>(SocketEventSink::kIid),
                        As<LookupSink>(LookupSink::kIid), As<HostCallback>(HostCallback::kIid),
                        As<LocationDiscovery>(LocationDiscovery::kIid));
}

HResult DiscoveryAgent::Start(DiscoveryMethod method) {
  ++generation_;
  AbandonChain();
  HResult hr = AcquireServices();
  if (Failed(hr)) {
    state_ = DiscoveryState::Failed;
    return hr;
  }
  if (method == DiscoveryMethod::Wpad) {
    OpenDhcpExchange();
    return S_OK;
  }
  Log("discovery: system detection");
  hr = QueueOsDetection();
  if (Failed(hr)) state_ = DiscoveryState::Failed;
  return hr;
}

// The network services, the factory and the timer, fetched afresh; an armed retransmission
// timer of an earlier Start is cancelled first. The log is optional.
HResult DiscoveryAgent::AcquireServices() {
  HostRoot* root = owner_ ? owner_->DiscoveryHostRoot() : nullptr;
  if (!root) return E_FAIL;
  log_ = QueryAs<HostLog>(root);
  HResult hr = QueryService(root, &network_);
  if (Failed(hr)) return hr;
  hr = QueryService(root, &factory_);
  if (Failed(hr)) return hr;
  if (timer_id_ != 0 && timer_) (void)timer_->Cancel(timer_id_);
  timer_id_ = 0;
  return QueryService(root, &timer_);
}

// What an earlier Start left running: its socket and its lookup.
void DiscoveryAgent::AbandonChain() {
  CloseSocket();
  if (lookup_) (void)lookup_->Cancel();
  lookup_ = nullptr;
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

void DiscoveryAgent::RunOsDetection() {
  Log("discovery: system detection");
  HResult hr = QueueOsDetection();
  if (Succeeded(hr)) return;
  Log("discovery: system detection could not be queued (0x%08x)", static_cast<unsigned>(hr));
  state_ = DiscoveryState::Failed;
  Report(nullptr);
}

void DiscoveryAgent::OsDetectionDone(uint32_t generation, const char* url) {
  if (generation != generation_) return;
  Report(url);
}

void DiscoveryAgent::FinishWithUrl() {
  state_ = DiscoveryState::Delivered;
  // The owner stops this agent during the report, which frees url_: report a copy.
  std::optional<std::string> url = std::move(url_);
  url_.reset();
  Report(url ? url->c_str() : nullptr);
}

void DiscoveryAgent::EndDhcpExchange(HResult status) {
  CloseSocket();
  if (Failed(status)) {
    state_ = DiscoveryState::DnsCandidates;
    BeginDnsCandidates();
    return;
  }
  state_ = DiscoveryState::DhcpFound;
  FinishWithUrl();
}

void DiscoveryAgent::CloseSocket() {
  ComPtr<HostUdpSocket> socket = std::move(socket_);
  if (socket) (void)socket->Close();
}

void DiscoveryAgent::Report(const char* url) {
  DiscoveryOwner* owner = owner_;
  if (!owner) return;
  ComPtr<DiscoveryAgent> self(this);  // the owner releases this agent during the call
  if (url) {
    Log("discovery: found URL %s", url);
  } else {
    Log("discovery: nothing found");
  }
  owner->LocationFound(url);
}

HResult DiscoveryAgent::Stop() {
  CloseSocket();
  network_ = nullptr;
  factory_ = nullptr;
  if (lookup_) (void)lookup_->Cancel();
  lookup_ = nullptr;
  if (timer_id_ != 0 && timer_) (void)timer_->Cancel(timer_id_);
  timer_id_ = 0;
  timer_ = nullptr;
  url_.reset();
  worker_ = nullptr;
  server_address_ = nullptr;
  log_ = nullptr;
  owner_ = nullptr;
  ++generation_;
  return S_OK;
}

// One line per step, so that a verbose run shows the path that discovery took.
void DiscoveryAgent::Log(const char* format, ...) {
  if (!log_) return;
  char line[kLogLineSize];
  va_list arguments;
  va_start(arguments, format);
  FormatBoundedV(line, sizeof line, format, arguments);
  va_end(arguments);
  (void)log_->Write(kLogLevelDebug, kLogFacilityResolver, kLogOneLine, line, 0);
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
