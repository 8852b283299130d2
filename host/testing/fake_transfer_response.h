#pragma once
// FakeTransferResponse: a HostTransferResponse with a status and the headers a test gives.

#include <string>
#include <utility>
#include <vector>

#include "host/component.h"
#include "host/host_transfer.h"
#include "host/testing/tracked_object.h"

namespace signpost {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

class FakeTransferResponse final : public Component<FakeTransferResponse, HostTransferResponse>,
                                   private TrackedObject {
 public:
  FakeTransferResponse(int32_t status, FakeHeaders headers);

  int32_t StatusCode() override { return status_; }
  HResult EffectiveUrl(HostValue** url) override;
  // The first header of the name, letter case ignored; S_OK with null when there is none.
  HResult GetHeader(const char* name, HostValue** value) override;

 private:
  ~FakeTransferResponse() override = default;

  int32_t status_;
  FakeHeaders headers_;
};

}  // namespace signpost
