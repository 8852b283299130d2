#include "discovery/dns_candidates.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "discovery/suffix_labels.h"

namespace signpost {
namespace {

unsigned char AsciiLower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Orders a lower-case list entry against a label by byte value, the label's ASCII letters
// lowered: negative when the entry sorts first, 0 when they are equal.
int CompareEntry(const char* entry, std::string_view label) {
  size_t i = 0;
  for (; i < label.size() && entry[i] != '\0'; ++i) {
    int difference = static_cast<unsigned char>(entry[i]) - AsciiLower(label[i]);
    if (difference != 0) return difference;
  }
  if (i < label.size()) return -1;
  return entry[i] == '\0' ? 0 : 1;
}

bool InList(const char* const* list, size_t count, std::string_view label) {
  const char* const* end = list + count;
  const char* const* found = std::lower_bound(
      list, end, label,
      [](const char* entry, std::string_view wanted) { return CompareEntry(entry, wanted) < 0; });
  return found != end && CompareEntry(*found, label) == 0;
}

bool IsListedLabel(std::string_view label) {
  // An empty label adds no name that anyone could register.
  if (label.empty()) return true;
  return InList(SuffixLabelsFirst, kSuffixLabelsFirstCount, label) ||
         InList(SuffixLabelsSecond, kSuffixLabelsSecondCount, label);
}

}  // namespace

bool IsListedSuffix(const char* suffix) {
  if (suffix == nullptr) return true;
  const char* label = suffix;
  for (;;) {
    if (*label == '.') ++label;
    const char* end = std::strchr(label, '.');
    if (end == nullptr) end = label + std::strlen(label);
    if (!IsListedLabel(std::string_view(label, static_cast<size_t>(end - label)))) return false;
    if (*end == '\0') return true;
    label = end;
  }
}

const char* NextCandidateSuffix(const char* cursor) {
  if (cursor == nullptr) return nullptr;
  const char* dot = std::strchr(cursor, '.');
  if (dot == nullptr) return nullptr;
  const char* suffix = dot + 1;
  if (IsListedSuffix(suffix)) return nullptr;
  return *suffix == '.' ? suffix + 1 : suffix;
}

std::string CandidateName(const char* suffix) {
  std::string name = "wpad.";
  if (suffix != nullptr) name += suffix;
  return name;
}

}  // namespace signpost
