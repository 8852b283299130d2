/*
 * Picks one adapter from the host's list in a single pass, and turns a record's network address
 * into a host-order number by way of its text.
 */
#include "resolver/network_identity.h"

#include "host/com_ptr.h"
#include "support/address_text.h"

namespace signpost {
namespace {

bool IsEligible(const AdapterEntry& entry) {
  return entry.state == kAdapterStateUp && entry.type != kAdapterTypeLoopback &&
         entry.addresses != nullptr;
}

}  // namespace

const AdapterEntry* ChooseAdapter(HostAdapterList* adapters) {
  if (!adapters) return nullptr;
  const AdapterEntry* chosen = nullptr;
  const uint16_t count = adapters->Count();
  for (uint16_t index = 0; index < count; ++index) {
    const AdapterEntry* entry = nullptr;
    if (adapters->GetEntry(index, &entry) != S_OK || !entry || !IsEligible(*entry)) continue;
    // Ends the scan, so a default route beats a wired adapter already chosen.
    if (entry->default_route) return entry;
    // Wired replaces any earlier choice, another type only fills an empty one.
    if (entry->type == kAdapterTypeWired || !chosen) chosen = entry;
  }
  return chosen;
}

uint32_t NetworkIdentityOf(const AdapterAddressRecord& record) {
  if (!record.network) return 0;
  ComPtr<HostValue> text;
  if (record.network->AddressValue(text.Put()) != S_OK || !text || !text->Text()) return 0;
  return NetToHost32(ParseInetAddress(text->Text()));
}

}  // namespace signpost
