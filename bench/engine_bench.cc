// Benchmarks of the PAC engine: one complete evaluation of the sample scripts against the
// hosts of the sample URL list, and the shell-expression matcher alone.
//
//   build/bench/engine_bench [--bench-data=DIR] [Google Benchmark flags]
//
// DIR holds small.pac, rules300.pac and urls.txt; it defaults to ../shared/bench, which is
// where they lie seen from the top of the checkout.
//
// Two kinds of evaluation:
//   CallScript  Evaluate(call script): fresh global, compilation of the whole PAC script and
//               the call statement, run, capture. What every request costs when the
//               resolver hands the engine one composed text.
//   Request     EvaluateRequest(script, url, host): fresh global, an instance of the
//               thread's kept compiled script, its top level, the call of FindProxyForURL,
//               capture.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "pac/engine_thread_context.h"
#include "pac/shexp_match.h"

namespace signpost::bench {
namespace {

std::string data_dir = "../shared/bench";

struct Request {
  std::string url;
  std::string host;
  // The call script of this request, built before timing starts as the resolver builds
  // its own before it evaluates.
  std::string call_script;
};

struct Workload {
  std::string pac;
  std::vector<Request> requests;
};

Workload LoadWorkload(const char* pac_name) {
  Workload workload;
  workload.pac = ReadFileText(data_dir + "/" + pac_name);
  for (const std::string& url : ReadLines(data_dir + "/urls.txt")) {
    std::string host = HostOfUrl(url);
    workload.requests.push_back({url, host, CallScript(workload.pac, url, host)});
  }
  return workload;
}

template <bool kRequest>
void EvaluateEach(benchmark::State& state, const char* pac_name) {
  Workload workload = LoadWorkload(pac_name);
  if (workload.pac.empty() || workload.requests.empty()) {
    state.SkipWithError("no sample data; pass --bench-data=DIR");
    return;
  }
  OfflineEngineOwner owner;
  EngineThreadContext* context = EngineThreadContext::ForThisThread();
  size_t next = 0;
  // What one evaluation leaves in the heap until the next collection: the memory a live
  // evaluation holds (its realm, global, code instance and values).
  double grown = 0, grown_count = 0;
  for (auto _ : state) {
    const Request& request = workload.requests[next];
    const size_t before = context ? context->GcHeapBytes() : 0;
    HResult hr = kRequest ? owner.EvaluateRequest(workload.pac, request.url, request.host)
                          : owner.Evaluate(request.call_script);
    if (hr != S_OK) {
      state.SkipWithError("evaluation failed");
      return;
    }
    const size_t after = context ? context->GcHeapBytes() : 0;
    if (after > before) {
      grown += static_cast<double>(after - before);
      ++grown_count;
    }
    benchmark::DoNotOptimize(owner.last_result().data());
    next = (next + 1) % workload.requests.size();
  }
  state.SetItemsProcessed(state.iterations());
  if (grown_count > 0) state.counters["heap_bytes_per_eval"] = grown / grown_count;
}

void BM_EvaluateCallScript_Small(benchmark::State& state) {
  EvaluateEach<false>(state, "small.pac");
}
void BM_EvaluateCallScript_Rules300(benchmark::State& state) {
  EvaluateEach<false>(state, "rules300.pac");
}
void BM_EvaluateRequest_Small(benchmark::State& state) { EvaluateEach<true>(state, "small.pac"); }
void BM_EvaluateRequest_Rules300(benchmark::State& state) {
  EvaluateEach<true>(state, "rules300.pac");
}

// Patterns of the kind PAC files use, against the sample hosts and URLs.
void BM_ShexpMatch(benchmark::State& state) {
  static const char* const kPatterns[] = {
      "*.example.com", "*.site157.example.org", "http*://*.site1.test.net/*", "*://*.example.com/*",
      "*intranet*",    "[a-m]*.corp.example",   "*.(example|test).(org|net)", "10.*",
  };
  std::vector<std::string> texts;
  for (const std::string& url : ReadLines(data_dir + "/urls.txt")) {
    texts.push_back(url);
    texts.push_back(HostOfUrl(url));
  }
  if (texts.empty()) {
    state.SkipWithError("no sample data; pass --bench-data=DIR");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    const char* text = texts[next].c_str();
    for (const char* pattern : kPatterns) benchmark::DoNotOptimize(ShexpMatch(text, pattern));
    next = (next + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations() * std::size(kPatterns));
}

BENCHMARK(BM_EvaluateCallScript_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateCallScript_Rules300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateRequest_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateRequest_Rules300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShexpMatch);

// Takes --bench-data=DIR out of the arguments before Google Benchmark reads them.
void TakeOwnFlags(int* argc, char** argv) {
  static const char kFlag[] = "--bench-data=";
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof(kFlag) - 1) == 0) {
      data_dir = argv[i] + sizeof(kFlag) - 1;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

}  // namespace
}  // namespace signpost::bench

int main(int argc, char** argv) {
  signpost::bench::TakeOwnFlags(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
