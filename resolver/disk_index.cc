/*
 * Looks up and rewrites the disk index text without changing its input. Both public functions cut
 * the text at ';' and take an entry's name up to the first comma. The rebuild puts the new entry
 * first, then walks the old ones once, copying those it keeps as they stand. The pieces are views
 * into the caller's text, so it must stay unchanged during the call.
 */
#include "resolver/disk_index.h"

#include <strings.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "resolver/disk_names.h"
#include "support/folder_path.h"

namespace signpost {
namespace {

// The entries of an index text: an empty text has none, otherwise one more than the ';'s.
std::vector<std::string_view> SplitEntries(std::string_view index) {
  std::vector<std::string_view> entries;
  if (index.empty()) return entries;
  for (;;) {
    const size_t end = index.find(';');
    entries.push_back(index.substr(0, end));
    if (end == std::string_view::npos) return entries;
    index.remove_prefix(end + 1);
  }
}

// With no comma, find gives npos and the whole entry is the name.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find(',')); }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int64_t ExpiryOf(std::string_view entry) {
  const size_t comma = entry.find(',');
  if (comma == std::string_view::npos) return 0;
  const size_t end = entry.find(',', comma + 1);
  // Copied because strtoll needs a terminated string and a view into the index has none at the
  // field's end.
  const std::string field(entry.substr(
      comma + 1, end == std::string_view::npos ? std::string_view::npos : end - comma - 1));
  return std::strtoll(field.c_str(), nullptr, 10);
}

}  // namespace

std::optional<int64_t> LookupDiskIndex(const char* index, const char* name) {
  if (!index || !name) return std::nullopt;
  for (std::string_view entry : SplitEntries(index)) {
    if (SameName(NameOf(entry), name)) return ExpiryOf(entry);
  }
  return std::nullopt;
}

std::string RebuildDiskIndex(const char* name, int64_t expiry, const char* folder,
                             const char* old_index) {
  std::string rebuilt = std::string(name ? name : "") + ',' + std::to_string(expiry);
  // Starting with the new name makes its old entry count as a repeat and leaves two places for old
  // entries.
  std::vector<std::string_view> kept = {name ? name : ""};
  // Without a folder no file is deleted: an empty folder would place the names at the root.
  const bool can_delete = folder && *folder;
  FolderPath files;
  files.SetPath(folder);
  for (std::string_view entry : SplitEntries(old_index ? old_index : "")) {
    const std::string_view entry_name = NameOf(entry);
    // Checked before anything else, so a name such as "../x.pac" neither stays in the index nor
    // reaches DeleteFile.
    if (!IsDiskFileName(entry_name)) continue;
    bool repeated = false;
    for (std::string_view seen : kept) repeated = repeated || SameName(seen, entry_name);
    if (repeated) continue;
    if (kept.size() < static_cast<size_t>(kDiskIndexEntries)) {
      kept.push_back(entry_name);
      rebuilt.append(";").append(entry);
    } else if (can_delete) {
      (void)files.DeleteFile(std::string(entry_name).c_str());  // a missing file is no loss
    }
  }
  return rebuilt;
}

}  // namespace signpost
