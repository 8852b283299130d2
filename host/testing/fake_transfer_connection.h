#pragma once
// FakeTransferConnection: the provider and connection of one fake transfer, answering
// HostTransferConnection and PluginComponent unless refused. Its channel provider is the
// transfer's one FakeTransferStream.

#include <memory>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_transfer.h"
#include "host/resolver_interfaces.h"
#include "host/testing/fake_transfer_stream.h"
#include "host/testing/tracked_object.h"

namespace signpost {

struct FakeTransferState;

class FakeTransferConnection final
    : public Component<FakeTransferConnection, HostTransferConnection, PluginComponent>,
      private TrackedObject {
 public:
  explicit FakeTransferConnection(std::shared_ptr<FakeTransferState> state);

  // Each listed interface is answered unless refused.
  void* FindInterface(const Guid& iid);

  // The stream, made on the first call; E_FAIL when refused.
  HResult GetChannelProvider(Unknown** channel) override;

  HResult GetInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return E_FAIL; }
  // Records the root; E_FAIL when refused.
  HResult Initialize(HostRoot* root) override;

 private:
  ~FakeTransferConnection() override = default;

  std::shared_ptr<FakeTransferState> state_;
  ComPtr<FakeTransferStream> stream_;
};

}  // namespace signpost
