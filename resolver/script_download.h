#pragma once
// ScriptDownload: one PAC script download through the host's transfer machinery
// (host/host_transfer.h). Start opens the transfer for a built request; the host answers
// OnConnect once, and after a successful connect the stream delivers OnHeaders, a chunk per
// read and the end of the body. The download then calls DownloadOwner::ScriptArrived once
// with the body and its expiry (the Expires header, or one day from now without one), or
// without a text when the connection failed or the body grew past the size limit.
//
// Counted: a new object has a count of 0 and the resolver takes the one reference it keeps.
// QueryInterface answers the universal identity and DownloadDataSink with the data sink,
// DownloadConnectSink with the connect sink, and passes any other identity on to the
// owning resolver. Every call comes on the host's thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/host_transfer.h"
#include "resolver/download_owner.h"
#include "resolver/script_size_limit.h"

namespace signpost {

class ScriptDownload final
    : public Component<ScriptDownload, DownloadDataSink, DownloadConnectSink> {
 public:
  // The one request header, and the provider texts Start asks the transfer directory for
  // (after the client name the resolver gives).
  static constexpr char kAcceptHeaderName[] = "Accept";
  static constexpr char kAcceptHeaderValue[] = "application/x-ns-proxy-autoconfig, */*";
  static constexpr char kProviderProduct[] = "PAC script download";
  static constexpr char kProviderProtocol[] = "HTTP/1.1";
  static constexpr char kProviderVersion[] = "1.0";
  static_assert(sizeof kAcceptHeaderName <= 8 && sizeof kProviderProduct <= 20 &&
                    sizeof kProviderProtocol <= 16 && sizeof kProviderVersion <= 8,
                "the transfer service takes texts of at most 7, 19, 15 and 7 characters");
  // What Read asks for when the size is not known.
  static constexpr int32_t kDefaultReadSize = 1024;
  // Event mask of the data sink's subscription: headers and data.
  static constexpr uint32_t kEventMask = kStreamEventHeaders | kStreamEventData;

  // owner: back link, see download_owner.h. root: kept counted until ReleaseHostObjects.
  // client: the transfer client's name (the resolver's Describe property name), a
  // constant that outlives the download.
  ScriptDownload(DownloadOwner* owner, HostRoot* root, const char* client,
                 size_t max_script_bytes = kMaxScriptBytes);

  HResult QueryInterface(const Guid& iid, void** out) override;

  // Opens the transfer for request (kept counted). S_OK or the code of the first failing
  // step: E_NO_TRANSFER_DIRECTORY without a transfer directory, E_FAIL without a provider or
  // start token, E_TRANSFER_REFUSED when the connection, its initialisation, the stream or the
  // binding fails, else the starter's answer. A failure reports nothing to the owner.
  // Starting again abandons a transfer still running and begins a new, empty body.
  HResult Start(HostTransferRequest* request);
  // Releases the request, the stream (cancelling a transfer still running), the connection
  // and the host root, and forgets the owner: no event reaches it afterwards.
  void ReleaseHostObjects();

  // DownloadConnectSink.
  HResult OnConnect(int32_t flag) override;
  // DownloadDataSink.
  HResult OnHeaders(HResult status) override;
  HResult OnData(int32_t flag, HostValue* buffer) override;
  HResult OnProgress(uint32_t) override { return S_OK; }
  HResult OnAuthenticate(HostValue*) override { return E_AUTHENTICATION_DECLINED; }

  const std::string& body() const { return body_; }
  int64_t expiry() const { return expiry_; }

 private:
  ~ScriptDownload() override;

  HResult OpenConnection(HostTransferDirectory* directory);
  HResult OpenStream(ComPtr<HostTransferStarter>* starter);
  void CancelTransfer();
  void ReadExpiry(HostTransferResponse* response);
  // False when the chunk would take the body past the size limit.
  bool AppendChunk(HostValue* buffer);
  void Report(const char* text, int64_t expiry);

  std::string body_;
  // A zero byte arrived: the text is complete, whatever chunks follow.
  bool text_ended_ = false;
  int64_t expiry_ = 0;
  DownloadOwner* owner_;
  ComPtr<HostRoot> root_;
  ComPtr<HostTransferRequest> request_;
  ComPtr<HostTransferConnection> connection_;
  ComPtr<HostTransferStream> stream_;
  const char* client_;
  size_t max_script_bytes_;
  // A transfer was started and the owner has not heard its end yet; events arriving
  // at any other time are ignored.
  bool running_ = false;
};

}  // namespace signpost
