/*
 * Acquires the sockets library lazily and at most once until it is released. Each name operation
 * goes through AcquireOnce first and passes its failure on.
 */
#include "resolver/sockets_names.h"

#include "sockets/sockets_library.h"

namespace signpost {

SocketsNames::~SocketsNames() { Release(); }

HResult SocketsNames::AcquireOnce() {
  if (acquired_.load(std::memory_order_acquire)) return S_OK;
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have acquired the library while this one waited for the mutex.
  if (acquired_.load(std::memory_order_relaxed)) return S_OK;
  HResult hr = AcquireSockets();
  // The flag stays clear on failure, so the next operation tries again.
  if (hr != S_OK) return hr;
  acquired_.store(true, std::memory_order_release);
  return S_OK;
}

void SocketsNames::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!acquired_.load(std::memory_order_relaxed)) return;
  acquired_.store(false, std::memory_order_release);
  (void)ReleaseSockets();
}

HResult SocketsNames::GetLocalHostName(char* buffer, int32_t size) {
  HResult hr = AcquireOnce();
  if (hr != S_OK) return hr;
  // The qualifier picks the namespace function; unqualified, the member would call itself.
  return signpost::GetLocalHostName(buffer, size);
}

HResult SocketsNames::LookupHost(const char* name, const struct hostent** entry) {
  if (entry) *entry = nullptr;
  HResult hr = AcquireOnce();
  if (hr != S_OK) return hr;
  return LookupHostByName(name, entry);
}

HResult SocketsNames::LookupAddressList(const char* name, std::string* list) {
  if (list) list->clear();
  HResult hr = AcquireOnce();
  if (hr != S_OK) return hr;
  return signpost::LookupAddressList(name, list);
}

}  // namespace signpost
