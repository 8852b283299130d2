/*
 * Converts an IPv4 address between its stored network-order number and dotted text. Both ways of
 * setting the address end in SetIpv4, so the broadcast flag follows each change.
 */
#include "embedded/host_address.h"

#include <arpa/inet.h>

#include "embedded/host_value.h"

namespace signpost {

ComPtr<HostAddress> HostAddressImpl::Make(uint32_t address_network_order, uint16_t port) {
  return MakeCounted<HostAddressImpl>(address_network_order, port);
}

HResult HostAddressImpl::Ipv4(uint32_t* address) {
  if (!address) return E_FAIL;
  *address = address_;
  return S_OK;
}

HResult HostAddressImpl::SetIpv4(uint32_t address) {
  address_ = address;
  // INADDR_BROADCAST is all ones, so it reads the same in either byte order.
  broadcast_ = address == INADDR_BROADCAST;
  return S_OK;
}

HResult HostAddressImpl::AddressValue(HostValue** text) {
  if (!text) return E_FAIL;
  char buffer[INET_ADDRSTRLEN];
  in_addr in{address_};
  if (!inet_ntop(AF_INET, &in, buffer, sizeof buffer)) return E_FAIL;
  *text = HostValueImpl::Make(buffer).Detach();
  return S_OK;
}

HResult HostAddressImpl::SetAddress(HostValue* text) {
  in_addr in{};
  // Text that does not parse leaves the old address in place.
  if (!text || inet_pton(AF_INET, text->Text(), &in) != 1) return E_FAIL;
  return SetIpv4(in.s_addr);
}

HResult HostAddressImpl::SetPort(uint16_t port) {
  port_ = port;
  return S_OK;
}

}  // namespace signpost
