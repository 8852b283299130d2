#pragma once
// The signpost tool's command line. It takes the classic PAC tester's command lines as they
// are typed (-p FILE|URL|-, -u URL, -h HOST, -c ADDRESS, -e, -f FILE|-) and long options of
// its own; help is --help alone, since -h names the host.

#include <cstdint>
#include <string>
#include <vector>

namespace signpost {

enum class OutputFormat {
  kText,  // the answer alone, or "URL : answer" for several URLs
  kJson,  // one JSON object a line
  kUrl,   // one line of proxy URLs per answer: http://p:8080 socks5://s:1080 direct://
};

struct ToolOptions {
  std::string pac;       // -p: file, URL, or "-" for standard input, as given
  std::string host;      // -h: host name override
  std::string url_file;  // -f: URLs one a line, "-" for standard input
  std::string my_ip;     // -c: IPv4 or IPv6 address
  std::string discovery = "wpad";
  std::string state_dir;
  std::string module;
  bool keep_state = false;  // a --pac run keeps the state folder's script state after all
  bool refresh = false;     // ignore the disk copy and fetch the script now
  bool verbose = false;
  OutputFormat format = OutputFormat::kText;
  bool full_url = false;
  int engine_threads = -1;        // -1: the host's default
  std::string isolation;          // empty: the host's default (process)
  int64_t time_limit_ms = -1;     // -1: the host's default
  std::vector<std::string> urls;  // -u and the operands, in that order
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
// URLs of their absolute path, "-" as a file URL of a private copy of standard input (at
// most max_bytes). Empty with a reason and exit status on failure.
std::string PacUrlFor(const std::string& pac, int64_t max_bytes, std::string* error, int* status);

}  // namespace signpost
