/*
 * Runs small PAC scripts through the engine and checks what reaches the owner: status, answer,
 * error and alerts. Most tests go through a recording owner, either as a call script (Evaluate, or
 * Capture for one expression) or as a script with a URL and host (EvaluateRequest), then read the
 * newest entry of its lists. A few build a host directly, to reach paths the owner hides, such as
 * null text, failed construction and StoreResult. Limits and the construction failure switch are
 * process state, so a test sets them before the evaluation they should govern and the fixture puts
 * them back. Failing cases are often followed by a plain one, which shows that the failure stayed
 * within its own evaluation.
 */
#include "pac/script_engine_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pac/context_registry.h"
#include "pac/engine_limits.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

using std::chrono::milliseconds;

// googletest builds a new fixture for each test, so the recorded lists begin empty and tests may
// index them from 0.
class ScriptEngineHostTest : public ::testing::Test {
 protected:
  // Both settings outlive the fixture. Resetting them here rather than at the end of a test also
  // covers a test that a failed ASSERT leaves early.
  void TearDown() override {
    SetEngineLimits(EngineLimits());
    ScriptEngineHost::SetConstructionFailureForTesting(false);
  }

  // Starts from default limits, so only the evaluation time differs; a heap limit set earlier
  // through SetEngineLimits is replaced by its default.
  void SetTimeLimit(milliseconds limit) {
    EngineLimits limits;
    limits.evaluation_time = limit;
    SetEngineLimits(limits);
  }

  // Evaluations in one test share this owner, so back() is the latest one's entry and earlier
  // entries stay in place.
  RecordingEngineOwner owner_;
};

// Gives two distinguishable answers: host 'intranet' gets DIRECT, any other host the proxy list.
// Tests also use it as the known good script after a failing one.
constexpr char kPac[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'intranet') return 'DIRECT';\n"
    "  return 'PROXY proxy.example:3128; DIRECT';\n"
    "}\n";

// Defines the function and calls it in the same text, the form a call script takes. Two hosts are
// used so that a constant or leftover answer could not satisfy both checks.
TEST_F(ScriptEngineHostTest, HandsTheCapturedAnswerToTheOwner) {
  std::string call =
      std::string(kPac) + "setProxyResult(FindProxyForURL('http://intranet/', 'intranet'));";
  EXPECT_EQ(owner_.Evaluate(call), S_OK);
  call = std::string(kPac) + "setProxyResult(FindProxyForURL('http://a.example/', 'a.example'));";
  EXPECT_EQ(owner_.Evaluate(call), S_OK);
  // Has to be an ASSERT: the indexing below would read past the end if an evaluation had not
  // completed.
  ASSERT_EQ(owner_.results().size(), 2u);
  EXPECT_EQ(owner_.results()[0], "DIRECT");
  EXPECT_EQ(owner_.results()[1], "PROXY proxy.example:3128; DIRECT");
}

// A result of nullopt means the owner was handed null, which is separate from the status: a script
// can run to its end (S_OK) and still store nothing.
struct CaptureCase {
  const char* script;
  HResult status;
  std::optional<std::string> result;
};

// Runs the cases in order on one owner, so a good case placed last also proves that the failures
// before it left no damage. The function returns void because ASSERT needs that; a failed ASSERT
// skips the remaining cases but not the rest of the calling test.
void ExpectCaptures(RecordingEngineOwner& owner, const CaptureCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const CaptureCase& c = cases[i];
    SCOPED_TRACE(c.script);
    // Comparing with the count before the call catches both a missing EvaluationDone and a second
    // one, either of which back() alone could hide.
    size_t before = owner.results().size();
    EXPECT_EQ(owner.Evaluate(c.script), c.status);
    ASSERT_EQ(owner.results().size(), before + 1) << "EvaluationDone runs exactly once";
    EXPECT_EQ(owner.results().back(), c.result);
  }
}

