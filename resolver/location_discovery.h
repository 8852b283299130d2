#pragma once
// LocationDiscovery: the discovery agent as the resolver drives it. The resolver creates one
// agent bound to itself through its DiscoveryFactory and takes the reference, calls Start,
// and receives exactly one report through DiscoveryOwner::LocationFound, on the host's
// thread; it then calls Stop and releases the agent. When it needs discovery again while it
// still holds the agent, it calls Start on the same agent once more.

#include <functional>

#include "host/com_ptr.h"
#include "host/host_services.h"
#include "host/unknown.h"

namespace signpost {

// Which of the agent's two mechanisms Start runs (the discovery-method setting).
enum class DiscoveryMethod {
  // The operating system's own proxy detection.
  System,
  // The agent's own chain: DHCP option 252, then WPAD DNS candidates, then the operating
  // system's detection as the last resort.
  Wpad,
};

// What the agent sees of its resolver. The agent's link to it is a back link (not counted):
// the resolver stops the agent before it goes away, and after Stop the agent must not call
// it any more.
class DiscoveryOwner {
 public:
  // The host root to take services from; null when the resolver has none (not initialised,
  // or torn down).
  virtual HostRoot* DiscoveryHostRoot() = 0;
  // The one report of a discovery: the script's URL, or null when none was found. The text
  // is copied during the call; the call ends by stopping and releasing the agent, so the
  // agent holds a reference on itself across it.
  virtual void LocationFound(const char* url) = 0;

 protected:
  ~DiscoveryOwner() = default;
};

class LocationDiscovery : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x6A0C2F5E, 0x4B1D, 0x4E27, {0x9C, 0x3F, 0x18, 0xD2, 0x75, 0xA4, 0x0B, 0x61}};
  // Begins discovery by `method`. A failure reports nothing to the owner; the resolver does
  // not look at the answer (its acquisition deadline ends a discovery that never reports).
  virtual HResult Start(DiscoveryMethod method) = 0;
  // Stops whatever still runs and drops the agent's host services; S_OK. No report follows.
  virtual HResult Stop() = 0;

 protected:
  ~LocationDiscovery() = default;
};

// Makes a new agent bound to `owner` with one reference; null when none can be made.
using DiscoveryFactory = std::function<ComPtr<LocationDiscovery>(DiscoveryOwner* owner)>;

}  // namespace signpost
