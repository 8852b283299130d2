#pragma once
// The heap of the support library's texts and containers. Every allocation goes through one
// replaceable step so that tests can make memory run out at a chosen allocation and check
// that nothing is left half changed (see support/failing_heap.h).

#include <cstddef>

namespace signpost {

// Gives `bytes` bytes of uninitialised memory, or null when memory ran out.
using HeapAllocateFunction = void* (*)(size_t bytes);

// Null when memory ran out. Zero bytes still give a distinct block to free.
void* HeapAllocate(size_t bytes);
// Frees a block from HeapAllocate; null is allowed.
void HeapFree(void* block);

// Installs the allocation step (null restores the runtime library's) and answers the step
// it replaces. A replacement must give memory that free() accepts. Tests only: it must not
// change while another thread allocates.
HeapAllocateFunction SetHeapAllocateFunction(HeapAllocateFunction allocate);

}  // namespace signpost
