#include "module/module_folder_table.h"

namespace signpost {

FolderTable& ModuleFolderTable() {
  // Made on first use so that no other static object can reach it before it exists.
  static FolderTable table;
  return table;
}

}  // namespace signpost
