/*
 * Fills *adapter only after every check has passed, so a false return leaves it untouched; a
 * failed Refresh is ignored and the choice uses the list as it stands.
 */
#include "discovery/dhcp_adapter.h"

#include "resolver/network_identity.h"

namespace signpost {

bool ChooseDhcpAdapter(HostAdapterList* adapters, DhcpAdapter* adapter) {
  if (!adapters) return false;
  (void)adapters->Refresh();
  const AdapterEntry* entry = ChooseAdapter(adapters);
  if (!entry || !entry->addresses->address) return false;
  uint32_t address = 0;
  if (Failed(entry->addresses->address->Ipv4(&address)) || address == 0) return false;
  adapter->name = entry->name ? entry->name : "";
  adapter->address = address;
  return true;
}

}  // namespace signpost
