/*
 * Stores each answer, then journals it, then runs the test's action, so an action that calls back
 * finds the answer already recorded.
 */
#include "host/testing/recording_result_sink.h"

#include "gtest/gtest.h"

namespace signpost {

RecordingResultSink::RecordingResultSink(std::string label, std::vector<std::string>* journal)
    : TrackedObject("RecordingResultSink " + label), label_(std::move(label)), journal_(journal) {}

HResult RecordingResultSink::OnResult(HResult status, const char* text) {
  answers_.push_back({status, text ? std::optional<std::string>(text) : std::nullopt});
  if (journal_) journal_->push_back(label_ + "=" + (text ? text : "null"));
  if (on_result_) on_result_();
  return S_OK;
}

std::optional<std::string> RecordingResultSink::OnlyText() const {
  EXPECT_EQ(answers_.size(), 1u) << "answers given to " << label_;
  // EXPECT_EQ does not end the function, so this return keeps answers_[0] from being read when no
  // answer came.
  if (answers_.size() != 1) return std::nullopt;
  return answers_[0].text;
}

}  // namespace signpost
