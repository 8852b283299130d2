// shExpMatch's matcher over any text and pattern (split at the first zero byte; without one
// the input is the pattern for a fixed host name). The step and depth limits must end every
// match; a pattern without special characters matches only its own text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pac/shexp_match.h"

namespace {

bool IsPlain(const std::string& pattern) {
  return pattern.find_first_of("*?[]()|$\\~") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace signpost;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string text = zero == std::string::npos ? "www.example.com" : input.substr(0, zero);
  std::string pattern = zero == std::string::npos ? input : input.substr(zero + 1);
  pattern.resize(std::strlen(pattern.c_str()));

  const bool matched = ShexpMatch(text.c_str(), pattern.c_str());
  (void)MatchPattern(text.c_str(), pattern.c_str(), true);
  if (!pattern.empty() && pattern[0] == '(') (void)MatchUnion(text.c_str(), pattern.c_str(), false);
  if (IsPlain(pattern)) FUZZ_CHECK(matched == (text == pattern));
  FUZZ_CHECK(MatchPattern(text.c_str(), "*", false) == ShexpResult::kMatch);
  return 0;
}
