#include "embedded/transfer_objects.h"

#include <strings.h>

#include <algorithm>

#include "embedded/host_value.h"
#include "embedded/transfer_objects.h"

namespace signpost {

TransferResponse::TransferResponse(int32_t status, std::string url,
                                   std::vector<std::pair<std::string, std::string>> headers)
    : status_(status), url_(std::move(url)), headers_(std::move(headers)) {}

HResult TransferResponse::EffectiveUrl(HostValue** url) {
  if (!url) return E_FAIL;
  *url = HostValueImpl::Make(url_).Detach();
  return S_OK;
}

HResult TransferResponse::GetHeader(const char* name, HostValue** value) {
  if (!name || !value) return E_FAIL;
  *value = nullptr;
  for (const auto& [header, text] : headers_) {
    if (strcasecmp(header.c_str(), name) == 0) {
      *value = HostValueImpl::Make(text).Detach();
      break;
    }
  }
  return S_OK;
}

HResult TransferRequest::SetHeaders(HostPropertyBag* headers) {
  headers_ = ComPtr<HostPropertyBag>(headers);
  return S_OK;
}

HResult TransferRequest::GetUrl(HostValue** url) {
  if (!url || url_.empty()) return E_FAIL;
  *url = HostValueImpl::Make(url_).Detach();
  return S_OK;
}

HResult TransferRequest::GetResponse(HostTransferResponse** response) {
  if (!response || !response_) return E_FAIL;
  *response = ComPtr<HostTransferResponse>(response_).Detach();
  return S_OK;
}

HResult TransferRequest::SetUrl(const char* url) {
  if (!url || !*url) return E_FAIL;
  url_ = url;
  return S_OK;
}

HResult TransferRequest::GetStartToken(HostTransferToken* token) {
  if (!token || url_.empty()) return E_FAIL;
  *token = reinterpret_cast<HostTransferToken>(this);
  return S_OK;
}

std::vector<std::string> TransferRequest::HeaderLines() const {
  std::vector<std::string> lines;
  if (!headers_) return lines;
  for (int32_t i = 0; i < headers_->Count(); ++i) {
    ComPtr<HostValue> name, value;
    if (Failed(headers_->NameAt(i, name.Put()))) continue;
    if (Failed(headers_->Get(name->Text(), value.Put())) || !value) continue;
    std::string line = std::string(name->Text()) + ": " + value->Text();
    // A header line must stay one line.
    if (line.find_first_of("\r\n") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

TransferStream::TransferStream(HostLoop* loop, CurlDriver* driver) : loop_(loop), driver_(driver) {}

TransferStream::~TransferStream() {
  if (transfer_id_) driver_->Cancel(transfer_id_);
}

HResult TransferStream::GetChannelProvider(Unknown** channel) {
  if (!channel) return E_FAIL;
  *channel = static_cast<HostTransferStream*>(this);
  AddRef();
  return S_OK;
}

HResult TransferStream::Bind(HostTransferRequest* request) {
  ComPtr<TransferRequest> ours;
  if (request) ours = ComPtr<TransferRequest>(static_cast<TransferRequest*>(request));
  if (!ours || ours->url().empty()) return E_FAIL;
  request_ = std::move(ours);
  return S_OK;
}

HResult TransferStream::Start(HostTransferToken token, DownloadConnectSink* sink) {
  if (!request_ || !sink || transfer_id_ ||
      token != reinterpret_cast<HostTransferToken>(request_.Get())) {
    return E_FAIL;
  }
  connect_sink_ = ComPtr<DownloadConnectSink>(sink);
  ComPtr<TransferStream> self(this);
  transfer_id_ =
      driver_->Start(request_->url(), request_->HeaderLines(),
                     [self](TransferOutcome&& outcome) { self->OnFinished(std::move(outcome)); });
  if (transfer_id_) return S_OK;
  connect_sink_ = nullptr;
  return E_FAIL;
}

void TransferStream::OnFinished(TransferOutcome&& outcome) {
  transfer_id_ = 0;
  ComPtr<DownloadConnectSink> sink = std::move(connect_sink_);
  if (outcome.ok) {
    body_ = std::move(outcome.body);
    request_->SetResponse(MakeCounted<TransferResponse>(
        outcome.status_code, std::move(outcome.effective_url), std::move(outcome.headers)));
  }
  last_error_ = outcome.error;
  if (sink) (void)sink->OnConnect(outcome.ok ? 1 : 0);
}

HResult TransferStream::Subscribe(DownloadDataSink* sink, uint32_t) {
  if (!sink || ended_) return E_FAIL;
  data_sink_ = ComPtr<DownloadDataSink>(sink);
  ComPtr<TransferStream> self(this);
  loop_->Post([self] {
    if (self->data_sink_) (void)self->data_sink_->OnHeaders(S_OK);
  });
  return S_OK;
}

HResult TransferStream::Unsubscribe() {
  data_sink_ = nullptr;
  return S_OK;
}

HResult TransferStream::Cancel() {
  if (transfer_id_) driver_->Cancel(transfer_id_);
  transfer_id_ = 0;
  connect_sink_ = nullptr;
  data_sink_ = nullptr;
  ended_ = true;
  return S_OK;
}

HResult TransferStream::Read(int32_t size) {
  if (!data_sink_ || ended_) return E_FAIL;
  read_size_ = size > 0 ? static_cast<size_t>(size) : 1024;
  ComPtr<TransferStream> self(this);
  loop_->Post([self] { self->DeliverNext(); });
  return S_OK;
}

void TransferStream::DeliverNext() {
  ComPtr<DownloadDataSink> sink = data_sink_;
  if (!sink || ended_) return;
  size_t left = body_.size() - delivered_;
  if (left == 0) {
    ended_ = true;
    data_sink_ = nullptr;
    (void)sink->OnData(1, nullptr);
    return;
  }
  size_t take = std::min(left, read_size_);
  auto chunk = HostValueImpl::Make(body_.substr(delivered_, take));
  delivered_ += take;
  (void)sink->OnData(0, chunk.Get());
}

HResult TransferDirectory::FindProvider(const char*, const char*, const char*, const char*,
                                        uint32_t reserved1, uint32_t reserved2,
                                        Unknown** provider) {
  if (!provider || reserved1 != 0 || reserved2 != 0) return E_FAIL;
  *provider = static_cast<HostTransferConnection*>(new TransferStream(loop_, driver_));
  (*provider)->AddRef();
  return S_OK;
}

}  // namespace signpost
