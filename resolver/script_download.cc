/*
 * Carries a script from the host to its owner through a chain of callbacks: Start opens a
 * connection and a stream, OnConnect subscribes for data, OnHeaders asks for the first read, and
 * OnData answers each chunk with another read until the end flag hands over body_. The steps share
 * running_: Start sets it, CancelTransfer and Report clear it, and an event that finds it false
 * changes nothing. A failed opening step is told by Start's result, whereas a failed connect or an
 * oversized body reaches the owner as a null text.
 */
#include "resolver/script_download.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/create_host_object.h"
#include "host/resolver_interfaces.h"
#include "resolver/http_date.h"
#include "resolver/script_lifetime.h"

namespace signpost {
namespace {

constexpr char kContentLengthHeader[] = "Content-Length";
constexpr char kExpiresHeader[] = "Expires";

// The header's value; null when the response has none.
ComPtr<HostValue> Header(HostTransferResponse* response, const char* name) {
  ComPtr<HostValue> value;
  if (response->GetHeader(name, value.Put()) != S_OK) return nullptr;
  return value;
}

// atoi rules (white space, sign, digits, 0 without any), kept within the read size's range.
int32_t ReadDecimal(const char* text) {
  const long value = std::strtol(text ? text : "", nullptr, 10);
  // Matters where long has 64 bits: 3000000000 becomes 2147483647 here, while the bare cast would
  // turn it into a negative read size.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

ScriptDownload::ScriptDownload(DownloadOwner* owner, HostRoot* root, const char* client,
                               size_t max_script_bytes)
    : owner_(owner), root_(root), client_(client), max_script_bytes_(max_script_bytes) {}

ScriptDownload::~ScriptDownload() { ReleaseHostObjects(); }

HResult ScriptDownload::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_NOINTERFACE;
  if (Succeeded(Component::QueryInterface(iid, out))) return S_OK;
  *out = nullptr;
  // The component's own identities were tried first, so the owner cannot replace them. S_OK with a
  // null pointer counts as a refusal.
  if (owner_ && owner_->QueryResolver(iid, out) == S_OK && *out) return S_OK;
  *out = nullptr;
  return E_NOINTERFACE;
}

HResult ScriptDownload::Start(HostTransferRequest* request) {
  // Told before any step can fail, so the owner also hears of starts that are refused.
  if (owner_) owner_->DownloadStarting();
  // A transfer still running would otherwise mix its chunks into the new body.
  CancelTransfer();
  stream_ = nullptr;
  connection_ = nullptr;
  body_.clear();
  text_ended_ = false;
  expiry_ = 0;
  request_ = ComPtr<HostTransferRequest>(request);

  ComPtr<HostTransferDirectory> directory;
  if (QueryHostService(root_.Get(), &directory) != S_OK) return E_NO_TRANSFER_DIRECTORY;
  HResult hr = OpenConnection(directory.Get());
  if (hr != S_OK) return hr;
  ComPtr<HostTransferStarter> starter;
  hr = OpenStream(&starter);
  if (hr != S_OK) return hr;
  HostTransferToken token = 0;
  if (!request_ || request_->GetStartToken(&token) != S_OK) return E_FAIL;
  running_ = true;  // before Start: a host may connect during the call
  return starter->Start(token, static_cast<DownloadConnectSink*>(this));
}

HResult ScriptDownload::OpenConnection(HostTransferDirectory* directory) {
  ComPtr<Unknown> provider;
  if (directory->FindProvider(client_, kProviderProduct, kProviderProtocol, kProviderVersion, 0, 0,
                              provider.Put()) != S_OK ||
      !provider) {
    return E_FAIL;
  }
  if (provider->QueryInterface(HostTransferConnection::kIid, connection_.PutVoid()) != S_OK ||
      !connection_) {
    return E_TRANSFER_REFUSED;
  }
  provider = nullptr;
  ComPtr<PluginComponent> component;
  if (connection_->QueryInterface(PluginComponent::kIid, component.PutVoid()) != S_OK ||
      !component || component->Initialize(root_.Get()) != S_OK) {
    return E_TRANSFER_REFUSED;
  }
  return S_OK;
}

// Needs a successful OpenConnection, since connection_ is used unchecked. The stream is bound to
// the request here, and its starter is only handed back, so binding comes before starting.
HResult ScriptDownload::OpenStream(ComPtr<HostTransferStarter>* starter) {
  ComPtr<Unknown> channel;
  if (connection_->GetChannelProvider(channel.Put()) != S_OK || !channel) return E_TRANSFER_REFUSED;
  if (channel->QueryInterface(HostTransferStream::kIid, stream_.PutVoid()) != S_OK || !stream_) {
    return E_TRANSFER_REFUSED;
  }
  ComPtr<HostTransferBinder> binder;
  if (stream_.As(starter) != S_OK || !*starter || stream_.As(&binder) != S_OK || !binder ||
      binder->Bind(request_.Get()) != S_OK) {
    return E_TRANSFER_REFUSED;
  }
  return S_OK;
}

// Cancelling comes first because it needs stream_. A repeated call finds null pointers and does
// nothing, which lets the destructor call this again; body_ and expiry_ stay readable.
void ScriptDownload::ReleaseHostObjects() {
  CancelTransfer();
  owner_ = nullptr;
  request_ = nullptr;
  stream_ = nullptr;
  connection_ = nullptr;
  root_ = nullptr;
}

void ScriptDownload::CancelTransfer() {
  if (running_ && stream_) (void)stream_->Cancel();
  running_ = false;
}

HResult ScriptDownload::OnConnect(int32_t flag) {
  if (!running_) return S_OK;
  if (flag != 0) {
    if (stream_) (void)stream_->Subscribe(static_cast<DownloadDataSink*>(this), kEventMask);
    return S_OK;
  }
  ComPtr<ScriptDownload> self(this);  // the owner may release this download while told
  Report(nullptr, 0);
  return S_OK;
}

HResult ScriptDownload::OnHeaders(HResult status) {
  if (status != S_OK || !running_ || !request_) return E_FAIL;
  ComPtr<HostTransferResponse> response;
  HResult hr = request_->GetResponse(response.Put());
  if (hr != S_OK) return hr;
  if (!response) return E_FAIL;
  std::optional<int32_t> length;
  if (ComPtr<HostValue> value = Header(response.Get(), kContentLengthHeader)) {
    length = ReadDecimal(value->Text());
  }
  ReadExpiry(response.Get());
  response = nullptr;
  if (!stream_) return E_FAIL;
  // A missing, zero or unreadable length asks for 1024 bytes; a negative one is passed on as it
  // is. The length sizes just this first read and does not bound the body.
  return stream_->Read(length && *length != 0 ? *length : kDefaultReadSize);
}

void ScriptDownload::ReadExpiry(HostTransferResponse* response) {
  std::optional<int64_t> expires;
  // A date that cannot be read gives 0, which the shortest lifetime then bounds.
  if (ComPtr<HostValue> value = Header(response, kExpiresHeader)) {
    expires = ParseHttpDate(value->Text());
  }
  std::string url;
  ComPtr<HostValue> url_value;
  if (request_ && request_->GetUrl(url_value.Put()) == S_OK && url_value && url_value->Text()) {
    url = url_value->Text();
  }
  const int64_t now = owner_ ? owner_->DownloadClock() : 0;
  expiry_ = ScriptExpiry(url, expires, now);
}

HResult ScriptDownload::OnData(int32_t flag, HostValue* buffer) {
  if (!running_) return S_OK;
  ComPtr<ScriptDownload> self(this);  // the owner may release this download while told
  if (flag != 0) {
    // The text points into body_, which self keeps alive during the call; another Start clears it.
    // An empty body arrives as "", distinct from the null of a failure.
    Report(body_.c_str(), expiry_);
    return S_OK;
  }
  if (!AppendChunk(buffer)) {
    // Past the size limit the script could never be read back from the disk either.
    CancelTransfer();
    Report(nullptr, 0);
    return S_OK;
  }
  // Asked for even after the text has ended, so that the transfer still runs on to its end event.
  if (stream_) (void)stream_->Read(kDefaultReadSize);
  return S_OK;
}

bool ScriptDownload::AppendChunk(HostValue* buffer) {
  if (!buffer || text_ended_) return true;
  const int32_t length = buffer->Length();
  const char* bytes = buffer->Text();
  if (length <= 0 || !bytes) return true;
  // The body is a text that ends at its first zero byte: nothing after it is appended, so
  // a later chunk cannot splice another script onto the first one's start.
  const size_t text_length = strnlen(bytes, static_cast<size_t>(length));
  if (text_length < static_cast<size_t>(length)) text_ended_ = true;
  // Comparing with the room left avoids an overflowing sum, and body_ never exceeds the limit, so
  // the subtraction cannot wrap. With 8 of 8 bytes stored, one more byte is refused.
  if (text_length > max_script_bytes_ - body_.size()) return false;
  body_.append(bytes, text_length);
  return true;
}

// Clears running_ before the call: the owner may release the download inside it without cancelling
// a finished stream, or start a new transfer whose flag must survive.
void ScriptDownload::Report(const char* text, int64_t expiry) {
  running_ = false;
  if (owner_) owner_->ScriptArrived(text, expiry);
}

}  // namespace signpost
