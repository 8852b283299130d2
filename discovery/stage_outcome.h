#pragma once
// StageOutcome: what one stage of the discovery chain (the DHCP exchange, the DNS candidate
// walk, the system's detection) answers to each of its steps. The agent's completion entry
// reads it to move the chain on.

#include <optional>
#include <string>
#include <utility>

#include "discovery/discovery_state.h"

namespace signpost {

struct StageOutcome {
  enum class Result {
    // The stage waits for the host (a datagram, a timer, a lookup, the worker).
    kWaiting,
    // The stage found the URL.
    kFound,
    // The stage ended without a URL: the next stage of the chain runs.
    kNothingFound,
    // A host service refused what the stage needs: discovery cannot go on.
    kCannotGoOn,
  };

  static StageOutcome Waiting() { return {Result::kWaiting, std::nullopt, std::nullopt}; }
  static StageOutcome Found(std::string url, std::optional<DiscoveryState> record) {
    return {Result::kFound, std::move(url), record};
  }
  static StageOutcome NothingFound(std::optional<DiscoveryState> record = std::nullopt) {
    return {Result::kNothingFound, std::nullopt, record};
  }
  static StageOutcome CannotGoOn() { return {Result::kCannotGoOn, std::nullopt, std::nullopt}; }

  Result result;
  std::optional<std::string> url;
  // How far the stage got, for the agent's state; none leaves the state as it is.
  std::optional<DiscoveryState> record;
};

}  // namespace signpost
