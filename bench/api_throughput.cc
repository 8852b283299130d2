// Throughput of the public API (signpost::Host) with one engine thread and with several:
// the same requests, kept 256 at a time under way with ResolveAsync, as the command-line
// tool's -f does.
//
//   build/bench/api_throughput [--bench-data=DIR] [--pac=rules300.pac] [--requests=N]
//                              [--threads=1,4]
//
// DIR holds the PAC files and urls.txt (default ../shared/bench, seen from the top of the
// checkout). Prints requests per second for each thread count and each one's ratio to the
// first. rules300.pac resolves no names, so the figures are the engine's and the host's;
// small.pac looks most hosts up, through this machine's resolver.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/api_support.h"

namespace {

struct Options {
  std::string data = "../shared/bench";
  std::string pac = "rules300.pac";
  size_t requests = 20000;
  std::vector<int> threads = {1, 4};
};

bool Flag(const char* arg, const char* name, std::string* value) {
  size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  *value = arg + length + 1;
  return true;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (Flag(argv[i], "--bench-data", &value)) {
      options->data = value;
    } else if (Flag(argv[i], "--pac", &value)) {
      options->pac = value;
    } else if (Flag(argv[i], "--requests", &value)) {
      options->requests = std::strtoul(value.c_str(), nullptr, 10);
    } else if (Flag(argv[i], "--threads", &value)) {
      options->threads.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');)
        options->threads.push_back(std::stoi(item));
    } else {
      return false;
    }
  }
  return options->requests > 0 && !options->threads.empty();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace signpost::bench;
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: api_throughput [--bench-data=DIR] [--pac=FILE] [--requests=N] "
                 "[--threads=1,4]\n");
    return 2;
  }
  const std::vector<std::string> urls = ReadUrlLines(options.data + "/urls.txt");
  if (urls.empty()) {
    std::fprintf(stderr, "api_throughput: no URLs in %s/urls.txt\n", options.data.c_str());
    return 1;
  }
  std::printf("%s, %zu requests, %u cores\n", options.pac.c_str(), options.requests,
              std::thread::hardware_concurrency());
  double first = 0;
  for (int threads : options.threads) {
    auto bench = BenchHost::Open(options.data + "/" + options.pac, threads);
    if (!bench) return 1;
    // Warm-up: the engine threads make their contexts and compile the script.
    (void)ResolveMany(bench->host(), urls, 500, 256);
    auto start = std::chrono::steady_clock::now();
    size_t answered = ResolveMany(bench->host(), urls, options.requests, 256);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double rate = static_cast<double>(options.requests) / took.count();
    if (first == 0) first = rate;
    std::printf("engine threads %2d: %9.0f requests/s (%6.1f us each), %5.2f x the first%s\n",
                threads, rate, 1e6 / rate, rate / first,
                answered == options.requests ? "" : " (some requests went unanswered)");
  }
  return 0;
}
