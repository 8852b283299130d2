#pragma once
// GrowableArray<T>: an array on the support heap that grows by a fixed step. IndexArray, its
// 32-bit form, holds slot numbers in the keyed tables' buckets and free-slot stacks; the
// tables keep their entries in the general form.
//
// Growth: when an append finds the array full it grows by the growth step, or, with step 0,
// by the capacity when that is above 16 and by 16 otherwise, to exactly that many items.
// Reserve only grows, to exactly the number asked. An operation that cannot get memory
// answers false and leaves the array as it was.

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "support/heap.h"

namespace signpost {

template <class T>
class GrowableArray {
 public:
  explicit GrowableArray(uint16_t growth_step = 0) : growth_step_(growth_step) {}
  ~GrowableArray() { ReleaseStorage(); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  uint16_t GrowthStep() const { return growth_step_; }
  void SetGrowthStep(uint16_t step) { growth_step_ = step; }

  T& operator[](int32_t index) { return items_[index]; }
  const T& operator[](int32_t index) const { return items_[index]; }
  T& Back() { return items_[count_ - 1]; }

  bool Append(T value) {
    if (count_ == capacity_ && !Grow(int64_t{capacity_} + NextStep())) return false;
    new (items_ + count_) T(std::move(value));
    ++count_;
    return true;
  }

  bool Reserve(int32_t n) { return n <= capacity_ || Grow(n); }

  // Reserves n, fills the items from the count up to n with `fill`, and sets the count to n
  // (also when shrinking).
  bool Resize(int32_t n, T fill) {
    if (n < 0 || !Reserve(n)) return false;
    while (count_ < n) new (items_ + count_++) T(fill);
    Truncate(n);
    return true;
  }

  // Removes n items from index on; later items move down. Out-of-range parts are ignored.
  void RemoveRange(int32_t index, int32_t n) {
    if (index < 0 || index >= count_ || n <= 0) return;
    if (n >= count_ - index) {
      Truncate(index);
      return;
    }
    for (int32_t i = index; i + n < count_; ++i) items_[i] = std::move(items_[i + n]);
    Truncate(count_ - n);
  }

  // Count 0; the storage stays.
  void Clear() { Truncate(0); }

  void ReleaseStorage() {
    Truncate(0);
    HeapFree(items_);
    items_ = nullptr;
    capacity_ = 0;
  }

 private:
  int64_t NextStep() const {
    if (growth_step_ != 0) return growth_step_;
    return capacity_ > 16 ? capacity_ : 16;
  }

  bool Grow(int64_t capacity) {
    if (capacity > std::numeric_limits<int32_t>::max()) return false;
    auto* fresh = static_cast<T*>(HeapAllocate(sizeof(T) * static_cast<size_t>(capacity)));
    if (!fresh) return false;
    for (int32_t i = 0; i < count_; ++i) {
      new (fresh + i) T(std::move(items_[i]));
      items_[i].~T();
    }
    HeapFree(items_);
    items_ = fresh;
    capacity_ = static_cast<int32_t>(capacity);
    return true;
  }

  void Truncate(int32_t n) {
    while (count_ > n) items_[--count_].~T();
  }

  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  uint16_t growth_step_;
};

using IndexArray = GrowableArray<int32_t>;

}  // namespace signpost
