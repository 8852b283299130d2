#pragma once
// ScopedTempFolder (tests only): a fresh private folder under the system's temporary
// folder, removed with everything beneath it when the object goes away.

#include <string>

namespace signpost {

class ScopedTempFolder {
 public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Join(const std::string& name) const;
  // Writes text to the file name beneath the folder; false on any failure.
  bool WriteFile(const std::string& name, const std::string& text) const;
  // Makes the folder name beneath the folder (one level).
  bool MakeFolder(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace signpost
