#include "discovery/dhcp_adapter.h"

namespace signpost {
namespace {

bool IsEligible(const AdapterEntry* entry) {
  return entry && entry->state == kAdapterStateUp && entry->type != kAdapterTypeLoopback &&
         entry->addresses != nullptr;
}

const AdapterEntry* PickEntry(HostAdapterList* adapters) {
  const AdapterEntry* chosen = nullptr;
  const uint16_t count = adapters->Count();
  for (uint16_t i = 0; i < count; ++i) {
    const AdapterEntry* entry = nullptr;
    if (adapters->GetEntry(i, &entry) != S_OK || !IsEligible(entry)) continue;
    if (entry->type == kAdapterTypeWired || !chosen) chosen = entry;
  }
  return chosen;
}

}  // namespace

bool ChooseDhcpAdapter(HostAdapterList* adapters, DhcpAdapter* adapter) {
  if (!adapters) return false;
  (void)adapters->Refresh();
  const AdapterEntry* entry = PickEntry(adapters);
  if (!entry || !entry->addresses->address) return false;
  uint32_t address = 0;
  if (Failed(entry->addresses->address->Ipv4(&address)) || address == 0) return false;
  adapter->name = entry->name ? entry->name : "";
  adapter->address = address;
  return true;
}

}  // namespace signpost
