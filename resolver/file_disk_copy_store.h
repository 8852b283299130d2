#pragma once
// FileDiskCopyStore: the resolver's disk copies as files in the cache folder, one per
// network, with the disk index in the settings. The cache folder is the cache-folder
// setting, else the module's well-known cache folder. A copy is written whole to a
// temporary file that replaces the old one by a rename, so a crash never leaves half a
// script behind; folders are made 0700 and files 0600.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "resolver/disk_copy_store.h"
#include "resolver/script_size_limit.h"

namespace signpost {

class FolderTable;

class FileDiskCopyStore final : public DiskCopyStore {
 public:
  // The first line of every copy: this text, the URL the script came from, a newline.
  static constexpr char kSourceLinePrefix[] = "// signpost copy of ";

  // folders: where the default cache folder comes from (FolderTable::kCacheFolder), or
  // null for none; a back link that outlives the store (the module's table does).
  // A copy larger than max_script_bytes (0: kMaxScriptBytes) is not read.
  explicit FileDiskCopyStore(const FolderTable* folders, size_t max_script_bytes = 0);

  HResult PrepareDiskNames(HostSettings* settings, uint32_t identity, int64_t* expiry) override;
  // The script up to its first zero byte, and the URL its first line records; false when
  // the file is missing, not a regular file, or larger than the limit. A copy written
  // before copies recorded their URL reads with an empty URL.
  bool ReadDiskCopy(std::string* text, std::string* url) override;
  // Writes the file, the last script URL and the index (through settings), under the
  // settings' lock. The index first holds the copy with the expiry 0 and takes the real one
  // last, so that a write-back cut short leaves a copy that a restart does not trust. A
  // file that cannot be written is skipped silently and its entry keeps the expiry 0: an
  // older file left at the path is never served for it.
  void WriteBack(HostRoot* root, HostSettings* settings, const DiskCopyContent& content) override;
  void ForgetDiskNames() override;
  void SetScriptSizeLimit(size_t bytes) override { max_script_bytes_ = bytes; }

  const std::optional<std::string>& folder() const { return folder_; }
  const std::optional<std::string>& file_name() const { return file_name_; }
  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<std::string> CacheFolder(HostSettings* settings) const;
  void WriteIndex(HostRoot* root, HostSettings* settings, int64_t expiry);

  const FolderTable* folders_;
  size_t max_script_bytes_;
  std::optional<std::string> folder_;
  std::optional<std::string> file_name_;
  std::optional<std::string> path_;
};

}  // namespace signpost
