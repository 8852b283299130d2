/*
 * Wires the fakes to scripts held in this object. The lambdas keep its address, so it must not
 * move while they are in use.
 */
#include "resolver/testing/fake_resolver_parts.h"

#include <memory>

namespace signpost {

ResolverParts FakeResolverParts::Make() {
  ResolverParts parts;
  parts.network_identity = [this] { return std::make_unique<FakeNetworkIdentity>(&network); };
  parts.disk_copy = [this] { return std::make_unique<FakeDiskCopyStore>(&disk); };
  parts.downloader = [this](DownloadOwner* owner) {
    return std::make_unique<FakeScriptDownloader>(owner, &download);
  };
  parts.discovery = FakeLocationDiscovery::Factory(&discovery);
  // Read at each call, so a test can advance time by changing now.
  parts.clock = [this] { return now; };
  parts.boot_id = [this] { return boot_id; };
  return parts;
}

}  // namespace signpost
