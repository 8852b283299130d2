#pragma once
// TransferDownloader: the resolver's ScriptDownloader over the host's transfer objects. It
// builds the transfer request (URL and the one Accept header) through the host's factory
// and starts the ScriptDownload it keeps, making it on first use.

#include <cstddef>

#include "host/com_ptr.h"
#include "resolver/download_owner.h"
#include "resolver/script_download.h"
#include "resolver/script_downloader.h"
#include "resolver/script_size_limit.h"

namespace signpost {

class TransferDownloader final : public ScriptDownloader {
 public:
  // owner: the resolver, a back link valid for the downloader's life. client: the transfer
  // client's name, a constant. max_script_bytes 0: kMaxScriptBytes.
  TransferDownloader(DownloadOwner* owner, const char* client, size_t max_script_bytes = 0);
  ~TransferDownloader() override { ReleaseDownload(); }

  // The request objects are made in the order factory, request, header bag, header value;
  // the first that the host refuses, or a URL it rejects, stops the attempt with that
  // code (E_FAIL for a refusal without one) and releases what was made. Otherwise the
  // download is started (its answer is not looked at) and the answer is S_OK.
  HResult StartDownload(HostRoot* root, const char* url) override;
  void ReleaseDownload() override;
  // Applies from the first download on (the resolver sets it at Initialize).
  void SetScriptSizeLimit(size_t bytes) override { max_script_bytes_ = bytes; }

  // The download in hand, for tests; null between downloads.
  ScriptDownload* download() const { return download_.Get(); }

 private:
  DownloadOwner* owner_;
  const char* client_;
  size_t max_script_bytes_;
  ComPtr<ScriptDownload> download_;
};

}  // namespace signpost
