#pragma once
// TextTable: a KeyedTable (support/keyed_table.h) from texts to texts. The table keeps its own
// copies of keys and values: Set copies the characters it is given, so no stored text shares
// a buffer with a caller's text until Lookup shares a value out. A null key or value reads
// as the empty text.
//
// Keys compare byte for byte, or with ASCII letters folded when the table is made case
// insensitive.

#include <cstdint>

#include "support/keyed_table.h"
#include "support/shared_text.h"

namespace signpost {

class TextTable : public KeyedTable<SharedText, const char*, SharedText> {
 public:
  static constexpr uint16_t kDefaultBucketCount = 31;
  static constexpr uint16_t kDefaultBucketGrowthStep = 4;

  // slot_growth_step 0 grows the slots automatically; bucket_count 0 is taken as 1.
  // A new table is case sensitive.
  explicit TextTable(uint16_t slot_growth_step = 0, uint16_t bucket_count = kDefaultBucketCount,
                     uint16_t bucket_growth_step = kDefaultBucketGrowthStep);

  // Inserts or replaces with a copy of the value's characters; the entry's Position, or 0
  // when memory ran out (nothing changed).
  int32_t Set(const char* key, const char* value);
  int32_t Set(const SharedText& key, const SharedText& value) {
    return Set(key.Characters(), value.Characters());
  }

  bool CaseSensitive() const { return case_sensitive_; }
  // Only while the table holds no entries: false, and nothing changed, otherwise.
  bool SetCaseSensitive(bool case_sensitive);

  // Groups of four bytes read little-endian (the last padded with zeros), XORed together;
  // letters folded to lower case first when not case sensitive. 0 for null or "".
  static uint32_t DefaultHash(const char* key, bool case_sensitive);

 protected:
  uint32_t HashKey(const char* key) const override;
  bool KeyEquals(const SharedText& stored, const char* key) const override;
  bool MakeKey(const char* key, SharedText* stored) const override;

 private:
  bool case_sensitive_ = true;
};

}  // namespace signpost
