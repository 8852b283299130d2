// signpost-engine-worker: one sandboxed engine context that evaluates PAC requests for the
// resolver's process over descriptor 3 (see pac/engine_worker.h). Started by the resolver
// from beside the module, never by hand:
//
//   signpost-engine-worker --heap-mib N    serve requests on descriptor 3
//   signpost-engine-worker --probe         enter the same sandbox, then try the calls it
//                                          must refuse and print one line for each

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/setting_keys.h"
#include "pac/engine_worker.h"
#include "platform/worker_process.h"
#include "platform/worker_sandbox.h"

namespace {

using signpost::kDefaultHeapLimitMib;
using signpost::kLargestHeapLimitMib;
using signpost::kWorkerChannelFd;

// Room above the engine's heap limit for what lives outside it while a script runs (string
// characters, array elements, the script's text and its compiled form).
constexpr size_t kDataSlack = size_t{48} << 20;
// Address space beyond data: thread stacks the engine starts later, and its reservations.
constexpr size_t kAddressSlack = size_t{512} << 20;

void Write(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

signpost::WorkerSandboxLimits LimitsFor(size_t heap_bytes) {
  signpost::WorkerSandboxLimits limits;
#ifndef SIGNPOST_WORKER_UNDER_SANITIZER
  limits.data_bytes = signpost::CurrentDataBytes() + heap_bytes + kDataSlack;
  limits.address_space_bytes =
      signpost::CurrentAddressSpaceBytes() + heap_bytes + kDataSlack + kAddressSlack;
  // The channel, and the shared memory's file while it is being mapped.
  limits.open_files = kWorkerChannelFd + 2;
#else
  (void)heap_bytes;
  // The sanitizers' runtime makes pipes to test memory before it reads it.
  limits.open_files = 16;
#endif
  return limits;
}

int Run(int argc, char** argv) {
  (void)signpost::EnterWorkerNamespaces();
  bool probe = false;
  size_t heap_mib = kDefaultHeapLimitMib;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probe") == 0) {
      probe = true;
    } else if (std::strcmp(argv[i], "--heap-mib") == 0 && i + 1 < argc) {
      heap_mib = std::strtoul(argv[++i], nullptr, 10);
    } else {
      return 2;
    }
  }
  if (heap_mib < 1 || heap_mib > kLargestHeapLimitMib) return 2;
  const size_t heap_bytes = heap_mib << 20;
  if (!signpost::PrepareEngineWorker(heap_bytes)) return 3;
  std::string error;
  if (!signpost::EnterWorkerSandbox(LimitsFor(heap_bytes), {kWorkerChannelFd}, &error)) {
    Write(2, "signpost-engine-worker: " + error + "\n");
    return 4;
  }
  if (probe) {
    for (const std::string& line : signpost::TryForbiddenCalls()) Write(1, line + "\n");
    return 0;
  }
  return signpost::ServeEngineWorker(kWorkerChannelFd);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    status = 5;
  }
  // Neither the engine's nor a sanitizer's exit-time work has anything to do here, and the
  // sandbox would refuse some of it.
  _exit(status);
}
