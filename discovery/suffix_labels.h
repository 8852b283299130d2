#pragma once
// The labels under which registries hand out names, generated at build time from the Public
// Suffix List (discovery/generate_suffix_labels.py). Both lists are lower case, sorted by
// byte value and end with a null entry; the count excludes that entry.

#include <cstddef>

namespace signpost {

// Top-level labels: com, uk, jp, ...
extern const char* const SuffixLabelsFirst[];
extern const size_t kSuffixLabelsFirstCount;

// Second-level labels of multi-label public suffixes: co (co.uk), github (github.io), ...
extern const char* const SuffixLabelsSecond[];
extern const size_t kSuffixLabelsSecondCount;

}  // namespace signpost
