/*
 * Pins down the pattern language through tables of text, pattern and expected answer, run through
 * the two-argument ShexpMatch. That call takes a quick walk for short patterns without special
 * characters and the general matcher for the others, so the tables reach both. Further tests call
 * the inner entry points for their three-way results, push patterns past the depth and step
 * limits, and compare the two matchers on random input.
 */
#include "pac/shexp_match.h"

#include <random>
#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

struct MatchCase {
  const char* text;
  const char* pattern;
  bool expected;
};

// The count is passed along because the array arrives as a bare pointer. A failed case does not
// stop the ones after it.
void ExpectMatches(const MatchCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const MatchCase& c = cases[i];
    SCOPED_TRACE(std::string("text '") + c.text + "' pattern '" + c.pattern + "'");
    EXPECT_EQ(ShexpMatch(c.text, c.pattern), c.expected);
  }
}

TEST(ShexpMatchTest, MainPatternKeepsLetterCaseExclusionIgnoresIt) {
  // For "x~y~z" the split leaves "x~y" as the main pattern and "z" as the exclusion, so the text
  // "x~z" fails on its last letter. In "~x" the '~' is the first character and stays literal.
  const MatchCase cases[] = {
      {"proxy.example.org", "*.example.org", true},
      {"PROXY.EXAMPLE.ORG", "*.example.org", false},
      {"a.example.org", "*.example.org~a.*", false},
      {"A.example.org", "*.example.org~a.*", false},
      {"b.example.org", "*.example.org~a.*", true},
      {"B.example.org", "*.example.org~A.*", true},
      // Only the last unescaped '~' splits; earlier ones are ordinary characters.
      {"x~y", "x~y~z", true},
      {"x~z", "x~y~z", false},
      {"a~b", "a\\~b", true},
      {"~x", "~x", true},
      // An empty exclusion excludes only the empty text.
      {"a", "a~", true},
      {"", "*~", false},
  };
  ExpectMatches(cases, std::size(cases));
}

TEST(ShexpMatchTest, WildcardsAndAnchor) {
  // With "abc" and "a*$", the '*' tries "$" at 'b' and at 'c' and fails both times; the check
  // after its loop then accepts the empty remainder.
  const MatchCase cases[] = {
      {"", "", true},          {"", "*", true},      {"", "$", true},       {"a", "", false},
      {"ab", "a$b", false},    {"abc", "a?c", true}, {"ac", "a?c", false},  {"abc", "a***c", true},
      {"abc", "*c", true},     {"abc", "*b", false}, {"abc", "a*$", true},  {"a", "a*$", true},
      {"abcbd", "*b*d", true}, {"a*", "a\\*", true}, {"ab", "a\\*", false}, {"a", "a\\", false},
      {"", "\\", false},       {"a", "?$", true},    {"ab", "a$", false},   {"", "?", false},
      {"", "a", false},
  };
  ExpectMatches(cases, std::size(cases));
}

// Texts are UTF-8: '?', a set and '*' take whole characters.
TEST(ShexpMatchTest, WildcardsTakeWholeUtf8Characters) {
  // Literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: '1' or 'b' would become part of it. A set tests only a character's first byte, then
  // steps over the whole character.
  const MatchCase cases[] = {
      {"caf\xC3\xA9", "caf?", true},
      {"caf\xC3\xA9", "caf??", false},
      {"caf\xC3\xA9", "caf?$", true},
      {"\xE2\x82\xAC"
       "1",
       "?1", true},
      {"\xF0\x9F\x98\x80", "?", true},
      {"\xF0\x9F\x98\x80", "??", false},
      {"x\xC3\xA9y", "x[^a]y", true},
      {"x\xC3\xA9y", "x[a-z]y", false},
      {"\xC3\xA9\xC3\xA9", "*??", true},
      {"\xC3\xA9\xC3\xA9", "*???", false},
      {"a\xC3\xA9"
       "b",
       "*\xC3\xA9"
       "b",
       true},
      {"a\xC3\xA9"
       "b",
       "a(\xC3\xA9|x)?", true},
  };
  ExpectMatches(cases, std::size(cases));
}

