#pragma once
// EngineWorkers: the host's HostEngineWorkers. Holds the engine worker started ahead of the
// module until the module takes it or the host closes, and says whether the module waits
// for the workers it kills.

#include <mutex>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/host_engine_workers.h"
#include "platform/unique_fd.h"
#include "platform/worker_process.h"

namespace signpost {

class EngineWorkers final : public Component<EngineWorkers, HostEngineWorkers> {
 public:
  // exits_after_shutdown: the process ends right after the host's shutdown.
  explicit EngineWorkers(bool exits_after_shutdown) : exits_after_shutdown_(exits_after_shutdown) {}

  // Starts `program` with `arguments`. False, with the reason, when it cannot be started:
  // nothing is held then, and the module starts its workers itself.
  bool Start(const std::string& program, std::vector<std::string> arguments, std::string* error);

  HResult Take(const char* program, const char* const* arguments, uint32_t count, int32_t* pid,
               int32_t* channel_fd) override;
  pid_t HeldPidForTesting() const { return process_.pid(); }
  HResult WaitForKilledWorkers() override { return exits_after_shutdown_ ? S_FALSE : S_OK; }

 private:
  ~EngineWorkers() override;  // a worker nobody took is killed, and reaped but at an exit

  const bool exits_after_shutdown_;
  std::mutex mutex_;
  std::string program_;  // as the file system names it, links resolved
  std::vector<std::string> arguments_;
  UniqueFd channel_;
  WorkerProcess process_;
};

}  // namespace signpost
