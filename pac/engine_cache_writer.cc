// signpost-engine-cache FOLDER: writes the engine's compiled built-in code into FOLDER (see
// SelfHostedCache), for this machine's engine library. The build runs it for the module's
// folder, so that the module's first process decodes the code instead of parsing it. Not
// having the file only costs time, so a failure is reported and the status is still 0.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pac/engine_thread_context.h"
#include "pac/self_hosted_cache.h"

int main(int argc, char** argv) {
  using signpost::SelfHostedCache;
  if (argc != 2) {
    std::fprintf(stderr, "usage: signpost-engine-cache FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string path = folder + "/" + SelfHostedCache::kFileName;
  SelfHostedCache::Instance().SetFolder(folder);
  std::vector<uint8_t> bytes;
  if (!signpost::EngineThreadContext::ForThisThread() || !SelfHostedCache::ReadFile(path, &bytes)) {
    std::fprintf(stderr, "signpost-engine-cache: no engine cache written in %s\n", folder.c_str());
    return 0;
  }
  // Read by every user of the module, like the module itself.
  (void)chmod(path.c_str(), 0644);
  return 0;
}
