#pragma once
// FakeTransferDirectory: the HostTransferDirectory of the fake host. Each FindProvider
// records its texts and hands out a new FakeTransferConnection, unless refused.

#include <memory>

#include "host/component.h"
#include "host/host_transfer.h"
#include "host/testing/tracked_object.h"

namespace signpost {

struct FakeTransferState;

class FakeTransferDirectory final : public Component<FakeTransferDirectory, HostTransferDirectory>,
                                    private TrackedObject {
 public:
  explicit FakeTransferDirectory(std::shared_ptr<FakeTransferState> state);

  // E_FAIL when refused or when a reserved argument is not 0.
  HResult FindProvider(const char* client, const char* product, const char* protocol,
                       const char* version, uint32_t reserved1, uint32_t reserved2,
                       Unknown** provider) override;

 private:
  ~FakeTransferDirectory() override = default;

  std::shared_ptr<FakeTransferState> state_;
};

}  // namespace signpost
