#include "pac/evaluation_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_engine_workers.h"
#include "pac/host_address_cache.h"
#include "platform/worker_process.h"
#include "sockets/sockets_library.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

// Name operations straight from the (fake) sockets library, held for the test's length.
class LibraryNames final : public EvaluationPool::Names {
 public:
  LibraryNames() { (void)AcquireSockets(); }
  ~LibraryNames() { (void)ReleaseSockets(); }
  HResult GetLocalHostName(char* buffer, int32_t size) override {
    return signpost::GetLocalHostName(buffer, size);
  }
  HResult LookupHost(const char* name, const struct hostent** entry) override {
    return LookupHostByName(name, entry);
  }
  HResult LookupAddressList(const char* name, std::string* list) override {
    return signpost::LookupAddressList(name, list);
  }
};

// Outcomes by job name, as the engine threads deliver them.
class Outcomes {
 public:
  EvaluationPool::Done For(const std::string& name) {
    return [this, name](EvaluationOutcome outcome) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[name] = std::move(outcome);
      order_.push_back(name);
    };
  }
  std::optional<std::string> ResultOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = outcomes_.find(name);
    return it == outcomes_.end() ? std::optional<std::string>("<not done>") : it->second.result;
  }
  EvaluationOutcome OutcomeOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_[name];
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, EvaluationOutcome> outcomes_;
  std::vector<std::string> order_;
};

WorkerLaunch LaunchOf(const char* program) {
  WorkerLaunch launch;
  launch.program = program;
  return launch;
}

enum class Isolation { kThread, kProcess };

std::string IsolationName(const ::testing::TestParamInfo<Isolation>& info) {
  return info.param == Isolation::kThread ? "Thread" : "Process";
}

// Every test runs against engine threads of this process and against worker processes.
class EvaluationPoolTest : public ::testing::TestWithParam<Isolation> {
 protected:
  std::unique_ptr<EvaluationPool> MakePool(size_t threads) {
    std::optional<WorkerLaunch> launch;
    if (GetParam() == Isolation::kProcess) launch = LaunchOf(SIGNPOST_ENGINE_WORKER);
    return std::make_unique<EvaluationPool>(threads, &names_, launch);
  }

  void SetUp() override {
    FakeSocketsReset();
    HostAddressCache::Instance().ClearForTesting();
  }
  void TearDown() override { FakeSocketsReleaseHeldNames(); }

  bool Submit(EvaluationPool* pool, const std::string& name, const char* script,
              const std::string& host, EngineLimits limits = GetEngineLimits()) {
    return pool->Submit({std::make_shared<const std::string>(script), "http://" + host + "/", host,
                         limits, std::nullopt},
                        outcomes_.For(name));
  }

  LibraryNames names_;
  Outcomes outcomes_;
};

// Whatever one evaluation leaves in its global, on its prototypes or on the standard
// classes, the next one on the same thread (same context, same kept compiled script) does
// not see.
constexpr char kLeaveTracesScript[] =
    "var atTop = typeof leftOver;\n"
    "function FindProxyForURL(url, host) {\n"
    "  var seen = [atTop, typeof leftOver, typeof ({}).polluted, typeof ''.polluted,\n"
    "              typeof Math.polluted, String(typeof isPlainHostName)].join(',');\n"
    "  leftOver = host;\n"
    "  Object.prototype.polluted = 1;\n"
    "  String.prototype.polluted = 1;\n"
    "  Math.polluted = 1;\n"
    "  isPlainHostName = 0;\n"
    "  return seen;\n"
    "}\n";

TEST_P(EvaluationPoolTest, NothingAnEvaluationLeavesReachesTheNextOnTheSameThread) {
  auto made = MakePool(1);
  EvaluationPool& pool = *made;
  ASSERT_TRUE(pool.Start());
  ASSERT_EQ(pool.thread_count(), 1u);
  auto script = std::make_shared<const std::string>(kLeaveTracesScript);
  for (const char* name : {"one", "two", "three"}) {
    ASSERT_TRUE(pool.Submit({script, "http://x/", name, GetEngineLimits(), std::nullopt},
                            outcomes_.For(name)));
  }
  pool.WaitUntilRunningAtMost(0);
  for (const char* name : {"one", "two", "three"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcomes_.OutcomeOf(name).status, S_OK);
    EXPECT_EQ(outcomes_.ResultOf(name),
              "undefined,undefined,undefined,undefined,undefined,function");
  }
  EXPECT_EQ(outcomes_.Order(), (std::vector<std::string>{"one", "two", "three"}));
}

