#pragma once
// NetworkChangeRelay: what the resolver registers with the host's adapter list in its own
// place. The list keeps a counted reference on each sink it is given; holding one on the
// resolver itself would keep the resolver alive for as long as it is registered, so its
// final Release (which runs the teardown that unregisters it) could never come. The relay
// passes each notice on to the resolver through a back link that Detach clears.

#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class NetworkChangeRelay final : public Component<NetworkChangeRelay, NetworkChangeSink> {
 public:
  // target: back link, valid until Detach (run before the target goes away).
  explicit NetworkChangeRelay(NetworkChangeSink* target) : target_(target) {}

  // Passes the notice on; S_OK and nothing else once detached.
  HResult OnNetworkChange() override;
  void Detach() { target_ = nullptr; }

 private:
  ~NetworkChangeRelay() override = default;

  NetworkChangeSink* target_;
};

}  // namespace signpost
