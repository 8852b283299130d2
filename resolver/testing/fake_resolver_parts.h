#pragma once
// FakeResolverParts: the scripts of every fake part of a resolver and a clock, in one place
// the test owns, and the ResolverParts that build the fakes over them.

#include <cstdint>
#include <string>

#include "resolver/resolver_parts.h"
#include "resolver/testing/fake_disk_copy_store.h"
#include "resolver/testing/fake_location_discovery.h"
#include "resolver/testing/fake_network_identity.h"
#include "resolver/testing/fake_script_downloader.h"

namespace signpost {

struct FakeResolverParts {
  // Parts whose fakes answer from the scripts below (which must outlive the resolver).
  ResolverParts Make();

  FakeNetworkIdentityScript network;
  FakeDiskCopyScript disk;
  FakeDownloadScript download;
  FakeDiscoveryScript discovery;
  // Seconds since 1970 that the resolver's clock reads.
  int64_t now = 1'700'000'000;
  // What the resolver reads as the running boot's id.
  std::string boot_id = "boot-1";
};

}  // namespace signpost
