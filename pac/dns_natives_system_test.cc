// The DNS natives against the real sockets library, found beside the module.

#include <gtest/gtest.h>

#include "pac/dns_natives.h"
#include "pac/host_address_cache.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(DnsNativesSystemTest, LocalhostResolvesToLoopback) {
  HostAddressCache::Instance().ClearForTesting();
  RecordingEngineOwner owner;
  EXPECT_EQ(owner.Capture("[isResolvable('localhost'), dnsResolve('localhost'),"
                          " isInNet('localhost', '127.0.0.0', '255.0.0.0')].join()"),
            "true,127.0.0.1,true");
}

}  // namespace
}  // namespace signpost
