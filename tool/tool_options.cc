/*
 * Turns the command line into ToolOptions and the --pac argument into a URL the host can load.
 * ParseToolOptions runs first and reports usage errors itself on standard error; PacUrlFor is
 * called later with the script size limit and hands its error text and exit status back to the
 * caller. A script on standard input is copied into memory and passed on as a file URL, so that
 * every kind of script reaches the host in one form.
 */
#include "tool/tool_options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signpost/host.h"

namespace signpost {
namespace {

// The two literals are joined by the compiler, so SIGNPOST_VERSION must be defined as a quoted
// string.
constexpr char kVersion[] = "signpost " SIGNPOST_VERSION;

// Printed below the options by --help. The numbers are written out by hand, so a change to the
// exit status constants has to be repeated here.
constexpr char kHelpFooter[] = R"(Exit status:
  0  every URL was answered
  1  the resolver could not be set up (module not found, state folder not writable)
  2  bad usage (unknown option, a URL that is not a URL, a bad -c, an unreadable URL list)
  3  no PAC script (none found, or it could not be read or fetched); the answers are the system's "DIRECT"
  4  the script gave no answer for some URL (it failed, or returned nothing)

Examples:
  signpost -p proxy.pac -u http://www.example.com/
  signpost --pac http://wpad.example.com/wpad.dat --json -f urls.txt
)";

std::string PercentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 in a signed char would be negative, which isalnum
  // does not allow and which would index before kHex. A space (0x20) becomes "%20", and slashes
  // are kept so the path keeps its folders.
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
  // Both parts are needed: the "://" rules out a plain name, and the host check rules out a scheme
  // with nothing usable behind it.
  return text.find("://") != std::string::npos && !Host::HostOfUrl(text).empty();
}

bool IsAddress(const std::string& text) {
  // Big enough for either family: inet_pton writes 4 bytes for IPv4 and 16 for IPv6. Only the
  // return value is used.
  in6_addr ignored{};
  return inet_pton(AF_INET, text.c_str(), &ignored) == 1 ||
         inet_pton(AF_INET6, text.c_str(), &ignored) == 1;
}

// Standard input copied into an anonymous file of the process, read through its /proc
// path like any PAC file: nothing is left on disk, whatever ends the run.
std::string StandardInputScript(int64_t max_bytes, std::string* error, int* status) {
  *status = kExitPacUnreadable;
  // Close-on-exec keeps the descriptor out of programs this process starts. The /proc/self path
  // returned below therefore works in this process only.
  const int copy = memfd_create("signpost-pac", MFD_CLOEXEC);
  if (copy < 0) {
    *error = std::string("cannot keep the PAC script from standard input: ") + strerror(errno);
    return "";
  }
  char buffer[65536];
  int64_t total = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read the PAC script from standard input: ") + strerror(errno);
      close(copy);
      return "";
    }
    if (n == 0) break;
    total += n;
    // Checked before the write, so the copy never grows past the limit. A script of exactly
    // max_bytes is accepted.
    if (total > max_bytes) {
      *error =
          "the PAC script on standard input is larger than " + std::to_string(max_bytes) + " bytes";
      close(copy);
      return "";
    }
    if (write(copy, buffer, static_cast<size_t>(n)) != n) {
      *error = std::string("cannot keep the PAC script from standard input: ") + strerror(errno);
      close(copy);
      return "";
    }
  }
  // Opening this path starts a new file position at byte 0, so the reader sees the whole script
  // although the writes left this descriptor at its end. Closing the descriptor here would make
  // the path invalid.
  return "file:///proc/self/fd/" + std::to_string(copy);  // open for the life of the run
}

}  // namespace