TEST(ShexpMatchTest, Sets) {
  // A range needs exactly three characters between the brackets, so "[a-c-]" holds just 'a', '-'
  // and 'c', and 'b' misses. The range in "[z-a]" runs backwards and holds nothing. '\' is an
  // ordinary member inside a set.
  const MatchCase cases[] = {
      {"b", "[abc]", true},
      {"B", "[abc]", false},
      {"m", "[a-z]", true},
      {"M", "[a-z]", false},
      {"5", "[0-9]", true},
      {"-", "[+-]", true},
      {"+", "[+-]", true},
      {"x", "[^a-c]", true},
      {"b", "[^a-c]", false},
      {"^", "[^]", true},
      {"a", "[^]", false},
      {"x", "[^abc]", true},
      {"a", "[^abc]", false},
      // A '-' that does not form a three-character range is a member.
      {"-", "[a-]", true},
      {"b", "[a-c-]", false},
      {"-", "[a-c-]", true},
      {"\\", "[\\]", true},
      {"\xE9", "[a-z]", false},
      {"\xE9", "[^a-z]", true},
      {"a", "[a", false},
      {"a", "[]", false},
      {"ab]", "a[b]]", true},
      {"a", "[z-a]", false},
  };
  ExpectMatches(cases, std::size(cases));
}

TEST(ShexpMatchTest, Unions) {
  // Each alternative is joined to the text after ')' and matched as a new pattern: "(|a)b" gives
  // "b" and "ab". Escapes are copied with their '\', so "(a\|b)" gives one candidate in which '|'
  // is still literal.
  const MatchCase cases[] = {
      {"bb", "(a|b)b", true},
      {"cb", "(a|b)b", false},
      {"ab", "(ab)", true},
      {"b", "(|a)b", true},
      {"ab", "(|a)b", true},
      {"xyz.example.org", "*.(example|test).org", true},
      {"xyz.other.org", "*.(example|test).org", false},
      {"a|b", "(a\\|b)", true},
      {"a", "(a\\|b)", false},
      {"a)", "(a\\))", true},
      {"abc", "abc(", false},
      {"ab", "(a|b", false},
      // Groups do not nest: the first ')' closes the outer '(', leaving "(a" + "b)" and
      // "x" + "b)" as the candidates.
      {"ab", "((a|x)b)", true},
      {"xb)", "((a|x)b)", true},
      {"xb", "((a|x)b)", false},
      {"a)", "a)", true},
      {"ac", "(a|b)(c|d)", true},
      {"bd", "(a|b)(c|d)$", true},
      {"bde", "(a|b)(c|d)$", false},
      {"ab", "(A|B)b", false},
  };
  ExpectMatches(cases, std::size(cases));
}

TEST(ShexpMatchTest, InnerStepsReportAbortedWhenTextRunsOut) {
  EXPECT_EQ(MatchPattern("", "a", false), ShexpResult::kAborted);
  // 'c' fails at both positions and the text is used up, so the '*' reports kAborted: an outer '*'
  // would gain nothing from starting later.
  EXPECT_EQ(MatchPattern("ab", "*c", false), ShexpResult::kAborted);
  EXPECT_EQ(MatchPattern("ab", "ac", false), ShexpResult::kNoMatch);
  EXPECT_EQ(MatchPattern("AB", "ab", true), ShexpResult::kMatch);
  EXPECT_EQ(MatchPattern("AB", "ab", false), ShexpResult::kNoMatch);
  EXPECT_EQ(MatchUnion("bc", "(a|b)c", false), ShexpResult::kMatch);
  // The candidates "ac" and "bc" both abort on the empty text, but a union reports that as
  // kNoMatch.
  EXPECT_EQ(MatchUnion("", "(a|b)c", false), ShexpResult::kNoMatch);
  EXPECT_EQ(ShexpMatch("A", "*~a", false), ShexpResult::kMatch);
  EXPECT_EQ(ShexpMatch("A", "*~a", true), ShexpResult::kNoMatch);
}

TEST(ShexpMatchTest, NullArgumentsDoNotMatch) {
  EXPECT_FALSE(ShexpMatch(nullptr, "*"));
  EXPECT_FALSE(ShexpMatch("a", nullptr));
  EXPECT_EQ(MatchPattern(nullptr, "*", false), ShexpResult::kNoMatch);
  // The text is not null here; the group is refused because it does not start with '('.
  EXPECT_EQ(MatchUnion("a", "a", false), ShexpResult::kNoMatch);
}

