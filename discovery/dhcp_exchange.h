#pragma once
// The fixed numbers of the discovery agent's DHCP exchange (its steps are DiscoveryAgent
// members, in dhcp_exchange.cc).

#include <cstdint>

namespace signpost {

// RFC 2131 section 4.1: servers listen on 67, clients receive on 68.
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpClientPort = 68;
// The first wait for a reply; doubled on every retransmission.
constexpr int32_t kFirstIntervalSeconds = 1;
// Timer expiries before the exchange gives up: three transmissions in all.
constexpr int32_t kRetransmissionExpiries = 3;

// The randomisation of a retransmission wait that RFC 2131 section 4.1 asks for, from a
// value of the runtime library's rand() (0 to RAND_MAX): -1000 to +1000 milliseconds,
// spread evenly. Values outside that range are clamped into it first.
int32_t RetransmissionJitter(int random_value);

}  // namespace signpost