constexpr char kLookupScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'slow.example') return 'PROXY ' + dnsResolve(host) + ':1';\n"
    "  return 'DIRECT ' + host;\n"
    "}\n";

TEST_P(EvaluationPoolTest, ALookupThatWaitsHoldsOnlyItsOwnThread) {
  FakeSocketsSetAnswers("slow.example", {"10.0.0.9"});
  FakeSocketsHoldName("slow.example");
  auto made = MakePool(2);
  EvaluationPool& pool = *made;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "slow", kLookupScript, "slow.example"));
  FakeSocketsWaitForHeldLookup("slow.example");
  ASSERT_TRUE(Submit(&pool, "fast", kLookupScript, "fast.example"));
  ASSERT_TRUE(Submit(&pool, "faster", kLookupScript, "faster.example"));
  pool.WaitUntilRunningAtMost(1);
  EXPECT_EQ(outcomes_.ResultOf("fast"), "DIRECT fast.example");
  EXPECT_EQ(outcomes_.ResultOf("faster"), "DIRECT faster.example");
  EXPECT_EQ(outcomes_.ResultOf("slow"), "<not done>");
  FakeSocketsReleaseHeldNames();
  pool.WaitUntilRunningAtMost(0);
  EXPECT_EQ(outcomes_.ResultOf("slow"), "PROXY 10.0.0.9:1");
  EXPECT_EQ(outcomes_.Order(), (std::vector<std::string>{"fast", "faster", "slow"}));
}

TEST_P(EvaluationPoolTest, OutcomesCarryErrorsAndAlerts) {
  auto made = MakePool(2);
  EvaluationPool& pool = *made;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "alerts",
                     "function FindProxyForURL(u, h) { alert('one'); alert(h); return 'DIRECT'; }",
                     "a"));
  ASSERT_TRUE(Submit(&pool, "throws", "function FindProxyForURL(u, h) {\n throw 'no';\n}", "b"));
  ASSERT_TRUE(Submit(&pool, "none", "var x = 1;", "c"));
  pool.WaitUntilRunningAtMost(0);

  EvaluationOutcome alerts = outcomes_.OutcomeOf("alerts");
  EXPECT_EQ(alerts.status, S_OK);
  EXPECT_EQ(alerts.result, "DIRECT");
  EXPECT_EQ(alerts.alerts, (std::vector<std::string>{"one", "a"}));
  EXPECT_FALSE(alerts.error);

  EvaluationOutcome throws = outcomes_.OutcomeOf("throws");
  EXPECT_EQ(throws.status, E_FAIL);
  EXPECT_EQ(throws.result, std::nullopt);
  ASSERT_TRUE(throws.error);
  EXPECT_EQ(throws.error->line, 2);

  EvaluationOutcome none = outcomes_.OutcomeOf("none");
  EXPECT_EQ(none.status, E_FAIL);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->line, 0);
}

TEST_P(EvaluationPoolTest, StopDropsWaitingJobsAndRefusesNewOnes) {
  FakeSocketsHoldName("slow.example");
  auto made = MakePool(1);
  EvaluationPool& pool = *made;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "slow", kLookupScript, "slow.example"));
  FakeSocketsWaitForHeldLookup("slow.example");
  ASSERT_TRUE(Submit(&pool, "waiting", kLookupScript, "w"));
  // The held lookup is let go only once Stop has taken the waiting jobs away, which is when
  // the pool starts refusing (the probes queued until then are dropped with them).
  std::thread release([this, &pool] {
    while (Submit(&pool, "probe", kLookupScript, "p")) std::this_thread::yield();
    FakeSocketsReleaseHeldNames();
  });
  pool.Stop();  // waits for "slow", drops the rest
  release.join();
  EXPECT_EQ(outcomes_.Order(), (std::vector<std::string>{"slow"}));
  EXPECT_FALSE(Submit(&pool, "late", kLookupScript, "l"));
  EXPECT_FALSE(pool.Start());
  EXPECT_EQ(outcomes_.Order(), (std::vector<std::string>{"slow"}));
}

