/*
 * Checks the call script both as text and by running it. The text tests compare templates, escapes
 * and line numbers with values written out by hand. The others evaluate call scripts through a
 * RecordingEngineOwner and read the results and errors it recorded, which shows that the engine
 * takes the escapes and counts the lines the way the code assumes. In most of them the PAC script
 * returns its own arguments or a fixed word, so the result tells which function ran and what it
 * was given.
 */
#include "resolver/call_script.h"

#include <string>

#include "gtest/gtest.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(CallScriptTest, TemplateAndUrlFormFollowKindAndPrefix) {
  // The layout is spelled out here and not taken from the template constants, so a change to a
  // template fails this test.
  const std::string call =
      "S\n;setProxyResult((typeof FindProxyForURLEx == \"function\" ? FindProxyForURLEx"
      " : FindProxyForURL)(";
  const std::string plain = call + "\"%s\", \"h\"));\n";
  const std::string streaming = call + "\"http:%s\", \"h\"));\n";
  // The plain cases are near misses: "mmsh:" has another letter where the prefix has its colon,
  // "rtsp" has no colon, one URL holds the prefix only further in, and KeywordGated requests keep
  // their URL whatever it starts with.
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
    // The streaming layout already has "http:" before its placeholder, so url_form is only what
    // follows the prefix.
    expected.replace(expected.find("%s"), 2, c.url_form);
    EXPECT_EQ(BuildCallScript("S", c.kind, c.url, "h"), expected);
  }
}

TEST(CallScriptTest, MissingUrlAndHostAreEmptyTexts) {
  const std::string call = BuildCallScript("S", RequestKind::UrlNormalising, nullptr, nullptr);
  const std::string tail = " : FindProxyForURL)(\"\", \"\"));\n";
  // Without this the subtraction below could wrap around for a call script shorter than the tail.
  ASSERT_GT(call.size(), tail.size());
  EXPECT_EQ(call.substr(call.size() - tail.size()), tail);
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
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
      {"caf\xC3\xA9 \xC4\x80 \xF0\x9F\x98\x80", "caf\\u00E9 \\u0100 \\uD83D\\uDE00"},
      {"\xC3\xBC\xFF", "\\xC3\\xBC\\xFF"},  // not UTF-8: each byte a Latin-1 character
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
  // The script defines alert itself, and the call statement runs after the script's top level. A
  // call that broke out of the URL's literal would thus set ran before FindProxyForURL looks at
  // it, and a host's would do so at the latest after the result.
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
      {"http://x/\xC3\xBC/\xF0\x9F\x98\x80", "\xC3\xA9"},
      {"http://x/\\u0027+alert()+\\u0027", "\\x27"},
      {"http://x/\\", "\\"},
      {"http://x/*/alert()/*", "*/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Each case gets its own owner, so results()[0] belongs to this case and no globals carry
    // over.
    RecordingEngineOwner owner;
    EXPECT_EQ(owner.Evaluate(BuildCallScript(script, RequestKind::KeywordGated, c.url, c.host)),
              S_OK);
    // Exactly one result may arrive: the third case tries to hand in an answer of its own through
    // setProxyResult.
    ASSERT_EQ(owner.results().size(), 1u);
    EXPECT_EQ(owner.results()[0], std::string(c.url) + "|" + c.host);
  }
}

// Bytes that are not UTF-8 reach the script as Latin-1 characters, which come back out as
// UTF-8 like every answer.
TEST(CallScriptTest, BytesThatAreNotUtf8ReachTheScriptAsLatin1) {
  RecordingEngineOwner owner;
  EXPECT_EQ(owner.Evaluate(BuildCallScript("function FindProxyForURL(u, h) { return u + h; }",
                                           RequestKind::KeywordGated, "http://x/\xFC", "\xE9")),
            S_OK);
  ASSERT_EQ(owner.results().size(), 1u);
  // FC is U+00FC, which UTF-8 writes as C3 BC, and E9 likewise comes back as C3 A9.
  EXPECT_EQ(owner.results()[0], "http://x/\xC3\xBC\xC3\xA9");
}

