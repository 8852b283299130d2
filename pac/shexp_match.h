#pragma once
// The shell-expression matcher behind shExpMatch(text, pattern).
//
// Texts and patterns are UTF-8. Pattern language: '?' any one character; '*' any run (several in a
// row act as one);
// '[set]', '[^set]' and the range '[x-y]' (x, y ASCII letters or digits); '(a|b|c)' unions,
// which end at the first unescaped ')' and do not nest; '$' the end of the text; '\c' the
// character c outside a set; and 'pattern~exclusion', split at the last unescaped '~' that is
// not the first character. The main pattern compares with letter case, the exclusion
// without it.
//
// Hostile patterns cannot exhaust the stack or run without end: a match that nests deeper
// than kShexpMaxDepth or spends more than kShexpStepBudget steps gives kNoMatch.

#include <cstddef>

namespace signpost {

enum class ShexpResult {
  kMatch,
  kNoMatch,
  // The text ran out while the pattern still needed a character; a '*' stops trying
  // shorter remainders on it.
  kAborted,
};

constexpr int kShexpMaxDepth = 1000;
constexpr size_t kShexpStepBudget = size_t{1} << 24;

// What shExpMatch answers for two string arguments: the exclusion ignores letter case.
bool ShexpMatch(const char* text, const char* pattern);

// Splits off the exclusion and runs both matches; `ignore_case` reaches only the
// exclusion. Gives kMatch or kNoMatch. Null arguments give kNoMatch.
ShexpResult ShexpMatch(const char* text, const char* pattern, bool ignore_case);

// The recursive matcher over one pattern (no '~' split). ASCII letters outside sets compare
// without case when `ignore_case` is set.
ShexpResult MatchPattern(const char* text, const char* pattern, bool ignore_case);

// Tries each alternative of the union that starts at `group` ('(') followed by the rest of
// the pattern after its ')'. Gives kMatch or kNoMatch (also for an unclosed group).
ShexpResult MatchUnion(const char* text, const char* group, bool ignore_case);

}  // namespace signpost
