#include "support/heap.h"

#include <atomic>
#include <cstdlib>

namespace signpost {
namespace {

void* RuntimeAllocate(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

// Atomic only so that reading it from several threads is defined; it changes in tests.
std::atomic<HeapAllocateFunction> g_allocate{&RuntimeAllocate};

}  // namespace

void* HeapAllocate(size_t bytes) { return g_allocate.load(std::memory_order_relaxed)(bytes); }

void HeapFree(void* block) { std::free(block); }

HeapAllocateFunction SetHeapAllocateFunction(HeapAllocateFunction allocate) {
  return g_allocate.exchange(allocate ? allocate : &RuntimeAllocate);
}

}  // namespace signpost
