/*
 * Wires the fakes together and scripts what the agent asks of its machine. Parts() hands out
 * closures that read this object's fields at call time, so a test may change the clock, the names
 * or the answers after the agent exists. Detections pass through the fake worker and come back by
 * timers, both driven by RunDetections, and the owner records each report before it lets the agent
 * go.
 */
#include "discovery/testing/agent_test_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "discovery/discovery_url.h"
#include "host/testing/tracked_object.h"

namespace signpost {
namespace {

// Lives as long as the agent's parts, so a leaked agent shows in the fake host's check.
class AgentLifeToken final : private TrackedObject {
 public:
  AgentLifeToken() : TrackedObject("DiscoveryAgent (through its parts)") {}
};

}  // namespace

void RecordingDiscoveryOwner::LocationFound(const char* url) {
  reports.push_back(
      {url ? std::optional<std::string>(url) : std::nullopt, std::this_thread::get_id()});
  // Moving the reference out empties the field before Stop runs, and the local keeps the agent
  // alive until this call, which the agent itself made, is over.
  ComPtr<LocationDiscovery> held = std::move(agent);
  if (held) (void)held->Stop();
}

AgentTestHost::AgentTestHost() : network_(new FakeNetwork), worker_(new FakeWorker) {
  host_.Offer(HostNetwork::kIid, network_.Get());
  worker_->ProvideThrough(&host_.factory());
  host_.adapters().SetAdapters({FakeAdapter{}});
  owner_.root = host_.root();
}

AgentTestHost::~AgentTestHost() {
  // The agent must be stopped and released while the host, network and worker it uses still exist.
  DropAgent();
  agent_ = nullptr;
  EXPECT_EQ(worker_->pending_count(), 0u) << "detections left queued";
}

DiscoveryAgentParts AgentTestHost::Parts() {
  auto token = std::make_shared<AgentLifeToken>();
  DiscoveryAgentParts parts;
  // Only this closure holds the token, so the token lives exactly as long as some copy of the
  // clock.
  parts.clock = [this, token] { return now; };
  parts.random = [this] {
    if (random_values.empty()) return random_value;
    int value = random_values.front();
    random_values.pop_front();
    return value;
  };
  parts.detect = [this](char* url, uint32_t size) {
    // Runs on the worker's thread; the test reads these only after the thread is joined.
    ++detection_.calls;
    detection_.size = size;
    detection_.thread = std::this_thread::get_id();
    std::optional<std::string> answer = detection_.answer;
    if (!detection_.answers.empty()) {
      answer = detection_.answers.front();
      detection_.answers.pop_front();
    }
    if (!answer) return false;
    // An answer of size - 1 characters or more gets no terminator here; OsDetectionCallback writes
    // the last byte of its buffer afterwards.
    std::strncpy(url, answer->c_str(), size - 1);
    return true;
  };
  parts.machine_name = [this] { return machine_name; };
  parts.hardware_address = [this](const char* interface_name, uint8_t* address) {
    hardware_asked.push_back(interface_name ? interface_name : "");
    if (hardware_known) std::memcpy(address, kHardwareAddress, sizeof kHardwareAddress);
    return hardware_known;
  };
  return parts;
}

DiscoveryAgent* AgentTestHost::MakeAgent() {
  owner_.agent = MakeDiscoveryAgent(&owner_, Parts());
  // A second reference, so a test can still inspect the agent after its report made the owner
  // release it.
  agent_ = ComPtr<DiscoveryAgent>(static_cast<DiscoveryAgent*>(owner_.agent.Get()));
  return agent_.Get();
}

void AgentTestHost::DropAgent() {
  ComPtr<LocationDiscovery> held = std::move(owner_.agent);
  if (held) (void)held->Stop();
}

void AgentTestHost::RunDetections() {
  // This must come first, since the detections arm the timers that the loop below fires.
  worker_->RunAllOnThreads();
  // The detections hand their results back through 0 ms timers; other timers stay armed.
  for (HostTimerId id : timer().ArmedIds()) {
    if (timer().DelayOf(id) == 0) timer().Fire(id);
  }
}

std::string DhcpReplyBytes(uint32_t xid, const char* siaddr,
                           const std::optional<std::string>& url_option) {
  DhcpMessage reply;
  reply.header().op = 2;
  reply.header().xid = xid;
  in_addr server{};
  if (siaddr) {
    EXPECT_EQ(inet_pton(AF_INET, siaddr, &server), 1);
  }
  // The address is already in network order, and stays 0 when no server is given.
  reply.header().siaddr = server.s_addr;
  // Code, length, value: message type 5 in one byte.
  const uint8_t ack[] = {53, 1, 5};
  EXPECT_TRUE(reply.InsertOption(ack));
  if (url_option) {
    std::string option;
    option.push_back(static_cast<char>(kProxyDiscoveryOption));
    // The length is a single byte, so the URL option can hold at most 255 bytes.
    option.push_back(static_cast<char>(url_option->size()));
    option += *url_option;
    EXPECT_TRUE(reply.InsertOption(reinterpret_cast<const uint8_t*>(option.data())));
  }
  EXPECT_TRUE(reply.BuildMessage());
  return std::string(reinterpret_cast<const char*>(reply.wire()),
                     static_cast<size_t>(reply.wire_length()));
}

bool ParseSent(const std::string& bytes, DhcpMessage* message) {
  return message->ParseMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace signpost
