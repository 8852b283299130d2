#pragma once
// The engine worker's side: what signpost-engine-worker runs once it is sandboxed.
//
// PrepareEngineWorker, before the sandbox, makes the process's engine context (it needs the
// engine's files) and runs a warm-up evaluation that loads what scripts would otherwise
// load from files later (the time zone). ServeEngineWorker then takes the channel's shared
// memory from the parent and answers requests on the channel until it closes: each
// kEvaluate runs in a fresh global of that one context, its DNS natives ask the parent
// (kNameQuestion, answered by kNameAnswer), and a kOutcome goes back. A script's text
// arrives once; later requests name it by its id.
//
// When the engine reports that memory ran out, the worker marks it in the channel at once,
// so that a worker the kernel's limits then bring down is still reported as stopped by its
// memory bound.

#include <cstddef>

namespace signpost {

// False when the engine cannot be set up; heap_bytes is the engine heap's limit.
bool PrepareEngineWorker(size_t heap_bytes);

// The process's exit status once the channel has closed (0) or carried nonsense (1).
int ServeEngineWorker(int channel_fd);

}  // namespace signpost
