/*
 * Turns the host's adapter list into one number that stands for the current network. The first
 * compute that gets the list also tries to register a relay in front of the sink. Later computes
 * reuse that list, refresh it and choose an adapter again, until Close gives up both.
 */
#include "resolver/adapter_network_identity.h"

#include <utility>

#include "host/create_host_object.h"
#include "resolver/network_identity.h"

namespace signpost {

HResult AdapterNetworkIdentity::ComputeNetworkIdentity(HostRoot* root, NetworkChangeSink* sink,
                                                       uint32_t* identity) {
  if (!identity) return E_FAIL;
  if (!adapters_) {
    HResult hr = ObtainAdapterList(root, sink);
    if (hr != S_OK) return hr;
  }
  (void)adapters_->Refresh();  // a failed refresh leaves the entries the list already had
  if (adapters_->Count() == 0) return E_FAIL;
  const AdapterEntry* chosen = ChooseAdapter(adapters_.Get());
  if (!chosen) return E_FAIL;
  *identity = NetworkIdentityOf(*chosen->addresses);
  return S_OK;
}

HResult AdapterNetworkIdentity::ObtainAdapterList(HostRoot* root, NetworkChangeSink* sink) {
  if (!root) return E_FAIL;
  ComPtr<HostAdapterList> adapters;
  if (QueryHostService(root, &adapters) != S_OK) return E_FAIL;
  adapters_ = std::move(adapters);
  if (!sink) return S_OK;
  auto relay = MakeCounted<NetworkChangeRelay>(sink);
  // A refused registration is no failure: the list still serves without change notices, and since
  // adapters_ is already set, registering is not tried again before Close.
  if (adapters_->Advise(relay.Get()) == S_OK) relay_ = std::move(relay);
  return S_OK;
}

void AdapterNetworkIdentity::Close() {
  if (!adapters_) return;
  // Both members are emptied before the calls below, so a Close that arrives meanwhile finds
  // nothing to do.
  ComPtr<HostAdapterList> adapters = std::move(adapters_);
  if (!relay_) return;
  ComPtr<NetworkChangeRelay> relay = std::move(relay_);
  relay->Detach();  // a list that kept it after all can no longer reach the resolver
  (void)adapters->Unadvise(relay.Get());
}

}  // namespace signpost
