// Hostile PAC scripts through the real embedded host and module. Each is answered within its
// bound, and the host answers the next request correctly: first a normal host on the same
// script where the script has one, then the same host once the server serves a sound script
// again. One host serves every case in turn, so harm that outlives a case shows in the next.
// Scripts are served as expired, so that every request downloads the current one.

#include <chrono>
#include <string>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "tests/hardening/host_runner.h"
#include "tests/hardening/scratch_folder.h"

namespace signpost {
namespace {

using std::chrono::milliseconds;

constexpr char kPast[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kEvilUrl[] = "http://evil.example/";
constexpr char kGoodUrl[] = "http://good.example/";
constexpr char kNoAnswer[] = "(no answer)";
// The engine's default wall-clock limit for one evaluation, and room for the download and
// the interrupt on top of it.
constexpr milliseconds kEvaluationLimit{5000};
constexpr milliseconds kSlack{4000};
constexpr milliseconds kQuick{4000};

constexpr char kSoundScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (dnsDomainIs(host, '.example')) return 'PROXY ' + host + ':3128';\n"
    "  return 'DIRECT';\n"
    "}\n";

// A script that behaves for every host but evil.example, where it runs `body`. The sound
// hosts' answer needs the dnsDomainIs native: a native that one evaluation replaced would
// change it.
std::string HostileFor(const std::string& body) {
  return "function FindProxyForURL(url, host) {\n"
         "  if (host == 'evil.example') {\n" +
         body +
         "\n  }\n"
         "  if (dnsDomainIs(host, '.example')) return 'PROXY ' + host + ':3128';\n"
         "  return 'DIRECT';\n"
         "}\n";
}

// Bytes 1 to 255 in a fixed pseudo-random order: no zero byte, so none of it is cut off.
std::string Garbage(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(1 + state % 255);
  }
  return bytes;
}

// A sound script behind a comment of `size` bytes.
std::string Padded(size_t size, const std::string& answer) {
  return "/*" + std::string(size, '*') + "*/\nfunction FindProxyForURL(url, host) { return '" +
         answer + "'; }\n";
}

struct HostileCase {
  const char* name;
  std::string script;
  // The answer for evil.example, as Describe gives it.
  std::string expected;
  milliseconds bound;
  // The script answers other hosts soundly, so a normal host is asked on it too.
  bool serves_others;
  long content_length = -1;
};

class HostileScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.Route("/pac", {200, {{"Expires", kPast}}, kSoundScript});
  }

  virtual int EngineThreads() const { return -1; }

  // Each case meets a host of its own, without a script yet: a host keeps a script for at
  // least a minute.
  void OpenFreshHost() {
    if (host_) host_->Shutdown();
    HostOptions options =
        TestHostOptions(state_.Join("host-" + std::to_string(++hosts_)), server_.Url("/pac"));
    options.engine_threads = EngineThreads();
    host_ = OpenTestHost(options);
    ASSERT_TRUE(host_);
  }

  void Serve(const std::string& script, long content_length = -1) {
    CannedResponse response{200, {{"Expires", kPast}}, script};
    response.content_length = content_length;
    server_.Route("/pac", response);
  }

  void Run(const HostileCase& c) {
    SCOPED_TRACE(c.name);
    OpenFreshHost();
    Serve(c.script, c.content_length);
    TimedAnswer evil = ResolveTimed(host_.get(), kEvilUrl);
    const std::string text = Describe(evil.answer);
    EXPECT_EQ(text.substr(0, 80), c.expected.substr(0, 80));
    EXPECT_EQ(text.size(), c.expected.size());
    EXPECT_LT(evil.took, c.bound) << "answered past its bound";
    if (c.serves_others) {
      EXPECT_EQ(Describe(ResolveTimed(host_.get(), kGoodUrl).answer), "PROXY good.example:3128")
          << "the same script, another host";
    }
    // The script stays for its minute: asked again, the same host answers as before, within
    // the same bound.
    TimedAnswer again = ResolveTimed(host_.get(), kEvilUrl);
    EXPECT_EQ(Describe(again.answer).size(), c.expected.size()) << "the same host, asked again";
    EXPECT_LT(again.took, c.bound);
  }

  HttpTestServer server_;
  ScratchFolder state_{"hostile"};
  int hosts_ = 0;
  std::unique_ptr<Host> host_;
};

