#pragma once
// The bounds a PAC evaluation runs under. Each resolver keeps its own (from its host's
// settings) and hands them to every evaluation it starts; SetEngineLimits changes only the
// defaults that resolvers start from and that evaluations built without bounds of their
// own take.

#include <chrono>
#include <cstddef>

#include "host/setting_keys.h"

namespace signpost {

struct EngineLimits {
  // Wall-clock time one evaluation may take, compilation included. Past it the script is
  // stopped and the evaluation fails. Zero or less turns the bound off.
  std::chrono::milliseconds evaluation_time{5000};
  // Garbage-collected heap of the evaluating thread's engine context. An evaluation that
  // needs more fails with out-of-memory. Modern engines use a few MiB before any script
  // runs, so a limit below about 16 MiB makes every evaluation fail.
  size_t gc_heap_bytes = size_t{kDefaultHeapLimitMib} << 20;
  // Growth of the process's resident memory that one evaluation may cause. Array elements,
  // string characters and buffer contents live outside the garbage-collected heap, so this
  // is what bounds them; it is sampled every 20 ms and counts other threads' growth too.
  // Zero turns the bound off.
  size_t memory_growth_bytes = size_t{256} << 20;
};

void SetEngineLimits(const EngineLimits& limits);
EngineLimits GetEngineLimits();

}  // namespace signpost
