#pragma once
// FakeAddress: a HostAddress holding an IPv4 address and a port. It may also be made from a
// text that is no address at all, which AddressValue then hands out unchanged, so tests can
// show what the module does with a host that reports nonsense.

#include <cstdint>
#include <string>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeAddress final : public Component<FakeAddress, HostAddress>, private TrackedObject {
 public:
  FakeAddress() : TrackedObject("FakeAddress") {}

  // An address whose AddressValue is `text`, port 0.
  static ComPtr<FakeAddress> FromText(const std::string& text);

  uint32_t Family() override { return kAddressFamilyIpv4; }
  HResult Ipv4(uint32_t* address) override;
  HResult SetIpv4(uint32_t address) override;
  HResult IsBroadcast() override;
  HResult AddressValue(HostValue** text) override;
  HResult SetAddress(HostValue* text) override;
  uint16_t Port() override { return port_; }
  HResult SetPort(uint16_t port) override;

 private:
  ~FakeAddress() override = default;

  std::string text_ = "0.0.0.0";
  uint16_t port_ = 0;
};

}  // namespace signpost
