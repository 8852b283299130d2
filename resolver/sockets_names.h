#pragma once
// SocketsNames: the DNS natives' name operations over the process-wide sockets library, for
// evaluations on the resolver's thread and on engine threads alike. The library is acquired
// by the first operation, whichever thread makes it, so a script that never resolves a name
// never loads it; Release (or destruction) gives the acquisition back.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "pac/evaluation_pool.h"

namespace signpost {

class SocketsNames final : public EvaluationPool::Names {
 public:
  SocketsNames() = default;
  ~SocketsNames();
  SocketsNames(const SocketsNames&) = delete;
  SocketsNames& operator=(const SocketsNames&) = delete;

  // Any thread, several at once.
  HResult GetLocalHostName(char* buffer, int32_t size) override;
  HResult LookupHost(const char* name, const struct hostent** entry) override;
  HResult LookupAddressList(const char* name, std::string* list) override;

  // Gives back the acquisition, if one was taken. Call when no operation runs; a later
  // operation acquires the library again.
  void Release();
  bool acquired() const { return acquired_.load(std::memory_order_acquire); }

 private:
  HResult AcquireOnce();

  std::mutex mutex_;
  std::atomic<bool> acquired_{false};
};

}  // namespace signpost
