/*
 * Records log lines in writing order, storing a null text as an empty one.
 */
#include "host/testing/fake_log.h"

#include "gtest/gtest.h"

namespace signpost {

HResult FakeLog::Write(int32_t level, int32_t facility, int32_t lines, const char* text,
                       int32_t reserved) {
  std::string line = text ? text : "";
  // Measured before the text is moved away. The expectation does not return, so an overlong line
  // is still recorded.
  EXPECT_LE(line.size(), 2047u) << "a log line holds at most 2047 bytes";
  entries_.push_back({level, facility, lines, std::move(line), reserved});
  return S_OK;
}

std::vector<std::string> FakeLog::Lines() const {
  std::vector<std::string> texts;
  for (const auto& entry : entries_) texts.push_back(entry.text);
  return texts;
}

}  // namespace signpost
