#pragma once
// FolderPath: one folder path with the folder's tests, its creation and removal, deletion
// of files inside it, a walk over its entries and deletion of the whole tree.
//
// Paths use '/' between their parts; a path is absolute when it starts with '/'. The root
// "/" keeps its separator, longer paths are held without a trailing one once normalised.
// Every operation answers through its result; none throws, prints or logs.
//
// A FolderPath belongs to one thread. It holds at most one open walk: FindFirst replaces
// it, RemoveFolder and destruction close it, FindNext leaves it open at the end.

#include <cstdint>
#include <string>

#include "platform/folder_search.h"
#include "support/path_holder.h"

namespace signpost {

enum class EntryKind : int { kFile = 0, kFolder = 1, kNone = 2 };

class FolderPath : public PathHolder {
 public:
  // The pattern that matches every entry name of a folder.
  static constexpr const char kMatchAll[] = "*";
  // The environment variable that names the base folder before any other choice.
  static constexpr const char kHomeVariable[] = "SIGNPOST_HOME";
  // The folder below the user's cache folder that ChooseBaseFolder tries last.
  static constexpr const char kCacheSubfolder[] = "signpost";

  FolderPath() = default;
  virtual ~FolderPath();
  FolderPath(const FolderPath&) = delete;
  FolderPath& operator=(const FolderPath&) = delete;

  // A null text leaves the path as it is; otherwise the path becomes a copy of it.
  void SetPath(const char* text);
  // A copy of text without its trailing separator; "/" stays "/". Null changes nothing.
  void SetPathNormalised(const char* text);

  // True when the path names a folder. An empty path, or one that starts with '.', never
  // exists, whatever is on disk.
  virtual bool Exists() const;
  // Deletes the file name: an absolute name as it stands, any other name inside this
  // folder. The owner's write permission is given back first, as deleting a read-only
  // file means to.
  virtual bool DeleteFile(const char* name);
  // ChooseBaseFolder's test of a candidate: creates the folder, then answers Exists().
  virtual bool AcceptsAsBase();
  // Starts a walk over the entries whose names match pattern (fnmatch rules; '/' never
  // matches). On kFile or kFolder, out holds the entry's full path: the path, '/', the
  // name. "." and ".." are never given, nor is an entry whose full path with its
  // terminator would not fit in size bytes; out is then left as it was. A symbolic link is
  // a file entry, so deleting a tree never follows one out of it.
  virtual EntryKind FindFirst(const char* pattern, char* out, uint16_t size);
  // The next entry of the walk FindFirst started; kNone without one or at its end.
  virtual EntryKind FindNext(char* out, uint16_t size);
  // Closes the walk and removes the folder, which must be empty.
  virtual bool RemoveFolder();

  bool IsRemovableOrOptical() const;
  // True when the folder exists and its file system has room left.
  bool HasFreeSpace() const;
  // Creates the folder, and any missing folder above it, with mode 0700; answers Exists().
  bool Create();
  // Deletes the folder, and with recurse everything in it first; true when the folder is
  // gone or never was. Failures inside the tree do not stop the walk; only the removal of
  // the folder itself is reported.
  bool DeleteTree(bool recurse);
  // Chooses a base folder: $SIGNPOST_HOME, else the folder of the module that holds the
  // address module (skipped when null), else the user's cache folder plus
  // kCacheSubfolder, the first that AcceptsAsBase. A non-empty name is then appended as a
  // subfolder (not created). False, with an empty path, when no candidate is accepted.
  bool ChooseBaseFolder(const void* module, const char* name);
  // The path becomes the process's current folder.
  bool SetToCurrentDirectory();
  // The process's current folder becomes the path.
  bool MakeCurrentDirectory() const;

 private:
  bool EndsWithSeparator() const;
  // The path joined with name by one separator.
  std::string Joined(const char* name) const;
  // Takes candidate as the path when AcceptsAsBase; otherwise the path ends up empty.
  bool TryBaseCandidate(const std::string& candidate);
  EntryKind TakeEntry(char* out, uint16_t size);
  bool WriteEntryPath(const std::string& name, char* out, uint16_t size) const;
  void DeleteEntries();

  file_system::FolderSearch search_;
};

}  // namespace signpost
