#pragma once
// The sandbox an engine worker enters before it reads its first request, in two steps
// because the kernel wants the first while the process has one thread and the engine needs
// files while it starts:
//
// 1. EnterWorkerNamespaces, first thing in main: a new user namespace (where unprivileged
//    ones are allowed) with its own mount and network namespaces, so the worker has no
//    network at all; and PR_SET_PDEATHSIG, so it never outlives the thread that started it.
// 2. EnterWorkerSandbox, once the engine is up: every descriptor but the channel and the
//    standard three closed; with the namespaces (and where the kernel lets it mount), an
//    empty read-only file system as root;
//    resource limits (address space, data, CPU backstop, open files); PR_SET_NO_NEW_PRIVS;
//    then a seccomp filter that allows the calls a running engine makes (memory, threads,
//    futexes, time, reading and writing descriptors it already has) and refuses every other
//    with EPERM: open*, socket, connect, execve and the rest. clone is allowed only for
//    threads; clone3 answers ENOSYS so that the C library falls back to clone.

#include <cstddef>
#include <string>
#include <vector>

namespace signpost {

struct WorkerSandboxLimits {
  // RLIMIT_DATA and RLIMIT_AS; 0 leaves them alone (sanitizer builds, whose shadow memory
  // counts against both).
  size_t data_bytes = 0;
  size_t address_space_bytes = 0;
  // RLIMIT_NOFILE: descriptors may not be numbered this high or higher.
  size_t open_files = 8;
};

// Whether the namespaces were entered; a kernel that refuses them leaves the process as it
// was (the seccomp filter still refuses files and sockets).
bool EnterWorkerNamespaces();

// Keeps descriptors 0 to 2 and those in `keep`. False, with the step that failed, when any
// step fails: the worker must not serve then.
bool EnterWorkerSandbox(const WorkerSandboxLimits& limits, const std::vector<int>& keep,
                        std::string* error);

// The worker's data and address-space use now, from /proc/self/status (before the sandbox);
// 0 when unknown.
size_t CurrentDataBytes();
size_t CurrentAddressSpaceBytes();

// Moves the CPU-time backstop to `seconds` of CPU beyond what the process has used so far
// (0: none). For the worker, before each request.
void SetCpuBackstop(unsigned seconds);

// For tests of the filter itself: tries open, openat, socket, connect and execve as an
// escaping script would, and gives one line per call: "open: refused (Operation not
// permitted)", or "open: allowed".
std::vector<std::string> TryForbiddenCalls();

}  // namespace signpost
