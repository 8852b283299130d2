/*
 * Keeps one child process, started early, for the first caller that wants exactly that program
 * with those arguments. Start records what was launched, and Take compares its request with that
 * record under the same mutex. A match gives away the pid and the socket; a mismatch kills the
 * child and closes the socket, so later calls fail too.
 */
#include "embedded/engine_workers.h"

#include <stdlib.h>

#include <memory>

namespace signpost {
namespace {

// One program reached by two paths ("lib/../module/x" and "module/x") is one program.
std::string ResolvedPath(const std::string& path) {
  // realpath allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

EngineWorkers::~EngineWorkers() {
  process_.Kill();
  // Giving up the pid leaves the killed child unreaped, so nothing waits for it.
  if (exits_after_shutdown_) (void)process_.Release();
}

bool EngineWorkers::Start(const std::string& program, std::vector<std::string> arguments,
                          std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  int fd = -1;
  if (process_.running() || !process_.Spawn(program, arguments, &fd, error)) return false;
  channel_.Reset(fd);
  program_ = ResolvedPath(program);
  arguments_ = std::move(arguments);
  return true;
}

HResult EngineWorkers::Take(const char* program, const char* const* arguments, uint32_t count,
                            int32_t* pid, int32_t* channel_fd) {
  if (!program || (count > 0 && !arguments) || !pid || !channel_fd) return E_FAIL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!process_.running()) return E_FAIL;
  const std::vector<std::string> wanted(arguments, arguments + count);
  if (ResolvedPath(program) != program_ || wanted != arguments_) {
    process_.Kill();
    (void)process_.Reap();
    channel_.Reset();
    return E_FAIL;
  }
  *pid = process_.Release();
  *channel_fd = channel_.Release();
  return S_OK;
}

}  // namespace signpost
