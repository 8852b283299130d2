/*
 * Prepares a DhcpMessage, fresh or used before, as an inform request; the caller still has to run
 * BuildMessage to get wire bytes.
 */
#include "discovery/dhcp_inform.h"

#include <cstring>

#include "discovery/discovery_url.h"

namespace signpost {

bool FillInformRequest(DhcpMessage* message, uint32_t xid, uint32_t client_address,
                       const uint8_t* hardware_address) {
  message->InitDefaults();
  // InitDefaults resets the header alone, so options from an earlier use need this call.
  message->ClearOptions();
  DhcpMessage::Header& header = message->header();
  header.xid = xid;
  header.ciaddr = client_address;
  if (hardware_address) std::memcpy(header.chaddr, hardware_address, kHardwareAddressSize);
  const uint8_t type[] = {kMessageTypeOption, 1, kDhcpInform};
  const uint8_t wanted[] = {kParameterRequestListOption, 1, kProxyDiscoveryOption};
  return message->InsertOption(type) && message->InsertOption(wanted);
}

}  // namespace signpost
