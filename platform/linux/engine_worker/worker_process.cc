/*
 * Starts a worker program joined to this process by a socket pair, and later kills and reaps it.
 * Spawn returns our end of the channel and records the child's id; Adopt and Release pass that id
 * in and out. Kill only sends signals, so Reap has to follow to collect the child, as the
 * destructor and Adopt do. The recorded id, 0 when there is no child, is guarded by the mutex,
 * which Reap does not hold while it waits.
 */
#include "platform/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace signpost {
namespace {

// posix_spawn's file actions and attributes, destroyed on every path.
struct SpawnSetup {
  SpawnSetup() {
    actions_ok = posix_spawn_file_actions_init(&actions) == 0;
    attributes_ok = posix_spawnattr_init(&attributes) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ok) posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ok = false;
  bool attributes_ok = false;
};

std::string Reason(const char* step, int error) {
  return std::string(step) + ": " + strerror(error);
}

}  // namespace

WorkerProcess::~WorkerProcess() {
  Kill();
  (void)Reap();
}

bool WorkerProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                          int* channel_fd, std::string* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = Reason("socketpair", errno);
    return false;
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  // dup2 onto the descriptor it already is would leave it close-on-exec.
  if (theirs.Get() == kWorkerChannelFd) {
    // F_DUPFD_CLOEXEC takes the lowest free number from kWorkerChannelFd + 1 up, so the copy
    // cannot land on the channel number again.
    theirs.Reset(fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kWorkerChannelFd + 1));
    if (!theirs.IsValid()) {
      *error = Reason("fcntl", errno);
      return false;
    }
  }
  SpawnSetup setup;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The posix_spawn calls return an error number instead of setting errno, so rc carries the first
  // failure past the remaining steps to the one check below.
  int rc = !setup.actions_ok || !setup.attributes_ok ? ENOMEM : 0;
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0) {
    // The copy made by dup2 has no close-on-exec flag, so it stays open in the program while both
    // original ends close at exec.
    rc = posix_spawn_file_actions_adddup2(&setup.actions, theirs.Get(), kWorkerChannelFd);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // Blocked and ignored signals would otherwise carry over exec into the worker.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string time_zone;
  std::vector<char*> environment;
  // The worker gets TZ at most and nothing else from our environment. time_zone is declared
  // outside this block because the array points into it until posix_spawn returns.
  if (const char* tz = getenv("TZ")) {
    time_zone = std::string("TZ=") + tz;
    environment.push_back(time_zone.data());
  }
  environment.push_back(nullptr);
  pid_t child = 0;
  if (rc == 0) {
    rc = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                     environment.data());
  }
  theirs.Reset();
  if (rc != 0) {
    *error = Reason(program.c_str(), rc);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = child;
  }
  *channel_fd = ours.Release();
  return true;
}

void WorkerProcess::Adopt(pid_t child) {
  Kill();
  (void)Reap();
  std::lock_guard<std::mutex> lock(mutex_);
  pid_ = child;
}

// Forgets the child without signalling it: whoever takes the id must also wait for it, since the
// destructor no longer will.
pid_t WorkerProcess::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  const pid_t child = pid_;
  pid_ = 0;
  return child;
}

void WorkerProcess::Kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An id of 0 would make kill aim at our own process group.
  if (pid_ <= 0) return;
  // The worker leads its own session and process group: the child it may have forked for
  // a request goes with it.
  (void)kill(-pid_, SIGKILL);
  (void)kill(pid_, SIGKILL);
}

int WorkerProcess::Reap() {
  // Works on a copy of the id so that the lock is free during the wait, and another thread can
  // still call Kill to end it.
  pid_t child = pid();
  if (child <= 0) return -1;
  // Waits without reaping first, so that the id cannot be reused while Kill may still
  // aim at it; the child is reaped only once it is no longer recorded.
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = 0;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == child ? status : -1;
}

pid_t WorkerProcess::pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}

// A raw status of 256 reads as exit status 1, and 9 as a death by signal 9; the -1 that Reap
// returns when it has no status gives "ended".
std::string WorkerProcess::DescribeWaitStatus(int status) {
  if (status < 0) return "ended";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "killed by signal " + std::to_string(signal) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

}  // namespace signpost
