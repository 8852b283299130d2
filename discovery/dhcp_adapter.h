#pragma once
// The adapter that the DHCP exchange speaks for, chosen as the resolver chooses the adapter
// of its network identity: among adapters that are up, not loopback and have an address
// record, the last wired one, else the first.

#include <cstdint>
#include <string>

#include "host/host_network.h"

namespace signpost {

struct DhcpAdapter {
  std::string name;
  uint32_t address = 0;  // the adapter's own IPv4 address, network order
};

// Refreshes the list and picks the adapter into *adapter. False when none qualifies or the
// chosen one's own address cannot be read.
bool ChooseDhcpAdapter(HostAdapterList* adapters, DhcpAdapter* adapter);

}  // namespace signpost
