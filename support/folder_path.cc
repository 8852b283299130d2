#include "support/folder_path.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/multibyte.h"

namespace signpost {

namespace {
constexpr char kSeparator = file_system::kSeparator;
// Room for one entry's full path while a tree is deleted.
constexpr uint16_t kEntryRoom = static_cast<uint16_t>(file_system::kMaxPathBytes);

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder that holds the module's file; empty when it cannot be found.
std::string ModuleFolder(const void* module) {
  std::string file;
  if (!module || !file_system::GetModuleFilePath(module, &file)) return std::string();
  size_t last = file.rfind(kSeparator);
  return file.substr(0, last == std::string::npos ? 0 : last);
}

std::string UserCacheSubfolder() {
  std::string cache = file_system::UserCacheFolder();
  if (cache.empty()) return cache;
  if (cache.back() != kSeparator) cache += kSeparator;
  return cache + FolderPath::kCacheSubfolder;
}

}  // namespace

FolderPath::~FolderPath() = default;

void FolderPath::SetPath(const char* text) {
  if (text) path_ = text;
}

void FolderPath::SetPathNormalised(const char* text) {
  if (!text) return;
  path_ = text;
  if (path_.size() > 1 && EndsWithSeparator()) path_.pop_back();
}

bool FolderPath::Exists() const {
  if (path_.empty() || path_[0] == '.') return false;
  return file_system::IsFolder(path_.c_str());
}

bool FolderPath::DeleteFile(const char* name) {
  if (!name) return false;
  std::string full = name[0] == kSeparator ? std::string(name) : Joined(name);
  bool read_only = false;
  // A folder given by mistake keeps its permissions; only a file about to go loses its bit.
  if (!file_system::IsFolder(full.c_str()) && file_system::IsReadOnly(full.c_str(), &read_only) &&
      read_only) {
    (void)file_system::SetReadOnly(full.c_str(), false);  // the removal below decides
  }
  return file_system::RemoveFile(full.c_str());
}

bool FolderPath::AcceptsAsBase() { return Create(); }

EntryKind FolderPath::FindFirst(const char* pattern, char* out, uint16_t size) {
  search_.Close();
  if (!search_.Open(Joined("").c_str(), pattern)) return EntryKind::kNone;
  return TakeEntry(out, size);
}

EntryKind FolderPath::FindNext(char* out, uint16_t size) { return TakeEntry(out, size); }

bool FolderPath::RemoveFolder() {
  search_.Close();
  return file_system::RemoveFolder(path_.c_str());
}

bool FolderPath::IsRemovableOrOptical() const {
  if (path_.empty()) return false;
  file_system::DriveType type = file_system::GetDriveType(path_.c_str());
  return type == file_system::DriveType::kRemovable || type == file_system::DriveType::kOptical;
}

bool FolderPath::HasFreeSpace() const {
  return Exists() && file_system::HasFreeSpace(path_.c_str());
}

bool FolderPath::Create() {
  (void)file_system::CreateFolders(path_.c_str());  // Exists() is the answer
  return Exists();
}

bool FolderPath::DeleteTree(bool recurse) {
  if (!Exists()) return true;
  if (recurse) DeleteEntries();
  return RemoveFolder();
}

bool FolderPath::ChooseBaseFolder(const void* module, const char* name) {
  if (!TryBaseCandidate(EnvironmentValue(kHomeVariable)) &&
      !TryBaseCandidate(ModuleFolder(module)) && !TryBaseCandidate(UserCacheSubfolder())) {
    path_.clear();
    return false;
  }
  if (name && *name) path_ = Joined(name);
  return true;
}

bool FolderPath::SetToCurrentDirectory() {
  std::string current;
  if (!file_system::GetCurrentFolder(&current)) return false;
  path_ = current;
  return true;
}

bool FolderPath::MakeCurrentDirectory() const {
  return file_system::ChangeCurrentFolder(path_.c_str());
}

bool FolderPath::EndsWithSeparator() const {
  return EndsWithChar(path_.data(), path_.data() + path_.size(), kSeparator);
}

std::string FolderPath::Joined(const char* name) const {
  std::string joined = path_;
  if (!EndsWithSeparator()) joined += kSeparator;
  return joined + name;
}

bool FolderPath::TryBaseCandidate(const std::string& candidate) {
  if (candidate.empty()) return false;
  path_ = candidate;
  if (AcceptsAsBase()) return true;
  path_.clear();
  return false;
}

EntryKind FolderPath::TakeEntry(char* out, uint16_t size) {
  file_system::FolderSearch::Entry entry;
  while (search_.Next(&entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    // An entry that cannot be named in out is passed over rather than answered with
    // whatever out held before.
    if (!WriteEntryPath(entry.name, out, size)) continue;
    return entry.is_folder ? EntryKind::kFolder : EntryKind::kFile;
  }
  return EntryKind::kNone;
}

bool FolderPath::WriteEntryPath(const std::string& name, char* out, uint16_t size) const {
  if (!out || path_.size() + name.size() + 1 >= size) return false;
  std::string full = Joined(name.c_str());
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

void FolderPath::DeleteEntries() {
  // On the heap: one buffer per level of a deep tree would not fit on the stack.
  std::vector<char> entry(kEntryRoom);
  // Files are deleted by their names inside this folder, which also holds for a relative
  // path, whose entries' full paths are relative too.
  const size_t name_at = Joined("").size();
  for (EntryKind kind = FindFirst(kMatchAll, entry.data(), kEntryRoom); kind != EntryKind::kNone;
       kind = FindNext(entry.data(), kEntryRoom)) {
    if (kind == EntryKind::kFile) {
      (void)DeleteFile(entry.data() + name_at);  // failures leave the removal below to fail
      continue;
    }
    FolderPath child;
    child.SetPathNormalised(entry.data());
    (void)child.DeleteTree(true);
  }
}

}  // namespace signpost
