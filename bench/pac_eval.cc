// A minimal PAC tester over signpost's engine, with the command line and output of the
// classic one, so that bench/compare_pactester can run both over the same input:
//
//   pac_eval [-m call|request] -p PACFILE -u URL [-h HOST]
//   pac_eval [-m call|request] -p PACFILE -f URLFILE
//
// Prints "URL : RESULT" per URL of the file (the result alone for -u). Every URL is a
// complete evaluation in a fresh global. With -m call (the default) the engine compiles
// the PAC script and a call statement for each URL (Evaluate); with -m request it runs the
// thread's kept compiled script and calls FindProxyForURL with the URL and host as values
// (EvaluateRequest). Names never resolve.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

struct Options {
  std::string pac_file, url, host, url_file;
  bool request = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  if (argc % 2 != 1) return false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "-p") {
      options->pac_file = value;
    } else if (flag == "-u") {
      options->url = value;
    } else if (flag == "-h") {
      options->host = value;
    } else if (flag == "-f") {
      options->url_file = value;
    } else if (flag == "-m" && (value == "call" || value == "request")) {
      options->request = value == "request";
    } else {
      return false;
    }
  }
  return !options->pac_file.empty() && options->url.empty() != options->url_file.empty();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace signpost::bench;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: pac_eval [-m call|request] -p PACFILE (-u URL [-h HOST] | -f URLFILE)\n");
    return 2;
  }
  std::string pac = ReadFileText(options.pac_file);
  if (pac.empty()) {
    std::fprintf(stderr, "pac_eval: cannot read %s\n", options.pac_file.c_str());
    return 1;
  }
  OfflineEngineOwner owner;
  auto evaluate = [&](const std::string& url, const std::string& host) {
    signpost::HResult hr = options.request ? owner.EvaluateRequest(pac, url, host)
                                           : owner.Evaluate(CallScript(pac, url, host));
    return hr == signpost::S_OK;
  };
  if (!options.url.empty()) {
    if (!evaluate(options.url, options.host.empty() ? HostOfUrl(options.url) : options.host)) {
      return 1;
    }
    std::printf("%s\n", owner.last_result().c_str());
    return 0;
  }
  int failures = 0;
  for (const std::string& url : ReadLines(options.url_file)) {
    bool ok = evaluate(url, HostOfUrl(url));
    failures += !ok;
    std::printf("%s : %s\n", url.c_str(), ok ? owner.last_result().c_str() : "(failed)");
  }
  return failures ? 1 : 0;
}
