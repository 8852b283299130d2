// The embedded host driving the real module against a loopback HTTP server.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "signpost/host.h"

namespace signpost {
namespace {

// Drives a real Host through whole open, resolve and shutdown cycles and judges it by its answers,
// by how often the server was asked, and by the worker processes it leaves. Most tests register
// routes on the fixture's server and then call OpenHost, or ResolveOnce for a full cycle; two
// ResolveOnce calls on one state folder stand for a restart. The request count then tells a
// download from an answer out of the disk copy. The echo script returns the host it was given, so
// an answer also shows what the script saw.
constexpr char kEchoScript[] =
    "function FindProxyForURL(url, host) { return 'PROXY ' + host + ':3128'; }";
// Far enough ahead that a copy stays fresh for the length of a test.
constexpr char kFarFuture[] = "Thu, 01 Dec 2033 16:00:00 GMT";
// Its first letter matters: the past-expiry test looks for 'S' to tell this date from "-1" and
// "0".
constexpr char kPast[] = "Sun, 06 Nov 1994 08:49:37 GMT";

// A temporary folder that lives as long as the object. Declare it before the host that uses it, so
// that it is deleted after the host is gone.
class StateFolder {
 public:
  StateFolder() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/signpost-host-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~StateFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HostIntegrationTest : public ::testing::Test {
 protected:
  // The check sits here because ASSERT macros need a void function, which a constructor is not;
  // when it fails, the test body is not run.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // Takes the options by value, so a caller's own set stays as it was and can be used again. The
  // module path and script URL are overwritten, the state folder only when it is empty. Returns
  // null after recording a failure, so callers have to check before using the host.
  std::unique_ptr<Host> OpenHost(const std::string& pac_url, HostOptions options = {}) {
    options.module_path = SIGNPOST_MODULE_PATH;
    if (options.state_dir.empty()) options.state_dir = state_.path();
    options.pac_url = pac_url;
    std::string error;
    auto host = Host::Open(options, &error);
    EXPECT_TRUE(host) << error;
    return host;
  }

  // Folds every outcome into one string, with the failures in parentheses so that they cannot be
  // taken for a proxy answer. A returned "DIRECT" therefore also proves the status was kAnswered.
  std::string ResolveOnce(const std::string& pac_url, HostOptions options = {}) {
    auto host = OpenHost(pac_url, options);
    if (!host) return "(no host)";
    Answer answer = host->Resolve("http://a.example/x");
    // Shutdown writes the disk copy back, which is what a second call on the same folder starts
    // from.
    host->Shutdown();
    if (answer.status == AnswerStatus::kFailed) return "(failed: " + answer.error + ")";
    return answer.status == AnswerStatus::kAnswered ? answer.proxy : "(no answer)";
  }

  // Counts exact path matches; each comparison adds 0 or 1.
  size_t Requests(const std::string& path) {
    size_t n = 0;
    for (const auto& p : server_.requests()) n += p == path;
    return n;
  }

  HttpTestServer server_;
  StateFolder state_;
};

TEST_F(HostIntegrationTest, DownloadsAndAnswersThenRestartsFromTheDiskCopy) {
  server_.Route("/proxy.pac", {200, {{"Expires", kFarFuture}}, kEchoScript});
  EXPECT_EQ(ResolveOnce(server_.Url("/proxy.pac")), "PROXY a.example:3128");
  EXPECT_EQ(Requests("/proxy.pac"), 1u);
  // With the server gone no download can succeed, so the right answer below can only come from the
  // folder.
  server_.Stop();
  EXPECT_EQ(ResolveOnce(server_.Url("/proxy.pac")), "PROXY a.example:3128")
      << "a restart before the expiry answers from the disk copy";
}

TEST_F(HostIntegrationTest, ScriptsGetCanonicalHostsAndNonUrlsFail) {
  server_.Route("/proxy.pac", {200, {}, kEchoScript});
  auto host = OpenHost(server_.Url("/proxy.pac"));
  ASSERT_TRUE(host);
  // The escapes %C3%BC are the UTF-8 bytes of a u with umlaut. The script gets the host in lower
  // case and in its ASCII form, without the port.
  EXPECT_EQ(host->Resolve("HTTP://WWW.B%C3%BCcher.Example:80/").proxy,
            "PROXY www.xn--bcher-kva.example:3128");
  // A host passed by the caller goes to the script as written, capitals included, instead of the
  // one in the URL.
  EXPECT_EQ(host->Resolve("http://0x7f000001/", "Given.Host").proxy, "PROXY Given.Host:3128");
  // Port 99999 is above the highest port, 65535, so the text is refused as a URL and the script's
  // echo is not seen.
  Answer refused = host->Resolve("http://a.example:99999/");
  EXPECT_EQ(refused.status, AnswerStatus::kFailed);
  EXPECT_NE(refused.error.find("not a URL"), std::string::npos) << refused.error;
  host->Shutdown();
}

TEST_F(HostIntegrationTest, WithoutExpiresTheCopyLastsADay) {
  server_.Route("/day.pac", {200, {}, kEchoScript});
  EXPECT_EQ(ResolveOnce(server_.Url("/day.pac")), "PROXY a.example:3128");
  // A new host on the same folder; the single request counted below means it used what the first
  // one stored.
  EXPECT_EQ(ResolveOnce(server_.Url("/day.pac")), "PROXY a.example:3128");
  EXPECT_EQ(Requests("/day.pac"), 1u);
}

TEST_F(HostIntegrationTest, AnExpiryInThePastStillKeepsTheCopyAMinute) {
  for (const char* expires : {kPast, "-1", "0"}) {
    SCOPED_TRACE(expires);
    // Gives /stale-past, /stale--1 and /stale-0. Separate paths keep the counts apart and stop one
    // case from answering out of another's copy, since all three share a state folder.
    const std::string path = std::string("/stale-") + (expires[0] == 'S' ? "past" : expires);
    server_.Route(path, {200, {{"Expires", expires}}, kEchoScript});
    EXPECT_EQ(ResolveOnce(server_.Url(path)), "PROXY a.example:3128");
    EXPECT_EQ(ResolveOnce(server_.Url(path)), "PROXY a.example:3128");
    EXPECT_EQ(Requests(path), 1u) << "a restart within the minute answers from the copy";
  }
}

TEST_F(HostIntegrationTest, FailedDownloadsAnswerDirect) {
  // The script is 73 bytes, so this body has 4073 and stays under the 4096 limit set below: it can
  // fail only for being cut. Byte 40 falls inside the word "return".
  CannedResponse cut{200, {}, std::string(kEchoScript) + std::string(4000, ' ')};
  cut.cut_body_after = 40;
  CannedResponse slow{200, {}, kEchoScript};
  // Three times the 500 ms transfer timeout set below.
  slow.delay_ms = 1500;
  server_.Route("/500", {500, {}, kEchoScript});
  server_.Route("/cut", cut);
  server_.Route("/slow", slow);
  // 73 + 5000 = 5073 bytes, over the 4096 limit.
  server_.Route("/big", {200, {}, std::string(kEchoScript) + std::string(5000, ' ')});
  HostOptions options;
  options.transfer_timeout_ms = 500;
  options.max_script_bytes = 4096;
  // No route is registered for /404.
  for (const char* path : {"/404", "/500", "/cut", "/slow", "/big"}) {
    SCOPED_TRACE(path);
    // A new folder for each path, so that nothing stored by one failure can shape the answer of
    // the next.
    StateFolder fresh;
    options.state_dir = fresh.path();
    EXPECT_EQ(ResolveOnce(server_.Url(path), options), "DIRECT");
  }
}

// A host that takes larger scripts than the default 1 MiB gets them downloaded and read back
// from the disk copy alike.
TEST_F(HostIntegrationTest, TakesScriptsUpToTheHostsOwnLimit) {
  // 1536 << 10 is 1.5 MiB of padding: over the default limit of 1 MiB and under the 2 MiB given
  // below.
  const std::string large = std::string(kEchoScript) + std::string(1536 << 10, ' ');
  server_.Route("/large", {200, {{"Expires", kFarFuture}}, large});
  EXPECT_EQ(ResolveOnce(server_.Url("/large")), "DIRECT");
  HostOptions options;
  options.max_script_bytes = 2 << 20;
  // The host with the larger limit starts on an empty folder, so its first run has to download.
  StateFolder fresh;
  options.state_dir = fresh.path();
  EXPECT_EQ(ResolveOnce(server_.Url("/large"), options), "PROXY a.example:3128");
  EXPECT_EQ(ResolveOnce(server_.Url("/large"), options), "PROXY a.example:3128");
  // One request came from the host with the default limit and one from the first run with the
  // larger limit; the last run added none.
  EXPECT_EQ(Requests("/large"), 2u) << "the second host answered from its disk copy";
}

// Each host's settings are its own: a second host in the process, opened while the first
// runs and closed before it, changes neither the first one's fixed address nor its limits.
TEST_F(HostIntegrationTest, TwoHostsKeepTheirOwnAddressAndTimeLimit) {
  // Only the host name "slow" makes the script spin, for 1500 ms. That lies between the two time
  // limits below, 100 ms and 60000 ms, so the same request ends differently on each host.
  server_.Route("/ip", {200, {{"Expires", kFarFuture}}, R"(
    function FindProxyForURL(url, host) {
      if (host == "slow") { var t = Date.now(); while (Date.now() - t < 1500); }
      return "PROXY " + myIpAddress() + ":1";
    })"});
  HostOptions quick;
  quick.my_ip = "10.1.1.1";
  quick.evaluation_time_limit_ms = 100;
  auto first = OpenHost(server_.Url("/ip"), quick);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Resolve("http://fast/").proxy, "PROXY 10.1.1.1:1");
  {
    StateFolder other_state;
    HostOptions patient;
    patient.state_dir = other_state.path();
    patient.my_ip = "10.2.2.2";
    patient.evaluation_time_limit_ms = 60000;
    auto second = OpenHost(server_.Url("/ip"), patient);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Resolve("http://slow/").proxy, "PROXY 10.2.2.2:1");
    // Asked while the second host is still open, to show that its address did not replace this
    // one.
    EXPECT_EQ(first->Resolve("http://fast/").proxy, "PROXY 10.1.1.1:1");
    second->Shutdown();
  }
  // Asked after the second host has closed. Had its limit of 60000 ms taken over, the loop would
  // finish and an address would come back.
  Answer slow = first->Resolve("http://slow/");
  EXPECT_EQ(slow.status, AnswerStatus::kNoAnswer) << slow.proxy;
  // A script stopped at its time limit leaves the host able to answer the next request.
  EXPECT_EQ(first->Resolve("http://fast/").proxy, "PROXY 10.1.1.1:1");
  first->Shutdown();
}

// The engine workers this process started (children named after the worker program).
std::vector<pid_t> EngineWorkers() {
  std::vector<pid_t> workers;
  // Linux lists children under the thread that started them, and the host may start a worker from
  // a thread of its own, so every thread of this process is looked at.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      // The kernel keeps 15 characters of a process name, and "signpost-engine" is exactly 15; a
      // longer name would never match. A child that ended meanwhile has no file to read and is
      // skipped.
      if (std::getline(comm, name) && name == "signpost-engine") workers.push_back(child);
    }
  }
  return workers;
}