// Script-supplied patterns must not overflow the stack or keep the evaluation busy
// without end; the limits make such a match give false.
TEST(ShexpMatchTest, DeepPatternsAreCutOffInsteadOfOverflowingTheStack) {
  // Every "*a" could take one 'a', so without limits this would match. Text length times pattern
  // length is far above the quick walk's bound, so the general matcher runs, going one level
  // deeper for each '*' until kShexpMaxDepth stops it.
  std::string pattern;
  for (int i = 0; i < 200000; ++i) pattern += "*a";
  std::string text(200000, 'a');
  EXPECT_FALSE(ShexpMatch(text.c_str(), pattern.c_str()));
}

TEST(ShexpMatchTest, ExponentialUnionsAreCutOff) {
  // The final 'b' never matches, so each group tries both of its equal alternatives: 2^60 paths.
  // Nesting stays near 120 levels, so it is the step budget that ends the match.
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "(a|a)";
  pattern += "b";
  std::string text(60, 'a');
  EXPECT_FALSE(ShexpMatch(text.c_str(), pattern.c_str()));
  // An exclusion that cannot be decided within the limits excludes.
  EXPECT_TRUE(ShexpMatch(text.c_str(), "*~b"));
  EXPECT_FALSE(ShexpMatch(text.c_str(), ("*~" + pattern).c_str()));
}

TEST(ShexpMatchTest, PatternsWithinTheLimitsStillMatch) {
  // 200 pattern characters times 1000 text characters is 200,000, below the quick walk's bound of
  // 2^20, so no recursion takes place.
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "*a";
  std::string text(1000, 'a');
  EXPECT_TRUE(ShexpMatch(text.c_str(), pattern.c_str()));
  // Each group costs two levels, one for the union and one for its candidate, so 100 groups reach
  // about 200 of the 1000 allowed. The 'x' candidates fail at once, so the paths do not multiply.
  std::string unions;
  for (int i = 0; i < 100; ++i) unions += "(x|a)";
  EXPECT_TRUE(ShexpMatch(std::string(100, 'a').c_str(), unions.c_str()));
}

// Patterns of literal characters, '*' and '?' take a quicker walk than the general matcher;
// both must agree on every text, including the ones where a '*' has to back up.
TEST(ShexpMatchTest, PlainWildcardPatternsAnswerAsTheGeneralMatcher) {
  // The fixed seed gives the same cases on each run. Patterns have at most 7 characters and texts
  // at most 9, so ShexpMatch stays on the quick walk. Without a '~' both calls compare with letter
  // case.
  std::mt19937 random(12345);
  const char kPatternChars[] = "ab*?";
  const char kTextChars[] = "ab.";
  for (int round = 0; round < 20000; ++round) {
    std::string pattern, text;
    for (int i = random() % 8; i > 0; --i) pattern += kPatternChars[random() % 4];
    for (int i = random() % 10; i > 0; --i) text += kTextChars[random() % 3];
    SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
    EXPECT_EQ(ShexpMatch(text.c_str(), pattern.c_str()),
              MatchPattern(text.c_str(), pattern.c_str(), false) == ShexpResult::kMatch);
  }
  // Whole characters of one, two and three bytes show whether '?' and a '*' that backs up step by
  // character and not by byte.
  const char* kPatternPieces[] = {"a", "\xC3\xA9", "*", "?"};
  const char* kTextPieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC"};
  for (int round = 0; round < 20000; ++round) {
    std::string pattern, text;
    for (int i = random() % 6; i > 0; --i) pattern += kPatternPieces[random() % 4];
    for (int i = random() % 6; i > 0; --i) text += kTextPieces[random() % 3];
    SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
    EXPECT_EQ(ShexpMatch(text.c_str(), pattern.c_str()),
              MatchPattern(text.c_str(), pattern.c_str(), false) == ShexpResult::kMatch);
  }
  EXPECT_TRUE(ShexpMatch("www.site5.example.com", "*.site5.example.com"));
  EXPECT_FALSE(ShexpMatch("www.site5.example.com", "*.SITE5.example.com")) << "letter case counts";
  // The three '*' take "s", "a" and "x".
  EXPECT_TRUE(ShexpMatch("https://a.site1.test.net/x", "http*://*.site1.test.net/*"));
}

}  // namespace
}  // namespace signpost
