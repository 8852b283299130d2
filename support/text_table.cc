/*
 * Gives the generic table its text-specific parts: hashing, comparing and copying keys, plus a Set
 * that copies the value first. One flag steers both hashing and comparing, so keys that compare
 * equal also hash equal.
 */
#include "support/text_table.h"

#include <utility>

namespace signpost {
namespace {

// ASCII folding, the same for hashing and comparing, whatever the process locale says.
unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = FoldCase(static_cast<unsigned char>(*a));
    if (x != FoldCase(static_cast<unsigned char>(*b))) return false;
    // Both bytes matched, so a zero here ends both texts at once.
    if (x == 0) return true;
  }
}

// A private copy; false when non-empty characters could not be copied.
bool CopyText(const char* characters, SharedText* copy) {
  *copy = SharedText(characters);
  return copy->HasStorage() || !characters || characters[0] == '\0';
}

}  // namespace

TextTable::TextTable(uint16_t slot_growth_step, uint16_t bucket_count, uint16_t bucket_growth_step)
    : KeyedTable(slot_growth_step, bucket_count, bucket_growth_step) {}

int32_t TextTable::Set(const char* key, const char* value) {
  SharedText copy;
  // Copied before the table is touched, so a failure here changes no entry.
  if (!CopyText(value, &copy)) return 0;
  return SetValue(key, std::move(copy));
}

bool TextTable::SetCaseSensitive(bool case_sensitive) {
  // Stored keys were hashed under the present setting, so "Abc" might not be found after a change.
  if (LiveCount() > 0) return false;
  case_sensitive_ = case_sensitive;
  return true;
}

uint32_t TextTable::DefaultHash(const char* key, bool case_sensitive) {
  if (!key) return 0;
  uint32_t hash = 0;
  uint32_t group = 0;
  int shift = 0;
  for (const char* at = key; *at; ++at) {
    auto byte = static_cast<unsigned char>(*at);
    if (!case_sensitive) byte = FoldCase(byte);
    group |= uint32_t{byte} << shift;
    shift += 8;
    if (shift == 32) {
      // Equal groups cancel out: "abcdabcd" hashes to 0, like "".
      hash ^= group;
      group = 0;
      shift = 0;
    }
  }
  // group holds the last one to three bytes, or 0 when the length is a multiple of four.
  return hash ^ group;
}

uint32_t TextTable::HashKey(const char* key) const { return DefaultHash(key, case_sensitive_); }

bool TextTable::KeyEquals(const SharedText& stored, const char* key) const {
  const char* k = key ? key : "";
  return case_sensitive_ ? stored == k : EqualIgnoringCase(stored.Characters(), k);
}

bool TextTable::MakeKey(const char* key, SharedText* stored) const { return CopyText(key, stored); }

}  // namespace signpost
