#include "tool/tool_options.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "signpost/host.h"

namespace signpost {
namespace {

constexpr char kVersion[] = "signpost 0.1.0";

std::string PercentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (isalnum(c) || strchr("/-._~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsSchemeUrl(const std::string& text) {
  return text.find("://") != std::string::npos && !Host::HostOfUrl(text).empty();
}

}  // namespace

ToolOptions ParseToolOptions(int argc, char** argv, int* exit_now) {
  *exit_now = -1;
  ToolOptions options;
  CLI::App app{"signpost: which proxy for this URL? Runs a PAC script's FindProxyForURL.",
               "signpost"};
  app.add_option("-p,--pac", options.pac, "PAC script: a file, or an http, https or file URL")
      ->type_name("FILE|URL");
  app.add_option("--host", options.host, "host name passed to the script instead of the URL's");
  app.add_option("-f,--file", options.url_file, "URLs one a line; - for standard input")
      ->type_name("FILE");
  app.add_option("--my-ip", options.my_ip, "the address myIpAddress() and myIpAddressEx() answer")
      ->type_name("ADDRESS");
  app.add_option("--discovery", options.discovery,
                 "how to find the script without --pac: wpad (DHCP, DNS, system) or system")
      ->check(CLI::IsMember({"wpad", "system"}));
  app.add_option("--state-dir", options.state_dir,
                 "settings and disk copies (default $XDG_STATE_HOME/signpost)")
      ->type_name("DIR");
  app.add_option("--module", options.module, "the signpost module to load")->type_name("FILE");
  app.add_flag("-v,--verbose", options.verbose, "log what happens to standard error");
  app.add_flag("--json", options.json, "print one JSON object per URL");
  app.add_flag("--full-url", options.full_url,
               "give the script whole URLs (by default https URLs lose path and query, and "
               "every URL its user info and fragment, as in browsers)");
  app.add_option("--engine-threads", options.engine_threads,
                 "threads that run the script side by side (default: one per core, at most 4; "
                 "0: on the host's own thread)")
      ->check(CLI::Range(0, 64))
      ->type_name("N");
  app.add_option("--isolation", options.isolation,
                 "where engine threads run the script: process (sandboxed worker processes, "
                 "the default) or thread (in this process)")
      ->check(CLI::IsMember({"process", "thread"}));
  app.add_option("--time-limit", options.time_limit_ms,
                 "milliseconds one evaluation of the script may run (default 5000; 0: no limit)")
      ->check(CLI::Range(int64_t{0}, int64_t{1'000'000'000}))
      ->type_name("MS");
  app.set_version_flag("--version", kVersion);
  app.add_option("urls", options.urls, "URLs to resolve")->type_name("URL");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    *exit_now = app.exit(e);
    return options;
  } catch (const CLI::ParseError& e) {
    fprintf(stderr, "signpost: %s (try --help)\n", e.what());
    *exit_now = kExitUsage;
    return options;
  }
  in_addr ignored{};
  if (!options.my_ip.empty() && inet_pton(AF_INET, options.my_ip.c_str(), &ignored) != 1) {
    fprintf(stderr, "signpost: --my-ip needs a dotted IPv4 address, not \"%s\"\n",
            options.my_ip.c_str());
    *exit_now = kExitUsage;
  } else if (options.urls.empty() && options.url_file.empty()) {
    fprintf(stderr, "signpost: give a URL to resolve, or -f FILE (try --help)\n");
    *exit_now = kExitUsage;
  }
  return options;
}

std::string PacUrlFor(const std::string& pac, std::string* error, int* status) {
  if (pac.find("://") != std::string::npos) {
    std::string scheme = pac.substr(0, pac.find("://"));
    if (strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0 ||
        (strcasecmp(scheme.c_str(), "file") == 0)) {
      if (IsSchemeUrl(pac) || strcasecmp(scheme.c_str(), "file") == 0) return pac;
    }
    *error = "--pac needs a file or an http, https or file URL, not \"" + pac + "\"";
    *status = kExitUsage;
    return "";
  }
  // Without blocking: a FIFO given as the PAC file is refused, not waited on.
  int fd = open(pac.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "cannot read PAC file " + pac + ": " + (fd < 0 ? strerror(errno) : "not a file");
    if (fd >= 0) close(fd);
    *status = kExitPacUnreadable;
    return "";
  }
  close(fd);
  char absolute[PATH_MAX];
  if (!realpath(pac.c_str(), absolute)) {
    *error = "cannot read PAC file " + pac + ": " + strerror(errno);
    *status = kExitPacUnreadable;
    return "";
  }
  return "file://" + PercentEncodePath(absolute);
}

}  // namespace signpost
