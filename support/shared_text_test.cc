/*
 * Checks texts by what callers can observe: characters, length, capacity and address. Equal
 * addresses from Characters() show that two texts share a buffer or that an assignment kept its
 * allocation, and the capacity shows whether a buffer was compacted. Rows of a table are named
 * with SCOPED_TRACE, so a failed check tells which row it came from. The last two tests put a
 * FailingHeap in scope, so that allocations in the code under test can be made to fail at a chosen
 * point.
 */
#include "support/shared_text.h"

#include <cstring>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "support/failing_heap.h"

namespace signpost {
namespace {

TEST(SharedTextTest, ConstructionCopiesUpToTheFirstZeroByte) {
  // Five bytes without a terminator, so only the n passed bounds the read.
  static const char kFiveBytes[] = {'a', 'b', '\0', 'c', 'd'};
  struct Case {
    const char* name;
    SharedText text;
    const char* characters;
    int32_t capacity;  // 0: no storage
  } cases[] = {
      {"null characters", SharedText(nullptr), "", 0},
      {"empty characters", SharedText(""), "", 0},
      {"characters", SharedText("abc"), "abc", 4},
      {"bytes with a zero inside", SharedText(kFiveBytes, 5), "ab", 6},
      {"bytes cut by n", SharedText("abcdef", 3), "abc", 4},
      {"bytes, n 0", SharedText("abc", 0), "", 0},
      {"bytes, n negative", SharedText("abc", -1), "", 0},
      {"bytes, null pointer", SharedText(nullptr, 4), "", 0},
      {"bytes starting with zero", SharedText("\0ab", 3), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.text.Characters(), c.characters);
    EXPECT_EQ(c.text.Length(), static_cast<int32_t>(std::strlen(c.characters)));
    // The row with a zero inside tells the two rules apart: capacity n + 1 is 6, where length + 1
    // would be 3.
    EXPECT_EQ(c.text.Capacity(), c.capacity);
    EXPECT_EQ(c.text.HasStorage(), c.capacity != 0);
  }
}

TEST(SharedTextTest, CopiesShareUntilOneChanges) {
  struct Case {
    const char* name;
    std::function<void(SharedText&)> change;
    const char* changed;
  } cases[] = {
      {"append", [](SharedText& t) { t.Append("!"); }, "abc!"},
      {"append bytes", [](SharedText& t) { t.AppendBytes("xyz", 2); }, "abcxy"},
      {"assign", [](SharedText& t) { t.Assign("z"); }, "z"},
      {"assign empty", [](SharedText& t) { t = ""; }, ""},
      {"write through GetBuffer",
       [](SharedText& t) {
         std::strcpy(t.GetBuffer(8), "written");
         t.ReleaseBuffer();
       },
       "written"},
      {"shorten through GetBuffer",
       [](SharedText& t) {
         // Asks for no room but still gives the text its own copy. Without it ReleaseBuffer(1)
         // would write its terminator into the buffer that the other two texts read.
         t.GetBuffer(0);
         t.ReleaseBuffer(1);
       },
       "a"},
      {"release", [](SharedText& t) { t.Release(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedText a("abc");
    SharedText b;
    b = a;
    SharedText c2(b);
    EXPECT_EQ(a.Characters(), b.Characters());
    EXPECT_EQ(a.Characters(), c2.Characters());
    c.change(b);
    EXPECT_EQ(b, c.changed);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(c2, "abc");
    // The change gave up one reference only; the other two texts still share.
    EXPECT_EQ(a.Characters(), c2.Characters());
  }
}

TEST(SharedTextTest, AssignmentToItselfOrASharerKeepsTheBuffer) {
  SharedText a("abc");
  const char* characters = a.Characters();
  SharedText& alias = a;
  a = alias;
  EXPECT_EQ(a.Characters(), characters);
  SharedText b(a);
  a = b;
  EXPECT_EQ(a.Characters(), characters);
  // Without the check for self in move assignment, Release would leave a without storage before
  // the swap.
  a = std::move(alias);
  EXPECT_EQ(a, "abc");
}

TEST(SharedTextTest, FindsBytesAndSubTexts) {
  SharedText text("a;b;c");
  SharedText none;
  EXPECT_EQ(text.Find(';'), 1);
  EXPECT_EQ(text.ReverseFind(';'), 3);
  EXPECT_EQ(text.Find('x'), -1);
  EXPECT_EQ(text.ReverseFind('x'), -1);
  // The terminator at index 5 is not part of the text.
  EXPECT_EQ(text.Find('\0'), -1);
  EXPECT_EQ(text.Find("b;c"), 2);
  EXPECT_EQ(text.Find("c;"), -1);
  // An empty argument is found at 0 in a text with storage, and nowhere in one without, as the
  // last check shows.
  EXPECT_EQ(text.Find(""), 0);
  EXPECT_EQ(text.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(none.Find('a'), -1);
  EXPECT_EQ(none.ReverseFind('a'), -1);
  EXPECT_EQ(none.Find(""), -1);
}

TEST(SharedTextTest, LeftAndRightClampToTheText) {
  struct Case {
    const char* text;
    int32_t n;
    const char* left;
    const char* right;
  } cases[] = {
      {"abc", 2, "ab", "bc"}, {"abc", 3, "abc", "abc"}, {"abc", 10, "abc", "abc"},
      {"abc", 0, "", ""},     {"abc", -1, "", ""},      {"", 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    SharedText text(c.text);
    SharedText left = text.Left(c.n);
    SharedText right = text.Right(c.n);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(left.HasStorage(), *c.left != '\0');
    // n is clamped before the copy is made, so "abc" with n = 10 gives capacity 4 and not 11.
    EXPECT_EQ(right.Capacity(), right.HasStorage() ? right.Length() + 1 : 0);
  }
}

TEST(SharedTextTest, CountsTokensWithoutTrimming) {
  struct Case {
    const char* text;
    char separator;
    int32_t count;
  } cases[] = {
      {"", ';', 0},  {"a", ';', 1},       {"a;", ';', 2},   {"a;;b", ';', 3},
      {";", ';', 2}, {" a ; b ", ';', 2}, {"u,17", ',', 2}, {"u,17", ';', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A separator at the end opens one more, empty token: "a;" counts 2.
    EXPECT_EQ(SharedText(c.text).CountTokens(c.separator), c.count);
  }
}

TEST(SharedTextTest, GetTokenCountsFromOneAndGivesEmptyTokensEmpty) {
  struct Case {
    const char* text;
    char separator;
    int32_t n;
    const char* token;
  } cases[] = {
      {"a;;b", ';', 1, "a"}, {"a;;b", ';', 2, ""},   {"a;;b", ';', 3, "b"},
      {"a;;b", ';', 4, ""},  {"a;;b", ';', 0, "a"},  {"a;;b", ';', -3, "a"},
      {"u,17", ',', 1, "u"}, {"u,17", ',', 2, "17"}, {"a;", ';', 2, ""},
      {";b", ';', 1, ""},    {";b", ';', 2, "b"},    {" x ;y", ';', 1, " x "},
      {"", ';', 1, ""},      {"abc", ';', 1, "abc"}, {"abc", ';', 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " token " + std::to_string(c.n));
    SharedText token = SharedText(c.text).GetToken(c.separator, c.n);
    // Token 2 of "a;;b" is empty and token 4 does not exist, yet both read as ""; CountTokens
    // tells them apart.
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(token.HasStorage(), *c.token != '\0');
  }
}

TEST(SharedTextTest, AppendsWithoutSpareRoom) {
  SharedText text;
  EXPECT_TRUE(text.Append(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(text.Append(""));
  EXPECT_TRUE(text.Append(SharedText()));
  EXPECT_FALSE(text.HasStorage());
  EXPECT_TRUE(text.Append("ab"));
  // The zero byte at index 2 ends the five bytes, so only "cd" is added and the capacity is 4 + 1.
  EXPECT_TRUE(text.AppendBytes("cd\0ef", 5));
  EXPECT_EQ(text, "abcd");
  EXPECT_EQ(text.Capacity(), 5);
  EXPECT_TRUE(text.Append(SharedText("e")));
  EXPECT_EQ(text, "abcde");
  EXPECT_EQ(text.Capacity(), 6);
}

TEST(SharedTextTest, AppendingATextToItselfOrItsOwnBytes) {
  SharedText text("abc");
  // Source and target are one buffer, so the old characters must live until they have been copied
  // twice.
  EXPECT_TRUE(text.Append(text));
  EXPECT_EQ(text, "abcabc");
  // Offset 4 of "abcabc" is "bc", a source inside the array being replaced.
  EXPECT_TRUE(text.Append(text.Characters() + 4));
  EXPECT_EQ(text, "abcabcbc");
  SharedText sharer(text);
  // The text first leaves the shared buffer; sharer keeps that buffer, and with it the source,
  // alive.
  EXPECT_TRUE(text.Append(sharer));
  EXPECT_EQ(text, "abcabcbcabcabcbc");
  EXPECT_EQ(sharer, "abcabcbc");
}

TEST(SharedTextTest, AssignKeepsAnAllocationThatFits) {
  SharedText text("abcdef");
  const char* characters = text.Characters();
  EXPECT_TRUE(text.Assign("xy"));
  EXPECT_EQ(text, "xy");
  EXPECT_EQ(text.Characters(), characters);
  EXPECT_EQ(text.Capacity(), 7);
  EXPECT_TRUE(text.Assign(text.Characters() + 1));
  EXPECT_EQ(text, "y");
  EXPECT_TRUE(text.Assign(""));
  EXPECT_TRUE(text.HasStorage());
  EXPECT_EQ(text.Length(), 0);
  EXPECT_TRUE(text.Assign("longer than before"));
  EXPECT_EQ(text.Capacity(), 19);

  SharedText none;
  none = nullptr;
  EXPECT_FALSE(none.HasStorage());
}

TEST(SharedTextTest, GetBufferThenReleaseBufferMeasuresAndCompacts) {
  SharedText text;
  char* buffer = text.GetBuffer(260);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(text.Capacity(), 261);
  EXPECT_EQ(buffer[260], '\0');
  std::strcpy(buffer, "C:\\dir");
  text.ReleaseBuffer(-1);
  EXPECT_EQ(text, "C:\\dir");
  EXPECT_EQ(text.Length(), 6);
  EXPECT_EQ(text.Capacity(), 7);
  text.GetBuffer(0);
  text.ReleaseBuffer(0);
  EXPECT_FALSE(text.HasStorage());
}

TEST(SharedTextTest, ReleaseBufferStaysWithinTheTextAndTheAllocation) {
  struct Case {
    const char* name;
    const char* written;  // copied into GetBuffer(4)'s 5 bytes
    size_t bytes;
    int32_t n;
    const char* result;
  } cases[] = {
      {"measured", "ab", 2, -1, "ab"},
      {"given length", "abcd", 4, 2, "ab"},
      {"length past the capacity", "abcd", 4, 99, "abcd"},
      {"terminator overwritten, measured", "abcde", 5, -1, "abcd"},
      {"zero byte before the length", "a\0cd", 4, 4, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedText text;
    char* buffer = text.GetBuffer(4);
    ASSERT_NE(buffer, nullptr);
    // memcpy, since the five-byte row must overwrite the terminator too and strcpy would write a
    // sixth byte.
    std::memcpy(buffer, c.written, c.bytes);
    text.ReleaseBuffer(c.n);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(text.Length(), static_cast<int32_t>(std::strlen(c.result)));
    // Room left over is given back: a result of "ab" goes from 5 bytes to 3.
    EXPECT_EQ(text.Capacity(), text.Length() + 1);
  }
}

TEST(SharedTextTest, GetBufferOnASharedTextGivesItsOwnRoom) {
  // Assigning a shorter text leaves spare room; the private copy that a shared text takes
  // holds only the text, so the room asked for must be checked on the copy.
  SharedText a("abcdef");
  // Leaves length 1 in a capacity of 7.
  a.Assign("x");
  SharedText b(a);
  // The private copy has 2 bytes, so it must grow to 6. Checked against the shared buffer's 7, the
  // request would have seemed to fit.
  char* buffer = b.GetBuffer(5);
  ASSERT_NE(buffer, nullptr);
  EXPECT_NE(buffer, a.Characters());
  EXPECT_GE(b.Capacity(), 6);
  std::strcpy(buffer, "12345");
  b.ReleaseBuffer();
  EXPECT_EQ(b, "12345");
  EXPECT_EQ(a, "x");

  buffer = b.GetBuffer(8);
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(buffer, "12345");
  EXPECT_EQ(b.Capacity(), 9);
}

// Each change runs with the heap failing from allocation 0, 1, 2, ... until it runs without a
// failure. Whenever the change reports failure the text, and any copy, keeps its old value.
TEST(SharedTextTest, ExhaustedMemoryLeavesEveryTextAsItWas) {
  struct Case {
    const char* name;
    const char* before;
    bool shared;
    std::function<bool(SharedText&)> change;
    const char* after;
  } cases[] = {
      {"append to empty", "", false, [](SharedText& t) { return t.Append("xy"); }, "xy"},
      {"append, growing", "ab", false, [](SharedText& t) { return t.Append("cd"); }, "abcd"},
      {"append, shared", "ab", true, [](SharedText& t) { return t.Append("cd"); }, "abcd"},
      {"append itself", "ab", false, [](SharedText& t) { return t.Append(t); }, "abab"},
      {"assign to empty", "", false, [](SharedText& t) { return t.Assign("xy"); }, "xy"},
      {"assign, growing", "a", false, [](SharedText& t) { return t.Assign("xyz"); }, "xyz"},
      {"assign, shared", "abc", true, [](SharedText& t) { return t.Assign("x"); }, "x"},
      {"get buffer, shared", "abc", true,
       [](SharedText& t) {
         char* buffer = t.GetBuffer(10);
         if (!buffer) return false;
         std::strcpy(buffer, "0123456789");
         t.ReleaseBuffer(-1);
         return true;
       },
       "0123456789"},
      {"get buffer, compacting", "", false,
       [](SharedText& t) {
         char* buffer = t.GetBuffer(100);
         if (!buffer) return false;
         std::strcpy(buffer, "short");
         // If shrinking finds no memory the text keeps its 101 bytes, and the change still counts
         // as done.
         t.ReleaseBuffer(-1);
         return true;
       },
       "short"},
      {"take a token", "a;bc", true,
       [](SharedText& t) {
         SharedText token = t.GetToken(';', 2);
         // Token 2 is "bc" here, so an empty one can only mean that memory ran out.
         if (token.IsEmpty()) return false;
         // Shares the token's buffer and allocates nothing, so it cannot fail half way.
         t = token;
         return true;
       },
       "bc"},
  };
  for (const Case& c : cases) {
    // For the shared append, allocations 0 and 1 are the private header and characters and 2 is
    // the grown array, so the loop ends at first = 3.
    for (int first = 0;; ++first) {
      SCOPED_TRACE(std::string(c.name) + ", failing from allocation " + std::to_string(first));
      SharedText text(c.before);
      SharedText copy;
      if (c.shared) copy = text;
      bool done;
      bool failed;
      {
        // Created after the texts, so their own allocations are not made to fail, and gone before
        // the checks.
        FailingHeap heap;
        heap.FailFrom(first);
        done = c.change(text);
        failed = heap.Failed();
      }
      EXPECT_EQ(text, done ? c.after : c.before);
      // A change may report failure only when an allocation was refused. The reverse is allowed:
      // compacting can succeed without memory.
      EXPECT_TRUE(done || failed);
      if (c.shared) {
        EXPECT_EQ(copy, c.before);
      }
      if (!failed) break;
    }
  }
}

TEST(SharedTextTest, ConstructionWithoutMemoryGivesEmptyTexts) {
  SharedText source("abc;def");
  FailingHeap heap;
  heap.FailFrom(0);
  EXPECT_FALSE(SharedText("xyz").HasStorage());
  EXPECT_FALSE(source.Left(2).HasStorage());
  EXPECT_FALSE(source.Right(2).HasStorage());
  EXPECT_FALSE(source.GetToken(';', 2).HasStorage());
  // Copying only raises the count, so it works even with no memory to be had.
  SharedText copy(source);
  EXPECT_EQ(copy, "abc;def");
}

}  // namespace
}  // namespace signpost
