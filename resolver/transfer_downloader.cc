#include "resolver/transfer_downloader.h"

#include <utility>

#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "host/host_transfer.h"

namespace signpost {
namespace {

// A host answer of 0 with an object is the only success while the request is built.
HResult Refusal(HResult hr) { return hr == S_OK ? E_FAIL : hr; }

template <class T>
HResult Create(HostFactory* factory, const Guid& class_id, ComPtr<T>* out) {
  HResult hr = factory->Create(class_id, out->PutVoid());
  if (hr != S_OK || !*out) return Refusal(hr);
  return S_OK;
}

}  // namespace

TransferDownloader::TransferDownloader(DownloadOwner* owner, const char* client,
                                       size_t max_script_bytes)
    : owner_(owner), client_(client), max_script_bytes_(max_script_bytes) {}

HResult TransferDownloader::StartDownload(HostRoot* root, const char* url) {
  if (!root) return E_FAIL;
  // Declared in creation order, released in the reverse one once the download has started.
  ComPtr<HostFactory> factory;
  ComPtr<HostTransferRequest> request;
  ComPtr<HostPropertyBag> headers;
  ComPtr<HostValue> value;
  HResult hr = QueryHostService(root, &factory);
  if (hr != S_OK) return Refusal(hr);
  hr = Create(factory.Get(), kClassTransferRequest, &request);
  if (hr != S_OK) return hr;
  hr = Create(factory.Get(), kClassHostPropertyBag, &headers);
  if (hr != S_OK) return hr;
  hr = Create(factory.Get(), kClassHostValue, &value);
  if (hr != S_OK) return hr;
  hr = request->SetUrl(url);
  if (hr != S_OK) return Refusal(hr);
  (void)value->SetText(ScriptDownload::kAcceptHeaderValue,
                       sizeof ScriptDownload::kAcceptHeaderValue);
  (void)headers->Set(ScriptDownload::kAcceptHeaderName, value.Get());
  (void)request->SetHeaders(headers.Get());
  if (!download_) {
    const size_t limit = max_script_bytes_ ? max_script_bytes_ : kMaxScriptBytes;
    download_ = MakeCounted<ScriptDownload>(owner_, root, client_, limit);
  }
  (void)download_->Start(request.Get());  // a failed start ends the attempt without a report
  return S_OK;
}

void TransferDownloader::ReleaseDownload() {
  if (!download_) return;
  ComPtr<ScriptDownload> download = std::move(download_);
  download->ReleaseHostObjects();
}

}  // namespace signpost
