#pragma once
// The host's HTTP transfer machinery, used in this order for one download:
//
//   request = factory Create(kClassTransferRequest); request->SetUrl; request->SetHeaders
//   directory = root QueryInterface(HostTransferDirectory)
//   provider = directory->FindProvider(four texts, 0, 0)
//   connection = provider QueryInterface(HostTransferConnection)
//   connection QueryInterface(PluginComponent)->Initialize(root)
//   channel = connection->GetChannelProvider(); stream = channel QueryInterface(stream)
//   stream QueryInterface(starter, binder); binder->Bind(request)
//   starter->Start(request->GetStartToken(), connect sink)
//
// The host then calls DownloadConnectSink::OnConnect once. After a successful connect the
// module subscribes its DownloadDataSink to the stream, which receives OnHeaders once,
// OnData(0, chunk) for each chunk it asks for with Read, and OnData(1, null) at the end.
// Every callback arrives on the host's one thread.

#include <cstdint>

#include "host/host_services.h"
#include "host/unknown.h"

namespace signpost {

class HostTransferResponse;

// What a transfer request is started with.
using HostTransferToken = uintptr_t;

class HostTransferRequest : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x04C0B633, 0x0E4A, 0xFC2D, {0x8E, 0x47, 0xC6, 0xBE, 0x61, 0xE7, 0x99, 0x6D}};
  // Slot 3. The request headers (the request keeps a counted reference on the bag).
  virtual HResult SetHeaders(HostPropertyBag* headers) = 0;
  // Slot 4. The request's URL in a new value; E_FAIL before SetUrl.
  virtual HResult GetUrl(HostValue** url) = 0;
  // Slot 5. Reserved; answers E_FAIL.
  virtual HResult ReservedSlot5() { return E_FAIL; }
  // Slot 6. The response, once its headers have arrived; E_FAIL before.
  virtual HResult GetResponse(HostTransferResponse** response) = 0;
  // Slot 7. Sets the URL; E_FAIL for a URL the host does not transfer.
  virtual HResult SetUrl(const char* url) = 0;
  // Slot 8. The token that starts this request; E_FAIL before SetUrl.
  virtual HResult GetStartToken(HostTransferToken* token) = 0;

 protected:
  ~HostTransferRequest() = default;
};

class HostTransferResponse : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x9DD9F90A, 0xDBDB, 0x85AD, {0x86, 0xA9, 0x6A, 0x46, 0x2E, 0xE4, 0x77, 0x6C}};
  // Slot 3. The HTTP status code (200 for a file URL).
  virtual int32_t StatusCode() = 0;
  // Slot 4. The URL the body came from after redirects, in a new value.
  virtual HResult EffectiveUrl(HostValue** url) = 0;
  // Slots 5 to 11. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot5() { return E_FAIL; }
  virtual HResult ReservedSlot6() { return E_FAIL; }
  virtual HResult ReservedSlot7() { return E_FAIL; }
  virtual HResult ReservedSlot8() { return E_FAIL; }
  virtual HResult ReservedSlot9() { return E_FAIL; }
  virtual HResult ReservedSlot10() { return E_FAIL; }
  virtual HResult ReservedSlot11() { return E_FAIL; }
  // Slot 12. A response header by name (case ignored): 0 with a value, 0 with null when
  // the response has no such header.
  virtual HResult GetHeader(const char* name, HostValue** value) = 0;

 protected:
  ~HostTransferResponse() = default;
};

// Reached from HostRoot; hands out providers by name.
class HostTransferDirectory : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x49DE4C90, 0xA803, 0x097E, {0xD7, 0xEE, 0x57, 0xFC, 0xC1, 0x39, 0xF9, 0xC4}};
  // Slots 3 to 11. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot3() { return E_FAIL; }
  virtual HResult ReservedSlot4() { return E_FAIL; }
  virtual HResult ReservedSlot5() { return E_FAIL; }
  virtual HResult ReservedSlot6() { return E_FAIL; }
  virtual HResult ReservedSlot7() { return E_FAIL; }
  virtual HResult ReservedSlot8() { return E_FAIL; }
  virtual HResult ReservedSlot9() { return E_FAIL; }
  virtual HResult ReservedSlot10() { return E_FAIL; }
  virtual HResult ReservedSlot11() { return E_FAIL; }
  // Slot 12. A provider for the client, product, protocol and version texts; the two
  // reserved arguments must be 0. The provider answers HostTransferConnection.
  virtual HResult FindProvider(const char* client, const char* product, const char* protocol,
                               const char* version, uint32_t reserved1, uint32_t reserved2,
                               Unknown** provider) = 0;

 protected:
  ~HostTransferDirectory() = default;
};

