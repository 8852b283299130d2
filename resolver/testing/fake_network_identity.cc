/*
 * Answers an identity request from the test's script, recording the sink even when the answer is a
 * failure.
 */
#include "resolver/testing/fake_network_identity.h"

#include "gtest/gtest.h"

namespace signpost {

HResult FakeNetworkIdentity::ComputeNetworkIdentity(HostRoot* root, NetworkChangeSink* sink,
                                                    uint32_t* identity) {
  ++script_->compute_calls;
  EXPECT_NE(root, nullptr) << "setup needs the host root";
  script_->last_sink = sink;
  // On failure the caller's identity is not written.
  if (script_->result != S_OK) return script_->result;
  *identity = script_->identity;
  return S_OK;
}

}  // namespace signpost
