/*
 * Answers status and header queries from values fixed at construction; it has no effective URL, so
 * that query fails.
 */
#include "host/testing/fake_transfer_response.h"

#include <strings.h>

#include "host/testing/fake_value.h"

namespace signpost {

FakeTransferResponse::FakeTransferResponse(int32_t status, FakeHeaders headers)
    : TrackedObject("FakeTransferResponse"), status_(status), headers_(std::move(headers)) {}

HResult FakeTransferResponse::EffectiveUrl(HostValue** url) {
  if (url) *url = nullptr;
  return E_FAIL;
}

HResult FakeTransferResponse::GetHeader(const char* name, HostValue** value) {
  if (!name || !value) return E_FAIL;
  *value = nullptr;
  for (const auto& [header, text] : headers_) {
    if (strcasecmp(header.c_str(), name) == 0) {
      *value = FakeValue::Make(text).Detach();
      // Without this stop, a later header of the same name would overwrite *value and leak the
      // detached one.
      break;
    }
  }
  return S_OK;
}

}  // namespace signpost
