#pragma once
// DiscoveryAgentParts: what the discovery agent takes from the machine rather than from the
// host. Tests replace them with scripted ones.

#include <cstdint>
#include <functional>
#include <string>

#include "discovery/os_detection.h"

namespace signpost {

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

}  // namespace signpost
