#include "pac/script_text.h"

#include <gtest/gtest.h>

#include <string>

#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(ScriptTextTest, RecognisesWellFormedUtf8Only) {
  struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9", true},        // U+00E9
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"caf\xE9", false},           // Latin-1
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3", false},  // cut short
      {"\xE2\x82", false},
      {"\x80", false},  // a lone continuation
      {"\xC3\x28", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(IsValidUtf8(c.bytes, std::char_traits<char>::length(c.bytes)), c.valid);
  }
}

TEST(ScriptTextTest, InflatesEachByteToOneCharacter) {
  const char bytes[] = "a\xE9\xFF";
  char16_t chars[3] = {};
  InflateLatin1(bytes, 3, chars);
  EXPECT_EQ(chars[0], u'a');
  EXPECT_EQ(chars[1], u'\u00E9');
  EXPECT_EQ(chars[2], u'\u00FF');
}

// Results come back as UTF-8, so a text the script read as UTF-8 and one it read as
// Latin-1 give the same bytes for the same characters.
TEST(ScriptTextTest, ScriptsAreUtf8WhenValidAndLatin1Otherwise) {
  struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"setProxyResult('caf\xC3\xA9'.length + ' caf\xC3\xA9');", "4 caf\xC3\xA9"},
      {"setProxyResult('caf\xE9'.length + ' caf\xE9');", "4 caf\xC3\xA9"},
      // One stray byte anywhere, even in a comment, makes the whole text Latin-1.
      {"// \xFF\nsetProxyResult('caf\xC3\xA9'.length + '');", "5"},
      {"setProxyResult('\\u20AC'.length + '');", "1"},
  };
  RecordingEngineOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(owner.Evaluate(c.script), S_OK);
    EXPECT_EQ(owner.results().back(), c.result);
  }
}

}  // namespace
}  // namespace signpost
