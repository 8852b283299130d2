#pragma once
// WorkerProcess: one helper program run as a child process with a stream socket to it.
//
// The child is started with posix_spawn (never a bare fork of this threaded process): in its
// own session, with an environment of nothing but this process's TZ (the time zone scripts'
// dates and time ranges are in), the default signal mask, standard input and output
// on /dev/null, and its end of the socket as descriptor 3 (kWorkerChannelFd); every other
// descriptor of this process is close-on-exec or closed by the child itself.
//
// Threads: Spawn, Reap and the channel belong to the thread that drives the worker; Kill may
// be called from any thread at any time (it does nothing once the child has been reaped).

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace signpost {

inline constexpr int kWorkerChannelFd = 3;

class WorkerProcess {
 public:
  WorkerProcess() = default;
  ~WorkerProcess();  // kills and reaps a child still running
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Starts `program` with `args` (argv[1] on). On success the parent's end of the socket is
  // released to the caller through *channel_fd (close-on-exec). False, with a one-line
  // reason, when the socket or the process cannot be made.
  bool Spawn(const std::string& program, const std::vector<std::string>& args, int* channel_fd,
             std::string* error);
  // Takes over a child of this process that another WorkerProcess let go (Release), with
  // everything this object does for its own: kill, reap. Kills and reaps one held before.
  void Adopt(pid_t child);
  // Lets the child go without killing or reaping it, and gives its id (0 without one): the
  // caller owns it from then on.
  pid_t Release();
  // SIGKILL to the child, if there is one that has not been reaped.
  void Kill();
  // Waits for the child to end and gives its wait status; -1 without a child.
  int Reap();

  pid_t pid() const;
  bool running() const { return pid() > 0; }

  // "exited with status 3", "killed by signal 9 (Killed)": a wait status for messages.
  static std::string DescribeWaitStatus(int status);

 private:
  mutable std::mutex mutex_;
  pid_t pid_ = 0;
};

}  // namespace signpost