// The last string stored wins. In the third case the inner call first stores 'x' and returns
// undefined; typeof turns that into the string 'undefined', which the outer call stores over 'x'.
TEST_F(ScriptEngineHostTest, SetProxyResultStoresItsOneStringArgument) {
  const CaptureCase cases[] = {
      {"setProxyResult('first'); setProxyResult('second');", S_OK, "second"},
      {"setProxyResult(String(0.5));", S_OK, "0.5"},
      // The native answers undefined, not itself.
      {"setProxyResult(typeof setProxyResult('x'));", S_OK, "undefined"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

// Only a string is an answer: any other value ends the evaluation without one, whatever was
// stored before, and without running a conversion of the script's.
TEST_F(ScriptEngineHostTest, AnythingButAStringIsNoAnswer) {
  // The last two entries carry the main rule: refusing a value ends the evaluation, so 'before' is
  // discarded, and a script's catch cannot resume to store 'caught'. The boxed string is refused
  // because it is an object, not a string value.
  const char* const calls[] = {
      "setProxyResult(42);",
      "setProxyResult(undefined);",
      "setProxyResult(null);",
      "setProxyResult(true);",
      "setProxyResult({toString: function() { alert('ran'); return 'from object'; }});",
      "setProxyResult(['a', 'b']);",
      "setProxyResult(function() {});",
      "setProxyResult(new String('boxed'));",
      "setProxyResult('before'); setProxyResult(42);",
      "try { setProxyResult(42); } catch (e) {} setProxyResult('caught');",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(owner_.Evaluate(call), E_FAIL);
    EXPECT_EQ(owner_.results().back(), std::nullopt);
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_EQ(owner_.errors().back()->message, "FindProxyForURL did not return a string");
    EXPECT_EQ(owner_.errors().back()->line, 0);
  }
  // Each text is placed after "return", so the same rule is checked on the function's return
  // value. The promise is refused as an object; it is not waited for.
  const char* const answers[] = {"undefined",
                                 "null",
                                 "42",
                                 "{toString: function() { return 'DIRECT'; }}",
                                 "function() { return 'DIRECT'; }",
                                 "new String('DIRECT')",
                                 "Promise.resolve('DIRECT')"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    const std::string script =
        std::string("function FindProxyForURL(url, host) { return ") + answer + "; }";
    EXPECT_EQ(owner_.EvaluateRequest(script, "http://a/", "a"), E_FAIL);
    EXPECT_EQ(owner_.results().back(), std::nullopt);
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_EQ(owner_.errors().back()->message, "FindProxyForURL did not return a string");
  }
  // The object in the first list alerts from its toString, so an empty alert list shows that the
  // refusal looked at the type without converting the value.
  EXPECT_TRUE(owner_.alerts().empty()) << "a conversion ran";
}

// Contrasts with the refused values: a call without exactly one argument is ignored and the script
// runs on, so setProxyResult() keeps 'kept' while setProxyResult(undefined) fails. An empty string
// is a valid argument but stores nothing, as StoreResult ignores length 0.
TEST_F(ScriptEngineHostTest, NothingUsableToStoreLeavesNoResult) {
  const CaptureCase cases[] = {
      {"var a = 1;", S_OK, std::nullopt},
      {"'the completion value is not the result';", S_OK, std::nullopt},
      {"setProxyResult('');", S_OK, std::nullopt},
      {"setProxyResult();", S_OK, std::nullopt},
      {"setProxyResult('a', 'b');", S_OK, std::nullopt},
      {"setProxyResult('kept'); setProxyResult('');", S_OK, "kept"},
      {"setProxyResult('kept'); setProxyResult();", S_OK, "kept"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

// Covers failing to compile, throwing and running out of stack: f() + 1 must keep a frame for each
// call, so the recursion cannot run on for ever. Empty text compiles and ends at once, hence S_OK
// without a result.
TEST_F(ScriptEngineHostTest, FailedScriptsAnswerFailAndStillComplete) {
  const CaptureCase cases[] = {
      {"function FindProxyForURL(url, host { return 'DIRECT'; }", E_FAIL, std::nullopt},
      {"throw new Error('uncaught');", E_FAIL, std::nullopt},
      {"undefinedFunction();", E_FAIL, std::nullopt},
      // What was stored before the failure is no answer.
      {"setProxyResult('before'); throw 'late';", E_FAIL, std::nullopt},
      {"function FindProxyForURL() { setProxyResult('PROXY x:1'); throw 1; }"
       "setProxyResult(FindProxyForURL());",
       E_FAIL, std::nullopt},

      {"function f() { return f() + 1; } setProxyResult(f());", E_FAIL, std::nullopt},
      {"", S_OK, std::nullopt},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

TEST_F(ScriptEngineHostTest, NullTextFailsAndCompletes) {
  // Allocated with new and not deleted here, because EvaluationDone passes the host to the owner,
  // even on failure. A host on the stack would not fit that handover.
  auto* engine = new ScriptEngineHost(&owner_);
  EXPECT_EQ(engine->Evaluate(nullptr), E_FAIL);
  ASSERT_EQ(owner_.results().size(), 1u);
  EXPECT_EQ(owner_.results()[0], std::nullopt);
}

TEST_F(ScriptEngineHostTest, FailedConstructionAnswersBlankWithoutCompletion) {
  // Must be set before the host is built, since construction is what reads it.
  ScriptEngineHost::SetConstructionFailureForTesting(true);
  size_t registered = ContextRegistry::Instance().Size();
  // May live on the stack: a host that is not ready answers without calling EvaluationDone, so
  // ownership stays with this test.
  ScriptEngineHost engine(&owner_);
  EXPECT_FALSE(engine.ready());
  EXPECT_EQ(engine.Evaluate("setProxyResult('never');"), E_ENGINE_NOT_READY);
  EXPECT_EQ(engine.EvaluateRequest(kPac, "http://a/", "a"), E_ENGINE_NOT_READY);
  EXPECT_TRUE(owner_.results().empty());
  EXPECT_EQ(engine.result(), nullptr);
  // A host whose construction failed must leave no entry behind in the registry, even while the
  // object itself still exists.
  EXPECT_EQ(ContextRegistry::Instance().Size(), registered);

  ScriptEngineHost::SetConstructionFailureForTesting(false);
  EXPECT_EQ(owner_.Capture("'works again'"), "works again");
}

// StoreResult is called directly and nothing is evaluated, so the host stays this test's own and
// is destroyed at the end of the scope.
TEST_F(ScriptEngineHostTest, StoreResultCopiesAndIgnoresEmptyText) {
  ScriptEngineHost engine(&owner_);
  ASSERT_TRUE(engine.ready());
  EXPECT_EQ(engine.result(), nullptr);
  // The length decides, not the terminator: 9 bytes are "PROXY a:1", and the rest of the text is
  // left out. EXPECT_STREQ also needs the stored copy to end in a NUL of its own.
  engine.StoreResult("PROXY a:1 and more", 9);
  EXPECT_STREQ(engine.result(), "PROXY a:1");
  engine.StoreResult("", 0);
  EXPECT_STREQ(engine.result(), "PROXY a:1");
  engine.StoreResult("DIRECT", 6);
  EXPECT_STREQ(engine.result(), "DIRECT");
}

// The first script changes the global in four ways: new variables, a property on Object.prototype,
// a nulled built-in method and a replaced native. The second reads each one back. Had the global
// been shared, the parts would be string, number, number, object and replaced.
TEST_F(ScriptEngineHostTest, NothingSurvivesIntoTheNextEvaluation) {
  ASSERT_EQ(owner_.Evaluate("var leaked = 'x'; globalThis.other = 1;"
                            "Object.prototype.polluted = 1; String.prototype.trim = null;"
                            "isPlainHostName = function() { return 'replaced'; };"),
            S_OK);
  EXPECT_EQ(owner_.Capture("[typeof leaked, typeof other, typeof ({}).polluted,"
                           " typeof ''.trim, isPlainHostName('a')].join()"),
            "undefined,undefined,undefined,function,true");
}

// Alternates two owners on one thread, so an answer delivered to the previous owner would show up
// both in the text and in the final counts of 2 and 1.
TEST_F(ScriptEngineHostTest, EngineHostsOneAfterAnotherFindThemselves) {
  RecordingEngineOwner other;
  EXPECT_EQ(owner_.Capture("'first'"), "first");
  EXPECT_EQ(other.Capture("'second'"), "second");
  EXPECT_EQ(owner_.Capture("'third'"), "third");
  EXPECT_EQ(owner_.results().size(), 2u);
  EXPECT_EQ(other.results().size(), 1u);
}

// Checks both ways a host ends: after an evaluation, when the owner has taken it over, and unused
// at the end of a scope. Each must take its registry entry with it.
TEST_F(ScriptEngineHostTest, DestroyedHostsLeaveTheRegistry) {
  size_t before = ContextRegistry::Instance().Size();
  EXPECT_EQ(owner_.Capture("'x'"), "x");
  { ScriptEngineHost unused(&owner_); }
  EXPECT_EQ(ContextRegistry::Instance().Size(), before);
}

TEST_F(ScriptEngineHostTest, EvaluateRequestCallsFindProxyForUrlWithStringValues) {
  const char kEcho[] =
      "function FindProxyForURL(url, host) {"
      "  return [typeof url, url.length, url, host].join(' ');"
      "}";
  const struct {
    const char* url;
    const char* host;
    const char* result;
  } cases[] = {
      {"http://a.example/", "a.example", "string 17 http://a.example/ a.example"},
      // Texts that would break out of a string literal stay texts.
      {"http://x/');setProxyResult('owned');//", "x\\",
       "string 38 http://x/');setProxyResult('owned');// x\\"},
      // UTF-8 is read as UTF-8, other bytes as Latin-1; both come back as UTF-8.
      {"http://caf\xC3\xA9/", "caf\xC3\xA9", "string 12 http://caf\xC3\xA9/ caf\xC3\xA9"},
      {"http://caf\xE9/", "caf\xE9", "string 12 http://caf\xC3\xA9/ caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(owner_.EvaluateRequest(kEcho, c.url, c.host), S_OK);
    EXPECT_EQ(owner_.results().back(), c.result);
  }
}

// Without the capture native, a request's script that calls setProxyResult gets a ReferenceError,
// so both cases that try it fail, while typeof on the missing name gives 'undefined' without
// throwing. An empty answer is still a string, hence S_OK with no result. The function's name is
// case-sensitive.
TEST_F(ScriptEngineHostTest, EvaluateRequestFailsAsTheCallScriptWould) {
  const struct {
    const char* script;
    HResult status;
    std::optional<std::string> result;
  } cases[] = {
      {"function FindProxyForURL(url, host) { return ''; }", S_OK, std::nullopt},
      // The script of a request never sees the capture native.
      {"function FindProxyForURL(url, host) { return typeof setProxyResult; }", S_OK, "undefined"},
      {"function FindProxyForURL(url, host) { setProxyResult('PROXY x:1'); throw 1; }", E_FAIL,
       std::nullopt},
      {"setProxyResult('top'); function FindProxyForURL(url, host) { return ''; }", E_FAIL,
       std::nullopt},
      {"function FindProxyForURL(url, host) { throw 'no'; }", E_FAIL, std::nullopt},
      {"function findProxyForURL(url, host) { return 'DIRECT'; }", E_FAIL, std::nullopt},
      {"function FindProxyForURL(url, host { return 'DIRECT'; }", E_FAIL, std::nullopt},
      {"var FindProxyForURL = 'not a function';", E_FAIL, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(owner_.EvaluateRequest(c.script, "http://a/", "a"), c.status);
    EXPECT_EQ(owner_.results().back(), c.result);
  }
  // On the heap for the same reason as with null text: the evaluation completes and the owner
  // takes the host. A null URL fails even though the script itself is good.
  auto* engine = new ScriptEngineHost(&owner_);
  EXPECT_EQ(engine->EvaluateRequest(kPac, nullptr, "a"), E_FAIL);
}

// The compiled form is kept, the global is not: every evaluation starts from nothing.
TEST_F(ScriptEngineHostTest, EvaluateRequestRunsAKeptScriptInAFreshGlobal) {
  // Counts runs in its own global. Declaring an existing variable again with var keeps its value,
  // so a global used twice would answer 'runs 2'; a fresh one starts undefined and answers 'runs
  // 1'.
  const std::string kCounting =
      "var runs = typeof runs == 'undefined' ? 1 : runs + 1;"
      "function FindProxyForURL(url, host) { return 'runs ' + runs; }";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(owner_.EvaluateRequest(kCounting, "http://a/", "a"), S_OK);
  // Scripts that differ in their last byte are different scripts.
  EXPECT_EQ(owner_.EvaluateRequest(kCounting + ";", "http://a/", "a"), S_OK);
  // Puts another script between two runs of the counting one, so the last run shows that switching
  // scripts mixes up neither the code nor the global.
  EXPECT_EQ(owner_.EvaluateRequest(kPac, "http://intranet/", "intranet"), S_OK);
  EXPECT_EQ(owner_.EvaluateRequest(kCounting, "http://a/", "a"), S_OK);
  const std::vector<std::optional<std::string>> expected = {"runs 1", "runs 1", "runs 1",
                                                            "runs 1", "DIRECT", "runs 1"};
  EXPECT_EQ(owner_.results(), expected);
}

// The loop is inside the function, not at the top level, so the limit has to cover the call as
// well as the run of the script. The second request, under the same 200 ms, gets its full answer.
TEST_F(ScriptEngineHostTest, EvaluateRequestIsBoundedToo) {
  SetTimeLimit(milliseconds(200));
  EXPECT_EQ(owner_.EvaluateRequest("function FindProxyForURL(url, host) { for (;;) {} }",
                                   "http://a/", "a"),
            E_FAIL);
  EXPECT_EQ(owner_.EvaluateRequest(kPac, "http://a/", "a"), S_OK);
  EXPECT_EQ(owner_.results().back(), "PROXY proxy.example:3128; DIRECT");
}

TEST_F(ScriptEngineHostTest, EndlessScriptsFailTheirOwnEvaluationOnly) {
  // Three of the four cases run until this limit, so it sets how long the test takes. In the
  // second case a continue in finally would discard an ordinary exception and restart the loop, so
  // only a stop that script code cannot intercept ends it.
  SetTimeLimit(milliseconds(200));
  const CaptureCase cases[] = {
      {"for (;;) {}", E_FAIL, std::nullopt},
      // The stop cannot be caught.
      {"for (;;) { try { for (;;) {} } catch (e) {} finally { continue; } }", E_FAIL, std::nullopt},
      // Nor swallowed by a native converting a value.
      {"alert({toString: function() { for (;;) {} }}); setProxyResult('after');", E_FAIL,
       std::nullopt},
      {"setProxyResult('works');", S_OK, "works"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

// Garbage-collected cells stop at the heap limit, where the collector gets nowhere until the
// time limit ends the script.
TEST_F(ScriptEngineHostTest, ScriptsThatFillTheHeapFail) {
  // Bounds the wait once the collector can free nothing more. The first two scripts keep every
  // object reachable through the array; the third doubles one string per turn, so its length
  // explodes within a few dozen turns.
  SetTimeLimit(milliseconds(1000));
  const CaptureCase cases[] = {
      {"var a = []; for (;;) a.push({n: a.length});", E_FAIL, std::nullopt},
      {"var a = []; for (;;) a.push([a.length, 'y' + a.length]);", E_FAIL, std::nullopt},
      {"var s = 'x'; for (;;) s = s + s;", E_FAIL, std::nullopt},
      {"setProxyResult('works');", S_OK, "works"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

// The peak resident memory of the process, from /proc/self/status.
size_t PeakResidentBytes() {
  // The kernel gives this value in kB. "VmHWM:" is 6 characters, so substr(6) leaves blanks,
  // digits and the unit; stoul skips the blanks and stops at the unit. "VmHWM:  2048 kB" gives
  // 2048 * 1024 = 2097152. The result is 0 when no such line is found.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Elements, characters and buffer contents live outside the garbage-collected heap; the
// memory bound stops them long before the (here generous) time limit would.
TEST_F(ScriptEngineHostTest, AllocationOutsideTheHeapStopsAtTheMemoryBound) {
  // Far longer than the memory bound should need, so the time limit is not what normally ends
  // these scripts.
  SetTimeLimit(milliseconds(10000));
  // The peak covers the whole process and does not fall when memory is freed, so the later
  // subtraction cannot wrap and counts only growth beyond the highest point reached before.
  size_t peak_before = PeakResidentBytes();
  // Each script grows memory of a different kind: array elements holding plain numbers, 1 MiB
  // buffers, and strings whose characters toUpperCase has to write out anew. Everything stays
  // reachable through the array, so collection cannot help.
  const CaptureCase cases[] = {
      {"var a = []; for (;;) a.push(1.5);", E_FAIL, std::nullopt},
      {"var a = []; for (;;) a.push(new ArrayBuffer(1 << 20));", E_FAIL, std::nullopt},
      {"var a = []; for (;;) a.push(('y'.repeat(1 << 20) + a.length).toUpperCase());", E_FAIL,
       std::nullopt},
      {"setProxyResult('works');", S_OK, "works"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
  // Allows less than 1 GiB of growth over all four scripts together, so the memory of a stopped
  // script must also not pile up from one case to the next.
  EXPECT_LT(PeakResidentBytes() - peak_before, size_t{1} << 30);
}

TEST_F(ScriptEngineHostTest, TheHeapLimitIsASetting) {
  // About 8 MiB of small objects: well within the default limit, beyond a small one.
  const char kAllocates[] =
      "var a = []; for (var i = 0; i < 200000; i++) a.push({n: i});"
      "setProxyResult(String(a.length));";
  // The same script runs three times and only the heap limit changes: default, 8 << 20 = 8388608
  // bytes, default again. The first run proves the script is sound, the last that the small limit
  // did not stick.
  EXPECT_EQ(owner_.Evaluate(kAllocates), S_OK);
  EngineLimits limits;
  limits.gc_heap_bytes = size_t{8} << 20;
  SetEngineLimits(limits);
  EXPECT_EQ(owner_.Evaluate(kAllocates), E_FAIL);
  SetEngineLimits(EngineLimits());
  EXPECT_EQ(owner_.Evaluate(kAllocates), S_OK);
  EXPECT_EQ(owner_.results().back(), "200000");
}

// Promise jobs are dropped as they are queued: none crashes the engine, none runs, and the
// answer is what FindProxyForURL returned.
TEST_F(ScriptEngineHostTest, PromiseJobsAreDroppedUnrun) {
  // Each body is run both inside FindProxyForURL and at the top level of a call script. A job that
  // did run would show as an alert or, for the endless one, as a failed evaluation.
  const char* const bodies[] = {
      "Promise.resolve().then(function() { alert('then'); });",
      "(async function() { await null; alert('await'); })();",
      "Promise.reject(1).finally(function() { alert('finally'); }).catch(function() {});",
      "var s = (async function*() { yield 1; alert('generator'); })(); s.next(); s.next();",
      "new Promise(function(resolve) { resolve(); }).then(function() { for (;;) {} });",
      "try { import('elsewhere'); } catch (e) {}",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string script =
        std::string("function FindProxyForURL(url, host) { ") + body + " return 'DIRECT'; }";
    EXPECT_EQ(owner_.EvaluateRequest(script, "http://a/", "a"), S_OK);
    EXPECT_EQ(owner_.results().back(), "DIRECT");
    EXPECT_EQ(owner_.Evaluate(std::string(body) + " setProxyResult('DIRECT');"), S_OK);
    EXPECT_EQ(owner_.results().back(), "DIRECT");
  }
  // The last stored string wins, so if this job ran after the script, the answer would be 'late'
  // instead of 'DIRECT'.
  EXPECT_EQ(owner_.Evaluate("Promise.resolve().then(function() { setProxyResult('late'); });"
                            "setProxyResult('DIRECT');"),
            S_OK);
  EXPECT_EQ(owner_.results().back(), "DIRECT");
  EXPECT_TRUE(owner_.alerts().empty()) << "a job ran";
}

// typeof gives 'undefined' for a name that does not exist, so the globals can be probed without an
// error. In the asm.js text the first call returns the function one and the second runs it;
// Capture hands its number back as the text "1".
TEST_F(ScriptEngineHostTest, NoWebAssemblyNorSharedMemory) {
  EXPECT_EQ(owner_.Capture("[typeof WebAssembly, typeof SharedArrayBuffer, typeof Atomics].join()"),
            "undefined,undefined,undefined");
  // An asm.js module still runs, as plain script.
  EXPECT_EQ(
      owner_.Capture("(function() { 'use asm'; function one() { return 1; } return one; })()()"),
      "1");
}

TEST_F(ScriptEngineHostTest, PrintsNothing) {
  // Short because the endless loop, and possibly the script that fills the heap, run until it. The
  // statuses are ignored on purpose: only what the process writes to its streams matters here.
  SetTimeLimit(milliseconds(100));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  (void)owner_.Evaluate("function (");
  (void)owner_.Evaluate("throw new Error('uncaught');");
  (void)owner_.Evaluate("'use strict'; undeclared = 1;");
  (void)owner_.Evaluate("var a = []; for (;;) a.push({});");
  (void)owner_.Evaluate("for (;;) {}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// A PAC script whose line 7 fails, as the tests below run it.
constexpr char kFailsInLine7[] =
    "// Line 1\n"
    "function helper(host) {\n"
    "  return host;\n"
    "}\n"
    "\n"
    "function FindProxyForURL(url, host) {\n"
    "  return helper(host) + undefinedName;\n"
    "}\n";

TEST_F(ScriptEngineHostTest, FailuresKeepTheMessageAndLineOfTheScript) {
  struct {
    const char* script;
    const char* message;
    int32_t line;
    bool compile_error;
  } cases[] = {
      {"var a = 1;\nvar b = 2;\nfunction (", "SyntaxError: function statement requires a name", 3,
       true},
      {"\n\nthrow new Error('uncaught');", "Error: uncaught", 3, false},
      {"\nthrow 'plain text';", "uncaught exception: plain text", 2, false},
      {"undefinedFunction();", "ReferenceError: undefinedFunction is not defined", 1, false},
      {"'use strict';\n\nundeclared = 1;",
       "ReferenceError: assignment to undeclared variable undeclared", 3, false},
      // Control characters cannot break the log line the message goes to.
      {"throw new Error('two\\nlines\\r\\x1b');", "Error: two lines  ", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(owner_.Evaluate(c.script), E_FAIL);
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_EQ(owner_.errors().back()->message, c.message);
    EXPECT_EQ(owner_.errors().back()->line, c.line);
    EXPECT_EQ(owner_.errors().back()->compile_error, c.compile_error);
  }
  // error() must be null after a good run, even though the same owner has just recorded a series
  // of failures.
  EXPECT_EQ(owner_.Evaluate("setProxyResult('fine');"), S_OK);
  EXPECT_FALSE(owner_.errors().back()) << "a script that ran has no error";
}

// Describing a thrown object must not call its toString, which would run script code after the
// failure; the alert inside would reveal it. The second part throws 4000 characters and expects a
// message under 600 that ends in dots.
TEST_F(ScriptEngineHostTest, ErrorsAreDescribedWithoutRunningTheScript) {
  std::string thrown(4000, 'x');
  EXPECT_EQ(owner_.Evaluate("var thrown = {toString: function() { alert('ran'); return 'x'; }};\n"
                            "throw thrown;"),
            E_FAIL);
  ASSERT_TRUE(owner_.errors().back());
  EXPECT_EQ(owner_.errors().back()->line, 2);
  EXPECT_TRUE(owner_.alerts().empty()) << "toString ran";
  EXPECT_EQ(owner_.Evaluate("throw '" + thrown + "';"), E_FAIL);
  ASSERT_TRUE(owner_.errors().back());
  EXPECT_LT(owner_.errors().back()->message.size(), 600u);
  EXPECT_EQ(owner_.errors().back()->message.substr(owner_.errors().back()->message.size() - 3),
            "...");
}

TEST_F(ScriptEngineHostTest, ABoundsStopIsAnErrorWithoutALine) {
  SetTimeLimit(milliseconds(50));
  EXPECT_EQ(owner_.Evaluate("\n\nfor (;;) {}"), E_FAIL);
  ASSERT_TRUE(owner_.errors().back());
  EXPECT_NE(owner_.errors().back()->message.find("time or memory limit"), std::string::npos);
  EXPECT_EQ(owner_.errors().back()->line, 0);
}

TEST_F(ScriptEngineHostTest, EvaluateRequestReportsLinesOfTheScriptCompiledOrKept) {
  // The second and third runs use the kept compiled form; the lines stay those of the script.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(owner_.EvaluateRequest(kFailsInLine7, "http://a/", "a"), E_FAIL);
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_EQ(owner_.errors().back()->line, 7);
    EXPECT_EQ(owner_.errors().back()->message, "ReferenceError: undefinedName is not defined");
  }
  const std::string broken = std::string(kFailsInLine7) + "\n\n)";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(owner_.EvaluateRequest(broken, "http://a/", "a"), E_FAIL);
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_EQ(owner_.errors().back()->line, 11);
    EXPECT_EQ(owner_.errors().back()->message.rfind("SyntaxError: ", 0), 0u);
  }
  // A script that ends unfinished fails where it ends, as in a call script.
  EXPECT_EQ(owner_.EvaluateRequest("var a = 1;\nfunction FindProxyForURL(url, host) {\n"
                                   "  return 'DIRECT';\n",
                                   "http://a/", "a"),
            E_FAIL);
  ASSERT_TRUE(owner_.errors().back());
  EXPECT_EQ(owner_.errors().back()->line, 4);
  EXPECT_TRUE(owner_.errors().back()->compile_error);
  // The call itself lies in no line of the script.
  EXPECT_EQ(owner_.EvaluateRequest("var x = 1;", "http://a/", "a"), E_FAIL);
  ASSERT_TRUE(owner_.errors().back());
  EXPECT_EQ(owner_.errors().back()->line, 0);
  EXPECT_EQ(owner_.errors().back()->message,
            "Error: the script defines no function FindProxyForURL");
}

// The choice depends on what the global holds once the top level has run, not on how it was
// declared. A FindProxyForURLEx that is not a function, as in the last case, is passed over in
// favour of FindProxyForURL.
TEST_F(ScriptEngineHostTest, EvaluateRequestPrefersFindProxyForUrlEx) {
  struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"function FindProxyForURL(u, h) { return 'classic'; }\n"
       "function FindProxyForURLEx(u, h) { return 'ex ' + u + ' ' + h; }",
       "ex http://a/ a"},
      {"function FindProxyForURLEx(u, h) { return 'ex only'; }", "ex only"},
      // Decided after the top level ran, so a function assigned there counts.
      {"function FindProxyForURL(u, h) { return 'classic'; }\n"
       "var FindProxyForURLEx = function(u, h) { return 'assigned'; };",
       "assigned"},
      {"function FindProxyForURL(u, h) { return 'classic'; }\nvar FindProxyForURLEx = 'text';",
       "classic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(owner_.EvaluateRequest(c.script, "http://a/", "a"), S_OK);
    EXPECT_EQ(owner_.results().back(), c.result);
  }
}

// Six alerts give five entries, each recorded as host, bar, text. No argument gives an empty text,
// further arguments are ignored, and the one whose conversion throws is dropped without ending the
// script. alert returns undefined, which String turns into the answer.
TEST_F(ScriptEngineHostTest, AlertsReachTheOwnerWithTheRequestHost) {
  const char kAlerts[] =
      "function FindProxyForURL(url, host) {\n"
      "  alert('looking at ' + host);\n"
      "  alert();\n"
      "  alert(42, 'ignored');\n"
      "  alert({toString: function() { throw new Error('no text'); }});\n"
      "  alert('line\\nbreak');\n"
      "  return String(alert('x'));\n"
      "}\n";
  EXPECT_EQ(owner_.EvaluateRequest(kAlerts, "http://intranet/", "intranet"), S_OK);
  EXPECT_EQ(owner_.results().back(), "undefined");
  const std::vector<std::string> expected = {"intranet|looking at intranet", "intranet|",
                                             "intranet|42", "intranet|line break", "intranet|x"};
  EXPECT_EQ(owner_.alerts(), expected);
  // A call script has no request host unless its runner sets one.
  EXPECT_EQ(owner_.Evaluate("alert('plain');"), S_OK);
  // This call script follows a request for 'intranet', so the empty part before the bar also shows
  // that the host name did not carry over.
  EXPECT_EQ(owner_.alerts().back(), "|plain");
}

}  // namespace
}  // namespace signpost
