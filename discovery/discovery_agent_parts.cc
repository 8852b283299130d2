#include "discovery/discovery_agent_parts.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/hardware_address.h"
#include "platform/machine_dns_name.h"

namespace signpost {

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

}  // namespace signpost