// A connection to the transfer service; also answers PluginComponent for its Initialize.
class HostTransferConnection : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x288E2F0B, 0xB723, 0xD8B7, {0x16, 0x6D, 0x2D, 0x97, 0xD6, 0xB4, 0x01, 0xDB}};
  // Slots 3 and 4. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot3() { return E_FAIL; }
  virtual HResult ReservedSlot4() { return E_FAIL; }
  // Slot 5. A channel provider, which answers HostTransferStream.
  virtual HResult GetChannelProvider(Unknown** channel) = 0;

 protected:
  ~HostTransferConnection() = default;
};

class DownloadDataSink;
class DownloadConnectSink;

// Event mask bits for HostTransferStream::Subscribe.
constexpr uint32_t kStreamEventHeaders = 1;
constexpr uint32_t kStreamEventData = 4;

// The body stream of one transfer; also answers HostTransferStarter and
// HostTransferBinder.
class HostTransferStream : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x09230090, 0xFAD8, 0x9EF6, {0xAA, 0xE4, 0x51, 0x74, 0x41, 0xB9, 0x8A, 0x30}};
  // Slot 3. Delivers the masked events to the sink (counted reference, dropped at the end
  // of the body or when the stream is released).
  virtual HResult Subscribe(DownloadDataSink* sink, uint32_t event_mask) = 0;
  // Slot 4. Stops delivering events.
  virtual HResult Unsubscribe() = 0;
  // Slot 5. Abandons the transfer; no further events.
  virtual HResult Cancel() = 0;
  // Slot 6. Asks for the next block of at most `size` bytes (a size of 0 or less reads a
  // default block). The block arrives later as OnData.
  virtual HResult Read(int32_t size) = 0;

 protected:
  ~HostTransferStream() = default;
};

class HostTransferStarter : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x657127B3, 0x73C3, 0xB6DF, {0x5F, 0x1C, 0xAB, 0xB8, 0xF7, 0x61, 0x5A, 0x2A}};
  // Slot 3. Starts the bound request; the sink's OnConnect follows once, later.
  virtual HResult Start(HostTransferToken token, DownloadConnectSink* sink) = 0;

 protected:
  ~HostTransferStarter() = default;
};

class HostTransferBinder : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x66D8CEA7, 0x6078, 0x92F7, {0x41, 0x79, 0xF9, 0x19, 0x21, 0xA3, 0x5F, 0x43}};
  // Slot 3. Binds the request to the stream (counted reference).
  virtual HResult Bind(HostTransferRequest* request) = 0;

 protected:
  ~HostTransferBinder() = default;
};

// Implemented by the module's download: the stream's events.
class DownloadDataSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x74776A18, 0xFCEA, 0x3ECC, {0x29, 0xC7, 0xEE, 0xA8, 0xC3, 0x96, 0x56, 0x1E}};
  // Slot 3. The response headers arrived (status 0) or could not be read.
  virtual HResult OnHeaders(HResult status) = 0;
  // Slot 4. flag 0: a chunk in `buffer`; flag not 0: the end of the body (buffer null).
  virtual HResult OnData(int32_t flag, HostValue* buffer) = 0;
  // Slot 5. Bytes received so far; informational.
  virtual HResult OnProgress(uint32_t bytes) = 0;
  // Slot 6. The server asks for credentials; answering E_AUTHENTICATION_DECLINED declines.
  virtual HResult OnAuthenticate(HostValue* realm) = 0;

 protected:
  ~DownloadDataSink() = default;
};

// Implemented by the module's download: the outcome of starting the transfer.
class DownloadConnectSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x71E65FE3, 0x5B78, 0xE9F7, {0x8D, 0xDE, 0xC3, 0xAE, 0x44, 0x96, 0x41, 0x57}};
  // Slot 3. flag not 0: connected, a 2xx response's headers are in; flag 0: failed.
  virtual HResult OnConnect(int32_t flag) = 0;

 protected:
  ~DownloadConnectSink() = default;
};

}  // namespace signpost
