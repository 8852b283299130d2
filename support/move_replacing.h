#pragma once
// MoveReplacing: moves a file or folder to destination, first removing an empty folder
// that stands there. Nothing else at destination is ever replaced.

#include "host/status.h"

namespace signpost {

// S_OK when source now stands at destination; otherwise E_FAIL. E_FAIL without touching
// anything when either path is null, source is missing, or both name the same entry. A
// non-empty folder at destination stays; an empty read-only one (no owner write
// permission) gets the permission back for its removal, and keeps it read-only when the
// removal still fails. The move stays on one file system.
HResult MoveReplacing(const char* source, const char* destination);

}  // namespace signpost