INSTANTIATE_TEST_SUITE_P(Isolations, EvaluationPoolTest,
                         ::testing::Values(Isolation::kThread, Isolation::kProcess), IsolationName);

// Worker processes only: what the sandbox and the kills from outside give.
class WorkerPoolTest : public EvaluationPoolTest {
 protected:
  WorkerPoolTest() : pool_(1, &names_, LaunchOf(SIGNPOST_ENGINE_WORKER)) {}
  void SetUp() override {
    EvaluationPoolTest::SetUp();
    ASSERT_TRUE(pool_.Start());
  }
  // The one worker, once it has answered a request (and so is sandboxed).
  pid_t WarmWorker() {
    EXPECT_TRUE(Submit(&pool_, "warm", kLookupScript, "warm"));
    pool_.WaitUntilRunningAtMost(0);
    std::vector<pid_t> pids = pool_.WorkerPidsForTesting();
    return pids.size() == 1 ? pids[0] : 0;
  }
  std::string ErrorOf(const std::string& name) {
    EvaluationOutcome outcome = outcomes_.OutcomeOf(name);
    return outcome.error ? outcome.error->message : "<no error>";
  }

  EvaluationPool pool_;
};

std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "<missing>";
}

TEST_F(WorkerPoolTest, TheWorkerRunsUnderItsFilterWithoutNewPrivileges) {
  const pid_t worker = WarmWorker();
  ASSERT_GT(worker, 0);
  EXPECT_EQ(outcomes_.ResultOf("warm"), "DIRECT warm");
  EXPECT_EQ(StatusField(worker, "Seccomp"), "2");
  EXPECT_EQ(StatusField(worker, "NoNewPrivs"), "1");
}

TEST_F(WorkerPoolTest, AWorkerKilledFromOutsideCostsOnlyItsOwnRequest) {
  FakeSocketsSetAnswers("slow.example", {"10.0.0.9"});
  // Killed while idle: the next request gets a new worker and its answer.
  pid_t worker = WarmWorker();
  ASSERT_GT(worker, 0);
  ASSERT_EQ(kill(worker, SIGKILL), 0);
  ASSERT_TRUE(Submit(&pool_, "after idle kill", kLookupScript, "a"));
  pool_.WaitUntilRunningAtMost(0);
  EXPECT_EQ(outcomes_.ResultOf("after idle kill"), "DIRECT a") << ErrorOf("after idle kill");
  // Killed while it waits for a lookup: that request fails, the next is answered.
  FakeSocketsHoldName("slow.example");
  ASSERT_TRUE(Submit(&pool_, "slow", kLookupScript, "slow.example"));
  FakeSocketsWaitForHeldLookup("slow.example");
  std::vector<pid_t> pids = pool_.WorkerPidsForTesting();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_NE(pids[0], worker);
  ASSERT_EQ(kill(pids[0], SIGKILL), 0);
  FakeSocketsReleaseHeldNames();
  ASSERT_TRUE(Submit(&pool_, "next", kLookupScript, "b"));
  pool_.WaitUntilRunningAtMost(0);
  EXPECT_EQ(outcomes_.ResultOf("slow"), std::nullopt);
  EXPECT_EQ(ErrorOf("slow"), "stopped: the engine worker killed by signal 9 (Killed)");
  EXPECT_EQ(outcomes_.ResultOf("next"), "DIRECT b");
}

constexpr char kBombScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'loop') for (;;);\n"
    "  if (host == 'source') new Function('a=1;'.repeat(1 << 25));\n"
    "  if (host == 'wide') { var s = '\\u0100'.repeat((1 << 30) - 2); s.indexOf('b'); }\n"
    "  return 'PROXY ' + host + ':1';\n"
    "}\n";

