// signpost: prints the PAC result for each URL, in the manner of the classic PAC tester.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "signpost/host.h"
#include "tool/tool_options.h"
#include "tool/url_pipeline.h"

namespace signpost {
namespace {

const char* StatusWord(AnswerStatus status) {
  switch (status) {
    case AnswerStatus::kAnswered: return "answered";
    case AnswerStatus::kNoAnswer: return "no answer";
    case AnswerStatus::kFailed: return "failed";
  }
  return "failed";
}

class Printer {
 public:
  Printer(bool json, bool with_url) : json_(json), with_url_(with_url) {}

  // Prints one answer, to be flushed with Flush; returns the exit status it calls for.
  int Print(const std::string& url, const std::string& host, const Answer& answer) {
    if (json_) {
      nlohmann::json line = {{"url", url}, {"host", host}, {"status", StatusWord(answer.status)}};
      if (answer.status == AnswerStatus::kAnswered) line["result"] = answer.proxy;
      if (!answer.error.empty()) line["error"] = answer.error;
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else if (answer.status == AnswerStatus::kAnswered) {
      if (with_url_) std::cout << url << " : ";
      std::cout << answer.proxy << "\n";
    }
    // Answers printed so far go out before a message on the other stream.
    if (answer.status != AnswerStatus::kAnswered && !json_) Flush();
    if (answer.status == AnswerStatus::kNoAnswer && !json_) {
      // The script's error, where it failed, says why.
      std::cerr << "signpost: the script gave no answer for " << url
                << (answer.error.empty() ? "" : ": " + answer.error) << "\n";
    }
    if (answer.status == AnswerStatus::kFailed && !json_) {
      std::cerr << "signpost: " << answer.error << "\n";
    }
    if (answer.status == AnswerStatus::kFailed) return kExitSetupFailed;
    return answer.status == AnswerStatus::kNoAnswer ? kExitNoAnswer : kExitAnswered;
  }
  void Flush() { std::cout.flush(); }

 private:
  bool json_;
  bool with_url_;
};

int Worse(int a, int b) { return a != kExitAnswered ? a : b; }

int ResolveOne(Host& host, Printer& printer, const ToolOptions& options, const std::string& url,
               const std::string& where) {
  std::string name = options.host.empty() ? Host::HostOfUrl(url) : options.host;
  if (Host::HostOfUrl(url).empty()) {
    std::cerr << "signpost: " << where << "not a URL: " << url << "\n";
    return kExitUsage;
  }
  const int status = printer.Print(url, name, host.Resolve(url, name));
  printer.Flush();
  return status;
}

int ResolveFile(Host& host, Printer& printer, const ToolOptions& options) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (options.url_file != "-") {
    file.open(options.url_file);
    if (!file) {
      std::cerr << "signpost: cannot read URL file " << options.url_file << "\n";
      return kExitUsage;
    }
    in = &file;
  }
  // Several requests under way at once, so that the engine threads evaluate side by side;
  // the answers still come out in the file's order.
  UrlPipeline pipeline(
      &host,
      [&printer](const std::string& url, const std::string& name, const Answer& answer) {
        return printer.Print(url, name, answer);
      },
      [&printer] { printer.Flush(); });
  std::string line;
  for (int number = 1; std::getline(*in, line); ++number) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_last_not_of(" \t\r");
    std::string url = line.substr(start, end - start + 1);
    if (Host::HostOfUrl(url).empty()) {
      pipeline.Refuse("signpost: " + options.url_file + ":" + std::to_string(number) +
                          ": not a URL: " + url,
                      kExitUsage);
      continue;
    }
    pipeline.Resolve(url, options.host.empty() ? Host::HostOfUrl(url) : options.host);
  }
  return pipeline.Finish();
}

HostOptions HostOptionsFor(const ToolOptions& options) {
  HostOptions host;
  host.state_dir = options.state_dir;
  host.module_path = options.module;
  host.discovery = options.discovery;
  host.my_ip = options.my_ip;
  host.pass_full_urls = options.full_url;
  host.engine_threads = options.engine_threads;
  host.engine_isolation = options.isolation;
  host.evaluation_time_limit_ms = options.time_limit_ms;
  if (options.verbose) host.log_stream = stderr;
  return host;
}

int Run(int argc, char** argv) {
  int exit_now = -1;
  ToolOptions options = ParseToolOptions(argc, argv, &exit_now);
  if (exit_now >= 0) return exit_now;
  HostOptions host_options = HostOptionsFor(options);
  if (!options.pac.empty()) {
    std::string error;
    int status = kExitAnswered;
    host_options.pac_url = PacUrlFor(options.pac, &error, &status);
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
  Printer printer(options.json, !options.url_file.empty() || options.urls.size() > 1);
  int status = kExitAnswered;
  for (const auto& url : options.urls) {
    status = Worse(status, ResolveOne(*host, printer, options, url, ""));
  }
  if (!options.url_file.empty()) status = Worse(status, ResolveFile(*host, printer, options));
  host->Shutdown();
  return status;
}

}  // namespace
}  // namespace signpost

int main(int argc, char** argv) { return signpost::Run(argc, argv); }
