#pragma once
// RecordingResultSink: a ResultSink that keeps every answer it is given. Sinks sharing a
// journal also write "label=text" (or "label=null") there, so a test can read the order in
// which several requests were answered.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/resolver_interfaces.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class RecordingResultSink final : public Component<RecordingResultSink, ResultSink>,
                                  private TrackedObject {
 public:
  struct Answer {
    HResult status;
    std::optional<std::string> text;
  };

  explicit RecordingResultSink(std::string label = "sink",
                               std::vector<std::string>* journal = nullptr);

  static ComPtr<RecordingResultSink> Make(std::string label = "sink",
                                          std::vector<std::string>* journal = nullptr) {
    return MakeCounted<RecordingResultSink>(std::move(label), journal);
  }

  HResult OnResult(HResult status, const char* text) override;

  const std::vector<Answer>& answers() const { return answers_; }
  size_t AnswerCount() const { return answers_.size(); }
  // The text of the only answer; fails the test unless exactly one came.
  std::optional<std::string> OnlyText() const;
  // Runs inside OnResult, after the answer is recorded (to call back into the resolver).
  void SetOnResult(std::function<void()> action) { on_result_ = std::move(action); }

 private:
  ~RecordingResultSink() override = default;

  std::string label_;
  std::vector<std::string>* journal_;
  std::vector<Answer> answers_;
  std::function<void()> on_result_;
};

}  // namespace signpost
