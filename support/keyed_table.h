#pragma once
// KeyedTable: the hash table behind IntTable and TextTable. Entries live in one growable
// array of slots; each bucket lists slot numbers; freed slots go on a stack.
//
// What users may rely on:
// - An entry keeps its slot for life; a Position is its slot number + 1, 0 meaning none.
// - Iteration runs in ascending slot order, so entries come in insertion order until
//   something is removed. The slot freed last is the first reused: a key inserted after
//   removals takes that slot's place in the order, and removing a key and inserting it again
//   straight away gives it back its slot. Replacing a value keeps the slot.
// - Removal never moves entries: slot numbers, Positions and iterators stay valid across
//   other removals. Insertion may move the slot storage, so references into entries (not
//   iterators) are invalidated by it.
// - The buckets are created at the first Set or GetOrInsert, with the count given at
//   construction, and never change: there is no rehashing.
//
// Out of memory: when the buckets, a slot, a bucket entry or a free-stack entry cannot be
// allocated, the operation changes nothing. Set answers 0, GetOrInsert a reference to a
// per-thread dummy value that is reset on each failure (writes to it reach no table),
// Remove answers 0 and RemoveKey false.
//
// Threads: no locking; each user guards its own tables.

#include <cstdint>
#include <new>
#include <utility>

#include "host/status.h"
#include "support/heap.h"
#include "support/index_array.h"

namespace signpost {

// K is the stored key, KeyArg how callers pass one, V the value.
template <class K, class KeyArg, class V>
class KeyedTable {
 public:
  struct Entry {
    K key{};
    V value{};
    bool free = false;
  };

  // Walks the live slots in ascending order.
  class Iterator {
   public:
    Iterator(const KeyedTable* table, int32_t slot) : table_(table), slot_(slot) {}
    const K& Key() const { return table_->slots_[slot_].key; }
    const V& Value() const { return table_->slots_[slot_].value; }
    int32_t Slot() const { return slot_; }
    const Entry& operator*() const { return table_->slots_[slot_]; }
    const Entry* operator->() const { return &table_->slots_[slot_]; }
    Iterator& operator++() {
      slot_ = table_->NextLiveSlot(slot_ + 1);
      return *this;
    }
    bool operator==(const Iterator& other) const {
      return table_ == other.table_ && slot_ == other.slot_;
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    const KeyedTable* table_;
    int32_t slot_;
  };

  KeyedTable(const KeyedTable&) = delete;
  KeyedTable& operator=(const KeyedTable&) = delete;
  virtual ~KeyedTable() { ReleaseStorage(); }

  // True with the value copied into *value (which may be null), or false.
  bool Lookup(KeyArg key, V* value) const {
    const V* found = FindValue(key);
    if (found && value) *value = *found;
    return found != nullptr;
  }

  // The stored value, valid until the entry changes or the table grows; null when missing.
  const V* FindValue(KeyArg key) const {
    int32_t slot = FindSlot(key);
    return slot < 0 ? nullptr : &slots_[slot].value;
  }

  // The key's value, the key inserted with an empty value when missing. The reference is
  // valid until the next insertion.
  V& GetOrInsert(KeyArg key) {
    if (Failed(EnsureBuckets())) return Dummy();
    int32_t slot = FindSlot(key);
    if (slot >= 0) return slots_[slot].value;
    Entry entry;
    if (!MakeKey(key, &entry.key)) return Dummy();
    slot = InsertEntry(key, std::move(entry));
    return slot < 0 ? Dummy() : slots_[slot].value;
  }

  // Removes the key; answers the Position of the first live slot after the removed one, or 0
  // (also when the key is missing).
  int32_t Remove(KeyArg key) {
    if (!buckets_) return 0;
    IndexArray& bucket = BucketOf(key);
    for (int32_t i = 0; i < bucket.Count(); ++i) {
      int32_t slot = bucket[i];
      if (!KeyEquals(slots_[slot].key, key)) continue;
      if (!free_.Append(slot)) return 0;
      bucket.RemoveRange(i, 1);
      slots_[slot].free = true;
      int32_t next = NextLiveSlot(slot + 1);
      return next < slots_.Count() ? next + 1 : 0;
    }
    return 0;
  }

  bool RemoveKey(KeyArg key) {
    int32_t before = LiveCount();
    (void)Remove(key);  // Its answer is the next slot, not whether anything went.
    return LiveCount() < before;
  }

