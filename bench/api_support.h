#pragma once
// What the benchmarks of the public API share: a host over a PAC file, and a driver that
// keeps a window of ResolveAsync requests under way, as the command-line tool does.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signpost/host.h"

namespace signpost::bench {

// A host whose configured script is the PAC file, with its settings and disk copy in a
// fresh folder that is removed with it. Null (with a line on standard error) on failure.
class BenchHost {
 public:
  static std::unique_ptr<BenchHost> Open(const std::string& pac_file, int engine_threads);
  ~BenchHost();
  Host& host() { return *host_; }

 private:
  BenchHost() = default;
  std::string state_dir_;
  std::unique_ptr<Host> host_;
};

// Resolves `count` requests, the URLs taken in turn from `urls`, keeping at most `window`
// under way. `checkpoint(done)` runs on the calling thread after every `every` answers.
// Answers how many came back answered (kAnswered).
size_t ResolveMany(Host& host, const std::vector<std::string>& urls, size_t count, size_t window,
                   size_t every = 0, const std::function<void(size_t done)>& checkpoint = {});

// The non-empty lines of a file.
std::vector<std::string> ReadUrlLines(const std::string& path);

}  // namespace signpost::bench