// Each bomb fails its own request with the bound it passed; the benign requests around it
// are answered, by the same pool thread and its next worker.
TEST_F(WorkerPoolTest, ABombStopsAtItsBoundAndItsNeighboursAreAnswered) {
  EngineLimits limits;
  limits.evaluation_time = std::chrono::milliseconds(300);
  const struct {
    const char* host;
    const char* error;
  } cases[] = {
      {"loop", "stopped: past the 300 ms time limit"},
#ifndef SIGNPOST_WORKER_UNDER_SANITIZER  // no memory limits under sanitizers
      {"source", "stopped: past the 64 MiB memory limit"},
      {"wide", "stopped: past the 64 MiB memory limit"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string tag = c.host;
    ASSERT_TRUE(Submit(&pool_, tag + " before", kBombScript, "one", limits));
    ASSERT_TRUE(Submit(&pool_, tag, kBombScript, c.host, limits));
    ASSERT_TRUE(Submit(&pool_, tag + " after", kBombScript, "two", limits));
    ASSERT_TRUE(Submit(&pool_, tag + " later", kBombScript, "three", limits));
    pool_.WaitUntilRunningAtMost(0);
    EXPECT_EQ(outcomes_.ResultOf(tag + " before"), "PROXY one:1");
    EXPECT_EQ(outcomes_.ResultOf(tag), std::nullopt);
    EXPECT_EQ(ErrorOf(tag), c.error);
    EXPECT_EQ(outcomes_.ResultOf(tag + " after"), "PROXY two:1");
    EXPECT_EQ(outcomes_.ResultOf(tag + " later"), "PROXY three:1");
  }
}

// Stop does not wait for a script without a time limit: it kills the worker.
TEST_F(WorkerPoolTest, StopEndsARunawayScriptAtOnce) {
  FakeSocketsHoldName("go.example");
  EngineLimits unbounded;
  unbounded.evaluation_time = std::chrono::milliseconds(0);
  ASSERT_TRUE(Submit(&pool_, "runaway",
                     "function FindProxyForURL(u, h) { dnsResolve('go.example'); for (;;); }", "r",
                     unbounded));
  FakeSocketsWaitForHeldLookup("go.example");
  FakeSocketsReleaseHeldNames();
  pool_.Stop();
  EXPECT_EQ(outcomes_.ResultOf("runaway"), std::nullopt);
  EXPECT_TRUE(pool_.WorkerPidsForTesting().empty());
}

// The filter itself, as a script that escaped the engine would meet it.
TEST(WorkerSandboxTest, RefusesFilesSocketsAndNewPrograms) {
  FILE* probe = popen(SIGNPOST_ENGINE_WORKER " --probe", "r");
  ASSERT_TRUE(probe);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, probe)) output += buffer;
  EXPECT_EQ(pclose(probe), 0);
  EXPECT_EQ(output,
            "open: refused (Operation not permitted)\n"
            "openat: refused (Operation not permitted)\n"
            "socket: refused (Operation not permitted)\n"
            "connect: refused (Operation not permitted)\n"
            "fork: refused (Operation not permitted)\n"
            "execve: refused (Operation not permitted)\n");
}

// A script that cannot run warm (it catches errors and changes its own table) but whose top
// level is dear is answered from a snapshot of that top level, in a child per request: each
// request starts from the state the top level left, never from what the last one changed.
TEST_F(WorkerPoolTest, RequestsFromASnapshotStartFromTheTopLevelsState) {
  constexpr char kTableScript[] =
      "var table = [];\n"
      "for (var i = 0; i < 300000; i++) table.push('h' + i);\n"
      "var calls = 0;\n"
      "function FindProxyForURL(url, host) {\n"
      "  try { calls++; table.push(host); Object.prototype.seen = host; } catch (e) {}\n"
      "  return 'PROXY ' + calls + '.' + table.length + '.' + ({}).seen + ':1';\n"
      "}\n";
  auto script = std::make_shared<const std::string>(kTableScript);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::string host = "x" + std::to_string(i);
    ASSERT_TRUE(
        pool_.Submit({script, "http://" + host + "/", host, GetEngineLimits(), std::nullopt},
                     outcomes_.For(name)));
    pool_.WaitUntilRunningAtMost(0);
    EXPECT_EQ(outcomes_.ResultOf(name), "PROXY 1.300001.x" + std::to_string(i) + ":1");
  }
  EXPECT_TRUE(outcomes_.OutcomeOf("r5").from_snapshot);
}