TEST(CallScriptTest, ScriptEndingInACommentOrWithoutNewlineStillCallsTheFunction) {
  // The first script ends inside a line comment, which only the template's newline closes. The
  // last one assigns its function, so FindProxyForURL can be called only once the top level has
  // run.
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

TEST(CallScriptTest, FindProxyForUrlExIsCalledWhereTheScriptDefinesIt) {
  struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"function FindProxyForURL(u, h) { return 'classic'; }\n"
       "function FindProxyForURLEx(u, h) { return 'ex ' + u + ' ' + h; }",
       "ex http://x/ x"},
      {"function FindProxyForURLEx(u, h) { return 'ex only'; }", "ex only"},
      {"function FindProxyForURL(u, h) { return 'classic'; }\n"
       "var FindProxyForURLEx = function(u, h) { return 'assigned'; };",
       "assigned"},
      {"function FindProxyForURL(u, h) { return 'classic'; }\nvar FindProxyForURLEx = 7;",
       "classic"},
  };
  // The second script has no FindProxyForURL at all, which does no harm because the conditional
  // evaluates only the branch it takes. In the last one FindProxyForURLEx is a number, so the
  // typeof test falls back to the classic function.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RecordingEngineOwner owner;
    EXPECT_EQ(
        owner.Evaluate(BuildCallScript(c.script, RequestKind::UrlNormalising, "http://x/", "x")),
        S_OK);
    EXPECT_EQ(owner.results().back(), c.result);
  }
}

TEST(CallScriptTest, LinesBeyondTheScriptAreTheCall) {
  struct {
    const char* script;
    int32_t line;
    int32_t script_line;
    int32_t syntax_error_line;
  } cases[] = {
      {"a", 1, 1, 1},
      {"a", 2, 0, 1},
      {"a\nb", 2, 2, 2},
      {"a\nb", 3, 0, 2},
      {"a\n", 2, 2, 2},
      {"a\n", 3, 0, 2},
      {"a\r\nb\r\nc", 3, 3, 3},
      {"a\r\nb\r\nc", 4, 0, 3},
      {"a\rb\rc", 3, 3, 3},
      {"a\xE2\x80\xA8z", 2, 2, 2},
      {"a\xE2\x80\xA9z", 3, 0, 2},
      // Not UTF-8: those bytes are three Latin-1 characters, no line break.
      {"\xFF\xE2\x80\xA8z", 2, 0, 1},
      {"a", 0, 0, 0},
      {"a", -3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " line " << c.line);
    EXPECT_EQ(ScriptLineOfCallScript(c.script, c.line, false), c.script_line);
    EXPECT_EQ(ScriptLineOfCallScript(c.script, c.line, true), c.syntax_error_line);
  }
}

// The call script starts with the PAC script itself, so an error's line in it is the line of
// the script; an error in the call statement behind it lies in no line of the script.
TEST(CallScriptTest, ErrorsKeepTheLineOfThePacScript) {
  const std::string script =
      "// 1\n// 2\n// 3\n// 4\n// 5\nfunction FindProxyForURL(url, host) {\n"
      "  return missing + host;\n}";
  RecordingEngineOwner owner;
  std::string call = BuildCallScript(script, RequestKind::UrlNormalising, "http://x/", "x");
  EXPECT_EQ(owner.Evaluate(call), E_FAIL);
  ASSERT_TRUE(owner.errors().back());
  EXPECT_EQ(ScriptLineOfCallScript(script, owner.errors().back()->line, false), 7);

  call = BuildCallScript("var nothing;", RequestKind::UrlNormalising, "http://x/", "x");
  EXPECT_EQ(owner.Evaluate(call), E_FAIL);
  ASSERT_TRUE(owner.errors().back());
  EXPECT_EQ(owner.errors().back()->message, "ReferenceError: FindProxyForURL is not defined");
  EXPECT_EQ(ScriptLineOfCallScript("var nothing;", owner.errors().back()->line, false), 0);

  // A script that ends unfinished fails where the call begins: its own last line.
  const std::string unfinished = "var a = 1;\nfunction FindProxyForURL(u, h) { return";
  EXPECT_EQ(owner.Evaluate(BuildCallScript(unfinished, RequestKind::UrlNormalising, "u", "h")),
            E_FAIL);
  ASSERT_TRUE(owner.errors().back());
  EXPECT_TRUE(owner.errors().back()->compile_error);
  // The unclosed function takes the call statement into its body, so the parser misses the brace
  // only beyond the script's two lines.
  EXPECT_GT(owner.errors().back()->line, 2);
  // The compile_error flag is what turns that position into the script's last line; without it the
  // answer would be 0.
  EXPECT_EQ(ScriptLineOfCallScript(unfinished, owner.errors().back()->line, true), 2);
}

}  // namespace
}  // namespace signpost