// Leaves -1 in exit_now when the run should go on, and otherwise the status to exit with, the
// message having been printed. The returned options are meant for use only in the first case.
ToolOptions ParseToolOptions(int argc, char** argv, int* exit_now) {
  *exit_now = -1;
  ToolOptions options;
  CLI::App app{"signpost: which proxy for this URL? Runs a PAC script's FindProxyForURL.",
               "signpost"};
  // Naming only --help replaces the library's default of "-h,--help", which frees -h for --host
  // below.
  app.set_help_flag("--help", "print this help and exit");
  app.footer(kHelpFooter);
  // Kept apart from the positional URLs, which have their own option at the end, and merged after
  // parsing.
  std::vector<std::string> u_urls;
  std::string format;
  bool json = false;
  bool ipv6_extensions = false;
  app.add_option("-p,--pac", options.pac,
                 "PAC script: a file, an http, https or file URL, or - for standard input; a "
                 "test run that leaves the state folder alone")
      ->type_name("FILE|URL|-");
  app.add_option("-u,--url", u_urls, "a URL to resolve (as many as wanted)")->type_name("URL");
  app.add_option("-h,--host", options.host, "host name passed to the script instead of the URL's")
      ->type_name("HOST");
  app.add_option("-f,--file", options.url_file, "URLs one a line; - for standard input")
      ->type_name("FILE|-");
  app.add_option("-c,--my-ip", options.my_ip,
                 "what myIpAddress() answers (IPv4) or myIpAddressEx() answers (either family)")
      ->type_name("ADDRESS");
  // The variable exists only to receive the flag; nothing reads it afterwards.
  app.add_flag("-e", ipv6_extensions, "accepted; the IPv6 functions are always there");
  app.add_option("--discovery", options.discovery,
                 "how to find the script without --pac: wpad (DHCP, DNS, system) or system")
      ->check(CLI::IsMember({"wpad", "system"}));
  app.add_option("--state-dir", options.state_dir,
                 "settings and disk copies (default $XDG_STATE_HOME/signpost); with --pac, "
                 "the run keeps its state there")
      ->type_name("DIR");
  app.add_flag("--keep-state", options.keep_state,
               "with --pac, keep the script's state in the state folder as a run without it");
  app.add_flag("--refresh", options.refresh, "ignore the disk copy and fetch the script now");
  app.add_option("--module", options.module, "the signpost module to load")->type_name("FILE");
  app.add_flag("-v,--verbose", options.verbose, "log what happens to standard error");
  app.add_option("--format", format,
                 "text (the default), json (one object a line) or url (proxy URLs)")
      ->check(CLI::IsMember({"text", "json", "url"}));
  app.add_flag("--json", json, "the same as --format json");
  app.add_flag("--full-url", options.full_url,
               "give the script whole URLs (by default https URLs lose path and query, and "
               "every URL its user info and fragment, as in browsers)");
  app.add_option("--engine-threads", options.engine_threads,
                 "threads that run the script side by side (default: one per two cores, two to "
                 "eight, started as needed; 0: on the host's own thread)")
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
  app.set_version_flag("--version", kVersion, "print the version and exit");
  app.add_option("urls", options.urls, "URLs to resolve")->type_name("URL");
  // Help and version requests arrive as CLI::Success, which is itself a ParseError, so it has to
  // be caught first. Otherwise --help would be reported as bad usage.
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
  // URLs given with -u come before the positional ones, whatever their order on the command line:
  // "signpost b -u a" resolves a, then b.
  options.urls.insert(options.urls.begin(), u_urls.begin(), u_urls.end());
  if (json) options.format = OutputFormat::kJson;
  if (format == "json") options.format = OutputFormat::kJson;
  // Comes after the --json check, so --format url wins when both are given.
  if (format == "url") options.format = OutputFormat::kUrl;
  // One chain, so only the first problem is reported. These checks concern an address or a
  // combination of options, which the per-option checks above do not cover.
  if (!options.my_ip.empty() && !IsAddress(options.my_ip)) {
    fprintf(stderr, "signpost: -c/--my-ip needs an IPv4 or IPv6 address, not \"%s\"\n",
            options.my_ip.c_str());
    *exit_now = kExitUsage;
  } else if (options.pac == "-" && options.url_file == "-") {
    fprintf(stderr, "signpost: -p - and -f - cannot both read standard input\n");
    *exit_now = kExitUsage;
  } else if (options.urls.empty() && options.url_file.empty()) {
    fprintf(stderr, "signpost: give a URL to resolve (-u URL), or -f FILE (try --help)\n");
    *exit_now = kExitUsage;
  }
  return options;
}

// Returns an empty string on failure, with error and status both set. Status separates bad usage,
// such as an ftp URL, from a script that cannot be read.
std::string PacUrlFor(const std::string& pac, int64_t max_bytes, std::string* error, int* status) {
  if (pac == "-") return StandardInputScript(max_bytes, error, status);
  if (pac.find("://") != std::string::npos) {
    std::string scheme = pac.substr(0, pac.find("://"));
    if (strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0 ||
        (strcasecmp(scheme.c_str(), "file") == 0)) {
      // An http or https URL must have a host, while a file URL is passed on without that check.
      if (IsSchemeUrl(pac) || strcasecmp(scheme.c_str(), "file") == 0) return pac;
    }
    *error = "--pac needs a file or an http, https or file URL, not \"" + pac + "\"";
    *status = kExitUsage;
    return "";
  }
  // Without blocking: a FIFO given as the PAC file is refused, not waited on.
  int fd = open(pac.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  // Opening a folder for reading succeeds, so the regular file check is what refuses it. The test
  // of fd comes first because fstat needs a valid descriptor.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "cannot read PAC file " + pac + ": " + (fd < 0 ? strerror(errno) : "not a file");
    if (fd >= 0) close(fd);
    *status = kExitPacUnreadable;
    return "";
  }
  // The file was opened only to prove that it is readable and regular. What is passed on is its
  // path, not the descriptor.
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
