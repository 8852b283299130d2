#pragma once
// The discovery chain: the mechanisms the agent tries, in order, until one finds the URL of
// the PAC script. Each list is the whole order; the agent walks it and reports "nothing
// found" when the last stage ends without a URL. To try the stages in another order, or
// to leave one out, change the lists here.

#include <cstddef>

namespace signpost {

enum class DiscoveryStage {
  // A DHCPINFORM asking for option 252 (dhcp_exchange.h).
  kDhcp,
  // "wpad." and ever shorter suffixes of the machine's DNS name (dns_candidate_walk.h).
  kDnsCandidates,
  // The operating system's own detection, on a host worker (os_detection_job.h).
  kSystemDetection,
};

// Start(Wpad): the agent's own chain, the system's detection as the last resort.
inline constexpr DiscoveryStage kWpadChain[] = {
    DiscoveryStage::kDhcp,
    DiscoveryStage::kDnsCandidates,
    DiscoveryStage::kSystemDetection,
};

// Start(System): the system's detection alone.
inline constexpr DiscoveryStage kSystemChain[] = {
    DiscoveryStage::kSystemDetection,
};

// A chain as the agent walks it.
struct DiscoveryChain {
  const DiscoveryStage* stages = nullptr;
  size_t length = 0;

  template <size_t N>
  static constexpr DiscoveryChain Of(const DiscoveryStage (&list)[N]) {
    return {list, N};
  }
};

}  // namespace signpost
