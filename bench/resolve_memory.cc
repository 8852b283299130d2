// Resident size over many resolutions through the public API: 100,000 requests (kept 256
// at a time under way), with the process's resident size printed every 10,000. After the
// first checkpoint (engine contexts made, the script compiled, the collection cycles under
// way) it should stay flat.
//
//   build/bench/resolve_memory [--bench-data=DIR] [--pac=rules300.pac] [--requests=N]
//                              [--threads=N]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/api_support.h"
#include "platform/process_memory.h"

int main(int argc, char** argv) {
  using namespace signpost::bench;
  using signpost::ResidentBytes;
  std::string data = "../shared/bench", pac = "rules300.pac";
  size_t requests = 100000;
  int threads = -1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--bench-data=", 13) == 0) {
      data = arg + 13;
    } else if (std::strncmp(arg, "--pac=", 6) == 0) {
      pac = arg + 6;
    } else if (std::strncmp(arg, "--requests=", 11) == 0) {
      requests = std::strtoul(arg + 11, nullptr, 10);
    } else if (std::strncmp(arg, "--threads=", 10) == 0) {
      threads = std::atoi(arg + 10);
    } else {
      std::fprintf(stderr,
                   "usage: resolve_memory [--bench-data=DIR] [--pac=FILE] "
                   "[--requests=N] [--threads=N]\n");
      return 2;
    }
  }
  const auto urls = ReadUrlLines(data + "/urls.txt");
  auto bench = BenchHost::Open(data + "/" + pac, threads);
  if (urls.empty() || !bench) return 1;
  const size_t every = requests / 10 ? requests / 10 : 1;
  size_t at_first = 0, highest = 0;
  std::printf("%s, %zu requests, engine threads %d (-1: default)\n", pac.c_str(), requests,
              threads);
  std::printf("%10s %12s\n", "answered", "resident MiB");
  std::printf("%10d %12.1f\n", 0, ResidentBytes() / 1048576.0);
  size_t answered = ResolveMany(bench->host(), urls, requests, 256, every, [&](size_t done) {
    const size_t resident = ResidentBytes();
    if (at_first == 0) at_first = resident;
    if (resident > highest) highest = resident;
    std::printf("%10zu %12.1f\n", done, resident / 1048576.0);
  });
  std::printf("growth after the first checkpoint: %+.1f MiB (highest %.1f MiB)\n",
              (static_cast<double>(highest) - static_cast<double>(at_first)) / 1048576.0,
              highest / 1048576.0);
  return answered == requests ? 0 : 1;
}
