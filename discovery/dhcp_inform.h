#pragma once
// The request of the discovery agent's DHCP exchange: a DHCPINFORM (RFC 2131 section 3.4)
// from a client that already has its address, asking for the proxy auto-discovery option.
// Servers answer it with a DHCPACK that carries the requested options and hands out no
// lease.

#include <cstdint>

#include "discovery/dhcp_message.h"
#include "platform/hardware_address.h"

namespace signpost {

constexpr uint8_t kMessageTypeOption = 53;
constexpr uint8_t kParameterRequestListOption = 55;
constexpr uint8_t kDhcpInform = 8;

// Resets `message` to its defaults and fills a DHCPINFORM: the transaction id, ciaddr (the
// client's address in network order), chaddr (a 6-byte Ethernet address, or zeros when
// `hardware_address` is null), message type 8 and a parameter request list naming 252.
// False when an option cannot be stored.
bool FillInformRequest(DhcpMessage* message, uint32_t xid, uint32_t client_address,
                       const uint8_t* hardware_address);

}  // namespace signpost
