#pragma once
// ScratchFolder: a fresh private folder under /tmp for one test, removed with everything in
// it when the object goes away (a tmpfs mounted inside is unmounted first).

#include <string>
#include <vector>

namespace signpost {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& label = "hardening");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file, or "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to path, replacing it; false on any failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a folder, without "." and ".."; none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace signpost
