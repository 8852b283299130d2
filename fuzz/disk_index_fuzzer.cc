// The disk index lookup and rebuild over any index text, name and expiry. The rebuild may
// delete files, so it only ever gets a scratch folder of this process or no folder at all.
// Before each rebuild the scratch folder holds a file for every well-named old entry and two
// files that no index can name; afterwards those two must still be there, and a file may be
// gone only when its entry was dropped from the index.
//
// Input: a flags byte (bit 0: the scratch folder, else no folder; bit 1: an empty folder text
// in place of none), then name, '\n', expiry, '\n', the old index.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "resolver/disk_index.h"
#include "resolver/disk_names.h"

namespace signpost {
namespace {

struct Scratch {
  Scratch() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/signpost-fuzz-index-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    folder = root + "/cache";
    FUZZ_CHECK(mkdir(folder.c_str(), 0700) == 0);
    Touch(root + "/" + DiskFileName(1));  // beside the folder: never in reach
    Touch(folder + "/keep.txt");          // not a disk file name
  }
  ~Scratch() {
    const std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
  }
  static void Touch(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    FUZZ_CHECK(file != nullptr);
    std::fclose(file);
  }
  std::string root;
  std::string folder;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find(',')); }

void CheckRebuild(const std::string& name, int64_t expiry, const char* folder,
                  const std::string& old_index) {
  Scratch& scratch = TheScratch();
  std::set<std::string> planted;
  for (const std::string& entry : Split(old_index, ';')) {
    const std::string entry_name = NameOf(entry);
    if (!IsDiskFileName(entry_name) || entry_name == DiskFileName(1)) continue;
    if (planted.insert(entry_name).second) Scratch::Touch(scratch.folder + "/" + entry_name);
  }
  const std::string rebuilt = RebuildDiskIndex(name.c_str(), expiry, folder, old_index.c_str());

  FUZZ_CHECK(Exists(scratch.folder + "/keep.txt"));
  FUZZ_CHECK(Exists(scratch.root + "/" + DiskFileName(1)));
  // The new entry comes first whatever its name holds; the old entries kept follow it.
  const std::string head = name + "," + std::to_string(expiry);
  FUZZ_CHECK(rebuilt.compare(0, head.size(), head) == 0);
  std::set<std::string> kept = {name};
  for (const std::string& entry : Split(rebuilt.substr(head.size()), ';'))
    kept.insert(NameOf(entry));
  for (const std::string& entry_name : planted) {
    const bool there = Exists(scratch.folder + "/" + entry_name);
    if (kept.count(entry_name) || folder != scratch.folder.c_str()) FUZZ_CHECK(there);
    if (there) FUZZ_CHECK(unlink((scratch.folder + "/" + entry_name).c_str()) == 0);
  }
  if (IsDiskFileName(name)) {
    FUZZ_CHECK(Split(rebuilt, ';').size() <= static_cast<size_t>(kDiskIndexEntries));
    FUZZ_CHECK(LookupDiskIndex(rebuilt.c_str(), name.c_str()) == expiry);
  }
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace signpost;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  rest.resize(std::strlen(rest.c_str()));
  const std::vector<std::string> lines = Split(rest, '\n');
  const std::string name = lines.size() > 0 ? lines[0] : "";
  const int64_t expiry = lines.size() > 1 ? std::strtoll(lines[1].c_str(), nullptr, 10) : 0;
  const size_t head = name.size() + (lines.size() > 1 ? lines[1].size() + 2 : 1);
  const std::string old_index = head < rest.size() ? rest.substr(head) : "";

  (void)LookupDiskIndex(old_index.c_str(), name.c_str());
  (void)LookupDiskIndex(rest.c_str(), name.c_str());
  const char* folder = nullptr;
  if (flags & 1) {
    folder = TheScratch().folder.c_str();
  } else if (flags & 2) {
    folder = "";
  }
  CheckRebuild(name, expiry, folder, old_index);
  return 0;
}