TEST_F(HostileScriptTest, RunawayScriptsAreStoppedAtTheTimeLimit) {
  const milliseconds bound = kEvaluationLimit + kSlack;
  const HostileCase cases[] = {
      {"endless loop", HostileFor("while (true) {}"), kNoAnswer, bound, true},
      {"a loop that catches whatever stops it",
       HostileFor("for (;;) { try { for (;;) {} } catch (e) {} }"), kNoAnswer, bound, true},
      // Every frame that hits the recursion limit catches it and recurses again: the calls
      // grow exponentially while the stack stays bounded.
      {"recursion that catches its own overflow",
       "function again(n) { try { return again(n + 1); } catch (e) { return again(n + 1); } }\n" +
           HostileFor("return again(0);"),
       kNoAnswer, bound, true},
      {"an answer whose text never comes",
       HostileFor("return { toString: function () { while (true) {} } };"), kNoAnswer, bound, true},
  };
  for (const HostileCase& c : cases) Run(c);
}

TEST_F(HostileScriptTest, RecursionAndMemoryBombsFailTheirOwnEvaluationOnly) {
  const HostileCase cases[] = {
      {"deep recursion",
       "function down(n) { return down(n + 1) + 1; }\n" + HostileFor("return down(0);"), kNoAnswer,
       kQuick, true},
      {"array memory bomb",
       HostileFor("var keep = []; for (;;) keep.push(new Array(100000).fill(1.5));"), kNoAnswer,
       kEvaluationLimit + kSlack, true},
      {"string doubling", HostileFor("var s = 'x'; for (;;) s = s + s;"), kNoAnswer,
       kEvaluationLimit + kSlack, true},
      {"many big strings kept",
       HostileFor("var keep = []; for (var i = 0;; i++) keep.push('x'.repeat(1 << 20) + i);"),
       kNoAnswer, kEvaluationLimit + kSlack, true},
  };
  for (const HostileCase& c : cases) Run(c);
}

TEST_F(HostileScriptTest, ScriptsThatMisbehaveWithoutRunningAway) {
  const std::string giant = "PROXY " + std::string(8 << 20, 'x');
  const HostileCase cases[] = {
      {"a giant answer", HostileFor("return 'PROXY ' + 'x'.repeat(8 << 20);"), giant, kQuick, true},
      {"throws", HostileFor("throw new Error('boom');"), kNoAnswer, kQuick, true},
      // 64 MiB of message to make and describe: bound like the memory bombs, not like the
      // quick cases (under AddressSanitizer on a busy machine it takes seconds).
      {"throws a giant message", HostileFor("throw new Error('x'.repeat(64 << 20));"), kNoAnswer,
       kEvaluationLimit + kSlack, true},
      {"throws an object whose text never comes",
       HostileFor("throw { toString: function () { while (true) {} } };"), kNoAnswer, kQuick, true},
      {"replaces the natives for later evaluations",
       HostileFor("this.dnsDomainIs = function () { return false; };\n"
                  "isPlainHostName = shExpMatch = isInNet = null;\n"
                  "return 'PROXY replaced:1';"),
       "PROXY replaced:1", kQuick, true},
      // The answer is what FindProxyForURL returns, whatever the script does to the
      // capture native.
      {"replaces setProxyResult while answering",
       HostileFor("setProxyResult = function (text) {};\nreturn 'PROXY kept:1';"), "PROXY kept:1",
       kQuick, true},
      {"replaces setProxyResult for good",
       "setProxyResult = function (text) {};\n" + std::string(kSoundScript),
       "PROXY evil.example:3128", kQuick, true},
      {"poisons the prototypes",
       HostileFor("String.prototype.toString = function () { throw 1; };\n"
                  "Object.prototype.toString = null; Array.prototype.join = null;\n"
                  "return 'PROXY poisoned:1';"),
       "PROXY poisoned:1", kQuick, true},
      {"natives given huge and odd arguments",
       HostileFor("var big = 'a'.repeat(1 << 20);\n"
                  "return [shExpMatch(big, '*a*a*a*a*a*a*a*a*a*a*a*b'), isPlainHostName(big),\n"
                  "        dnsDomainLevels(big), localHostOrDomainIs(big, big),\n"
                  "        isInNet('1.2.3.4', big, {}), weekdayRange(big, big, big),\n"
                  "        dateRange(1, 2, 3, 4, 5, 6, 7), timeRange(-1, 99, 'GMT'),\n"
                  "        dnsDomainIs()].join(',');"),
       "false,true,0,true,false,false,false,true,false", kQuick, true},
      {"never defines FindProxyForURL", "var proxy = 'PROXY nowhere:1';", kNoAnswer, kQuick, false},
      {"binary garbage", Garbage(64 << 10), kNoAnswer, kQuick, false},
      {"garbage behind a zero byte", std::string("\0", 1) + kSoundScript, kNoAnswer, kQuick, false},
  };
  for (const HostileCase& c : cases) Run(c);
}

