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

  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostTransferDirectory>(kUnknownIid),
                          As<HostTransferDirectory>(HostTransferDirectory::kIid));
  }

  HResult ReservedSlot3() override { return E_FAIL; }
  HResult ReservedSlot4() override { return E_FAIL; }
  HResult ReservedSlot5() override { return E_FAIL; }
  HResult ReservedSlot6() override { return E_FAIL; }
  HResult ReservedSlot7() override { return E_FAIL; }
  HResult ReservedSlot8() override { return E_FAIL; }
  HResult ReservedSlot9() override { return E_FAIL; }
  HResult ReservedSlot10() override { return E_FAIL; }
  HResult ReservedSlot11() override { return E_FAIL; }
  // E_FAIL when refused or when a reserved argument is not 0.
  HResult FindProvider(const char* client, const char* product, const char* protocol,
                       const char* version, uint32_t reserved1, uint32_t reserved2,
                       Unknown** provider) override;

 private:
  ~FakeTransferDirectory() override = default;

  std::shared_ptr<FakeTransferState> state_;
};

}  // namespace signpost
