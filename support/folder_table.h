#pragma once
// FolderTable: the module's table of named folders, filled by the host through the module
// function SetFolders; the resolver takes its default cache folder from well-known folder
// number kCacheFolder. Names compare exactly, letter case included; every stored folder
// ends with '/'.
//
// No locking: the module-wide table (module/module_folder_table.h) must not be filled while
// another thread looks a folder up.

#include <cstdint>

#include "host/status.h"
#include "support/shared_text.h"
#include "support/text_table.h"

namespace signpost {

class FolderTable {
 public:
  static constexpr uint16_t kWellKnownCount = 8;
  // The well-known folder that holds the disk copies of PAC scripts.
  static constexpr uint16_t kCacheFolder = 4;

  FolderTable();
  // Removes the pending folder, when one was set and it is empty.
  ~FolderTable();
  FolderTable(const FolderTable&) = delete;
  FolderTable& operator=(const FolderTable&) = delete;

  // The name of well-known folder number 0 to 7 ("Cache" for kCacheFolder); null beyond.
  static const char* WellKnownName(uint16_t number);

  // list: zero-terminated "name=folder" texts, ended by an empty text (two zero bytes in a
  // row). The name is everything before the first '=' (possibly empty), the folder
  // everything after it; texts without '=' and empty folders are passed over. Earlier
  // entries of the same name are replaced, others kept. A null list changes nothing.
  // Answers S_OK.
  HResult SetFolders(const char* list);
  // Stores folder, with a '/' appended unless it ends with one, under name. Nothing is
  // stored (false) for a null name, a null or empty folder, or when memory runs out.
  bool AddFolder(const char* name, const char* folder);
  // The folder stored under name, owned by the table and valid until that entry changes;
  // null when there is none.
  const char* GetFolder(const char* name) const;
  // GetFolder of well-known name number; null for numbers of kWellKnownCount and above.
  const char* GetWellKnownFolder(uint16_t number) const;

  // A folder to remove when the table goes away (only if empty by then); null or "" clears.
  void SetPendingPath(const char* path);

 private:
  TextTable folders_;
  SharedText pending_path_;
};

}  // namespace signpost
