/*
 * Sets up a host on the built module with test limits, times one resolve and turns the result into
 * comparable text. Options go to OpenTestHost, whose host the caller owns and passes to
 * ResolveTimed.
 */
#include "tests/hardening/host_runner.h"

#include "gtest/gtest.h"

namespace signpost {

std::string Describe(const Answer& answer) {
  switch (answer.status) {
    case AnswerStatus::kAnswered:
      return answer.proxy;
    case AnswerStatus::kNoAnswer:
      return "(no answer)";
    // Leaves the switch for the failure text below, the one form that carries `error`.
    case AnswerStatus::kFailed:
      break;
  }
  return "(failed: " + answer.error + ")";
}

HostOptions TestHostOptions(const std::string& state_dir, const std::string& pac_url) {
  HostOptions options;
  options.module_path = SIGNPOST_MODULE_PATH;
  options.state_dir = state_dir;
  options.pac_url = pac_url;
  options.discovery = "system";
  options.connect_timeout_ms = 2000;
  options.transfer_timeout_ms = 4000;
  return options;
}

std::unique_ptr<Host> OpenTestHost(const HostOptions& options) {
  std::string error;
  std::unique_ptr<Host> host = Host::Open(options, &error);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; callers
  // must check for null themselves.
  EXPECT_TRUE(host) << error;
  return host;
}

TimedAnswer ResolveTimed(Host* host, const std::string& url, const std::string& host_name) {
  // A steady clock keeps wall-clock adjustments out of the measured time.
  const auto start = std::chrono::steady_clock::now();
  TimedAnswer timed;
  timed.answer = host->Resolve(url, host_name);
  timed.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return timed;
}

}  // namespace signpost
