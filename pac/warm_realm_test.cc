/*
 * Tests that reusing a script's global does not show in its answers. The first test compares the
 * verdicts of CheckWarmScript on single scripts; the others send requests for a script on one
 * thread, whose context remembers it between them. The first request runs fresh and the second is
 * the one that may make the warm global, so a test needs at least two to reach it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "pac/engine_limits.h"
#include "pac/engine_thread_context.h"
#include "pac/script_engine_host.h"
#include "pac/testing/recording_engine_owner.h"
#include "pac/warm_script_check.h"

namespace signpost {
namespace {

// Asks the calling thread's context, so it has to run on the thread that evaluated the script.
// Empty text means warm only after the second request, since a script seen once has no reason
// either.
std::string WarmReason(const std::string& script) {
  return EngineThreadContext::ForThisThread()->WarmReason(script.c_str(), script.size());
}

// Folds the outcome into one string so that tests can compare requests directly: the answer, a
// marker for a success without a value, or a failure text with the last recorded message. A failed
// request must have recorded an entry in errors(), because back() needs one.
std::string Answer(RecordingEngineOwner& owner, const std::string& script, const char* host) {
  const HResult status = owner.EvaluateRequest(script, std::string("http://") + host + "/", host);
  if (status != S_OK) {
    return "<failed: " + (owner.errors().back() ? owner.errors().back()->message : "") + ">";
  }
  return owner.results().back().value_or("<none>");
}

struct VerdictCase {
  const char* script;
  bool warm;
};

TEST(WarmScriptCheckTest, AcceptsOnlyScriptsWhoseCallsWriteNothingOutside) {
  // Some scripts are refused because a frozen global would answer differently:
  // Object.isFrozen(Math) is false in a fresh global, giving B, but true in a warm one, giving A.
  // Others would fix a value that differs from run to run: new Date() is accepted inside the
  // function but refused at the top level, as is Math.random() reached from there through a call.
  const VerdictCase cases[] = {
      {"function FindProxyForURL(u, h) { if (isPlainHostName(h) || dnsDomainIs(h, '.x'))"
       " return 'DIRECT'; return shExpMatch(u, '*.a/*') ? 'PROXY a:1' : 'DIRECT'; }",
       true},
      {"var table = {}; var list = ['a.example', 'b.example'];"
       "for (var i = 0; i < list.length; i++) table[list[i]] = 1;"
       "var patterns = [new RegExp('^x', 'i')];"
       "function inList(h) { var s = h; for (;;) { if (table.hasOwnProperty(s)) return true;"
       "  var d = s.indexOf('.'); if (d < 0) return false; s = s.substring(d + 1); } }"
       "function FindProxyForURL(u, h) { if (inList(h)) return 'PROXY p:1';"
       "  for (var k = 0; k < patterns.length; k++) if (patterns[k].test(u)) return 'PROXY p:1';"
       "  return 'DIRECT'; }",
       true},
      {"const hour = 12; function FindProxyForURL(u, h) { var d = new Date();"
       " return d.getHours() < hour ? 'DIRECT' : 'PROXY p:1'; }",
       true},
      {"var n = 0; function FindProxyForURL(u, h) { n++; return 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { var o = {}; o.x = 1; return 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { return this.x || 'DIRECT'; }", false},
      {"var t = {a: 1}; function FindProxyForURL(u, h) {"
       " return Object.prototype.hasOwnProperty.call(t, h) || Object.keys(t).length > 1 ?"
       " 'PROXY p:1' : new RegExp('^a').test(h) ? 'PROXY r:1' : 'DIRECT'; }",
       true},
      {"function FindProxyForURL(u, h) { return Object.isFrozen(Math) ? 'A' : 'B'; }", false},
      {"function FindProxyForURL(u, h) { return Object['isFrozen'](Math) ? 'A' : 'B'; }", false},
      {"function FindProxyForURL(u, h) { /(a)/.test(h); return RegExp.$1 || 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { try { return 'DIRECT'; } catch (e) {} }", false},
      {"function FindProxyForURL(u, h) { return eval('\"DIRECT\"'); }", false},
      {"function FindProxyForURL(u, h) { var t = {}; return t[h] || 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { return ''.constructor.name; }", false},
      {"function outer() { var k = 1; return function () { return k; }; }"
       "function FindProxyForURL(u, h) { return 'DIRECT'; }",
       false},
      {"var start = new Date().getTime(); function FindProxyForURL(u, h) { return 'DIRECT'; }",
       false},
      {"var pick = Math.random(); function FindProxyForURL(u, h) { return 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { return Math.random() < 2 ? 'DIRECT' : ''; }"
       "var first = FindProxyForURL('', '');",
       false},
      {"class A {} function FindProxyForURL(u, h) { return 'DIRECT'; }", false},
      {"function FindProxyForURL(u, h) { with ({}) { return 'DIRECT'; } }", false},
  };
  JSContext* cx = EngineThreadContext::ForThisThread()->cx();
  for (const VerdictCase& c : cases) {
    const WarmScriptVerdict verdict = CheckWarmScript(cx, c.script, std::strlen(c.script));
    EXPECT_EQ(verdict.warm, c.warm) << c.script << "\n" << verdict.reason;
  }
}

// Each script tries to carry something from one request into the next; every request must
// answer as the first did, as from a fresh global.
TEST(WarmRealmTest, NoRequestSeesWhatAnEarlierOneChanged) {
  // Leftover state would show in the answer. With the host a.example the first script answers
  // PROXY n1:1, and a kept list would make the next answer PROXY n2:1. The second answers PROXY
  // i1:1, and a kept lastIndex of 1 would let the next match end at 5 and give PROXY i5:1.
  const char* scripts[] = {
      // A method that changes the table the top level built.
      "var list = []; function FindProxyForURL(u, h) { list.push(h);"
      " return 'PROXY n' + list.length + ':1'; }",
      // lastIndex of a /g regular expression kept in the global.
      "var re = /a/g; function FindProxyForURL(u, h) { re.test(h);"
      " return 'PROXY i' + re.lastIndex + ':1'; }",
      // A Set, whose contents freezing would not cover.
      "const seen = new Set(); function FindProxyForURL(u, h) { seen.add(u + seen.size);"
      " return 'PROXY s' + seen.size + ':1'; }",
      // A top-level let, written by the call.
      "let count = 0; function FindProxyForURL(u, h) { count++; return 'PROXY c' + count + ':1'; }",
      // Standard prototypes.
      "function FindProxyForURL(u, h) { var seen = ''.x || 0; String.prototype.x = 1;"
      " ({}).__proto__.y = (({}).y || 0) + 1; return 'PROXY p' + seen + ({}).y + ':1'; }",
      // A built-in method pointed at a standard object.
      "var add = [].push; function FindProxyForURL(u, h) { add.call(Math, h);"
      " return 'PROXY m' + Math.length + ':1'; }",
      // A closure made at the top level.
      "var next = (function () { var n = 0; return function () { return ++n; }; })();"
      "function FindProxyForURL(u, h) { return 'PROXY f' + next() + ':1'; }",
      // State made by code the check never read.
      "eval('var kept = [];'); function FindProxyForURL(u, h) { kept.push(1);"
      " return 'PROXY e' + kept.length + ':1'; }",
      // A table parsed at the top level, changed deep inside.
      "var t = JSON.parse('{\"a\": []}'); function FindProxyForURL(u, h) { t.a.push(h);"
      " return 'PROXY j' + t.a.length + ':1'; }",
      // The object a function's prototype property holds.
      "function Counter() {} function FindProxyForURL(u, h) { var seen = Counter.length;"
      " return 'PROXY k' + seen + ':1'; }",
  };
  // One owner serves all the scripts. The context keeps two entries, so a new script pushes out
  // older ones while its own stays through its four requests.
  RecordingEngineOwner owner;
  for (const char* script : scripts) {
    const std::string first = Answer(owner, script, "a.example");
    // Must start with PROXY: a script failing the same way every time would otherwise pass the
    // comparison below.
    EXPECT_EQ(first.rfind("PROXY ", 0), 0u) << script << "\n" << first;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Answer(owner, script, "a.example"), first) << script;
  }
}

TEST(WarmRealmTest, ScriptsThatOnlyReadWhatTheyBuiltStayWarm) {
  // The pattern has no g flag, so test() writes no lastIndex and works on a frozen object. From
  // the second request on, the hosts take each path in turn: the table, the pattern and neither.
  const std::string script =
      "var table = {'a.example': 1}; var patterns = [/^http:\\/\\/b\\./i];"
      "function FindProxyForURL(u, h) { if (table.hasOwnProperty(h)) return 'PROXY t:1';"
      "  for (var k = 0; k < patterns.length; k++) if (patterns[k].test(u)) return 'PROXY r:1';"
      "  return 'DIRECT'; }";
  RecordingEngineOwner owner;
  EXPECT_EQ(Answer(owner, script, "c.example"), "DIRECT");
  EXPECT_EQ(Answer(owner, script, "a.example"), "PROXY t:1");
  EXPECT_EQ(Answer(owner, script, "b.example"), "PROXY r:1");
  EXPECT_EQ(Answer(owner, script, "c.example"), "DIRECT");
  EXPECT_EQ(WarmReason(script), "");
}

TEST(WarmRealmTest, AScriptThatChangesItsStateGoesFreshForGood) {
  // Both answers are DIRECT whichever global gives them, so the reason is what shows that the
  // script did not stay warm. On a frozen list push throws a TypeError, which must not reach the
  // caller as a failed request.
  const std::string script =
      "var list = []; function FindProxyForURL(u, h) { list.push(h); return 'DIRECT'; }";
  RecordingEngineOwner owner;
  EXPECT_EQ(Answer(owner, script, "a.example"), "DIRECT");
  EXPECT_EQ(Answer(owner, script, "a.example"), "DIRECT");
  EXPECT_NE(WarmReason(script), "");
}

TEST(WarmRealmTest, AGenuineErrorFailsItsRequestAndTheScriptStaysWarm) {
  // Reading null.x throws a TypeError in a fresh global too, the same type that a write to frozen
  // state raises. This one has to reach the caller, and the empty reason at the end shows that it
  // did not cost the script its warm global.
  const std::string script =
      "function FindProxyForURL(u, h) { if (h == 'bad.example') return null.x;"
      " return 'DIRECT'; }";
  RecordingEngineOwner owner;
  // Two good requests come first so that the failing one finds the script already warm.
  EXPECT_EQ(Answer(owner, script, "good.example"), "DIRECT");
  EXPECT_EQ(Answer(owner, script, "good.example"), "DIRECT");
  EXPECT_NE(Answer(owner, script, "bad.example").find("TypeError"), std::string::npos);
  EXPECT_EQ(Answer(owner, script, "good.example"), "DIRECT");
  EXPECT_EQ(WarmReason(script), "");
}

TEST(WarmRealmTest, AlertsOfARequestAnsweredAgainFreshAreLoggedOnce) {
  // The alert comes before the push, so a request given up in the warm global has already raised
  // it when the fresh run raises it again. Logging both would make three alerts for two requests.
  const std::string script =
      "var list = []; function FindProxyForURL(u, h) { alert('once ' + h); list.push(h);"
      " return 'DIRECT'; }";
  RecordingEngineOwner owner;
  ASSERT_EQ(Answer(owner, script, "a.example"), "DIRECT");
  ASSERT_EQ(Answer(owner, script, "b.example"), "DIRECT");
  ASSERT_EQ(owner.alerts().size(), 2u);
  EXPECT_NE(owner.alerts()[0].find("once a.example"), std::string::npos);
  EXPECT_NE(owner.alerts()[1].find("once b.example"), std::string::npos);
}

TEST(WarmRealmTest, ATopLevelThatCallsNativesRunsForEveryRequest) {
  // The address is read once per run of the top level. It changes between the two requests, so a
  // reused global, warm or snapshot, would still answer with the first one.
  const std::string script =
      "var me = myIpAddress(); function FindProxyForURL(u, h) { return 'PROXY ' + me + ':1'; }";
  RecordingEngineOwner owner;
  owner.FixLocalAddress("192.0.2.1");
  EXPECT_EQ(Answer(owner, script, "a.example"), "PROXY 192.0.2.1:1");
  owner.FixLocalAddress("192.0.2.2");
  EXPECT_EQ(Answer(owner, script, "a.example"), "PROXY 192.0.2.2:1");
  EXPECT_NE(WarmReason(script), "");
}

// A stop (the resolver shutting down) that the warm global's check or top level meets must
// end the fresh global that follows in the same run too, not only the first script.
TEST(WarmRealmTest, AStopMetWhileTheWarmGlobalIsMadeEndsTheRequest) {
  const std::string script =
      "for (var i = 0; i < 3e8; i++) {}"
      "function FindProxyForURL(u, h) { return 'DIRECT'; }";
  RecordingEngineOwner owner;
  std::atomic<bool> stop{false};
  // Each pass makes a new ScriptEngineHost, yet the script counts as seen in the second, as the
  // context belongs to the thread and not to the host.
  for (bool stopped : {false, true}) {
    // Set before the request starts, so the outcome does not depend on timing between threads.
    stop.store(stopped);
    auto* engine = new ScriptEngineHost(&owner, GetEngineLimits());
    engine->SetStopFlag(&stop);
    // Without the stop, the first request runs the loop to its end; with it, the second (the
    // one that makes the warm global) must fail at once.
    const HResult status =
        engine->EvaluateRequest(script.c_str(), "http://a.example/", "a.example");
    EXPECT_EQ(status, stopped ? E_FAIL : S_OK);
  }
  ASSERT_TRUE(owner.errors().back());
  // The status alone could come from another failure; the message shows that it was the stop.
  EXPECT_EQ(owner.errors().back()->message, "stopped: the resolver is shutting down");
}

}  // namespace
}  // namespace signpost
