// The process that the write-back test kills: opens the embedded host on a state folder,
// resolves once and shuts down (which writes the disk copy and the settings back), again
// and again, its configured script alternating between two file URLs.
//
//   hardening_writeback_child MODULE STATE_DIR URL_A ANSWER_A URL_B ANSWER_B CYCLES
//
// CYCLES 0 runs until killed. Exits 0 after its cycles when every answer was the one its
// script gives, 1 otherwise, 2 on bad usage.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "signpost/host.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s MODULE STATE_DIR URL_A ANSWER_A URL_B ANSWER_B CYCLES\n",
                 argv[0]);
    return 2;
  }
  const long cycles = std::strtol(argv[7], nullptr, 10);
  for (long cycle = 0; cycles == 0 || cycle < cycles; ++cycle) {
    const int which = cycle % 2;
    signpost::HostOptions options;
    options.module_path = argv[1];
    options.state_dir = argv[2];
    options.pac_url = argv[3 + 2 * which];
    options.discovery = "system";
    std::string error;
    std::unique_ptr<signpost::Host> host = signpost::Host::Open(options, &error);
    if (!host) {
      std::fprintf(stderr, "cycle %ld: %s\n", cycle, error.c_str());
      return 1;
    }
    const signpost::Answer answer = host->Resolve("http://www.example/");
    host->Shutdown();
    if (answer.status != signpost::AnswerStatus::kAnswered || answer.proxy != argv[4 + 2 * which]) {
      std::fprintf(stderr, "cycle %ld: answered '%s'\n", cycle, answer.proxy.c_str());
      return 1;
    }
  }
  return 0;
}
