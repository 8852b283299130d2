// Text into and out of the engine is UTF-8: the URL and host, native arguments and native
// answers, alert texts and the answer.

#include <gtest/gtest.h>

#include <string>

#include "pac/address_list_cache.h"
#include "pac/host_address_cache.h"
#include "pac/testing/recording_engine_owner.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

class EngineTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSocketsReset();
    HostAddressCache::Instance().ClearForTesting();
    AddressListCache::Instance().ClearForTesting();
  }

  // The answer of a script whose FindProxyForURL returns `expression`; "<none>" for none.
  std::string Answer(const std::string& expression) {
    owner_.EvaluateRequest("function FindProxyForURL(url, host) { return " + expression + "; }",
                           "http://x/", "x");
    const std::optional<std::string>& result = owner_.results().back();
    return result ? *result : "<none>";
  }

  RecordingEngineOwner owner_;
};

TEST_F(EngineTextTest, AnswersComeOutAsUtf8AndWhole) {
  struct {
    const char* expression;
    const char* answer;
  } cases[] = {
      {"'PROXY caf\xC3\xA9:1'", "PROXY caf\xC3\xA9:1"},
      {"'PROXY caf\\u00E9:1'", "PROXY caf\xC3\xA9:1"},
      {"'PROXY a\\u0100b:80; DIRECT'",
       "PROXY a\xC4\x80"
       "b:80; DIRECT"},
      {"'PROXY \\uD83D\\uDE00:1'", "PROXY \xF0\x9F\x98\x80:1"},
      // A zero-width space (the Chromium test's answer) is delivered, not dropped or cut.
      {"'PROXY foo.com\\u200B'", "PROXY foo.com\xE2\x80\x8B"},
      {"'PROXY ' + String.fromCharCode(0xDBFF, 0xDFFF)", "PROXY \xF4\x8F\xBF\xBF"},
      {"'DIRECT'", "DIRECT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Answer(c.expression), c.answer);
  }
}

TEST_F(EngineTextTest, AnAnswerThatIsNotTextIsRefused) {
  for (const char* expression :
       {"'PROXY a\\uD800b'", "'PROXY a\\uDC00'", "'PROXY a' + '\\uD83D'", "'PROXY a\\u0000b:80'"}) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(Answer(expression), "<none>");
    ASSERT_TRUE(owner_.errors().back());
    EXPECT_NE(owner_.errors().back()->message.find("not text"), std::string::npos);
  }
  // The same through setProxyResult, as a call script answers.
  EXPECT_EQ(owner_.Capture("'a\\uD800'"), "<failed>");
}

TEST_F(EngineTextTest, UrlHostAndNativeArgumentsAreCharactersNotBytes) {
  owner_.EvaluateRequest(
      "function FindProxyForURL(url, host) {"
      "  return [url.length, host.length, host.charCodeAt(3), dnsDomainLevels('a\\u012Eb'),"
      "          dnsDomainLevels('a.b'), shExpMatch(host, 'caf?'), isPlainHostName('a\\u012Eb'),"
      "          dnsDomainIs('www.b\\u00FCcher.ch', '.B\\u00DCCHER.ch'),"
      "          localHostOrDomainIs('b\\u00FCcher.ch', 'B\\u00FCcher.ch')].join(' ');"
      "}",
      "http://caf\xC3\xA9/\xE2\x82\xAC", "caf\xC3\xA9");
  ASSERT_TRUE(owner_.results().back());
  EXPECT_EQ(*owner_.results().back(), "13 4 233 0 1 true true true true");
}

TEST_F(EngineTextTest, NativeAnswersAndAlertsAreUtf8) {
  owner_.EvaluateRequest(
      "function FindProxyForURL(url, host) {"
      "  alert('caf\\u00E9 \\u0100 \\uD83D\\uDE00'); return 'DIRECT'; }",
      "http://x/", "x");
  ASSERT_EQ(owner_.alerts().size(), 1u);
  EXPECT_EQ(owner_.alerts()[0], "x|caf\xC3\xA9 \xC4\x80 \xF0\x9F\x98\x80");
  EXPECT_EQ(owner_.Capture("sortIpAddressList('10.0.0.2;10.0.0.1')"), "10.0.0.1;10.0.0.2");
}

// Chromium's international-domain-name test: every native that looks a name up is handed
// the punycode form of a Unicode name.
TEST_F(EngineTextTest, NativesLookUpInternationalNamesAsPunycode) {
  FakeSocketsSetAnswers("xn--bcher-kva.ch", {"10.1.2.3"});
  EXPECT_EQ(owner_.Capture("[dnsResolve('B\\u00fccher.ch'), isResolvable('B\\u00fccher.ch'),"
                           " dnsResolveEx('B\\u00fccher.ch'), isResolvableEx('B\\u00fccher.ch'),"
                           " isInNet('B\\u00fccher.ch', '10.0.0.0', '255.0.0.0'),"
                           " isInNetEx('B\\u00fccher.ch', '10.0.0.0/8')].join(' ')"),
            "10.1.2.3 true 10.1.2.3 true true true");
  EXPECT_GT(
      FakeSocketsLookupCount("xn--bcher-kva.ch") + FakeSocketsAddressListCount("xn--bcher-kva.ch"),
      0);
  EXPECT_EQ(FakeSocketsTotalLookups(), FakeSocketsLookupCount("xn--bcher-kva.ch"));
}

// "\u016Cocalhost" was once read as the byte 0x6C, "l": it must never look up localhost.
TEST_F(EngineTextTest, CharactersAboveLatin1AreNotCutToTheirLowByte) {
  FakeSocketsSetAnswers("localhost", {"127.0.0.1"});
  EXPECT_EQ(owner_.Capture("dnsResolve('\\u016Cocalhost')"), "null");
  EXPECT_EQ(owner_.Capture("isResolvable('\\u016Cocalhost')"), "false");
  EXPECT_EQ(FakeSocketsLookupCount("localhost"), 0);
}

}  // namespace
}  // namespace signpost
