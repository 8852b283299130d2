// The DNS natives against the real sockets library, found beside the module.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pac/address_list_cache.h"
#include "pac/dns_natives.h"
#include "pac/host_address_cache.h"
#include "pac/ip_address.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(DnsNativesSystemTest, LocalhostResolvesToLoopback) {
  // An answer left by an earlier test in this process would otherwise hide the real lookup.
  HostAddressCache::Instance().ClearForTesting();
  RecordingEngineOwner owner;
  EXPECT_EQ(owner.Capture("[isResolvable('localhost'), dnsResolve('localhost'),"
                          " isInNet('localhost', '127.0.0.0', '255.0.0.0')].join()"),
            "true,127.0.0.1,true");
}

TEST(DnsNativesSystemTest, Ipv6AwareNativesResolveThroughTheLibrarysList) {
  AddressListCache::Instance().ClearForTesting();
  RecordingEngineOwner owner;
  // The .invalid domain is reserved and never resolves, which makes it a dependable failing name.
  EXPECT_EQ(owner.Capture("[dnsResolveEx('localhost').split(';').indexOf('127.0.0.1') >= 0,"
                          " isResolvableEx('localhost'), isInNetEx('localhost', '127.0.0.0/8'),"
                          " isResolvableEx('name.invalid')].join()"),
            "true,true,true,false");
  // The machine's own addresses: loopback and link-local ones only when there is no other.
  std::string mine = owner.Capture("myIpAddressEx()");
  if (mine == "<none>") GTEST_SKIP() << "this machine's name does not resolve";
  std::vector<IpAddress> addresses;
  for (size_t start = 0; start <= mine.size();) {
    size_t end = std::min(mine.find(';', start), mine.size());
    std::optional<IpAddress> address = IpAddress::Parse(mine.substr(start, end - start));
    ASSERT_TRUE(address) << mine;
    addresses.push_back(*address);
    start = end + 1;
  }
  auto plain = [](const IpAddress& a) { return !a.IsLoopback() && !a.IsLinkLocal(); };
  // One ordinary address is enough to require that the whole list be ordinary. A list of only
  // loopback or link-local addresses passes, since such a machine has nothing better to offer.
  if (std::any_of(addresses.begin(), addresses.end(), plain)) {
    EXPECT_TRUE(std::all_of(addresses.begin(), addresses.end(), plain)) << mine;
  }
}

}  // namespace
}  // namespace signpost