TEST(EvaluationPoolDefaults, HalfTheCoresAtLeastTwoAtMostEight) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = EvaluationPool::DefaultThreadCount();
  EXPECT_LE(threads, std::min<size_t>(cores, 8));
  EXPECT_GE(threads, std::min<size_t>(cores, 2));
}

TEST_F(EvaluationPoolTest, OneRequestStartsOneWorker) {
  EvaluationPool pool(4, &names_, LaunchOf(SIGNPOST_ENGINE_WORKER));
  ASSERT_TRUE(pool.Start());
  EXPECT_EQ(pool.thread_count(), 4u);
  ASSERT_TRUE(Submit(&pool, "only", kLookupScript, "only"));
  pool.WaitUntilRunningAtMost(0);
  EXPECT_EQ(pool.WorkerPidsForTesting().size(), 1u);
}

// A worker reads its time zone before it gives up the file system: its dates are the local
// time of the TZ it was started with, named as the engine names them, as in this process.
TEST_F(EvaluationPoolTest, AWorkerTellsTheTimeInItsTimeZone) {
  const char* before = getenv("TZ");
  const std::string kept = before ? before : "";
  setenv("TZ", "America/New_York", 1);
  EvaluationPool pool(1, &names_, LaunchOf(SIGNPOST_ENGINE_WORKER));
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "date",
                     "function FindProxyForURL(url, host) {\n"
                     "  var d = new Date(Date.UTC(2026, 0, 15, 12, 0, 0));\n"
                     "  return d.getTimezoneOffset() + ' ' + d.toString() + ' ' +\n"
                     "         d.toLocaleString('en-US') + ' ' + d.getHours();\n"
                     "}\n",
                     "date"));
  pool.WaitUntilRunningAtMost(0);
  if (before) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  EXPECT_EQ(
      outcomes_.ResultOf("date"),
      "300 Thu Jan 15 2026 07:00:00 GMT-0500 (Eastern Standard Time) 1/15/2026, 7:00:00 AM 7");
}

// A worker started elsewhere as the pool would start it (the host's, ahead of the module) is
// the one the pool's first engine uses; it is asked for once, and a refusal costs nothing.
TEST_F(EvaluationPoolTest, TheFirstEngineTakesAWorkerStartedAhead) {
  WorkerProcess ahead;
  int ahead_fd = -1;
  std::string error;
  const std::vector<std::string> arguments =
      EngineWorkerArguments(GetEngineLimits().gc_heap_bytes >> 20);
  ASSERT_TRUE(ahead.Spawn(SIGNPOST_ENGINE_WORKER, arguments, &ahead_fd, &error)) << error;
  const pid_t ahead_pid = ahead.pid();
  int asked = 0;
  WorkerLaunch launch = LaunchOf(SIGNPOST_ENGINE_WORKER);
  launch.heap_bytes = GetEngineLimits().gc_heap_bytes;
  launch.take_started = [&](const std::string& program, const std::vector<std::string>& wanted,
                            pid_t* pid, int* fd) {
    if (++asked > 1 || program != SIGNPOST_ENGINE_WORKER || wanted != arguments) return false;
    *pid = ahead.Release();
    *fd = ahead_fd;
    return true;
  };
  EvaluationPool pool(1, &names_, launch);
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "first", kLookupScript, "first"));
  pool.WaitUntilRunningAtMost(0);
  EXPECT_EQ(outcomes_.ResultOf("first"), "DIRECT first");
  EXPECT_EQ(pool.WorkerPidsForTesting(), std::vector<pid_t>{ahead_pid});
  EXPECT_EQ(asked, 1);
}

TEST_F(EvaluationPoolTest, AWorkerRefusedAheadIsStartedByThePool) {
  WorkerLaunch launch = LaunchOf(SIGNPOST_ENGINE_WORKER);
  launch.take_started = [](const std::string&, const std::vector<std::string>&, pid_t*, int*) {
    return false;
  };
  EvaluationPool pool(1, &names_, launch);
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(Submit(&pool, "own", kLookupScript, "own"));
  pool.WaitUntilRunningAtMost(0);
  EXPECT_EQ(outcomes_.ResultOf("own"), "DIRECT own");
  EXPECT_EQ(pool.WorkerPidsForTesting().size(), 1u);
}

}  // namespace
}  // namespace signpost
