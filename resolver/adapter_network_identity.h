#pragma once
// AdapterNetworkIdentity: the resolver's network identity from the host's adapter list
// (setup step 1). It takes the list from the host root on first use, registers the
// resolver's change sink with it then (through a NetworkChangeRelay, so the list holds no
// reference on the resolver), and keeps both until Close.

#include <cstdint>

#include "host/com_ptr.h"
#include "host/host_network.h"
#include "resolver/network_change_relay.h"
#include "resolver/network_identity_source.h"

namespace signpost {

class AdapterNetworkIdentity final : public NetworkIdentitySource {
 public:
  AdapterNetworkIdentity() = default;
  ~AdapterNetworkIdentity() override { Close(); }

  // E_FAIL without a root, when the root refuses the adapter list, when the list is empty
  // or when no adapter is eligible (network_identity.h); S_OK with the chosen adapter's
  // identity otherwise. The list is refreshed on every call.
  HResult ComputeNetworkIdentity(HostRoot* root, NetworkChangeSink* sink,
                                 uint32_t* identity) override;
  void Close() override;

 private:
  HResult ObtainAdapterList(HostRoot* root, NetworkChangeSink* sink);

  ComPtr<HostAdapterList> adapters_;
  // Registered with adapters_ for the resolver's sink until Close, which the resolver runs
  // at teardown.
  ComPtr<NetworkChangeRelay> relay_;
};

}  // namespace signpost
