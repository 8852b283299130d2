#pragma once
// FakeNetwork: a HostNetwork that makes FakeNameLookup, FakeAddress and FakeUdpSocket
// objects and keeps a reference on each, so that the test can drive and inspect them after
// the code under test has let them go. Each kind of creation can be made to fail.

#include <cstdint>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/testing/fake_address.h"
#include "host/testing/fake_name_lookup.h"
#include "host/testing/fake_udp_socket.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeNetwork final : public Component<FakeNetwork, HostNetwork>, private TrackedObject {
 public:
  FakeNetwork() : TrackedObject("FakeNetwork") {}

  HResult CreateNameLookup(HostNameLookup** lookup) override;
  // Kind 2: 0.0.0.0 port 0; kind 4: 255.255.255.255 port 0; any other kind E_FAIL.
  HResult CreateAddress(uint32_t kind, HostAddress** address) override;
  HResult CreateUdpSocket(HostUdpSocket** socket) override;

  // Creations of the kind answer `code` (and null) until set back to S_OK.
  void FailNameLookups(HResult code) { lookup_failure_ = code; }
  void FailAddresses(HResult code) { address_failure_ = code; }
  void FailSockets(HResult code) { socket_failure_ = code; }
  // Sockets made from now on refuse Open with `code` (S_OK: they open).
  void FailSocketOpen(HResult code) { socket_open_failure_ = code; }
  // Lookups made from now on refuse SetSink, or Start, with `code` (S_OK: they accept).
  void FailLookupSinks(HResult code) { lookup_sink_failure_ = code; }
  void FailLookupStarts(HResult code) { lookup_start_failure_ = code; }

  const std::vector<ComPtr<FakeNameLookup>>& lookups() const { return lookups_; }
  const std::vector<ComPtr<FakeAddress>>& addresses() const { return addresses_; }
  const std::vector<ComPtr<FakeUdpSocket>>& sockets() const { return sockets_; }
  // The latest of each kind, or null.
  FakeNameLookup* last_lookup() const { return lookups_.empty() ? nullptr : lookups_.back().Get(); }
  FakeUdpSocket* last_socket() const { return sockets_.empty() ? nullptr : sockets_.back().Get(); }

 private:
  ~FakeNetwork() override = default;

  HResult lookup_failure_ = S_OK;
  HResult address_failure_ = S_OK;
  HResult socket_failure_ = S_OK;
  HResult socket_open_failure_ = S_OK;
  HResult lookup_sink_failure_ = S_OK;
  HResult lookup_start_failure_ = S_OK;
  std::vector<ComPtr<FakeNameLookup>> lookups_;
  std::vector<ComPtr<FakeAddress>> addresses_;
  std::vector<ComPtr<FakeUdpSocket>> sockets_;
};

}  // namespace signpost