// Returns the text after "field:" and a tab, so "Seccomp:\t2" gives "2". Matching the colon too
// keeps Seccomp from finding the longer Seccomp_filters.
std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":\t", 0) == 0) return line.substr(field.size() + 2);
  }
  return "<missing>";
}

// By default scripts run in sandboxed worker processes; one killed from outside costs no
// answer of a later request.
TEST_F(HostIntegrationTest, ScriptsRunInSandboxedWorkersThatMayBeKilled) {
  server_.Route("/pac", {200, {{"Expires", kFarFuture}}, kEchoScript});
  HostOptions options;
  // One engine thread means one worker, so the test knows which process to kill.
  options.engine_threads = 1;
  auto host = OpenHost(server_.Url("/pac"), options);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->Resolve("http://a.example/").proxy, "PROXY a.example:3128");
  std::vector<pid_t> workers = EngineWorkers();
  ASSERT_EQ(workers.size(), 1u);
  // 2 is the kernel's value for seccomp filter mode; 1 below means that the process cannot gain
  // privileges through exec.
  EXPECT_EQ(StatusField(workers[0], "Seccomp"), "2");
  EXPECT_EQ(StatusField(workers[0], "NoNewPrivs"), "1");
  ASSERT_EQ(kill(workers[0], SIGKILL), 0);
  EXPECT_EQ(host->Resolve("http://b.example/").proxy, "PROXY b.example:3128");
  std::vector<pid_t> now = EngineWorkers();
  ASSERT_EQ(now.size(), 1u);
  // A different process id shows that the worker was replaced and not merely still listed.
  EXPECT_NE(now[0], workers[0]);
  host->Shutdown();
  EXPECT_TRUE(EngineWorkers().empty());
}

