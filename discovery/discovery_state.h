#pragma once
// DiscoveryState: how far the discovery agent got. Only DhcpExchange is tested by the
// agent's callbacks (and DnsCandidates by its lookup completion); the other values record
// the path taken.

#include <cstdint>

namespace signpost {

enum class DiscoveryState : int32_t {
  // Construction; the DNS candidates ran out and the system detection is being queued.
  OsDetection = 0,
  // The DHCP exchange runs.
  DhcpExchange = 1,
  // The DHCP exchange failed; the DNS candidates are being tried.
  DnsCandidates = 2,
  // The DHCP exchange failed; passed on the way to DnsCandidates.
  DhcpFailed = 3,
  // The DHCP reply carried a usable URL.
  DhcpFound = 4,
  // A DNS candidate resolved; the URL names its address.
  DnsFound = 5,
  // The URL was handed to the owner.
  Delivered = 7,
  // A host service or the worker was refused; discovery cannot go on.
  Failed = 8,
};

}  // namespace signpost
