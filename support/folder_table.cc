/*
 * Splits the host's name=folder texts and keeps each folder under its name, ready for a file name
 * to be added straight after it. SetFolders stores through AddFolder, the one place that adds the
 * separator, and a lookup by number first becomes a name and then goes through GetFolder. The
 * pending folder is independent of these entries and is dealt with in the destructor.
 */
#include "support/folder_table.h"

#include <cstring>

#include "platform/file_system.h"
#include "support/multibyte.h"

namespace signpost {
namespace {

constexpr const char* kWellKnownNames[FolderTable::kWellKnownCount] = {
    "Home", "Modules", "Data", "Settings", "Cache", "Temp", "Logs", "Downloads",
};

// A host hands a handful of folders; a small fixed bucket array holds them.
constexpr uint16_t kFolderBuckets = 7;
constexpr uint16_t kFolderBucketGrowth = 2;

}  // namespace

FolderTable::FolderTable() : folders_(0, kFolderBuckets, kFolderBucketGrowth) {}

FolderTable::~FolderTable() {
  // The result is dropped because a destructor has no caller to tell; a folder that still holds
  // something stays.
  if (!pending_path_.IsEmpty()) (void)file_system::RemoveFolder(pending_path_.Characters());
  pending_path_.Release();
}

const char* FolderTable::WellKnownName(uint16_t number) {
  return number < kWellKnownCount ? kWellKnownNames[number] : nullptr;
}

HResult FolderTable::SetFolders(const char* list) {
  if (!list) return S_OK;
  // Each step jumps over the text and its zero byte, so a list lacking the second closing zero
  // would be read past its end.
  for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
    const char* equals = std::strchr(entry, '=');
    if (!equals) continue;
    auto name_length = static_cast<int32_t>(equals - entry);
    SharedText name(entry, name_length);
    if (name.Length() != name_length) continue;      // out of memory: store nothing wrong
    (void)AddFolder(name.Characters(), equals + 1);  // an empty folder is passed over
  }
  return S_OK;
}

bool FolderTable::AddFolder(const char* name, const char* folder) {
  if (!name || !folder || !*folder) return false;
  SharedText stored(folder);
  if (!stored.HasStorage()) return false;
  const char* end = stored.Characters() + stored.Length();
  // "/x" becomes "/x/", while "/" stays as it is.
  if (!EndsWithChar(stored.Characters(), end, file_system::kSeparator)) {
    const char separator[] = {file_system::kSeparator, '\0'};
    if (!stored.Append(separator)) return false;
  }
  return folders_.Set(name, stored.Characters()) != 0;
}

const char* FolderTable::GetFolder(const char* name) const {
  if (!name) return nullptr;
  const SharedText* folder = folders_.FindValue(name);
  return folder ? folder->Characters() : nullptr;
}

const char* FolderTable::GetWellKnownFolder(uint16_t number) const {
  const char* name = WellKnownName(number);
  return name ? GetFolder(name) : nullptr;
}

void FolderTable::SetPendingPath(const char* path) { pending_path_ = path; }

}  // namespace signpost
