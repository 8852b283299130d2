#pragma once
// ResolverParts: the pieces a ProxyResolver is built from that live behind interfaces: the
// network identity, the disk copy, the script download, the discovery agent and the clock.
// Tests hand in doubles; DefaultResolverParts gives what the module uses. A missing piece
// makes its operation fail as the host refusing it would: no identity fails setup, no
// downloader refuses every download, no discovery factory starts no discovery.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "resolver/disk_copy_store.h"
#include "resolver/location_discovery.h"
#include "resolver/network_identity_source.h"
#include "resolver/script_downloader.h"

namespace signpost {

class ProxyResolver;

struct ResolverParts {
  std::function<std::unique_ptr<NetworkIdentitySource>()> network_identity;
  std::function<std::unique_ptr<DiskCopyStore>()> disk_copy;
  // Given the resolver the download reports to (a back link valid for the downloader's life).
  std::function<std::unique_ptr<ScriptDownloader>(ProxyResolver* resolver)> downloader;
  DiscoveryFactory discovery;
  // Seconds since 1970 (UTC), for the script's expiry.
  std::function<int64_t()> clock;
  // The kernel's id of the running boot; empty when it cannot be read. A failed discovery
  // recorded in another boot holds nothing back.
  std::function<std::string()> boot_id;
};

// The parts CreateResolver builds the module's resolver from: the identity from the host's
// adapter list, the disk copy in the module's cache folder, the download through the host's
// transfer objects, the discovery agent of discovery/ and the runtime library's clock.
ResolverParts DefaultResolverParts();

}  // namespace signpost
