/*
 * Plays the request side of a fake transfer. It keeps the URL and header bag given to it, and its
 * start token is its own address, which lets the stream's Start tell whether a token belongs to
 * the request it was bound to. The response comes from outside through SetResponse, and refusals
 * are looked up in the shared state on each call, so a test can change them midway.
 */
#include "host/testing/fake_transfer_request.h"

#include <utility>

#include "host/testing/fake_transfers.h"
#include "host/testing/fake_value.h"

namespace signpost {

FakeTransferRequest::FakeTransferRequest(std::shared_ptr<FakeTransferState> state)
    : TrackedObject("FakeTransferRequest"), state_(std::move(state)) {}

HResult FakeTransferRequest::SetHeaders(HostPropertyBag* headers) {
  headers_ = ComPtr<HostPropertyBag>(headers);
  return S_OK;
}

HResult FakeTransferRequest::GetUrl(HostValue** url) {
  if (!url) return E_FAIL;
  *url = nullptr;
  if (url_.empty()) return E_FAIL;
  *url = FakeValue::Make(url_).Detach();
  return S_OK;
}

HResult FakeTransferRequest::GetResponse(HostTransferResponse** response) {
  if (!response) return E_FAIL;
  *response = nullptr;
  if (state_->Refuses(TransferRefusal::kResponse) || !response_) return E_FAIL;
  *response = ComPtr<HostTransferResponse>(response_).Detach();
  return S_OK;
}

HResult FakeTransferRequest::SetUrl(const char* url) {
  if (!url || !*url || state_->Refuses(TransferRefusal::kSetUrl)) return E_FAIL;
  url_ = url;
  return S_OK;
}

HResult FakeTransferRequest::GetStartToken(HostTransferToken* token) {
  if (!token || url_.empty() || state_->Refuses(TransferRefusal::kStartToken)) return E_FAIL;
  *token = this->token();
  return S_OK;
}

std::optional<std::string> FakeTransferRequest::HeaderText(const char* name) const {
  if (!headers_) return std::nullopt;
  ComPtr<HostValue> value;
  // A lookup that succeeds without giving a value counts as a missing header too.
  if (headers_->Get(name, value.Put()) != S_OK || !value) return std::nullopt;
  return std::string(value->Text());
}

int FakeTransferRequest::HeaderCount() const { return headers_ ? headers_->Count() : 0; }

}  // namespace signpost
