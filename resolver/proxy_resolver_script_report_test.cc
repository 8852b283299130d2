// What scripts tell beyond their answer: alert's texts and the errors of failed evaluations,
// as log lines and through a sink's ScriptErrorSink.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/component.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_test_fixture.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

// A result sink that also takes script errors; both calls go to one journal, in order.
class ErrorRecordingSink final : public Component<ErrorRecordingSink, ResultSink, ScriptErrorSink> {
 public:
  explicit ErrorRecordingSink(Strings* journal) : journal_(journal) {}
  HResult OnResult(HResult, const char* text) override {
    journal_->push_back(std::string("result ") + (text ? text : "null"));
    return S_OK;
  }
  HResult OnScriptError(const char* message, int32_t line) override {
    journal_->push_back("error " + std::to_string(line) + " " + message);
    return S_OK;
  }

 private:
  ~ErrorRecordingSink() override = default;
  // Not owned: it points at a local of ResolveWithErrors, so the sink must not be called after
  // that method returns.
  Strings* journal_;
};

// The tests compare the line number, so a line added or removed above the failing one changes the
// expected 7. The undefined name is reached for the host 'bad' alone; any other host gets its
// proxy from the same script.
constexpr char kFailsInLine7[] =
    "// A script whose line 7 names nothing.\n"
    "function proxyFor(host) {\n"
    "  return 'PROXY ' + host + ':8080';\n"
    "}\n"
    "\n"
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'bad') return proxyFor(host) + undefinedName;\n"
    "  return proxyFor(host);\n"
    "}\n";

class ScriptReportTest : public ResolverTest {
 protected:
  // Expects S_OK, an answer given before ResolveProxy returns. A request left pending would call
  // the sink later, when the journal it writes to is gone.
  Strings ResolveWithErrors(const char* url, const char* host) {
    Strings journal;
    auto sink = MakeCounted<ErrorRecordingSink>(&journal);
    EXPECT_EQ(resolver_->ResolveProxy(sink.Get(), url, host), S_OK);
    return journal;
  }
};

// A failed evaluation still ends in a result call, with null text, and the error comes ahead of
// it. The log has no "Proxy result" line for a null result, so the error is the last line for that
// host.
TEST_F(ScriptReportTest, ErrorsReachTheLogAndTheSinkBeforeTheResult) {
  MakeResolver();
  LoadScript(kFailsInLine7);
  EXPECT_EQ(ResolveWithErrors("http://bad/", "bad"),
            (Strings{"error 7 ReferenceError: undefinedName is not defined", "result null"}));
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"ResolveProxy for host bad",
                     "PAC script error for host bad at line 7: ReferenceError: undefinedName is "
                     "not defined"}));
  // The same script answers other hosts, with no error to tell.
  host_.log().Clear();
  EXPECT_EQ(ResolveWithErrors("http://good/", "good"), (Strings{"result PROXY good:8080"}));
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"ResolveProxy for host good", "Proxy result: PROXY good:8080"}));
}

TEST_F(ScriptReportTest, ErrorsOutsideTheScriptHaveNoLine) {
  struct {
    const char* script;
    Strings journal;
  } cases[] = {
      {"var nothing = 1;\n",
       {"error 0 Error: the script defines no function FindProxyForURL", "result null"}},
      // A script that ends unfinished fails where it ends (the empty line 4 after its last
      // line break), not in the call behind it.
      {"var a = 1;\nfunction FindProxyForURL(url, host) {\n  return 'DIRECT';\n",
       {"error 4 SyntaxError: missing } after function body", "result null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    MakeResolver();
    LoadScript(c.script);
    EXPECT_EQ(ResolveWithErrors("http://a/", "a"), c.journal);
    ReleaseResolver();
  }
  // The log is not cleared between the cases, so its last line belongs to the second one; a null
  // result adds no line after the error.
  EXPECT_EQ(host_.log().Lines().back(),
            "PAC script error for host a at line 4: SyntaxError: missing } after function body");
}

// The script's top-level code runs as part of the evaluation, so the alert outside the function is
// logged under the host of the request, after the request's own line and before the alert from
// inside the call.
TEST_F(ScriptReportTest, AlertsAreLoggedAndChangeNothing) {
  MakeResolver();
  LoadScript(
      "alert('loaded');\n"
      "function FindProxyForURL(url, host) {\n"
      "  alert('asked for ' + url);\n"
      "  return 'DIRECT';\n"
      "}\n");
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://intranet/x", "intranet"), S_OK);
  EXPECT_EQ(sink->OnlyText(), "DIRECT");
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"ResolveProxy for host intranet", "PAC alert for host intranet: loaded",
                     "PAC alert for host intranet: asked for http://intranet/x",
                     "Proxy result: DIRECT"}));
  ReleaseResolver();

  // Without a log the answer is the same.
  host_.log().Clear();
  // With the log interface refused, alert has nowhere to write; the script must still run on to
  // its return.
  host_.Refuse(HostLog::kIid);
  MakeResolver();
  LoadScript("function FindProxyForURL(url, host) { alert('x'); return 'DIRECT'; }");
  auto quiet = Sink();
  EXPECT_EQ(Resolve(quiet.Get(), "http://a/", "a"), S_OK);
  EXPECT_EQ(quiet->OnlyText(), "DIRECT");
  EXPECT_TRUE(host_.log().Lines().empty());
}

// Both functions are defined and differ in their answers, so "PROXY classic:1" would show that the
// wrong one was called. The first host lies inside 2001:db8::/32 and gets DIRECT; the second does
// not, and its answer carries the client version, 1.0.
TEST_F(ScriptReportTest, FindProxyForUrlExAnswersWhereTheScriptDefinesIt) {
  MakeResolver();
  LoadScript(
      "function FindProxyForURL(url, host) { return 'PROXY classic:1'; }\n"
      "function FindProxyForURLEx(url, host) {\n"
      "  if (isInNetEx(host, '2001:db8::/32')) return 'DIRECT';\n"
      "  return 'PROXY ex:' + getClientVersion();\n"
      "}\n");
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://[2001:db8::1]/", "2001:db8::1"), S_OK);
  EXPECT_EQ(Resolve(sink.Get(), "http://www.example/", "www.example"), S_OK);
  ASSERT_EQ(sink->AnswerCount(), 2u);
  EXPECT_EQ(sink->answers()[0].text, "DIRECT");
  EXPECT_EQ(sink->answers()[1].text, "PROXY ex:1.0");
}

}  // namespace
}  // namespace signpost
