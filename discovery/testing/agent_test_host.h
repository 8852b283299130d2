#pragma once
// AgentTestHost: the fake host, network and worker that the discovery agent's tests drive,
// a DiscoveryOwner that records the agent's reports and then stops and releases the agent
// as the resolver does, and scripted machine parts (clock, random values, detection, names).
//
// Nothing happens by itself: sockets get datagrams, lookups end, worker functions run and
// timers fire when the test says so. The agent is tracked through its parts, so the fake
// host's end-of-test check also fails a test that leaks the agent.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/dhcp_message.h"
#include "discovery/discovery_agent.h"
#include "host/com_ptr.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_network.h"
#include "host/testing/fake_worker.h"

namespace signpost {

// One LocationFound: the URL (or none) and the thread it came on.
struct AgentReport {
  std::optional<std::string> url;
  std::thread::id thread;
};

class RecordingDiscoveryOwner final : public DiscoveryOwner {
 public:
  HostRoot* DiscoveryHostRoot() override { return root; }
  // Records the report, then stops and releases the held agent (if any).
  void LocationFound(const char* url) override;

  HostRoot* root = nullptr;
  ComPtr<LocationDiscovery> agent;
  std::vector<AgentReport> reports;
};

// What the scripted detection did and is to answer.
struct ScriptedDetection {
  // Each detection takes the next of `answers`, then `answer`; none: nothing detected.
  std::deque<std::optional<std::string>> answers;
  std::optional<std::string> answer;
  int calls = 0;
  uint32_t size = 0;
  std::thread::id thread;
};

class AgentTestHost {
 public:
  static constexpr char kMachineName[] = "pc1.sales.example.com";
  static constexpr int64_t kStartTime = 1'700'000'000;
  static constexpr uint8_t kHardwareAddress[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

  // The host offers HostNetwork, and its factory makes the fake worker; one wired adapter
  // eth0 at 192.168.0.10.
  AgentTestHost();
  ~AgentTestHost();

  // The scripted parts below, for an agent that this host outlives.
  DiscoveryAgentParts Parts();
  // A new agent over Parts(), held by the owner (released when it reports) and by `agent`
  // (for inspection, released at the end of the test).
  DiscoveryAgent* MakeAgent();
  DiscoveryAgent* agent() const { return agent_.Get(); }
  // Lets the agent go as the resolver's teardown does: Stop, then the owner's release.
  void DropAgent();

  // Runs the worker's queued detections, each on a thread of its own, and fires the
  // 0 ms timers through which they hand their results back.
  void RunDetections();

  FakeHost& host() { return host_; }
  FakeNetwork& network() { return *network_; }
  FakeWorker& worker() { return *worker_; }
  FakeTimer& timer() { return host_.timer(); }
  RecordingDiscoveryOwner& owner() { return owner_; }
  const std::vector<AgentReport>& reports() const { return owner_.reports; }
  ScriptedDetection& detection() { return detection_; }

  // The scripted parts: each random draw takes the next queued value, then `random_value`.
  int64_t now = kStartTime;
  std::deque<int> random_values;
  int random_value = 1 << 30;
  std::string machine_name = kMachineName;
  bool hardware_known = true;
  // The interfaces whose hardware address the agent asked for, in order.
  std::vector<std::string> hardware_asked;

 private:
  FakeHost host_;
  ComPtr<FakeNetwork> network_;
  ComPtr<FakeWorker> worker_;
  RecordingDiscoveryOwner owner_;
  ScriptedDetection detection_;
  ComPtr<DiscoveryAgent> agent_;
};

// A DHCP reply (op 2, message type 5) for `xid` from next-server `siaddr` (dotted text),
// with option 252 holding `url_option` bytes when given; its wire bytes.
std::string DhcpReplyBytes(uint32_t xid, const char* siaddr,
                           const std::optional<std::string>& url_option);

// The request in a sent datagram; false when it does not parse.
bool ParseSent(const std::string& bytes, DhcpMessage* message);

}  // namespace signpost
