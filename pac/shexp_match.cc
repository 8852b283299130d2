#include "pac/shexp_match.h"

#include <cstring>
#include <new>
#include <string>

namespace signpost {
namespace {

char FoldAsciiCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The bytes of the character at t: '?', a set and a '*' step over whole UTF-8 characters, so
// that "caf?" matches "café". A stray byte is one character.
inline size_t CharLength(const char* t) {
  unsigned char lead = static_cast<unsigned char>(*t);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t i = 1;
  while (i < length && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  return i;
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Tests c against the set between `open` ('[') and `close` (its ']'). Sets always compare
// with letter case; "[^]" is the set holding '^'.
bool SetHolds(const char* open, const char* close, char c) {
  const char* p = open + 1;
  bool negated = p[0] == '^' && close - p > 1;
  if (negated) ++p;
  bool held = false;
  if (close - p == 3 && p[1] == '-' && IsAsciiAlnum(p[0]) && IsAsciiAlnum(p[2])) {
    unsigned char u = static_cast<unsigned char>(c);
    held = u >= static_cast<unsigned char>(p[0]) && u <= static_cast<unsigned char>(p[2]);
  } else {
    held = std::memchr(p, c, static_cast<size_t>(close - p)) != nullptr;
  }
  return held != negated;
}

// The ']' that closes the set opened at `open`, or null. *scanned counts the characters
// looked at.
const char* FindSetEnd(const char* open, size_t* scanned) {
  const char* p = open + 1;
  while (*p && *p != ']') ++p;
  *scanned = static_cast<size_t>(p - open);
  return *p ? p : nullptr;
}

// The first ')' after `group` ('(') that no '\' escapes, or null. *scanned counts the
// characters looked at.
const char* FindGroupEnd(const char* group, size_t* scanned) {
  const char* p = group + 1;
  while (*p && *p != ')') {
    if (*p == '\\' && p[1] != '\0') ++p;
    ++p;
  }
  *scanned = static_cast<size_t>(p - group);
  return *p ? p : nullptr;
}

// One match call: the case rule and the limits that keep hostile patterns bounded.
class Matcher {
 public:
  explicit Matcher(bool ignore_case) : ignore_case_(ignore_case) {}

  bool exhausted() const { return exhausted_; }

  ShexpResult Pattern(const char* text, const char* pattern) {
    if (!Enter()) return ShexpResult::kAborted;
    ShexpResult result = Walk(text, pattern);
    --depth_;
    return result;
  }

  ShexpResult Union(const char* text, const char* group) {
    if (!Enter()) return ShexpResult::kNoMatch;
    ShexpResult result = TryAlternatives(text, group);
    --depth_;
    return result;
  }

 private:
  bool Enter() {
    if (exhausted_ || depth_ >= kShexpMaxDepth) exhausted_ = true;
    if (exhausted_) return false;
    ++depth_;
    return true;
  }

  bool Spend(size_t steps) {
    if (steps > steps_left_) exhausted_ = true;
    if (exhausted_) return false;
    steps_left_ -= steps;
    return true;
  }

  bool SameChar(char pattern_char, char text_char) const {
    if (!ignore_case_) return pattern_char == text_char;
    return FoldAsciiCase(pattern_char) == FoldAsciiCase(text_char);
  }

  ShexpResult Walk(const char* t, const char* p) {
    for (; *p; ++p) {
      if (!Spend(1)) return ShexpResult::kAborted;
      if (*t == '\0' && *p != '(' && *p != '$' && *p != '*') return ShexpResult::kAborted;
      switch (*p) {
        case '$':
          if (*t) return ShexpResult::kNoMatch;
          continue;
        case '*':
          return Star(t, p);
        case '?':
          t += CharLength(t) - 1;
          break;
        case '[': {
          size_t scanned = 0;
          const char* close = FindSetEnd(p, &scanned);
          if (!Spend(scanned) || close == nullptr || !SetHolds(p, close, *t)) {
            return ShexpResult::kNoMatch;
          }
          p = close;
          t += CharLength(t) - 1;
          break;
        }
        case '(':
          return Union(t, p);
        case '\\':
          if (*++p == '\0') return ShexpResult::kNoMatch;
          [[fallthrough]];
        default:
          if (!SameChar(*p, *t)) return ShexpResult::kNoMatch;
          break;
      }
      ++t;
    }
    return *t ? ShexpResult::kNoMatch : ShexpResult::kMatch;
  }

  // `p` is at the first of a row of '*'. Tries every remaining text position in turn; an
  // aborted try means no shorter remainder can match either.
  ShexpResult Star(const char* t, const char* p) {
    while (p[1] == '*') ++p;
    const char* rest = p + 1;
    if (*rest == '\0') return ShexpResult::kMatch;
    for (; *t; t += CharLength(t)) {
      ShexpResult r = Pattern(t, rest);
      if (r == ShexpResult::kMatch) return r;
      if (r == ShexpResult::kAborted) break;
    }
    if (std::strcmp(rest, "$") == 0 && *t == '\0') return ShexpResult::kMatch;
    return ShexpResult::kAborted;
  }

  ShexpResult TryAlternatives(const char* text, const char* group) {
    size_t scanned = 0;
    const char* close = FindGroupEnd(group, &scanned);
    if (!Spend(scanned) || close == nullptr) return ShexpResult::kNoMatch;
    const char* rest = close + 1;
    std::string candidate;
    for (const char* p = group + 1; p <= close; ++p) {
      candidate.clear();
      for (; p < close && *p != '|'; ++p) {
        if (*p == '\\') candidate += *p++;
        candidate += *p;
      }
      candidate += rest;
      if (!Spend(candidate.size())) return ShexpResult::kNoMatch;
      if (Pattern(text, candidate.c_str()) == ShexpResult::kMatch) return ShexpResult::kMatch;
    }
    return ShexpResult::kNoMatch;
  }

  bool ignore_case_;
  bool exhausted_ = false;
  int depth_ = 0;
  size_t steps_left_ = kShexpStepBudget;
};

// The '~' that splits off the exclusion: the last one not preceded by '\', never the
// first character. npos when there is none.
size_t FindExclusion(const std::string& pattern) {
  for (size_t i = pattern.size(); i-- > 1;) {
    if (pattern[i] == '~' && pattern[i - 1] != '\\') return i;
  }
  return std::string::npos;
}

// Runs one match; a match cut off by the limits gives kNoMatch.
ShexpResult RunMatcher(bool ignore_case, const char* text, const char* pattern, bool as_union) {
  Matcher matcher(ignore_case);
  ShexpResult result = as_union ? matcher.Union(text, pattern) : matcher.Pattern(text, pattern);
  return matcher.exhausted() ? ShexpResult::kNoMatch : result;
}

ShexpResult MatchWithExclusion(const char* text, const char* pattern, bool ignore_case) {
  std::string main(pattern);
  size_t cut = FindExclusion(main);
  if (cut != std::string::npos) {
    // An exclusion cut off by the limits is not known to miss, so it excludes.
    Matcher exclusion(ignore_case);
    ShexpResult excluded = exclusion.Pattern(text, main.c_str() + cut + 1);
    if (excluded == ShexpResult::kMatch || exclusion.exhausted()) return ShexpResult::kNoMatch;
    main.resize(cut);
  }
  if (RunMatcher(false, text, main.c_str(), false) == ShexpResult::kMatch) {
    return ShexpResult::kMatch;
  }
  return ShexpResult::kNoMatch;
}

// Most PAC patterns hold only literal characters, '*' and '?' ("*.example.com"). Those match
// by the usual walk that backs up to the last '*': no working copy, no recursion. The walk
// takes at most (text length) x (pattern length) steps, so it is used only where that stays
// far inside the step budget, and the general matcher answers everything else.
constexpr size_t kPlainWalkMaxSteps = size_t{1} << 20;

bool IsPlainWildcard(const char* pattern, size_t* length) {
  const char* p = pattern;
  for (; *p; ++p) {
    if (std::strchr("[]()|$\\~", *p)) return false;
  }
  *length = static_cast<size_t>(p - pattern);
  return true;
}

bool MatchPlainWildcard(const char* text, const char* pattern) {
  const char* star = nullptr;  // the pattern just after the last '*' seen
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      star = pattern;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (*pattern == '?') {
      ++pattern;
      text += CharLength(text);
    } else if (star) {
      pattern = star;
      resume += CharLength(resume);
      text = resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return !*pattern;
}

// A working copy or buffer that cannot be had gives kNoMatch.
template <class Run>
ShexpResult Guarded(Run run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return ShexpResult::kNoMatch;
  }
}

}  // namespace

ShexpResult ShexpMatch(const char* text, const char* pattern, bool ignore_case) {
  if (text == nullptr || pattern == nullptr) return ShexpResult::kNoMatch;
  // Without '~' there is no exclusion, and the main pattern keeps letter case.
  size_t pattern_length = 0;
  if (IsPlainWildcard(pattern, &pattern_length) &&
      std::strlen(text) * pattern_length <= kPlainWalkMaxSteps) {
    return MatchPlainWildcard(text, pattern) ? ShexpResult::kMatch : ShexpResult::kNoMatch;
  }
  return Guarded([&] { return MatchWithExclusion(text, pattern, ignore_case); });
}

bool ShexpMatch(const char* text, const char* pattern) {
  return ShexpMatch(text, pattern, true) == ShexpResult::kMatch;
}

ShexpResult MatchPattern(const char* text, const char* pattern, bool ignore_case) {
  if (text == nullptr || pattern == nullptr) return ShexpResult::kNoMatch;
  return Guarded([&] { return RunMatcher(ignore_case, text, pattern, false); });
}

ShexpResult MatchUnion(const char* text, const char* group, bool ignore_case) {
  if (text == nullptr || group == nullptr || *group != '(') return ShexpResult::kNoMatch;
  return Guarded([&] { return RunMatcher(ignore_case, text, group, true); });
}

}  // namespace signpost
