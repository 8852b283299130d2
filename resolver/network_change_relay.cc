#include "resolver/network_change_relay.h"

#include "host/com_ptr.h"

namespace signpost {

HResult NetworkChangeRelay::OnNetworkChange() {
  if (!target_) return S_OK;
  ComPtr<NetworkChangeSink> target(target_);  // alive until its handler has returned
  return target->OnNetworkChange();
}

}  // namespace signpost
