/*
 * Creates the network objects and ties lookups and sockets to one libuv loop, which it does not
 * own. Detach hands its reference to the caller, who must release it.
 */
#include "embedded/network_service.h"

#include <netinet/in.h>

#include "embedded/host_address.h"
#include "embedded/name_lookup.h"
#include "embedded/udp_socket.h"

namespace signpost {

HResult NetworkService::CreateNameLookup(HostNameLookup** lookup) {
  if (!lookup) return E_FAIL;
  *lookup = MakeCounted<NameLookup>(loop_).Detach();
  return S_OK;
}

HResult NetworkService::CreateAddress(uint32_t kind, HostAddress** address) {
  if (!address) return E_FAIL;
  *address = nullptr;
  // A kind that matches neither branch leaves null, which becomes E_FAIL at the end.
  if (kind == kAddressKindIpv4) {
    *address = HostAddressImpl::Make(htonl(INADDR_ANY)).Detach();
  } else if (kind == kAddressKindBroadcast) {
    *address = MakeCounted<HostAddressImpl>(htonl(INADDR_BROADCAST), 0, true).Detach();
  }
  return *address ? S_OK : E_FAIL;
}

HResult NetworkService::CreateUdpSocket(HostUdpSocket** socket) {
  if (!socket) return E_FAIL;
  *socket = MakeCounted<UdpSocket>(loop_).Detach();
  return S_OK;
}

}  // namespace signpost
