#pragma once
// FailingHeap: a test fixture piece that makes the support heap run out of memory.
//
//   FailingHeap heap;
//   heap.FailFrom(2);        // allocations 0 and 1 succeed, every later one fails
//   EXPECT_FALSE(text.Append("x"));
//
// While it lives it replaces the heap's allocation step and counts allocations; its
// destructor restores the previous step. One at a time, on the test's own thread.

#include <cstdlib>

#include "support/heap.h"

namespace signpost {

class FailingHeap {
 public:
  FailingHeap() {
    previous_ = SetHeapAllocateFunction(&Allocate);
    State() = {};
  }
  ~FailingHeap() { SetHeapAllocateFunction(previous_); }
  FailingHeap(const FailingHeap&) = delete;
  FailingHeap& operator=(const FailingHeap&) = delete;

  // Allocations numbered `first` and later (counting from 0 at this call) fail.
  void FailFrom(int first) { State() = {0, first, true}; }
  // Every allocation succeeds again; the count restarts.
  void FailNone() { State() = {}; }
  // Allocations asked for since the last FailFrom/FailNone, failed ones included.
  int Allocations() const { return State().asked; }
  // Whether any allocation has failed since the last FailFrom/FailNone.
  bool Failed() const { return State().failing && State().asked > State().first; }

 private:
  struct Counts {
    int asked = 0;
    int first = 0;
    bool failing = false;
  };
  static Counts& State() {
    static Counts counts;
    return counts;
  }
  static void* Allocate(size_t bytes) {
    Counts& counts = State();
    int number = counts.asked++;
    if (counts.failing && number >= counts.first) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
  }

  HeapAllocateFunction previous_ = nullptr;
};

}  // namespace signpost
