#pragma once
// The host transfer objects over CurlDriver: request, response, directory, and the
// connection and stream that one download walks through (see host/host_transfer.h).
//
// The stream fetches the whole body before it reports: OnConnect(1) means a complete 2xx
// response within the limits, so a server that fails half way reports OnConnect(0) and
// never hands the module a cut-off script. After Subscribe the stream delivers OnHeaders,
// then one OnData per Read, then the end; each from the loop, never inside the call that
// asked for it.

#include <string>
#include <utility>
#include <vector>

#include "embedded/curl_driver.h"
#include "embedded/host_loop.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_transfer.h"
#include "host/resolver_interfaces.h"

namespace signpost {

class TransferResponse final : public Component<TransferResponse, HostTransferResponse> {
 public:
  TransferResponse(int32_t status, std::string url,
                   std::vector<std::pair<std::string, std::string>> headers);
  int32_t StatusCode() override { return status_; }
  HResult EffectiveUrl(HostValue** url) override;
  HResult GetHeader(const char* name, HostValue** value) override;

 private:
  ~TransferResponse() override = default;
  int32_t status_;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

class TransferRequest final : public Component<TransferRequest, HostTransferRequest> {
 public:
  HResult SetHeaders(HostPropertyBag* headers) override;
  HResult GetUrl(HostValue** url) override;
  HResult GetResponse(HostTransferResponse** response) override;
  HResult SetUrl(const char* url) override;
  HResult GetStartToken(HostTransferToken* token) override;

  const std::string& url() const { return url_; }
  // "Name: value" lines of the request headers.
  std::vector<std::string> HeaderLines() const;
  void SetResponse(ComPtr<HostTransferResponse> response) { response_ = std::move(response); }

 private:
  ~TransferRequest() override = default;
  std::string url_;
  ComPtr<HostPropertyBag> headers_;
  ComPtr<HostTransferResponse> response_;
};

// One download: connection, channel provider and stream in one object.
class TransferStream final
    : public Component<TransferStream, HostTransferConnection, PluginComponent, HostTransferStream,
                       HostTransferStarter, HostTransferBinder> {
 public:
  // loop and driver outlive the stream's transfer (the host cancels transfers first).
  TransferStream(HostLoop* loop, CurlDriver* driver);
  // HostTransferConnection
  HResult GetChannelProvider(Unknown** channel) override;
  // PluginComponent
  HResult GetInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return E_FAIL; }
  HResult Initialize(HostRoot*) override { return S_OK; }
  // HostTransferStream
  HResult Subscribe(DownloadDataSink* sink, uint32_t event_mask) override;
  HResult Unsubscribe() override;
  HResult Cancel() override;
  HResult Read(int32_t size) override;
  // HostTransferStarter
  HResult Start(HostTransferToken token, DownloadConnectSink* sink) override;
  // HostTransferBinder
  HResult Bind(HostTransferRequest* request) override;

 private:
  ~TransferStream() override;
  void OnFinished(TransferOutcome&& outcome);
  void DeliverNext();

  HostLoop* loop_;
  CurlDriver* driver_;
  ComPtr<TransferRequest> request_;
  ComPtr<DownloadConnectSink> connect_sink_;
  ComPtr<DownloadDataSink> data_sink_;
  uint64_t transfer_id_ = 0;
  std::string body_;
  size_t delivered_ = 0;
  size_t read_size_ = 1024;
  bool ended_ = false;
  std::string last_error_;

 public:
  // Why the last transfer failed, for the host's log.
  const std::string& last_error() const { return last_error_; }
};

class TransferDirectory final : public Component<TransferDirectory, HostTransferDirectory> {
 public:
  TransferDirectory(HostLoop* loop, CurlDriver* driver) : loop_(loop), driver_(driver) {}
  HResult FindProvider(const char* client, const char* product, const char* protocol,
                       const char* version, uint32_t reserved1, uint32_t reserved2,
                       Unknown** provider) override;

 private:
  ~TransferDirectory() override = default;
  HostLoop* loop_;
  CurlDriver* driver_;
};

}  // namespace signpost
