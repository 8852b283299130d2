/*
 * Supplies the integer table's constructor, hash and key storage; a key is stored unchanged, so
 * that step cannot fail.
 */
#include "support/int_table.h"

namespace signpost {

IntTable::IntTable(uint16_t slot_growth_step, uint16_t bucket_count, uint16_t bucket_growth_step)
    : KeyedTable(slot_growth_step, bucket_count, bucket_growth_step) {}

uint32_t IntTable::DefaultHash(uintptr_t key) {
  auto low = static_cast<uint32_t>(key);
  // 256 gives 256 ^ 65536 = 65792.
  return low ^ ((low << 8) | (low >> 24));
}

bool IntTable::MakeKey(uintptr_t key, uintptr_t* stored) const {
  *stored = key;
  return true;
}

}  // namespace signpost
