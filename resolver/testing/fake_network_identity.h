#pragma once
// FakeNetworkIdentity: a NetworkIdentitySource that answers what its test-owned script says
// and counts its calls. The script outlives the resolver that owns the fake.

#include <cstdint>

#include "resolver/network_identity_source.h"

namespace signpost {

struct FakeNetworkIdentityScript {
  HResult result = S_OK;
  uint32_t identity = 0xC0A80000;  // 192.168.0.0
  int compute_calls = 0;
  int close_calls = 0;
  // The sink the last computation was given.
  NetworkChangeSink* last_sink = nullptr;
};

class FakeNetworkIdentity final : public NetworkIdentitySource {
 public:
  explicit FakeNetworkIdentity(FakeNetworkIdentityScript* script) : script_(script) {}

  HResult ComputeNetworkIdentity(HostRoot* root, NetworkChangeSink* sink,
                                 uint32_t* identity) override;
  void Close() override { ++script_->close_calls; }

 private:
  FakeNetworkIdentityScript* script_;
};

}  // namespace signpost