// A host whose process ends after its shutdown kills its workers without waiting for them.
TEST_F(HostIntegrationTest, AHostThatExitsAfterShutdownLeavesItsKilledWorkersToTheSystem) {
  server_.Route("/pac", {200, {{"Expires", kFarFuture}}, kEchoScript});
  HostOptions options;
  options.engine_threads = 1;
  options.exits_after_shutdown = true;
  auto host = OpenHost(server_.Url("/pac"), options);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->Resolve("http://a.example/").proxy, "PROXY a.example:3128");
  std::vector<pid_t> workers = EngineWorkers();
  ASSERT_EQ(workers.size(), 1u);
  host->Shutdown();
  int status = 0;
  // waitpid returns the id only if the host has not collected the worker itself; otherwise it
  // would fail with -1. It also waits for the kill to take effect, and clears the ended process
  // away for later tests.
  ASSERT_EQ(waitpid(workers[0], &status, 0), workers[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(HostIntegrationTest, FollowsARedirect) {
  // The Location is only a path, so it has to be resolved against the URL that was asked.
  server_.Route("/old.pac", {302, {{"Location", "/new.pac"}}, ""});
  server_.Route("/new.pac", {200, {}, kEchoScript});
  EXPECT_EQ(ResolveOnce(server_.Url("/old.pac")), "PROXY a.example:3128");
}

TEST_F(HostIntegrationTest, ReadsAFileUrlAfreshOnEveryRun) {
  std::string path = state_.path() + "/local.pac";
  // The unnamed stream is closed at the end of the statement, so the whole script is in the file
  // before a host opens it.
  std::ofstream(path) << kEchoScript;
  EXPECT_EQ(ResolveOnce("file://" + path), "PROXY a.example:3128");
  std::ofstream(path) << "function FindProxyForURL(u, h) { return 'PROXY edited:1'; }";
  sleep(1);  // the copy's expiry is the second it was read in
  EXPECT_EQ(ResolveOnce("file://" + path), "PROXY edited:1");
}

TEST_F(HostIntegrationTest, ManyThreadsGetTheirOwnAnswersInOrder) {
  server_.Route("/proxy.pac", {200, {}, kEchoScript});
  auto host = OpenHost(server_.Url("/proxy.pac"));
  ASSERT_TRUE(host);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::vector<std::future<Answer>> answers;
      std::vector<std::string> expected;
      for (int i = 0; i < 40; ++i) {
        std::string name = "h" + std::to_string(t) + "-" + std::to_string(i) + ".example";
        // A promise cannot be copied. The shared pointer makes the callback copyable and keeps the
        // promise alive until the callback has run.
        auto promise = std::make_shared<std::promise<Answer>>();
        answers.push_back(promise->get_future());
        expected.push_back("PROXY " + name + ":3128");
        host->ResolveAsync("http://" + name + "/", "",
                           [promise](Answer a) { promise->set_value(std::move(a)); });
      }
      // Reads begin only after all 40 requests are sent, so up to 240 are under way over the six
      // threads. Each future is compared with the text of its own index, whatever order the
      // answers come in.
      for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].get().proxy != expected[i]) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// A batch is answered request by request as ResolveAsync would: each its own host, the
// override, a text that is no URL at once, and every request after shutdown as failed.
TEST_F(HostIntegrationTest, ABatchIsAnsweredRequestByRequest) {
  server_.Route("/proxy.pac", {200, {}, kEchoScript});
  auto host = OpenHost(server_.Url("/proxy.pac"));
  ASSERT_TRUE(host);
  // Sends one batch, waits for every callback and returns the proxies, or the error texts, in
  // request order. A callback that never came would block it in get().
  auto batch = [&host](const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<std::future<Answer>> futures;
    std::vector<ResolveRequest> batch;
    for (const auto& [url, name] : requests) {
      auto promise = std::make_shared<std::promise<Answer>>();
      futures.push_back(promise->get_future());
      batch.push_back({url, name, [promise](Answer a) { promise->set_value(std::move(a)); }});
    }
    host->ResolveAllAsync(std::move(batch));
    std::vector<std::string> answers;
    for (auto& future : futures) {
      Answer answer = future.get();
      answers.push_back(answer.status == AnswerStatus::kAnswered ? answer.proxy : answer.error);
    }
    return answers;
  };
  // The three kinds whose order matters: a plain URL, a text refused without running the script,
  // and a host override. The refused one sits in the middle, to show that it does not shift its
  // neighbours' answers.
  std::vector<std::pair<std::string, std::string>> requests = {
      {"http://a.example/", ""}, {"nourl", ""}, {"http://b.example/", "override.example"}};
  std::vector<std::string> expected = {"PROXY a.example:3128", "not a URL (no scheme): nourl",
                                       "PROXY override.example:3128"};
  // Brings the batch to 303 requests.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "h" + std::to_string(i) + ".example";
    requests.push_back({"http://" + name + "/", ""});
    expected.push_back("PROXY " + name + ":3128");
  }
  EXPECT_EQ(batch(requests), expected);
  EXPECT_EQ(batch({}), std::vector<std::string>{});
  host->Shutdown();
  // The callback still has to be called after shutdown, with an error instead of a proxy.
  EXPECT_EQ(batch({{"http://a.example/", ""}}), std::vector<std::string>{"the host has shut down"});
}

