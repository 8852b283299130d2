#include "resolver/call_script.h"

#include <string>

#include "gtest/gtest.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(CallScriptTest, TemplateAndUrlFormFollowKindAndPrefix) {
  const std::string plain = "S\n;setProxyResult(FindProxyForURL(\"%s\", \"h\"));\n";
  const std::string streaming = "S\n;setProxyResult(FindProxyForURL(\"http:%s\", \"h\"));\n";
  struct Case {
    RequestKind kind;
    const char* url;
    const std::string* layout;
    const char* url_form;
  } cases[] = {
      {RequestKind::UrlNormalising, "rtsp://media/a", &streaming, "//media/a"},
      {RequestKind::UrlNormalising, "RtSp://media/a", &streaming, "//media/a"},
      {RequestKind::UrlNormalising, "mms://media/a", &streaming, "//media/a"},
      {RequestKind::UrlNormalising, "MMS://media/a", &streaming, "//media/a"},
      {RequestKind::UrlNormalising, "rtsp:", &streaming, ""},
      {RequestKind::UrlNormalising, "mmsh://media/a", &plain, "mmsh://media/a"},
      {RequestKind::UrlNormalising, "rtmp://media/a", &plain, "rtmp://media/a"},
      {RequestKind::UrlNormalising, "http://web/rtsp:", &plain, "http://web/rtsp:"},
      {RequestKind::UrlNormalising, "rtsp", &plain, "rtsp"},
      {RequestKind::KeywordGated, "rtsp://media/a", &plain, "rtsp://media/a"},
      {RequestKind::KeywordGated, "mms://media/a", &plain, "mms://media/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string expected = *c.layout;
    expected.replace(expected.find("%s"), 2, c.url_form);
    EXPECT_EQ(BuildCallScript("S", c.kind, c.url, "h"), expected);
  }
}

TEST(CallScriptTest, MissingUrlAndHostAreEmptyTexts) {
  EXPECT_EQ(BuildCallScript("S", RequestKind::UrlNormalising, nullptr, nullptr),
            "S\n;setProxyResult(FindProxyForURL(\"\", \"\"));\n");
}

TEST(CallScriptTest, EscapesEverythingThatCouldEndTheLiteral) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain-text/123", "plain-text/123"},
      {"a\"b", "a\\\"b"},
      {"a'b", "a\\'b"},
      {"a\\b", "a\\\\b"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\xE2\\x80\\xA8|\\xE2\\x80\\xA9"},
      {"\xC3\xBC\xFF", "\\xC3\\xBC\\xFF"},
      {"\\u0041${x}", "\\\\u0041${x}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(EscapeScriptString(c.text), c.escaped);
  }
  EXPECT_EQ(EscapeScriptString(nullptr), "");
}

// The call script run in the engine: FindProxyForURL must see exactly the bytes it was given,
// and nothing in them may run. The script fails if `ran` was ever set.
TEST(CallScriptTest, HostileUrlsAndHostsReachTheScriptAsExactStrings) {
  const std::string script =
      "var ran = false; function alert() { ran = true; }\n"
      "function FindProxyForURL(url, host) { return ran ? 'RAN' : url + '|' + host; }";
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://x/'+alert(1)+'", "h"},
      {"http://x/\"+alert(1)+\"", "h"},
      {"http://x/\\\"); alert(); setProxyResult(\"owned\"); //", "h"},
      {"http://x/\");\nalert();//", "h'+alert()+'"},
      {"http://x/\r\nalert()", "h\\"},
      {"http://x/\xE2\x80\xA8"
       "alert()//",
       "h\xE2\x80\xA9"},
      {"http://x/\x01\x1F\x7F", "h"},
      {"http://x/\xC3\xBC/\xFF", "\xC3\xA9"},
      {"http://x/\\u0027+alert()+\\u0027", "\\x27"},
      {"http://x/\\", "\\"},
      {"http://x/*/alert()/*", "*/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingEngineOwner owner;
    EXPECT_EQ(owner.Evaluate(BuildCallScript(script, RequestKind::KeywordGated, c.url, c.host)),
              S_OK);
    ASSERT_EQ(owner.results().size(), 1u);
    EXPECT_EQ(owner.results()[0], std::string(c.url) + "|" + c.host);
  }
}

TEST(CallScriptTest, ScriptEndingInACommentOrWithoutNewlineStillCallsTheFunction) {
  for (const char* script : {"function FindProxyForURL(u, h) { return 'A'; } // end",
                             "function FindProxyForURL(u, h) { return 'A'; }",
                             "var f = function(u, h) { return 'A'; }\nvar FindProxyForURL = f"}) {
    SCOPED_TRACE(script);
    RecordingEngineOwner owner;
    owner.Evaluate(BuildCallScript(script, RequestKind::UrlNormalising, "http://x/", "x"));
    ASSERT_EQ(owner.results().size(), 1u);
    EXPECT_EQ(owner.results()[0], "A");
  }
}

}  // namespace
}  // namespace signpost
