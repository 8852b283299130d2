/*
 * Opens the sockets library, resolves its functions by name and lets the rest of the program call
 * them through one counted instance. AcquireSockets and SocketsStartup go through AcquireLocked,
 * which creates, loads and starts the instance on the first acquisition; ReleaseSockets cleans up,
 * unloads and deletes it on the last. The name operations in between hold the lock shared while
 * they use the instance, and fail without calling in when it is absent or not ready. Calls into
 * the library cast a stored address, so the name table, the index constants and the function types
 * must agree.
 */
#include "sockets/sockets_library.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "platform/os_version.h"
#include "platform/sockets_compat.h"

namespace signpost {

// The order is part of the contract: entry_points_[i] holds the address of name i, and the index
// constants below count from zero in this list. Inserting or moving a name shifts them, so 24
// might no longer be gethostbyname.
const char* const SocketsLibrary::kEntryPointNames[kEntryPointCount] = {
    "accept",
    "bind",
    "closesocket",
    "connect",
    "ioctlsocket",
    "getpeername",
    "getsockname",
    "getsockopt",
    "htonl",
    "htons",
    "inet_addr",
    "inet_ntoa",
    "listen",
    "ntohl",
    "ntohs",
    "recv",
    "recvfrom",
    "select",
    "send",
    "sendto",
    "setsockopt",
    "shutdown",
    "socket",
    "gethostbyaddr",
    "gethostbyname",
    "gethostname",
    "getservbyport",
    "getservbyname",
    "getprotobynumber",
    "getprotobyname",
    "WSAStartup",
    "WSACleanup",
    "WSASetLastError",
    "WSAGetLastError",
    "WSAIsBlocking",
    "WSAUnhookBlockingHook",
    "WSASetBlockingHook",
    "WSACancelBlockingCall",
    "WSAAsyncGetServByName",
    "WSAAsyncGetServByPort",
    "WSAAsyncGetProtoByName",
    "WSAAsyncGetProtoByNumber",
    "WSAAsyncGetHostByName",
    "WSAAsyncGetHostByAddr",
    "WSACancelAsyncRequest",
    "WSAAsyncSelect",
    "__WSAFDIsSet",
};

namespace {

constexpr const char* kLibraryNames[] = {"libsignpost-sockets.so.1", "libsignpost-sockets.so"};

// Positions in kEntryPointNames of the four functions called here.
constexpr size_t kGetHostByName = 24;
constexpr size_t kGetHostName = 25;
constexpr size_t kWsaStartup = 30;
constexpr size_t kWsaCleanup = 31;

using GetHostByNameFunction = hostent* (*)(const char*);
using GetHostNameFunction = int (*)(char*, size_t);
using WsaStartupFunction = int (*)(uint16_t, WsaData*);
using WsaCleanupFunction = int (*)();
using GetAddressListFunction = int (*)(const char*, char*, size_t);

// The cast checks nothing; Function has to match the real signature of the symbol at that address.
template <class Function>
Function As(void* address) {
  return reinterpret_cast<Function>(address);
}

}  // namespace

bool SocketsLibrary::Load() {
  if (module_.IsOpen()) {
    if (ready_) return true;
    Unload();
  }
  for (const char* name : kLibraryNames) {
    if (module_.Open(name)) break;
  }
  if (!module_.IsOpen()) {
    ClearEntryPoints();
    ready_ = false;
    return false;
  }
  for (size_t i = 0; i < kEntryPointCount; ++i) {
    entry_points_[i] = module_.Symbol(kEntryPointNames[i]);
  }
  VerifyEntryPoints();
  // Looked up only once the 47 are complete, since a failed check has closed the module. A null
  // result here just selects the gethostbyname fallback.
  if (ready_) address_list_ = module_.Symbol(kAddressListName);
  return ready_;
}

void SocketsLibrary::VerifyEntryPoints() {
  for (void* address : entry_points_) {
    if (!address) {
      ready_ = false;
      module_.Close();
      // The addresses point into the module just closed, so none may stay behind.
      ClearEntryPoints();
      return;
    }
  }
  ready_ = true;
}

// Does not call WSACleanup: Cleanup() must run first, because it needs the entry points that are
// cleared here.
void SocketsLibrary::Unload() {
  module_.Close();
  ready_ = false;
  version_agreed_ = false;
  ClearEntryPoints();
}

bool SocketsLibrary::StartVersion11() {
  if (!ready_) return false;
  WsaData data{};
  int result = As<WsaStartupFunction>(entry_points_[kWsaStartup])(MakeWsaVersion(1, 1), &data);
  if (result != 0) return false;
  // The major number is the low byte, so 2.2 gives 2. It is noted before the agreed version is
  // compared, so a refused version leaves it set too.
  highest_major_version_ = static_cast<uint8_t>(data.high_version & 0xFF);
  if (data.version == MakeWsaVersion(1, 1)) {
    version_agreed_ = true;
    return true;
  }
  (void)As<WsaCleanupFunction>(entry_points_[kWsaCleanup])();  // another version is of no use
  return false;
}

void SocketsLibrary::Cleanup() {
  if (!ready_ || !version_agreed_) return;
  // Cleared before the call, so a second Cleanup() finds nothing to balance.
  version_agreed_ = false;
  (void)As<WsaCleanupFunction>(entry_points_[kWsaCleanup])();  // nothing follows a failure
}

int SocketsLibrary::CallGetHostName(char* buffer, size_t size) const {
  return As<GetHostNameFunction>(entry_points_[kGetHostName])(buffer, size);
}

const hostent* SocketsLibrary::CallGetHostByName(const char* name) const {
  return As<GetHostByNameFunction>(entry_points_[kGetHostByName])(name);
}

int SocketsLibrary::CallGetAddressList(const char* name, char* out, size_t size) const {
  return As<GetAddressListFunction>(address_list_)(name, out, size);
}

void SocketsLibrary::ClearEntryPoints() {
  for (void*& address : entry_points_) address = nullptr;
  address_list_ = nullptr;
}

namespace {

// The process-wide instance. Acquisition and release take the lock exclusively; name
// operations share it, so lookups on several threads run at once and an unload waits for
// them.
struct SharedSockets {
  std::shared_mutex mutex;
  SocketsLibrary* instance = nullptr;
  int acquisitions = 0;
};

SharedSockets& Shared() {
  static SharedSockets shared;
  return shared;
}

// Creates, loads and starts the instance when there is none; takes one acquisition.
HResult AcquireLocked(SharedSockets& shared) {
  if (!shared.instance) {
    SocketsLibrary* instance = new (std::nothrow) SocketsLibrary();
    if (!instance) return E_OUTOFMEMORY;
    // A library that cannot be loaded leaves an instance that is not ready; loading is tried
    // again only once the last acquisition has been given back.
    if (instance->Load()) (void)instance->StartVersion11();
    shared.instance = instance;
  }
  // Counted even when loading failed, so each successful acquire needs its release.
  ++shared.acquisitions;
  return S_OK;
}

// The texts of a host entry's addresses, ';'-separated.
HResult ListFromHostEntry(const hostent* entry, std::string* list) {
  if (!entry || !entry->h_addr_list) return E_HOST_NOT_FOUND;
  // The family is told from the address length, 4 or 16 bytes; any other length yields no list.
  int family = entry->h_length == 4 ? AF_INET : entry->h_length == 16 ? AF_INET6 : AF_UNSPEC;
  if (family == AF_UNSPEC) return E_HOST_NOT_FOUND;
  char text[INET6_ADDRSTRLEN];
  for (char* const* address = entry->h_addr_list; *address; ++address) {
    if (!inet_ntop(family, *address, text, sizeof text)) continue;
    if (!list->empty()) list->push_back(';');
    list->append(text);
  }
  return list->empty() ? E_HOST_NOT_FOUND : S_OK;
}

// The library's list, in a buffer that grows while the library says it is too small.
HResult ListFromLibrary(const SocketsLibrary& library, const char* name, std::string* list) {
  // Tries 1024, 8192 and 65536 bytes; the next size, 524288, is past the bound, so the library is
  // asked three times at most.
  for (size_t size = 1024; size <= SocketsLibrary::kMaxAddressListBytes; size *= 8) {
    std::string buffer(size, '\0');
    // A leftover ERANGE from earlier code would otherwise look like a request for a larger buffer.
    errno = 0;
    if (library.CallGetAddressList(name, buffer.data(), size) == 0) {
      list->assign(buffer.c_str());
      return list->empty() ? E_HOST_NOT_FOUND : S_OK;
    }
    if (errno != ERANGE) break;
  }
  return E_HOST_NOT_FOUND;
}

}  // namespace

HResult AcquireSockets() {
  SharedSockets& shared = Shared();
  std::unique_lock<std::shared_mutex> lock(shared.mutex);
  return AcquireLocked(shared);
}

HResult ReleaseSockets() {
  SharedSockets& shared = Shared();
  std::unique_lock<std::shared_mutex> lock(shared.mutex);
  if (!shared.instance || shared.acquisitions == 0) return S_OK;
  if (--shared.acquisitions > 0) return S_OK;
  // Order matters: Cleanup() calls through an address that Unload() clears.
  shared.instance->Cleanup();
  shared.instance->Unload();
  delete shared.instance;
  shared.instance = nullptr;
  return S_OK;
}

HResult SocketsStartup(bool* version_agreed) {
  if (version_agreed) *version_agreed = false;
  SharedSockets& shared = Shared();
  {
    std::unique_lock<std::shared_mutex> lock(shared.mutex);
    HResult hr = AcquireLocked(shared);
    if (Failed(hr)) return hr;
    if (version_agreed) *version_agreed = shared.instance->version_agreed();
  }
  // Linux has no counterpart of the one platform family that needed a workaround here; the
  // version is read only so that a platform that cannot report one is noticed.
  OsVersion os;
  // By now the acquisition is held, so a caller that gets E_FAIL from here still owes a
  // ReleaseSockets().
  return QueryOsVersion(&os) ? S_OK : E_FAIL;
}

HResult GetLocalHostName(char* buffer, int32_t size) {
  // The sign is tested before the cast to size_t, where -5 would become a huge size.
  if (!buffer || size <= 0) return E_FAIL;
  SharedSockets& shared = Shared();
  std::shared_lock<std::shared_mutex> lock(shared.mutex);
  if (!shared.instance || !shared.instance->ready()) return E_FAIL;
  int result = shared.instance->CallGetHostName(buffer, static_cast<size_t>(size));
  return result == 0 ? S_OK : E_FAIL;
}

HResult LookupHostByName(const char* name, const hostent** entry) {
  if (entry) *entry = nullptr;
  if (!name) return E_HOST_NOT_FOUND;
  SharedSockets& shared = Shared();
  std::shared_lock<std::shared_mutex> lock(shared.mutex);
  if (!shared.instance || !shared.instance->ready()) return E_HOST_NOT_FOUND;
  const hostent* found = shared.instance->CallGetHostByName(name);
  // Handed out even when its address list is null, so *entry can be set although the status is
  // E_HOST_NOT_FOUND.
  if (entry) *entry = found;
  return found && found->h_addr_list ? S_OK : E_HOST_NOT_FOUND;
}

HResult LookupAddressList(const char* name, std::string* list) {
  if (!list) return E_HOST_NOT_FOUND;
  list->clear();
  if (!name) return E_HOST_NOT_FOUND;
  SharedSockets& shared = Shared();
  std::shared_lock<std::shared_mutex> lock(shared.mutex);
  if (!shared.instance || !shared.instance->ready()) return E_HOST_NOT_FOUND;
  if (!shared.instance->has_address_list()) {
    // The texts are made while the shared lock is held, so a release cannot unload the library
    // under the entry.
    return ListFromHostEntry(shared.instance->CallGetHostByName(name), list);
  }
  return ListFromLibrary(*shared.instance, name, list);
}

}  // namespace signpost
