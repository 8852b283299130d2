/*
 * Makes lookups, addresses and UDP sockets, or answers the failure code set for that kind. A
 * reference to each object is kept in a list, and the caller gets a second one of its own to
 * release.
 */
#include "host/testing/fake_network.h"

namespace signpost {

HResult FakeNetwork::CreateNameLookup(HostNameLookup** lookup) {
  if (!lookup) return E_FAIL;
  *lookup = nullptr;
  if (Failed(lookup_failure_)) return lookup_failure_;
  lookups_.emplace_back(new FakeNameLookup);
  // The codes are copied in before the caller sees the lookup, so its very first SetSink or Start
  // can already fail.
  lookups_.back()->FailSetSink(lookup_sink_failure_);
  lookups_.back()->FailStart(lookup_start_failure_);
  *lookup = ComPtr<HostNameLookup>(lookups_.back().Get()).Detach();
  return S_OK;
}

HResult FakeNetwork::CreateAddress(uint32_t kind, HostAddress** address) {
  if (!address) return E_FAIL;
  *address = nullptr;
  if (Failed(address_failure_)) return address_failure_;
  // Kinds other than these two are refused before an address is made, leaving the caller's pointer
  // null.
  if (kind != kAddressKindIpv4 && kind != kAddressKindBroadcast) return E_FAIL;
  addresses_.push_back(
      FakeAddress::FromText(kind == kAddressKindBroadcast ? "255.255.255.255" : "0.0.0.0"));
  *address = ComPtr<HostAddress>(addresses_.back().Get()).Detach();
  return S_OK;
}

HResult FakeNetwork::CreateUdpSocket(HostUdpSocket** socket) {
  if (!socket) return E_FAIL;
  *socket = nullptr;
  if (Failed(socket_failure_)) return socket_failure_;
  sockets_.emplace_back(new FakeUdpSocket);
  // Set before the socket is handed out, so the code is in place when the caller first uses it.
  sockets_.back()->FailOpen(socket_open_failure_);
  *socket = ComPtr<HostUdpSocket>(sockets_.back().Get()).Detach();
  return S_OK;
}

}  // namespace signpost
