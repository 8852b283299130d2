#include "pac/evaluation_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pac/host_address_cache.h"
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

class EvaluationPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSocketsReset();
    HostAddressCache::Instance().ClearForTesting();
  }
  void TearDown() override { FakeSocketsReleaseHeldNames(); }

  bool Submit(EvaluationPool* pool, const std::string& name, const char* script,
              const std::string& host) {
    return pool->Submit({std::make_shared<const std::string>(script), "http://" + host + "/", host,
                         GetEngineLimits(), std::nullopt},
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

TEST_F(EvaluationPoolTest, NothingAnEvaluationLeavesReachesTheNextOnTheSameThread) {
  EvaluationPool pool(1, &names_);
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

TEST_F(EvaluationPoolTest, ALookupThatWaitsHoldsOnlyItsOwnThread) {
  FakeSocketsSetAnswers("slow.example", {"10.0.0.9"});
  FakeSocketsHoldName("slow.example");
  EvaluationPool pool(2, &names_);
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

TEST_F(EvaluationPoolTest, OutcomesCarryErrorsAndAlerts) {
  EvaluationPool pool(2, &names_);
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

TEST_F(EvaluationPoolTest, StopDropsWaitingJobsAndRefusesNewOnes) {
  FakeSocketsHoldName("slow.example");
  EvaluationPool pool(1, &names_);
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

TEST(EvaluationPoolDefaults, OneThreadPerCoreAtMostFour) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(EvaluationPool::DefaultThreadCount(), std::min<size_t>(cores, 4));
}

}  // namespace
}  // namespace signpost