TEST_F(HostIntegrationTest, ShutdownAnswersWaitingRequestsAsFailed) {
  CannedResponse slow{200, {}, kEchoScript};
  // Long enough that the script is still on its way when Shutdown is called.
  slow.delay_ms = 3000;
  server_.Route("/slow.pac", slow);
  auto host = OpenHost(server_.Url("/slow.pac"));
  ASSERT_TRUE(host);
  std::promise<Answer> answer;
  host->ResolveAsync("http://a.example/", "", [&](Answer a) { answer.set_value(std::move(a)); });
  host->Shutdown();
  // get() would wait for ever if Shutdown dropped the request instead of answering it.
  EXPECT_EQ(answer.get_future().get().status, AnswerStatus::kFailed);
}

// The host comes without user name, port or the brackets of an IPv6 address, and in the form
// scripts get. A text that is not a usable URL gives an empty string. A backslash ends the
// authority as a slash does, so what follows it, even after an @, is not the host.
TEST(HostOfUrlTest, TakesTheHostFromTheAuthority) {
  struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://example.com/path", "example.com"},
      {"https://user:pw@example.com:8443/x?y#z", "example.com"},
      {"http://[2001:db8::1]:80/", "2001:db8::1"},
      {"ftp://files.example", "files.example"},
      {"example.com", ""},
      {"://nohost", ""},
      {"http://host?query", "host"},
      {"HTTP://B%C3%BCcher.Example/", "xn--bcher-kva.example"},
      {"http://0x7f000001/", "127.0.0.1"},
      {"http://evil.example\\@good.example/", "evil.example"},
      {"http://h:99999/", ""},
      {"http://a b/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Host::HostOfUrl(c.url), c.host);
  }
}

}  // namespace
}  // namespace signpost
