#pragma once
// FakeTransferStream: the stream, starter and binder of one fake transfer. Nothing happens
// by itself: after the module has started the transfer, the test connects it (or fails the
// connect), sends the response headers, chunks and the end of the body, each calling the
// module's sink at once. It records what the module asked of it.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/host_transfer.h"
#include "host/testing/fake_transfer_request.h"
#include "host/testing/fake_transfer_response.h"
#include "host/testing/tracked_object.h"

namespace signpost {

struct FakeTransferState;

class FakeTransferStream final : public Component<FakeTransferStream, HostTransferStream,
                                                  HostTransferStarter, HostTransferBinder>,
                                 private TrackedObject {
 public:
  explicit FakeTransferStream(std::shared_ptr<FakeTransferState> state);

  // Each of stream, starter and binder is answered unless refused.
  void* FindInterface(const Guid& iid);

  // HostTransferStream. Subscribe keeps the sink until the end of the body or Cancel.
  HResult Subscribe(DownloadDataSink* sink, uint32_t event_mask) override;
  HResult Unsubscribe() override;
  // Drops both sinks; the test can no longer send anything.
  HResult Cancel() override;
  HResult Read(int32_t size) override;
  // HostTransferStarter: keeps the sink until Connect. E_FAIL when refused, for a second
  // start, or for a token that is not the bound request's.
  HResult Start(HostTransferToken token, DownloadConnectSink* sink) override;
  // HostTransferBinder: E_FAIL for a request that is not a FakeTransferRequest.
  HResult Bind(HostTransferRequest* request) override;

  // Calls OnConnect(1), or OnConnect(0) when !ok, on the started transfer's sink (dropped
  // first). Fails the test when the transfer was not started.
  HResult Connect(bool ok = true);
  // Gives the bound request a response with these headers (status 200), then calls
  // OnHeaders(status) on the subscribed sink.
  HResult SendHeaders(FakeHeaders headers, HResult status = S_OK);
  // OnData(0, chunk) with these bytes (zero bytes included).
  HResult SendChunk(std::string_view bytes);
  // OnData(1, null); the subscription ends.
  HResult SendEnd();

  bool started() const { return started_; }
  bool connect_pending() const { return connect_sink_ != nullptr; }
  bool subscribed() const { return data_sink_ != nullptr; }
  uint32_t event_mask() const { return event_mask_; }
  bool cancelled() const { return cancelled_; }
  const std::vector<int32_t>& reads() const { return reads_; }
  FakeTransferRequest* bound_request() const { return request_.Get(); }
  DownloadDataSink* data_sink() const { return data_sink_.Get(); }

 private:
  ~FakeTransferStream() override = default;

  // The subscribed sink, or a test failure and null.
  ComPtr<DownloadDataSink> Subscriber(const char* event);

  std::shared_ptr<FakeTransferState> state_;
  ComPtr<FakeTransferRequest> request_;
  ComPtr<DownloadConnectSink> connect_sink_;
  ComPtr<DownloadDataSink> data_sink_;
  uint32_t event_mask_ = 0;
  bool started_ = false;
  bool cancelled_ = false;
  std::vector<int32_t> reads_;
};

}  // namespace signpost
