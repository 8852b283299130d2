#include "platform/worker_sandbox.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace signpost {
namespace {

// Whether EnterWorkerNamespaces got its own mount namespace to empty.
bool own_mount_namespace = false;

std::string Failure(const char* step) { return std::string(step) + ": " + strerror(errno); }

// A field of /proc/self/status in kB ("VmData:"), as bytes.
size_t StatusBytes(const char* field) {
  FILE* file = std::fopen("/proc/self/status", "re");
  if (!file) return 0;
  char line[256];
  size_t bytes = 0;
  const size_t length = strlen(field);
  while (std::fgets(line, sizeof line, file)) {
    if (strncmp(line, field, length) == 0) {
      bytes = static_cast<size_t>(std::strtoull(line + length, nullptr, 10)) << 10;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

// Closes every descriptor above 2 that is not in keep.
bool CloseOtherDescriptors(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned first = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first &&
        syscall(SYS_close_range, first, static_cast<unsigned>(fd) - 1, 0) != 0) {
      return false;
    }
    first = static_cast<unsigned>(fd) + 1;
  }
  return syscall(SYS_close_range, first, ~0U, 0) == 0;
}

// An empty, read-only file system as the root: a fresh tmpfs over /proc of this mount
// namespace (the parent's own /proc is untouched), then chroot into it. A kernel that
// refuses the mount leaves the files to the seccomp filter alone.
void LeaveFileSystem() {
  if (!own_mount_namespace) return;
  if (mount("none", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
            "size=4k,nr_inodes=1") != 0) {
    return;
  }
  if (chroot("/proc") == 0) (void)chdir("/");
}

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  return setrlimit(resource, &limit) == 0;
}

bool ApplyLimits(const WorkerSandboxLimits& limits, std::string* error) {
  if (limits.data_bytes && !SetLimit(RLIMIT_DATA, limits.data_bytes, limits.data_bytes)) {
    *error = Failure("RLIMIT_DATA");
    return false;
  }
  if (limits.address_space_bytes &&
      !SetLimit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes)) {
    *error = Failure("RLIMIT_AS");
    return false;
  }
  if (!SetLimit(RLIMIT_NOFILE, limits.open_files, limits.open_files) ||
      !SetLimit(RLIMIT_CORE, 0, 0) || !SetLimit(RLIMIT_FSIZE, 0, 0)) {
    *error = Failure("rlimit");
    return false;
  }
  return true;
}

struct FilterDeleter {
  void operator()(void* filter) const { seccomp_release(filter); }
};

// The calls a running engine makes. Everything else fails with EPERM.
constexpr int kAllowed[] = {
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(recvfrom),
    SCMP_SYS(sendto),
    SCMP_SYS(recvmsg),
    SCMP_SYS(sendmsg),
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(close),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mprotect),
    SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    SCMP_SYS(brk),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),
    SCMP_SYS(getrusage),
    SCMP_SYS(membarrier),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(restart_syscall),
};

bool InstallFilter(std::string* error) {
  std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!filter) {
    *error = "seccomp_init failed";
    return false;
  }
  void* f = filter.get();
  int rc = 0;
  for (int call : kAllowed) {
    if (rc == 0) rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 0);
  }
  // Threads only: a new process could run what the filter was inherited without.
  if (rc == 0) {
    rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                          SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  }
  // fork() as the C library makes it, for the child that answers one request from a
  // snapshot: it inherits this filter, these limits and these namespaces.
  if (rc == 0) {
    rc =
        seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                         SCMP_A0(SCMP_CMP_EQ, CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD));
  }
  if (rc == 0) rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(wait4), 0);
  // clone3 passes its flags in memory, out of the filter's sight: the C library falls back.
  if (rc == 0) rc = seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // Signals to this process's own threads (abort, raise).
  if (rc == 0) {
    rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                          SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
  }
  // Thread names, and this process's own limits (the CPU backstop moves per request).
  if (rc == 0) {
    rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
  }
  if (rc == 0) {
    rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
  }
  if (rc == 0) {
    rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
  }
#ifdef SIGNPOST_WORKER_UNDER_SANITIZER
  // The sanitizers' runtime tests whether memory is readable by writing it to a pipe.
  if (rc == 0) rc = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0);
#endif
  // Every thread the engine already started gets the filter too.
  if (rc == 0) rc = seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1);
  if (rc == 0) rc = seccomp_load(f);
  if (rc != 0) {
    *error = std::string("seccomp: ") + strerror(-rc);
    return false;
  }
  return true;
}

std::string Outcome(const char* call, long rc) {
  if (rc >= 0) return std::string(call) + ": allowed";
  return std::string(call) + ": refused (" + strerror(errno) + ")";
}

}  // namespace

bool EnterWorkerNamespaces() {
  const pid_t parent = getppid();
  own_mount_namespace = unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) == 0;
  // Where a user namespace is refused, a network namespace may still be allowed (root).
  if (!own_mount_namespace) (void)unshare(CLONE_NEWNET);
  // After the namespaces: new credentials clear the parent-death signal. A parent already
  // gone is not waited for.
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  return own_mount_namespace;
}

bool EnterWorkerSandbox(const WorkerSandboxLimits& limits, const std::vector<int>& keep,
                        std::string* error) {
  if (!CloseOtherDescriptors(keep)) {
    *error = Failure("close_range");
    return false;
  }
  LeaveFileSystem();
  if (!ApplyLimits(limits, error)) return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    *error = Failure("PR_SET_NO_NEW_PRIVS");
    return false;
  }
  return InstallFilter(error);
}

size_t CurrentDataBytes() { return StatusBytes("VmData:"); }
size_t CurrentAddressSpaceBytes() { return StatusBytes("VmSize:"); }

void SetCpuBackstop(unsigned seconds) {
  rlim_t soft = RLIM_INFINITY;
  if (seconds > 0) {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return;
    soft = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + seconds;
  }
  rlimit current{};
  if (getrlimit(RLIMIT_CPU, &current) != 0) return;
  (void)SetLimit(RLIMIT_CPU, std::min(soft, current.rlim_max), current.rlim_max);
}

std::vector<std::string> TryForbiddenCalls() {
  std::vector<std::string> lines;
  lines.push_back(Outcome("open", syscall(SYS_open, "/etc/passwd", O_RDONLY)));
  lines.push_back(Outcome("openat", syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY)));
  lines.push_back(Outcome("socket", syscall(SYS_socket, AF_INET, SOCK_STREAM, 0)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(9);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On standard input, which is no socket: only a refusal gives EPERM.
  lines.push_back(Outcome("connect", syscall(SYS_connect, 0, &address, sizeof address)));
  long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  lines.push_back(Outcome("fork", child));
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  char* envp[] = {nullptr};
  lines.push_back(Outcome("execve", syscall(SYS_execve, true_path, argv, envp)));
  return lines;
}

}  // namespace signpost
