#pragma once
// The disk index: the settings text that remembers the expiry of each disk copy. Entries
// of a file name, ',' and a decimal expiry are joined by ';', the most recently written
// copy first, three entries at most. The text comes back from the settings store, so it is
// outside input: only names of the form DiskFileName writes ever name a file.

#include <cstdint>
#include <optional>
#include <string>

namespace signpost {

// At most this many copies are kept; the files of older ones are deleted.
constexpr int kDiskIndexEntries = 3;

// The expiry of the first entry whose name equals name (letter case ignored), its second
// field read under atoi rules (0 when missing). None without an index or without a match.
std::optional<int64_t> LookupDiskIndex(const char* index, const char* name);

// The index after the copy `name` was written with `expiry`: that entry first, then the old
// entries in order up to three in all. Old entries of the same name (letter case ignored),
// repeats of a name already kept, and entries whose name is not a disk file name are
// dropped. The files of well-named entries beyond the third are deleted from `folder`;
// nothing else is ever deleted, and nothing at all without a folder. A null old index
// counts as empty.
std::string RebuildDiskIndex(const char* name, int64_t expiry, const char* folder,
                             const char* old_index);

}  // namespace signpost
