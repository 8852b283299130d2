/*
 * Opens a resolver host over a scratch folder and drives it with overlapping requests.
 * ResolveMany's calling thread and the answer callbacks share counters under one mutex, and a
 * condition variable wakes the caller when an answer frees a place. The callbacks hold references
 * to those locals, so the function returns only after the last answer.
 */
#include "bench/api_support.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace signpost::bench {

std::unique_ptr<BenchHost> BenchHost::Open(const std::string& pac_file, int engine_threads) {
  char absolute[PATH_MAX];
  if (!realpath(pac_file.c_str(), absolute)) {
    std::fprintf(stderr, "cannot read %s\n", pac_file.c_str());
    return nullptr;
  }
  char folder[] = "/tmp/signpost-bench-XXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  std::unique_ptr<BenchHost> bench(new BenchHost);
  // Recorded before the host opens, so that if opening fails the destructor still removes the
  // folder.
  bench->state_dir_ = folder;
  HostOptions options;
  options.state_dir = folder;
  options.pac_url = std::string("file://") + absolute;
  options.engine_threads = engine_threads;
  std::string error;
  bench->host_ = Host::Open(options, &error);
  if (!bench->host_) {
    std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
    return nullptr;
  }
  return bench;
}

BenchHost::~BenchHost() {
  // The host goes before its state folder is deleted.
  host_.reset();
  if (!state_dir_.empty()) (void)std::system(("rm -rf '" + state_dir_ + "'").c_str());
}

size_t ResolveMany(Host& host, const std::vector<std::string>& urls, size_t count, size_t window,
                   size_t every, const std::function<void(size_t)>& checkpoint) {
  std::mutex mutex;
  std::condition_variable changed;
  size_t in_flight = 0, done = 0, answered = 0, reported = 0;
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Needs a window of at least 1; with 0 this would never wake.
      changed.wait(lock, [&] { return in_flight < window; });
      ++in_flight;
    }
    const std::string& url = urls[i % urls.size()];
    host.ResolveAsync(url, "", [&](Answer answer) {
      std::lock_guard<std::mutex> lock(mutex);
      --in_flight;
      ++done;
      if (answer.status == AnswerStatus::kAnswered) ++answered;
      changed.notify_all();
    });
    if (every == 0 || !checkpoint) continue;
    std::unique_lock<std::mutex> lock(mutex);
    // Compares whole multiples: with every = 10 and reported = 9, done = 12 gives 1 > 0 and
    // reports 12.
    if (done / every > reported / every) {
      reported = done;
      // Lets callbacks go on counting while the checkpoint runs; only this thread touches
      // reported.
      lock.unlock();
      checkpoint(reported);
    }
  }
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return done == count; });
  return answered;
}

std::vector<std::string> ReadUrlLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace signpost::bench
