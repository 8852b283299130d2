#pragma once
// Helpers for hardening tests that drive the real embedded host and the built module
// (SIGNPOST_MODULE_PATH): open a host on a test's state folder, resolve with a stopwatch,
// and describe an answer in one text.

#include <chrono>
#include <memory>
#include <string>

#include "signpost/host.h"

namespace signpost {

struct TimedAnswer {
  Answer answer;
  std::chrono::milliseconds took{0};
};

// "PROXY ..." / "DIRECT" for an answer, "(no answer)", or "(failed: why)".
std::string Describe(const Answer& answer);

// Options for the built module on state_dir, with short transfer limits.
HostOptions TestHostOptions(const std::string& state_dir, const std::string& pac_url);
// Opens a host; null (and a test failure) when it cannot be opened.
std::unique_ptr<Host> OpenTestHost(const HostOptions& options);

TimedAnswer ResolveTimed(Host* host, const std::string& url, const std::string& host_name = "");

}  // namespace signpost
