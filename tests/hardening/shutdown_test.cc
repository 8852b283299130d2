// Shutting the host down from wherever an embedder may: from its own callbacks, by
// destroying it there, and while a script runs without end (the time limit off). Each returns
// without aborting and without waiting for the script; a host that never returned would hang
// the test.

#include <future>
#include <memory>
#include <string>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "tests/hardening/host_runner.h"
#include "tests/hardening/scratch_folder.h"

namespace signpost {
namespace {

constexpr char kScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'endless.example') for (;;) {}\n"
    "  return 'PROXY ' + host + ':3128';\n"
    "}\n";

// Set when destroyed: a host's options live exactly as long as the host.
class Sentinel {
 public:
  explicit Sentinel(std::promise<void>* gone) : gone_(gone) {}
  ~Sentinel() { gone_->set_value(); }

 private:
  std::promise<void>* gone_;
};

class ShutdownTest : public ::testing::TestWithParam<int> {
 protected:
  // Served with an expiry far ahead, so that no request of a test waits for the script to be
  // fetched again: requests that wait for a fetch are answered in their order, and one that
  // came after the endless request would wait for it, and its Resolve for ever. (A file:
  // script is read again once the second it was read in has passed.)
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.Route("/proxy.pac", {200, {{"Expires", "Thu, 01 Dec 2033 16:00:00 GMT"}}, kScript});
  }

  HostOptions Options() {
    HostOptions options = TestHostOptions(state_.Join("state"), server_.Url("/proxy.pac"));
    options.engine_threads = GetParam();
    options.evaluation_time_limit_ms = 0;
    // Nor a network change (another test adding a link, say).
    options.network_change_debounce_ms = 3600 * 1000;
    return options;
  }

  ScratchFolder state_{"shutdown"};
  HttpTestServer server_;
};

TEST_P(ShutdownTest, FromACallback) {
  std::unique_ptr<Host> host = OpenTestHost(Options());
  ASSERT_TRUE(host);
  std::promise<Answer> answered;
  std::promise<Answer> after;
  host->ResolveAsync("http://a.example/", "", [&](Answer answer) {
    host->Shutdown();
    host->Shutdown();
    // Refused at once: the host is shutting down.
    host->ResolveAsync("http://b.example/", "", [&](Answer late) { after.set_value(late); });
    answered.set_value(std::move(answer));
  });
  EXPECT_EQ(Describe(answered.get_future().get()), "PROXY a.example:3128");
  EXPECT_EQ(after.get_future().get().status, AnswerStatus::kFailed);
  host->Shutdown();  // from this thread: waits for the loop to end
  EXPECT_EQ(host->Resolve("http://c.example/").status, AnswerStatus::kFailed);
}

TEST_P(ShutdownTest, ByDestroyingTheHostInACallback) {
  std::promise<void> gone;
  HostOptions options = Options();
  auto sentinel = std::make_shared<Sentinel>(&gone);
  options.log_observer = [sentinel](const std::string&) {};
  sentinel.reset();
  std::unique_ptr<Host> host = OpenTestHost(options);
  options.log_observer = nullptr;
  ASSERT_TRUE(host);
  std::promise<Answer> answered;
  host->ResolveAsync("http://a.example/", "", [&](Answer answer) {
    host.reset();
    answered.set_value(std::move(answer));
  });
  EXPECT_EQ(Describe(answered.get_future().get()), "PROXY a.example:3128");
  gone.get_future().wait();
  EXPECT_FALSE(host);
}

// Without engine threads the endless script holds the host's own thread, so the host stops
// it before it asks that thread for the teardown.
TEST_P(ShutdownTest, WhileAScriptRunsWithoutEnd) {
  std::unique_ptr<Host> host = OpenTestHost(Options());
  ASSERT_TRUE(host);
  // Requests that wait for the script are answered in their order; these come after it.
  EXPECT_EQ(Describe(host->Resolve("http://first.example/")), "PROXY first.example:3128");
  std::promise<Answer> endless;
  host->ResolveAsync("http://endless.example/", "",
                     [&](Answer answer) { endless.set_value(std::move(answer)); });
  // On engine threads jobs start in the order they came: once the later request is answered,
  // the endless one has been taken up. On the host's thread the teardown comes after it.
  if (GetParam() > 0) {
    EXPECT_EQ(Describe(host->Resolve("http://a.example/")), "PROXY a.example:3128");
  }
  host->Shutdown();
  const Answer answer = endless.get_future().get();
  EXPECT_NE(answer.status, AnswerStatus::kAnswered);
  if (answer.status == AnswerStatus::kNoAnswer) {
    EXPECT_EQ(answer.error, "stopped: the resolver is shutting down");
  }
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(OnTheHostsThreadAndOnEngineThreads, ShutdownTest, ::testing::Values(0, 2));

}  // namespace
}  // namespace signpost
