#pragma once
// NetworkIdentitySource: setup step 1 of the resolver, the number that names the attached
// network (and so the disk copy). The real source reads the host's adapter list and
// registers the resolver's NetworkChangeSink with it the first time it obtains the list.
// Calls come on the host's thread.

#include <cstdint>

#include "host/host_network.h"
#include "host/host_services.h"

namespace signpost {

class NetworkIdentitySource {
 public:
  virtual ~NetworkIdentitySource() = default;

  // S_OK with the identity of the network attached now, or E_FAIL when no adapter qualifies
  // or the adapter list cannot be had. `sink` is the resolver's change sink, to register
  // when the list is first obtained. Retried on every request until it succeeds.
  virtual HResult ComputeNetworkIdentity(HostRoot* root, NetworkChangeSink* sink,
                                         uint32_t* identity) = 0;
  // Teardown: removes the change sink from the adapter list and releases the list.
  // Closing twice does nothing further.
  virtual void Close() = 0;
};

}  // namespace signpost
