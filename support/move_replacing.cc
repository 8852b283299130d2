#include "support/move_replacing.h"

#include "platform/file_system.h"
#include "support/folder_path.h"

namespace signpost {
namespace {

// Clears the way for the move: true when no folder is left standing at destination (a
// file there is left for the move itself to refuse).
bool RemoveEmptyFolderAt(const char* destination) {
  FolderPath target;
  target.SetPathNormalised(destination);
  if (!target.Exists() || file_system::RemoveFolder(destination)) return true;
  bool read_only = false;
  if (!file_system::IsReadOnly(destination, &read_only) || !read_only) return false;
  if (!file_system::SetReadOnly(destination, false)) return false;
  if (file_system::RemoveFolder(destination)) return true;
  (void)file_system::SetReadOnly(destination, true);  // put back what was there
  return false;
}

}  // namespace

HResult MoveReplacing(const char* source, const char* destination) {
  if (!source || !destination) return E_FAIL;
  // Checked first because clearing the way removes the destination folder: a move that
  // cannot happen must not cost it.
  if (!file_system::EntryExists(source) || file_system::IsSameEntry(source, destination)) {
    return E_FAIL;
  }
  if (!RemoveEmptyFolderAt(destination)) return E_FAIL;
  return file_system::MoveNoReplace(source, destination) ? S_OK : E_FAIL;
}

}  // namespace signpost
