#pragma once
// The adapter that the DHCP exchange speaks for: the adapter of the resolver's network
// identity (resolver/network_identity.h), the one of the IPv4 default route when there is
// one. The request carries its address and hardware address and leaves on it.

#include <cstdint>
#include <string>

#include "host/host_network.h"

namespace signpost {

struct DhcpAdapter {
  std::string name;
  uint32_t address = 0;  // the adapter's own IPv4 address, network order
};

// Refreshes the list and picks the adapter into *adapter. False when none qualifies or the
// chosen one's own address cannot be read or is 0.0.0.0 (the host's "offline" entry).
bool ChooseDhcpAdapter(HostAdapterList* adapters, DhcpAdapter* adapter);

}  // namespace signpost