TEST_F(HostileScriptTest, ScriptsPastTheDownloadLimitAnswerDirect) {
  const HostileCase cases[] = {
      {"10 MB, declared", Padded(10 << 20, "PROXY too-big:1"), "DIRECT", kQuick, false},
      {"10 MB, undeclared", Padded(10 << 20, "PROXY too-big:1"), "DIRECT", kQuick, false, -2},
      {"900 KB evaluates", Padded(900 << 10, "PROXY big:900"), "PROXY big:900", kQuick, false},
  };
  for (const HostileCase& c : cases) Run(c);
}

// The engine's own reach, the same whether scripts run on engine threads or on the host's.
class EngineReachTest : public HostileScriptTest, public ::testing::WithParamInterface<int> {
 protected:
  int EngineThreads() const override { return GetParam(); }
};

TEST_P(EngineReachTest, PromiseJobsAreDroppedAndNoAnswerButTheReturnedString) {
  const HostileCase cases[] = {
      {"queues a then", HostileFor("Promise.resolve().then(function () {});\nreturn 'PROXY a:1';"),
       "PROXY a:1", kQuick, true},
      {"awaits",
       "async function later() { await null; }\n" + HostileFor("later();\nreturn 'PROXY b:1';"),
       "PROXY b:1", kQuick, true},
      {"queues a finally",
       HostileFor("Promise.reject(1).finally(function () {});\nreturn 'PROXY c:1';"), "PROXY c:1",
       kQuick, true},
      {"steps an async generator",
       "async function* steps() { yield 1; yield 2; }\n" +
           HostileFor("var s = steps(); s.next(); s.next();\nreturn 'PROXY d:1';"),
       "PROXY d:1", kQuick, true},
      {"queues an endless job",
       HostileFor("Promise.resolve().then(function () { for (;;) {} });\nreturn 'PROXY e:1';"),
       "PROXY e:1", kQuick, true},
      {"answers with a promise", "async function FindProxyForURL(url, host) { return 'DIRECT'; }",
       kNoAnswer, kQuick, false},
      {"stores through the capture, then throws",
       HostileFor("setProxyResult('PROXY x:1'); throw 1;"), kNoAnswer, kQuick, true},
      {"stores through the capture at its top level, then throws",
       "setProxyResult('PROXY x:1'); throw 1;\n" + std::string(kSoundScript), kNoAnswer, kQuick,
       false},
      {"looks for engine features",
       HostileFor("return [typeof WebAssembly, typeof SharedArrayBuffer, typeof Atomics,\n"
                  "        typeof setProxyResult].join(' ');"),
       "undefined undefined undefined undefined", kQuick, true},
  };
  for (const HostileCase& c : cases) Run(c);
}

TEST_P(EngineReachTest, AnAnswerThatIsNotAStringIsNoAnswer) {
  const char* const answers[] = {"undefined", "null",           "42",
                                 "({})",      "function () {}", "new String('DIRECT')"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    OpenFreshHost();
    Serve(HostileFor(std::string("return ") + answer + ";"));
    Answer evil = ResolveTimed(host_.get(), kEvilUrl).answer;
    EXPECT_EQ(evil.status, AnswerStatus::kNoAnswer) << Describe(evil);
    EXPECT_EQ(evil.error, "FindProxyForURL did not return a string");
    EXPECT_EQ(Describe(ResolveTimed(host_.get(), kGoodUrl).answer), "PROXY good.example:3128");
  }
}

INSTANTIATE_TEST_SUITE_P(OnTheHostsThreadAndOnEngineThreads, EngineReachTest,
                         ::testing::Values(0, 2));

}  // namespace
}  // namespace signpost
