#pragma once
// The engine's helper tasks (background sweeping and freeing, parallel collection work) on
// threads of our own instead of the engine's, so that an engine process can fork: before a
// fork no task runs or waits, and a child starts its own threads when it first needs one.
// The engine's own threads would be missing from the child while the engine still counted
// on them, and a collection there would wait for them for ever.
//
// Used by the engine worker only, which forks a child per request for scripts answered from
// a snapshot (engine_worker.cc). Internal to pac/.

namespace signpost {

// Asks for them; call before the engine is initialised (before the first engine context).
void UseForkableHelperThreads();
// Installs them when asked for: right after JS_Init, before any context.
void InstallForkableHelperThreadsIfWanted();
bool ForkableHelperThreadsInUse();

// Around fork(): PrepareForFork waits until no helper task runs or is pending and holds
// them off; exactly one of the others must follow, in the process it concerns.
void PrepareForFork();
void AfterForkInParent();
void AfterForkInChild();

}  // namespace signpost