  // Empties the table; slot storage and buckets stay allocated.
  void Clear() {
    free_.Clear();
    slots_.Clear();
    for (int32_t i = 0; i < bucket_count_; ++i) buckets_[i].Clear();
  }

  // Frees every allocation; the table is back in its constructed state.
  void ReleaseStorage() {
    slots_.ReleaseStorage();
    free_.ReleaseStorage();
    for (int32_t i = 0; i < bucket_count_; ++i) buckets_[i].~IndexArray();
    HeapFree(buckets_);
    buckets_ = nullptr;
    bucket_count_ = 0;
  }

  int32_t LiveCount() const { return slots_.Count() - free_.Count(); }
  int32_t SlotCount() const { return slots_.Count(); }
  // 0 until the buckets are created.
  uint16_t BucketCount() const { return bucket_count_; }
  // The entry in a slot below SlotCount(), live or free (a free entry keeps its old key and
  // value).
  const Entry& SlotAt(int32_t slot) const { return slots_[slot]; }
  // The slot numbers in bucket `index` (below BucketCount()), in their stored order.
  const IndexArray& Bucket(uint16_t index) const { return buckets_[index]; }

  Iterator begin() const { return Iterator(this, NextLiveSlot(0)); }
  Iterator end() const { return Iterator(this, slots_.Count()); }

 protected:
  // bucket_count 0 is taken as 1.
  KeyedTable(uint16_t slot_growth_step, uint16_t bucket_count, uint16_t bucket_growth_step)
      : slots_(slot_growth_step),
        requested_bucket_count_(bucket_count == 0 ? 1 : bucket_count),
        bucket_growth_step_(bucket_growth_step) {}

  virtual uint32_t HashKey(KeyArg key) const = 0;
  virtual bool KeyEquals(const K& stored, KeyArg key) const = 0;
  // The stored form of a key; false when memory ran out.
  virtual bool MakeKey(KeyArg key, K* stored) const = 0;

  // Inserts or replaces; the Position, or 0 when memory ran out.
  int32_t SetValue(KeyArg key, V&& value) {
    if (Failed(EnsureBuckets())) return 0;
    int32_t slot = FindSlot(key);
    if (slot >= 0) {
      slots_[slot].value = std::move(value);
      return slot + 1;
    }
    Entry entry;
    if (!MakeKey(key, &entry.key)) return 0;
    entry.value = std::move(value);
    return InsertEntry(key, std::move(entry)) + 1;
  }

 private:
  HResult EnsureBuckets() {
    if (buckets_) return S_OK;
    Clear();
    void* block = HeapAllocate(sizeof(IndexArray) * requested_bucket_count_);
    if (!block) return E_OUTOFMEMORY;
    buckets_ = static_cast<IndexArray*>(block);
    for (uint16_t i = 0; i < requested_bucket_count_; ++i) {
      new (buckets_ + i) IndexArray(bucket_growth_step_);
    }
    bucket_count_ = requested_bucket_count_;
    return S_OK;
  }

  IndexArray& BucketOf(KeyArg key) const { return buckets_[HashKey(key) % bucket_count_]; }

  int32_t FindSlot(KeyArg key) const {
    if (!buckets_) return -1;
    const IndexArray& bucket = BucketOf(key);
    for (int32_t i = 0; i < bucket.Count(); ++i) {
      if (KeyEquals(slots_[bucket[i]].key, key)) return bucket[i];
    }
    return -1;
  }

  // Fills the slot freed last, or a new one; the slot number, or -1 with nothing changed.
  int32_t InsertEntry(KeyArg key, Entry&& entry) {
    bool reuse = free_.Count() > 0;
    int32_t slot = reuse ? free_.Back() : slots_.Count();
    if (!reuse && !slots_.Append(Entry())) return -1;
    if (!BucketOf(key).Append(slot)) {
      if (!reuse) slots_.RemoveRange(slot, 1);
      return -1;
    }
    if (reuse) free_.RemoveRange(free_.Count() - 1, 1);
    slots_[slot] = std::move(entry);
    slots_[slot].free = false;
    return slot;
  }

  int32_t NextLiveSlot(int32_t slot) const {
    while (slot < slots_.Count() && slots_[slot].free) ++slot;
    return slot;
  }

  static V& Dummy() {
    static thread_local V dummy;
    dummy = V();
    return dummy;
  }

  GrowableArray<Entry> slots_;
  IndexArray free_;
  IndexArray* buckets_ = nullptr;
  uint16_t bucket_count_ = 0;
  uint16_t requested_bucket_count_;
  uint16_t bucket_growth_step_;
};

}  // namespace signpost
