#pragma once
// FakeTransferRequest: the HostTransferRequest that the fake host's factory makes. It keeps
// its URL and header bag for the test to read; its response is given by the stream it is
// bound to when the test sends the headers. Its steps refuse as the test's
// FakeTransfers says.

#include <memory>
#include <optional>
#include <string>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/host_transfer.h"
#include "host/testing/tracked_object.h"

namespace signpost {

struct FakeTransferState;

class FakeTransferRequest final : public Component<FakeTransferRequest, HostTransferRequest>,
                                  private TrackedObject {
 public:
  explicit FakeTransferRequest(std::shared_ptr<FakeTransferState> state);

  HResult SetHeaders(HostPropertyBag* headers) override;
  HResult GetUrl(HostValue** url) override;
  // E_FAIL before the response is given, or when refused.
  HResult GetResponse(HostTransferResponse** response) override;
  // E_FAIL for a null or empty URL, or when refused.
  HResult SetUrl(const char* url) override;
  // E_FAIL before SetUrl, or when refused.
  HResult GetStartToken(HostTransferToken* token) override;

  const std::string& url() const { return url_; }
  // The text of a request header; none when the header (or the bag) is missing.
  std::optional<std::string> HeaderText(const char* name) const;
  int HeaderCount() const;
  HostTransferToken token() const { return reinterpret_cast<HostTransferToken>(this); }
  void SetResponse(ComPtr<HostTransferResponse> response) { response_ = std::move(response); }

 private:
  ~FakeTransferRequest() override = default;

  std::shared_ptr<FakeTransferState> state_;
  std::string url_;
  ComPtr<HostPropertyBag> headers_;
  ComPtr<HostTransferResponse> response_;
};

}  // namespace signpost
