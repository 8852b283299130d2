#pragma once
// DiscoveryLog: the discovery agent's debug lines ("discovery: ..."), one per step, so that
// a verbose run shows the path that discovery took. Written only while a HostLog is held.

#include <utility>

#include "host/com_ptr.h"
#include "host/host_services.h"

namespace signpost {

class DiscoveryLog {
 public:
  // The host's log, or null for none.
  void Use(ComPtr<HostLog> log) { log_ = std::move(log); }
  void Write(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  ComPtr<HostLog> log_;
};

}  // namespace signpost
