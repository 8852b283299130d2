#pragma once
// Which adapter names the attached network, and the number it is named by.

#include <cstdint>

#include "host/host_network.h"

namespace signpost {

// The adapter whose network the resolver is attached to, among the entries the list holds
// now (the caller refreshes it). An entry is eligible when it can be read, is up, is not a
// loopback adapter and has an address record. The eligible adapter that carries the IPv4
// default route wins; without one, the last eligible wired adapter; without that, the
// first eligible adapter of any other type. Null when none is eligible. The DHCP exchange
// speaks for the same adapter.
const AdapterEntry* ChooseAdapter(HostAdapterList* adapters);

// The network identity of an address record: its network address (the second address)
// read as dotted IPv4 text under inet_addr rules, in host order, so a text that does not
// parse gives 0xFFFFFFFF. 0 when the record has no network address or it yields no text.
uint32_t NetworkIdentityOf(const AdapterAddressRecord& record);

}  // namespace signpost
