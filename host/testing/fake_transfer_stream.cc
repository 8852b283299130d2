/*
 * Stands in for one transfer driven from two sides: the code under test binds, starts and
 * subscribes, while the test triggers the connect, headers, chunks and end. Bind has to come
 * before Start, which checks the token against the bound request. The connect sink and the data
 * sink are held separately, and each event is sent through a local reference, so a sink outlives
 * its callback even if it cancels the stream meanwhile.
 */
#include "host/testing/fake_transfer_stream.h"

#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "host/testing/fake_transfers.h"
#include "host/testing/fake_value.h"

namespace signpost {

FakeTransferStream::FakeTransferStream(std::shared_ptr<FakeTransferState> state)
    : TrackedObject("FakeTransferStream"), state_(std::move(state)) {}

void* FakeTransferStream::FindInterface(const Guid& iid) {
  if (iid == HostTransferStream::kIid && state_->Refuses(TransferRefusal::kStream)) return nullptr;
  if (iid == HostTransferStarter::kIid && state_->Refuses(TransferRefusal::kStarter)) {
    return nullptr;
  }
  if (iid == HostTransferBinder::kIid && state_->Refuses(TransferRefusal::kBinder)) return nullptr;
  return FindListedInterface(iid);
}

HResult FakeTransferStream::Subscribe(DownloadDataSink* sink, uint32_t event_mask) {
  if (!sink || cancelled_) return E_FAIL;
  data_sink_ = ComPtr<DownloadDataSink>(sink);
  event_mask_ = event_mask;
  return S_OK;
}

HResult FakeTransferStream::Unsubscribe() {
  data_sink_ = nullptr;
  return S_OK;
}

HResult FakeTransferStream::Cancel() {
  cancelled_ = true;
  connect_sink_ = nullptr;
  data_sink_ = nullptr;
  return S_OK;
}

HResult FakeTransferStream::Read(int32_t size) {
  // Recorded before the check, so reads() also shows sizes asked for with no sink subscribed.
  reads_.push_back(size);
  return data_sink_ ? S_OK : E_FAIL;
}

HResult FakeTransferStream::Start(HostTransferToken token, DownloadConnectSink* sink) {
  // Nothing resets started_, so a stream can be started once at most.
  if (!sink || started_ || !request_ || token != request_->token() ||
      state_->Refuses(TransferRefusal::kStart)) {
    return E_FAIL;
  }
  started_ = true;
  connect_sink_ = ComPtr<DownloadConnectSink>(sink);
  return S_OK;
}

HResult FakeTransferStream::Bind(HostTransferRequest* request) {
  if (!request || state_->Refuses(TransferRefusal::kBind)) return E_FAIL;
  for (const auto& made : state_->requests) {
    // Comparing with the recorded requests recovers the concrete type without casting an unknown
    // object down.
    if (static_cast<HostTransferRequest*>(made.Get()) == request) {
      request_ = made;
      return S_OK;
    }
  }
  return E_FAIL;
}

HResult FakeTransferStream::Connect(bool ok) {
  // Moved out before the call, so connect_pending() is already false inside OnConnect.
  ComPtr<DownloadConnectSink> sink = std::move(connect_sink_);
  if (!sink) {
    ADD_FAILURE() << "Connect on a transfer that is not waiting for its connect";
    return E_FAIL;
  }
  return sink->OnConnect(ok ? 1 : 0);
}

HResult FakeTransferStream::SendHeaders(FakeHeaders headers, HResult status) {
  ComPtr<DownloadDataSink> sink = Subscriber("SendHeaders");
  if (!sink) return E_FAIL;
  // The response is set first so that the sink can already fetch it from within OnHeaders.
  if (request_) {
    request_->SetResponse(MakeCounted<FakeTransferResponse>(200, std::move(headers)));
  }
  return sink->OnHeaders(status);
}

HResult FakeTransferStream::SendChunk(std::string_view bytes) {
  ComPtr<DownloadDataSink> sink = Subscriber("SendChunk");
  if (!sink) return E_FAIL;
  ComPtr<HostValue> chunk = MakeCounted<FakeValue>();
  (void)chunk->AppendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return sink->OnData(0, chunk.Get());
}

HResult FakeTransferStream::SendEnd() {
  ComPtr<DownloadDataSink> sink = Subscriber("SendEnd");
  if (!sink) return E_FAIL;
  // Cleared before the call, so a Subscribe made from within OnData is not undone afterwards.
  data_sink_ = nullptr;
  return sink->OnData(1, nullptr);
}

ComPtr<DownloadDataSink> FakeTransferStream::Subscriber(const char* event) {
  if (!data_sink_) ADD_FAILURE() << event << " on a stream without a subscribed sink";
  return data_sink_;
}

}  // namespace signpost
