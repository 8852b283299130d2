#include "support/multibyte.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

// A Shift JIS-like code page: 0x81-0x9F and 0xE0-0xFC lead a two-byte character whose trail
// byte may be any byte, '\\' included.
bool IsLead(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

const char* FakeNext(const char* at) {
  if (!*at) return at;
  return IsLead(*at) && at[1] ? at + 2 : at + 1;
}

const char* FakePrev(const char* start, const char* at) {
  const char* last = start;
  for (const char* p = start; p < at; p = FakeNext(p)) last = p;
  return last;
}

// A careless next step that jumps over the terminator after a lone lead byte.
const char* OverreachingNext(const char* at) { return IsLead(*at) ? at + 2 : at + 1; }

// A previous step that does not move, as the platform's does at the start.
const char* StuckPrev(const char*, const char* at) { return at; }

constexpr CharSteps kBytes = {0, nullptr, nullptr};
constexpr CharSteps kDoubleByte = {1, &FakePrev, &FakeNext};

TEST(MultibyteTest, LinuxHasNoDoubleByteCodePage) {
  EXPECT_EQ(DbcsEnabled(), 0);
  EXPECT_EQ(DbcsEnabled(), 0);
  EXPECT_EQ(PlatformCharSteps().double_byte, 0);
  const char text[] = "a\x81\\";
  EXPECT_TRUE(EndsWithChar(text, text + 3, '\\'));
  EXPECT_EQ(FindLastChar(text, '\\'), text + 2);
}

TEST(MultibyteTest, EndsWithCharAsBytesAndAsDoubleByteCharacters) {
  struct Case {
    const char* name;
    const char* text;
    bool bytes;
    bool double_byte;
  } cases[] = {
      {"plain separator", "C:\\dir\\", true, true},
      {"no separator", "C:\\dir", false, false},
      {"trail byte equal to the separator", "C:\\\x81\\", true, false},
      {"lead byte then a plain separator", "C:\\\x81\\\\", true, true},
      {"single separator", "\\", true, true},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* end = c.text + std::strlen(c.text);
    EXPECT_EQ(EndsWithChar(kBytes, c.text, end, '\\'), c.bytes);
    EXPECT_EQ(EndsWithChar(kDoubleByte, c.text, end, '\\'), c.double_byte);
  }
}

TEST(MultibyteTest, PrevCharStepsBackOneCharacter) {
  const char text[] = "ab\x81x";
  EXPECT_EQ(PrevChar(kBytes, text, text + 3), text + 2);
  EXPECT_EQ(PrevChar(kBytes, text, text + 4), text + 3);
  EXPECT_EQ(PrevChar(kDoubleByte, text, text + 4), text + 2);
  EXPECT_EQ(PrevChar(kDoubleByte, text, text + 2), text + 1);
  EXPECT_EQ(PrevChar(kBytes, text, nullptr), nullptr);
  EXPECT_EQ(PrevChar(kDoubleByte, text, nullptr), nullptr);
  EXPECT_EQ(PrevChar(kBytes, text, text), text);
  EXPECT_EQ(PrevChar(kDoubleByte, text, text), text);
  CharSteps stuck = {1, &StuckPrev, &FakeNext};
  EXPECT_EQ(PrevChar(stuck, text, text + 4), text + 3);
}

TEST(MultibyteTest, FindLastCharSkipsTrailBytes) {
  struct Case {
    const char* name;
    const char* text;
    int bytes;        // position found as bytes, -1 none
    int double_byte;  // position found as characters, -1 none
  } cases[] = {
      {"three parts", "a\\b\\c", 3, 3},
      {"none", "abc", -1, -1},
      {"only in a trail byte", "dir\x81\\x", 4, -1},
      {"before a trail byte", "a\\\x81\\b", 3, 1},
      {"lone lead byte at the end", "a\\\x81", 1, 1},
      {"empty", "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* bytes = FindLastChar(kBytes, c.text, '\\');
    const char* chars = FindLastChar(kDoubleByte, c.text, '\\');
    EXPECT_EQ(bytes ? bytes - c.text : -1, c.bytes);
    EXPECT_EQ(chars ? chars - c.text : -1, c.double_byte);
  }
  EXPECT_EQ(FindLastChar(kBytes, nullptr, '\\'), nullptr);
  EXPECT_EQ(FindLastChar(kDoubleByte, nullptr, '\\'), nullptr);
}

TEST(MultibyteTest, FindLastCharStopsAtTheTerminatorWhateverTheStep) {
  // Exactly sized, so that reading past the terminator would leave the array.
  const char text[] = {'\\', '\x81', '\0'};
  CharSteps overreaching = {1, &FakePrev, &OverreachingNext};
  EXPECT_EQ(FindLastChar(overreaching, text, '\\'), text);
}

}  // namespace
}  // namespace signpost
