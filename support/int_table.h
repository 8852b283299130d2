#pragma once
// IntTable: a KeyedTable (support/keyed_table.h) from pointer-sized integers to
// pointer-sized values. A value may be a number or a pointer the table does not own.
//
//   IntTable bridges;
//   bridges.Set(reinterpret_cast<uintptr_t>(object), reinterpret_cast<uintptr_t>(bridge));
//   for (const auto& entry : bridges) Use(entry.key, entry.value);

#include <cstdint>

#include "support/keyed_table.h"

namespace signpost {

class IntTable : public KeyedTable<uintptr_t, uintptr_t, uintptr_t> {
 public:
  static constexpr uint16_t kDefaultBucketCount = 17;
  static constexpr uint16_t kDefaultBucketGrowthStep = 4;

  // slot_growth_step 0 grows the slots automatically; bucket_count 0 is taken as 1.
  explicit IntTable(uint16_t slot_growth_step = 0, uint16_t bucket_count = kDefaultBucketCount,
                    uint16_t bucket_growth_step = kDefaultBucketGrowthStep);

  // Inserts or replaces; the entry's Position, or 0 when memory ran out.
  int32_t Set(uintptr_t key, uintptr_t value) { return SetValue(key, uintptr_t{value}); }

  // The low 32 bits of the key, XOR themselves rotated left by 8.
  static uint32_t DefaultHash(uintptr_t key);

 protected:
  uint32_t HashKey(uintptr_t key) const override { return DefaultHash(key); }
  bool KeyEquals(const uintptr_t& stored, uintptr_t key) const override { return stored == key; }
  bool MakeKey(uintptr_t key, uintptr_t* stored) const override;
};

}  // namespace signpost
