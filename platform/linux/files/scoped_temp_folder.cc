#include "platform/scoped_temp_folder.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace signpost {
namespace {

// Tests leave read-only folders behind on purpose; give the owner every permission back
// first so that the removal pass can read and empty them.
int OpenUp(const char* path, const struct stat*, int kind, FTW*) {
  if (kind == FTW_D || kind == FTW_DNR) (void)chmod(path, 0700);
  return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  (void)remove(path);
  return 0;
}

}  // namespace

ScopedTempFolder::ScopedTempFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/signpost-test-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScopedTempFolder::~ScopedTempFolder() {
  if (path_.empty()) return;
  (void)nftw(path_.c_str(), OpenUp, 16, FTW_PHYS);
  (void)nftw(path_.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
}

std::string ScopedTempFolder::Join(const std::string& name) const { return path_ + "/" + name; }

bool ScopedTempFolder::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream file(Join(name), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(file << text) && static_cast<bool>(file.flush());
}

bool ScopedTempFolder::MakeFolder(const std::string& name) const {
  return mkdir(Join(name).c_str(), 0700) == 0;
}

}  // namespace signpost
