/*
 * Holds an address, a port and a broadcast flag behind the HostAddress interface, as a
 * reference-counted object. The setters change it in place, so all holders of a reference see the
 * new values.
 */
#pragma once
// HostAddressImpl: an IPv4 socket address (address in network order, port in host order).

#include <cstdint>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class HostAddressImpl final : public Component<HostAddressImpl, HostAddress> {
 public:
  // The flag is taken as given here, while SetIpv4 works it out from the address.
  HostAddressImpl(uint32_t address_network_order, uint16_t port, bool broadcast = false)
      : address_(address_network_order), port_(port), broadcast_(broadcast) {}
  static ComPtr<HostAddress> Make(uint32_t address_network_order, uint16_t port = 0);

  uint32_t Family() override { return kAddressFamilyIpv4; }
  HResult Ipv4(uint32_t* address) override;
  HResult SetIpv4(uint32_t address) override;
  // E_FAIL here is the answer "no" rather than an error.
  HResult IsBroadcast() override { return broadcast_ ? S_OK : E_FAIL; }
  HResult AddressValue(HostValue** text) override;
  HResult SetAddress(HostValue* text) override;
  uint16_t Port() override { return port_; }
  HResult SetPort(uint16_t port) override;

 private:
  ~HostAddressImpl() override = default;
  uint32_t address_;
  uint16_t port_;
  bool broadcast_;
};

}  // namespace signpost
