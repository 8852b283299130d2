#pragma once
// The file system as the support library sees it: folders, files, drive types, the module's
// own file, and whole-file reads and atomic writes. Paths are byte texts with '/' between
// their parts; a path is absolute when it starts with '/'.
//
// Every call answers through its result and never throws or prints. None of them lock; the
// current folder is process-wide, so ChangeCurrentFolder affects every thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace signpost {
namespace file_system {

constexpr char kSeparator = '/';
// Room for the longest path the kernel accepts, terminator included.
constexpr size_t kMaxPathBytes = 4096;

// Kinds of storage under a path, with the numbers the resolver's drive tests know.
enum class DriveType {
  kUnknown = 0,    // the file system answered but could not be classified
  kNoRoot = 1,     // nothing at the path
  kRemovable = 2,  // a block device that reports itself removable
  kFixed = 3,
  kRemote = 4,   // a network file system
  kOptical = 5,  // an sr* device
  kRamDisk = 6,  // tmpfs or ramfs
};

// True when path names a folder, following symbolic links.
bool IsFolder(const char* path);
// True when something (of any kind, a dangling link included) stands at path.
bool EntryExists(const char* path);
// True when both paths name the same file-system object.
bool IsSameEntry(const char* a, const char* b);

// Creates path and every missing folder above it, each with mode 0700; folders that exist
// are left as they are. True when path is a folder afterwards.
bool CreateFolders(const char* path);
// Removes an empty folder.
bool RemoveFolder(const char* path);
// Removes a file or symbolic link (never a folder).
bool RemoveFile(const char* path);
// Moves source to destination on the same file system; fails, touching nothing, when
// anything stands at destination.
bool MoveNoReplace(const char* source, const char* destination);

// The read-only attribute is the absence of the owner's write permission. Symbolic links
// carry no attribute of their own: reading one fails and setting one changes nothing.
bool IsReadOnly(const char* path, bool* read_only);
bool SetReadOnly(const char* path, bool read_only);

// The storage that holds path.
DriveType GetDriveType(const char* path);
// True when the file system that holds path has room left for an unprivileged writer.
bool HasFreeSpace(const char* path);

bool GetCurrentFolder(std::string* out);
bool ChangeCurrentFolder(const char* path);

// The absolute path of the executable or shared library that contains address.
bool GetModuleFilePath(const void* address, std::string* out);
// The user's cache folder: $XDG_CACHE_HOME when it is absolute, else $HOME/.cache, else the
// account's home from the password database plus /.cache. Empty when none can be found.
std::string UserCacheFolder();

// Reads the regular file at path into *out. A file larger than limit bytes, or anything
// that is not a regular file, reads as missing (false, *out untouched).
bool ReadWholeFile(const char* path, size_t limit, std::string* out);
// Replaces the file at path with bytes so that readers see the old content or the new one,
// never a mix: a temporary file in the same folder is written, flushed to disk and renamed
// over path. Missing folders are created with mode 0700; the file gets mode 0600.
bool WriteFileAtomically(const char* path, std::string_view bytes);
// Removes what a writer killed between making its temporary file and renaming it left in
// folder: regular files named prefix followed by mkstemp's six characters, last changed
// over ten minutes ago (a younger one may belong to a writer still at work). Symbolic links
// and everything else stay. The number of files removed.
int RemoveStaleTemporaries(const char* folder, const std::string& prefix);

}  // namespace file_system
}  // namespace signpost
