#pragma once
// The signpost tool's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace signpost {

struct ToolOptions {
  std::string pac;        // file or URL, as given
  std::string host;       // host name override
  std::string url_file;   // -f: URLs one a line, "-" for standard input
  std::string my_ip;
  std::string discovery = "wpad";
  std::string state_dir;
  std::string module;
  bool verbose = false;
  bool json = false;
  bool full_url = false;
  int engine_threads = -1;  // -1: the host's default
  std::string isolation;    // empty: the host's default (process)
  int64_t time_limit_ms = -1;  // -1: the host's default
  std::vector<std::string> urls;
};

// Exit statuses.
constexpr int kExitAnswered = 0;
constexpr int kExitSetupFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPacUnreadable = 3;
constexpr int kExitNoAnswer = 4;

// Parses argv; on --help/--version prints and sets *exit_now to 0, on a bad command line
// prints one line and sets it to kExitUsage. Otherwise leaves it at -1.
ToolOptions ParseToolOptions(int argc, char** argv, int* exit_now);

// The configured script URL for --pac: URLs as given (http, https, file), files as file
// URLs of their absolute path. Empty with a reason and exit status on failure.
std::string PacUrlFor(const std::string& pac, std::string* error, int* status);

}  // namespace signpost
