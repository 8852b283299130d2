// signpost: prints the PAC result for each URL, in the manner of the classic PAC tester.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "signpost/host.h"
#include "tool/tool_options.h"
#include "tool/url_list_reader.h"
#include "tool/url_pipeline.h"

namespace signpost {
namespace {

// The answer's proxies as URLs, separated by spaces.
std::string UrlListOf(const std::string& result) {
  // Joins with a space before every URL but the first, so an empty set of proxies gives an empty
  // string.
  std::string list;
  for (const std::string& url : Host::ProxyUrlsOf(result)) list += (list.empty() ? "" : " ") + url;
  return list;
}

const char* StatusWord(AnswerStatus status) {
  switch (status) {
    case AnswerStatus::kAnswered:
      return "answered";
    case AnswerStatus::kNoAnswer:
      return "no_answer";
    case AnswerStatus::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new status is added without a word here.
  return "failed";
}

const char* SourceWord(ScriptSource source) {
  switch (source) {
    case ScriptSource::kScript:
      return "script";
    case ScriptSource::kDiskCopy:
      return "disk copy";
    case ScriptSource::kFile:
      return "file";
    case ScriptSource::kDesktop:
      return "desktop";
    case ScriptSource::kNone:
      return "none";
  }
  return "none";
}

std::string JsonText(const nlohmann::json& object) {
  // An indent of -1 keeps the object on one line, which the one-object-a-line format depends on.
  // The replace handler substitutes bytes that are not valid UTF-8, where the default handler
  // would throw, so a URL with odd bytes still gets its line.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes answers and refusals to standard output in the chosen format and diagnostics to standard
// error, and turns each into an exit status. Print and Refuse leave standard output unflushed
// unless they have a diagnostic to tell, so callers call Flush when a reader should see the lines.
class Printer {
 public:
  // `stdin_script`: the script came from standard input, whose private URL means nothing
  // to the person reading.
  Printer(OutputFormat format, bool with_url, bool stdin_script)
      : format_(format), with_url_(with_url), stdin_script_(stdin_script) {}

  // Prints one answer, to be flushed with Flush; returns the exit status it calls for.
  int Print(const std::string& url, const std::string& host, const Answer& answer) {
    const bool answered = answer.status == AnswerStatus::kAnswered;
    // Independent of whether there is an answer: a request can be answered and still have no
    // script behind it. Such an answer is printed as usual, but the exit status below reports the
    // missing script.
    const bool no_script =
        answer.status != AnswerStatus::kFailed && answer.source == ScriptSource::kNone;
    const std::string script_url = stdin_script_ ? "" : answer.script_url;
    if (format_ == OutputFormat::kJson) {
      nlohmann::json line = {{"url", url}, {"host", host}, {"status", StatusWord(answer.status)}};
      if (answered) line["result"] = answer.proxy;
      if (!answer.error.empty()) line["error"] = answer.error;
      if (answer.status != AnswerStatus::kFailed) line["source"] = SourceWord(answer.source);
      if (!script_url.empty()) line["script_url"] = script_url;
      if (no_script) line["no_script"] = answer.no_script;
      std::cout << JsonText(line) << "\n";
    } else if (format_ == OutputFormat::kUrl) {
      // An unanswered URL still gets an empty line, so line N of the output belongs to request N.
      // The text format prints nothing in that case.
      std::cout << (answered ? UrlListOf(answer.proxy) : "") << "\n";
    } else if (answered) {
      if (with_url_) std::cout << url << " : ";
      std::cout << answer.proxy << "\n";
    }
    if (no_script) {
      // The prefix is the script's URL when there is one, "standard input: " for a script given
      // there, and otherwise nothing. The reason is part of the text that TellOnce compares, so a
      // different reason is told again.
      TellOnce("no PAC script: " +
               (script_url.empty() ? stdin_script_ ? "standard input: " : "" : script_url + ": ") +
               answer.no_script);
    }
    if (answer.status == AnswerStatus::kNoAnswer && format_ != OutputFormat::kJson) {
      // The script's error, where it failed, says why.
      Tell("the script gave no answer for " + url +
           (answer.error.empty() ? "" : ": " + answer.error));
    }
    if (answer.status == AnswerStatus::kFailed && format_ != OutputFormat::kJson) {
      Tell(answer.error);
    }
    // The order sets the precedence: a failed setup first, then a missing script, and only then
    // whether this URL was answered. A request with neither script nor answer therefore returns
    // kExitPacUnreadable, not kExitNoAnswer.
    if (answer.status == AnswerStatus::kFailed) return kExitSetupFailed;
    if (no_script) return kExitPacUnreadable;
    return answered ? kExitAnswered : kExitNoAnswer;
  }

  // A line of the input that is no request: `where` is "FILE:LINE: " for a list's lines.
  int Refuse(const std::string& where, const std::string& input, const std::string& why,
             int line_number) {
    // A refused line still takes its place in the json and url output, as an object or an empty
    // line, to keep the output in step with the input. A line number of 0 means the URL came from
    // the command line and is left out.
    if (format_ == OutputFormat::kJson) {
      nlohmann::json line = {{"status", "failed"}, {"error", why}};
      if (!input.empty()) line["url"] = input;
      if (line_number > 0) line["line"] = line_number;
      std::cout << JsonText(line) << "\n";
    } else if (format_ == OutputFormat::kUrl) {
      std::cout << "\n";
    }
    Tell(where + why + (input.empty() ? "" : ": " + input));
    return kExitUsage;
  }

  void Flush() { std::cout.flush(); }

 private:
  // One line on standard error, after the answers printed before it.
  void Tell(const std::string& message) {
    Flush();
    std::cerr << "signpost: " << message << "\n";
  }
  void TellOnce(const std::string& message) {
    // Guards told_ only. The lock is held during Tell, so Tell must not take it or call back into
    // TellOnce: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(told_mutex_);
    if (told_.insert(message).second) Tell(message);
  }

  const OutputFormat format_;
  const bool with_url_;
  const bool stdin_script_;
  std::mutex told_mutex_;
  std::set<std::string> told_;
};

// Keeps the first status that is not kExitAnswered, not the larger number: Worse(kExitNoAnswer,
// kExitUsage) is kExitNoAnswer. The running status must therefore be the first argument.
int Worse(int a, int b) { return a != kExitAnswered ? a : b; }

int ResolveOne(Host& host, Printer& printer, const ToolOptions& options, const std::string& url) {
  const std::string url_host = Host::HostOfUrl(url);
  if (url_host.empty()) return printer.Refuse("", url, "not a URL", 0);
  // A host given with --host replaces only the name passed along. The URL must still have a host
  // of its own, or it is refused above.
  const std::string name = options.host.empty() ? url_host : options.host;
  const int status = printer.Print(url, name, host.Resolve(url, name));
  printer.Flush();
  return status;
}

// Reads the list line by line and feeds requests and refusals alike through one pipeline, so that
// a refusal is reported in its own place among the answers. The callbacks hold references to the
// printer, which must outlive the pipeline.
int ResolveList(Host& host, Printer& printer, const ToolOptions& options, UrlListReader& list) {
  // Several requests under way at once, so that the engine threads evaluate side by side;
  // the answers still come out in the list's order.
  UrlPipeline pipeline(
      &host,
      [&printer](const std::string& url, const std::string& name, const Answer& answer) {
        return printer.Print(url, name, answer);
      },
      [&printer] { printer.Flush(); });
  const std::string& where = options.url_file;
  UrlListReader::Line line;
  while (list.Next(&line)) {
    // A line over the limit is not parsed at all: the empty host sends it to the refusal branch,
    // where too_long selects the message.
    const std::string url_host = line.too_long ? std::string() : Host::HostOfUrl(line.url);
    if (!url_host.empty()) {
      pipeline.Resolve(line.url, options.host.empty() ? url_host : options.host);
    } else {
      // The refusal is handed over as a callback, so it captures copies of these values: line is
      // filled anew by the next call to Next.
      const std::string at = where + ":" + std::to_string(line.number) + ": ";
      const std::string url = line.url;
      const int number = line.number;
      const std::string why =
          line.too_long
              ? "line longer than " + std::to_string(UrlListReader::kMaxLineBytes) + " bytes"
              : "not a URL";
      pipeline.Refuse(
          [&printer, at, url, why, number] { return printer.Refuse(at, url, why, number); });
    }
    // Lines still to come from a terminal or a pipe may take a while: what was read so far
    // is answered meanwhile.
    if (!list.HasLineBuffered()) pipeline.Send();
  }
  int status = pipeline.Finish();
  // Next returning false ends the loop on a read error too, so the error is checked separately.
  // The lines read before it have been answered by then, and an earlier bad status is kept over
  // kExitUsage.
  if (!list.error().empty()) {
    std::cerr << "signpost: cannot read URL file " << where << ": " << list.error() << "\n";
    status = Worse(status, kExitUsage);
  }
  return status;
}

// Maps the command line onto the host's options, except pac_url, which Run fills in later because
// finding it can fail. State stays in memory only for --pac with neither --state-dir nor
// --keep-state; either of those turns that off.
HostOptions HostOptionsFor(const ToolOptions& options) {
  HostOptions host;
  host.state_dir = options.state_dir;
  // A --pac run tests a script: it leaves this machine's script state as it found it.
  host.state_in_memory = !options.pac.empty() && options.state_dir.empty() && !options.keep_state;
  host.refresh = options.refresh;
  host.module_path = options.module;
  host.discovery = options.discovery;
  host.my_ip = options.my_ip;
  host.pass_full_urls = options.full_url;
  host.engine_threads = options.engine_threads;
  host.engine_isolation = options.isolation;
  host.evaluation_time_limit_ms = options.time_limit_ms;
  host.exits_after_shutdown = true;
  if (options.verbose) host.log_stream = stderr;
  return host;
}

// Sets up in order of what can fail: options, URL list, script, host. Each failure returns its own
// exit status before anything is resolved. Afterwards the URLs from the command line are resolved
// one at a time, then the list, and the first bad status becomes the result.
int Run(int argc, char** argv) {
  int exit_now = -1;
  ToolOptions options = ParseToolOptions(argc, argv, &exit_now);
  // ParseToolOptions leaves -1 here when the run should go on, so 0 also ends it, as after --help.
  if (exit_now >= 0) return exit_now;
  HostOptions host_options = HostOptionsFor(options);
  UrlListReader list;
  if (!options.url_file.empty()) {
    std::string error;
    // Opened before the script is looked at, so that an unreadable list ends the run before
    // standard input is consumed for a script or a host is opened.
    if (!list.Open(options.url_file, &error)) {
      std::cerr << "signpost: cannot read URL file " << options.url_file << ": " << error << "\n";
      return kExitUsage;
    }
  }
  if (!options.pac.empty()) {
    std::string error;
    int status = kExitAnswered;
    host_options.pac_url = PacUrlFor(options.pac, host_options.max_script_bytes, &error, &status);
    if (host_options.pac_url.empty()) {
      std::cerr << "signpost: " << error << "\n";
      return status;
    }
  }
  std::string error;
  auto host = Host::Open(host_options, &error);
  if (!host) {
    std::cerr << "signpost: " << error << "\n";
    return kExitSetupFailed;
  }
  // Text answers carry their URL when there may be several: with a list, even one of a single
  // line, or with more than one URL argument.
  Printer printer(options.format, !options.url_file.empty() || options.urls.size() > 1,
                  options.pac == "-");
  int status = kExitAnswered;
  for (const auto& url : options.urls) {
    status = Worse(status, ResolveOne(*host, printer, options, url));
  }
  if (!options.url_file.empty()) status = Worse(status, ResolveList(*host, printer, options, list));
  host->Shutdown();
  return status;
}

}  // namespace
}  // namespace signpost

int main(int argc, char** argv) { return signpost::Run(argc, argv); }
