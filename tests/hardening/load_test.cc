// Sustained load through the public API: many threads resolving at once, every answer
// checked, with the process's resident memory read between rounds. After a warm-up the
// memory must show no growth trend: a leak of even a few hundred bytes per request shows as
// a slope over the rounds.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "platform/process_memory.h"
#include "tests/hardening/host_runner.h"
#include "tests/hardening/scratch_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIGNPOST_LOAD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIGNPOST_LOAD_ASAN 1
#endif
#endif

#ifdef SIGNPOST_LOAD_ASAN
// Freed memory waits in the sanitizer's quarantine (256 MiB by default) before it is used
// again, which would look like growth; a small quarantine keeps the readings about the code.
// Exported: the build hides symbols by default, and a hidden one is never found by the runtime.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
#endif

namespace signpost {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;
constexpr int kWarmupRounds = 5;
// SIGNPOST_LOAD_RESOLUTIONS runs a longer load by hand.
constexpr int kResolutions = 100'000;
// Requests each thread keeps in flight.
constexpr int kWindow = 32;
// Growth that the rounds after the warm-up may show, fitted as a line over them. The
// sanitizer's allocator keeps settling for much longer (its resident memory creeps up by
// some 20 MiB over 100,000 requests whose heap in use stays flat), so it gets more room; the
// leak checker at exit and the plain build's bound watch for leaks there.
#ifdef SIGNPOST_LOAD_ASAN
constexpr double kToleratedGrowthBytes = 64.0 * (1 << 20);
#else
constexpr double kToleratedGrowthBytes = 12.0 * (1 << 20);
#endif

constexpr char kScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (dnsDomainIs(host, '.direct.example')) return 'DIRECT';\n"
    "  if (shExpMatch(url, '*/static/*')) return 'PROXY static:80';\n"
    "  return 'PROXY ' + host + ':' + url.length;\n"
    "}\n";

struct Request {
  std::string url;
  std::string expected;
};

Request RequestFor(int thread, int round, int i) {
  const std::string id =
      std::to_string(thread) + "x" + std::to_string(round) + "x" + std::to_string(i);
  switch (i % 10) {
    case 0:
      return {"http://h" + id + ".direct.example/", "DIRECT"};
    case 1:
      return {"http://h" + id + ".example/static/a.png", "PROXY static:80"};
    default: {
      const std::string url = "http://h" + id + ".example/page?" + id;
      return {url, "PROXY h" + id + ".example:" + std::to_string(url.size())};
    }
  }
}

// Slope of the least-squares line through the readings, in bytes per round.
double Slope(const std::vector<int64_t>& readings) {
  const double n = static_cast<double>(readings.size());
  double sum_x = 0, sum_y = 0, sum_xy = 0, sum_xx = 0;
  for (size_t i = 0; i < readings.size(); ++i) {
    const double x = static_cast<double>(i);
    const double y = static_cast<double>(readings[i]);
    sum_x += x;
    sum_y += y;
    sum_xy += x * y;
    sum_xx += x * x;
  }
  return (n * sum_xy - sum_x * sum_y) / (n * sum_xx - sum_x * sum_x);
}

int PerThreadPerRound() {
  const char* asked = std::getenv("SIGNPOST_LOAD_RESOLUTIONS");
  const long total = asked ? std::strtol(asked, nullptr, 10) : kResolutions;
  return static_cast<int>(std::max<long>(total, kThreads * kRounds) / (kThreads * kRounds));
}

TEST(LoadTest, ManyThreadsResolvingWithFlatMemoryAndNoWrongAnswer) {
  const int kPerThreadPerRound = PerThreadPerRound();
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/pac", {200, {{"Expires", "Thu, 01 Dec 2099 16:00:00 GMT"}}, kScript});
  ScratchFolder state("load");
  std::unique_ptr<Host> host = OpenTestHost(TestHostOptions(state.path(), server.Url("/pac")));
  ASSERT_TRUE(host);

  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<int64_t> readings;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t, round] {
        std::vector<std::future<Answer>> flying;
        std::vector<std::string> expected;
        for (int i = 0; i < kPerThreadPerRound; ++i) {
          const Request request = RequestFor(t, round, i);
          auto promise = std::make_shared<std::promise<Answer>>();
          flying.push_back(promise->get_future());
          expected.push_back(request.expected);
          host->ResolveAsync(request.url, "",
                             [promise](Answer a) { promise->set_value(std::move(a)); });
          if (flying.size() < kWindow && i + 1 < kPerThreadPerRound) continue;
          for (size_t k = 0; k < flying.size(); ++k) {
            const Answer answer = flying[k].get();
            if (answer.status != AnswerStatus::kAnswered || answer.proxy != expected[k]) {
              if (wrong++ < 5) ADD_FAILURE() << expected[k] << " but " << Describe(answer);
            }
            ++answered;
          }
          flying.clear();
          expected.clear();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    readings.push_back(static_cast<int64_t>(ResidentBytes()));
  }
  host->Shutdown();

  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(answered, kThreads * kRounds * kPerThreadPerRound);
  std::string series;
  for (int64_t bytes : readings) series += std::to_string(bytes >> 20) + " ";
  std::printf("resident MiB after each round of %d: %s\n", kThreads * kPerThreadPerRound,
              series.c_str());
  const std::vector<int64_t> settled(readings.begin() + kWarmupRounds, readings.end());
  const double growth = Slope(settled) * static_cast<double>(settled.size() - 1);
  std::printf("growth after the warm-up, fitted: %.1f MiB\n", growth / (1 << 20));
  EXPECT_LT(growth, kToleratedGrowthBytes) << "resident MiB by round: " << series;
}

}  // namespace
}  // namespace signpost
