#pragma once
// FolderSearch: one open walk over the entries of a folder whose names match a shell
// pattern. The folder handle closes with the object.

#include <string>

namespace signpost {
namespace file_system {

class FolderSearch {
 public:
  struct Entry {
    std::string name;  // the entry's own name, without its folder; "." and ".." included
    // A symbolic link is never a folder here, whatever it points at, so that walks which
    // delete what they find stay inside the tree they were given.
    bool is_folder = false;
  };

  FolderSearch() = default;
  ~FolderSearch() { Close(); }
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // Starts a walk over folder for names matching pattern (fnmatch rules, so '*' also
  // matches a leading dot), closing any walk held before. False when folder cannot be read.
  bool Open(const char* folder, const char* pattern);
  // The next matching entry; false at the end, with the walk still open.
  bool Next(Entry* entry);
  void Close();

  bool IsOpen() const { return folder_ != nullptr; }

 private:
  void* folder_ = nullptr;  // the DIR* of the walk
  std::string pattern_;
};

}  // namespace file_system
}  // namespace signpost
