// Built with find_package(signpost) against the installed C++ class.
#include <signpost/host.h>

#include <iostream>

// Opens a host on the script URL and state folder given, resolves one URL and prints its proxy,
// exiting 0 only when it was answered.
int main(int argc, char** argv) {
  if (argc != 4) return 64;
  signpost::HostOptions options;
  options.pac_url = argv[1];
  options.state_dir = argv[2];
  std::string error;
  auto host = signpost::Host::Open(options, &error);
  if (!host) {
    std::cerr << error << "\n";
    return 66;
  }
  signpost::Answer answer = host->Resolve(argv[3]);
  std::cout << answer.proxy << "\n";
  return answer.status == signpost::AnswerStatus::kAnswered ? 0 : 1;
}
