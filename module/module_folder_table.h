#pragma once
// The module's one FolderTable, filled by the host through SetFolders and read by the
// resolver for its default cache folder (FolderTable::kCacheFolder).

#include "support/folder_table.h"

namespace signpost {

// Made at the first use and destroyed when the module unloads. Unguarded: SetFolders must
// not run while another thread looks a folder up.
FolderTable& ModuleFolderTable();

}  // namespace signpost
