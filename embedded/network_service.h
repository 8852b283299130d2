#pragma once
// NetworkService: the host's HostNetwork: name lookups, addresses and UDP sockets.

#include <uv.h>

#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class NetworkService final : public Component<NetworkService, HostNetwork> {
 public:
  explicit NetworkService(uv_loop_t* loop) : loop_(loop) {}

  HResult CreateNameLookup(HostNameLookup** lookup) override;
  HResult CreateAddress(uint32_t kind, HostAddress** address) override;
  HResult CreateUdpSocket(HostUdpSocket** socket) override;

 private:
  ~NetworkService() override = default;
  uv_loop_t* loop_;
};

}  // namespace signpost
