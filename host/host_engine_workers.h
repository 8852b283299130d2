#pragma once
// HostEngineWorkers: the host's part in the module's engine worker processes. Optional: a
// module without it starts every worker itself and waits for each one it kills.
//
// An engine worker takes some ten milliseconds to start, and a run that answers one request
// would spend them waiting after everything else is ready; so the host may start the first
// worker itself, while the module is still loading, for the module's first engine to take.
// And a killed worker takes a millisecond or two to end (the system frees its memory), which
// a process that ends right after its shutdown need not wait for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/unknown.h"

namespace signpost {

// How the module starts an engine worker: this program, beside the module, with these
// arguments for a heap of heap_mib MiB. Both sides start it from here, so that they agree.
inline constexpr char kEngineWorkerProgram[] = "signpost-engine-worker";
inline std::vector<std::string> EngineWorkerArguments(size_t heap_mib) {
  return {"--heap-mib", std::to_string(heap_mib < 1 ? 1 : heap_mib)};
}

class HostEngineWorkers : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xBDFD994C, 0x10BE, 0x4DA1, {0x81, 0x3E, 0x24, 0xEB, 0xA2, 0x85, 0x88, 0xEC}};
  // Slot 3. Hands over the worker started as `program` with `arguments` (argv[1] on, `count`
  // of them), when one was started exactly so: its process id into *pid and its end of the
  // socket into *channel_fd, both the caller's from then on (to reap and to close). E_FAIL
  // when none was, or it was taken before; a worker started otherwise is stopped then, as
  // nobody will take it. Called from any thread.
  virtual HResult Take(const char* program, const char* const* arguments, uint32_t count,
                       int32_t* pid, int32_t* channel_fd) = 0;
  // Slot 4. Whether the module's shutdown waits for the workers it kills to end: S_OK yes;
  // S_FALSE when this process ends right after the shutdown, and the system reaps them.
  virtual HResult WaitForKilledWorkers() = 0;

 protected:
  ~HostEngineWorkers() = default;
};

}  // namespace signpost
