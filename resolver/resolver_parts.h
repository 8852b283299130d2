#pragma once
// ResolverParts: the pieces a ProxyResolver is built from that live behind interfaces: the
// network identity, the disk copy, the script download, the discovery agent and the clock.
// Tests hand in doubles; the module builds its own (module/default_resolver_parts.h). A
// missing piece makes its operation fail as the host refusing it would: no identity fails
// setup, no downloader refuses every download, no discovery factory starts no discovery.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "resolver/disk_copy_store.h"
#include "resolver/download_owner.h"
#include "resolver/location_discovery.h"
#include "resolver/network_identity_source.h"
#include "resolver/script_downloader.h"

namespace signpost {

struct ResolverParts {
  std::function<std::unique_ptr<NetworkIdentitySource>()> network_identity;
  std::function<std::unique_ptr<DiskCopyStore>()> disk_copy;
  // Given the owner the download reports to (the resolver's acquisition; a back link valid
  // for the downloader's life).
  std::function<std::unique_ptr<ScriptDownloader>(DownloadOwner* owner)> downloader;
  DiscoveryFactory discovery;
  // Seconds since 1970 (UTC), for the script's expiry.
  std::function<int64_t()> clock;
  // The kernel's id of the running boot; empty when it cannot be read. A failed discovery
  // recorded in another boot holds nothing back.
  std::function<std::string()> boot_id;
  // Held by the resolver until it is destroyed, after its teardown; the module counts its
  // live resolvers with it. May be null.
  std::shared_ptr<const void> life_token;
};

}  // namespace signpost
