#include "support/bounded_text.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

// The destination starts as "#######" (seven marks and a terminator); `size` is what the
// routine is told; `after` is the whole 8-byte buffer afterwards, zeros shown as '0'.
struct BoundedCase {
  const char* name;
  const char* initial;
  const char* source;
  size_t size;
  const char* after;
};

std::string Show(const char (&buffer)[8]) {
  std::string shown(buffer, sizeof buffer);
  for (char& c : shown) c = c ? c : '0';
  return shown;
}

TEST(BoundedTextTest, BoundedCopyCutsAndTerminates) {
  const BoundedCase cases[] = {
      {"fits", "", "abc", 8, "abc0###0"},
      {"exactly size - 1", "", "abcdefg", 8, "abcdefg0"},
      {"cut", "", "abcdefghij", 5, "abcd0##0"},
      {"size 1", "", "abc", 1, "0######0"},
      {"size 0 writes nothing", "", "abc", 0, "#######0"},
      {"null source writes nothing", "", nullptr, 8, "#######0"},
      {"empty source", "", "", 4, "0##0###0"},
  };
  for (const BoundedCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[8] = "#######";
    BoundedCopy(buffer, c.source, c.size);
    EXPECT_EQ(Show(buffer), c.after);
  }
  BoundedCopy(nullptr, "abc", 8);
}

TEST(BoundedTextTest, BoundedAppendStaysWithinTheBuffer) {
  const BoundedCase cases[] = {
      {"fits", "ab", "cd", 8, "abcd0##0"},
      {"cut", "ab", "cdefghij", 6, "abcde0#0"},
      {"to empty", "", "xy", 8, "xy0####0"},
      {"full", "abcde", "xy", 6, "abcde0#0"},
      {"no terminator within size", "abcdefg", "xy", 4, "abcdefg0"},
      {"null source", "ab", nullptr, 8, "ab0####0"},
  };
  for (const BoundedCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[8] = "#######";
    std::memcpy(buffer, c.initial, std::strlen(c.initial) + 1);
    BoundedAppend(buffer, c.source, c.size);
    EXPECT_EQ(Show(buffer), c.after);
  }
}

TEST(BoundedTextTest, FormatBoundedKeepsTheFirstSizeMinusOneBytes) {
  char buffer[8] = "#######";
  FormatBounded(buffer, 3, "%d", 456);
  EXPECT_EQ(Show(buffer), "450####0");
  FormatBounded(buffer, 8, "%s=%d", "ab", 7);
  EXPECT_EQ(Show(buffer), "ab=70##0");
  FormatBounded(buffer, 4, "%s", "wxyz");
  EXPECT_EQ(Show(buffer), "wxy00##0");
}

TEST(BoundedTextTest, FormatBoundedWritesNothingWithoutRoomOrFormat) {
  char buffer[8] = "#######";
  FormatBounded(buffer, 0, "%d", 1);
  FormatBounded(nullptr, 8, "%d", 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  FormatBounded(buffer, 8, nullptr, 1);
#pragma GCC diagnostic pop
  EXPECT_EQ(Show(buffer), "#######0");
}

}  // namespace
}  // namespace signpost
