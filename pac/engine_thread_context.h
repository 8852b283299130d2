#pragma once
// EngineThreadContext: the SpiderMonkey context of one evaluating thread.
//
// Creating a context and its self-hosted code costs milliseconds, so each thread that
// evaluates PAC scripts makes one on first use and keeps it until the thread ends (the
// holder is thread_local). What a fresh engine per evaluation promises, that nothing one
// script leaves behind is seen by the next, comes from the new global object and realm that
// every ScriptEngineHost builds in this context.
//
// The context carries the bounds of EngineLimits: its garbage-collected heap is capped, and
// its watchdog stops a script that runs past the evaluation's time limit or grows the
// process's memory past its bound. Every call is made on the owning thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pac/engine_limits.h"

struct JSContext;
class JSObject;
namespace JS {
class JobQueue;
}

namespace signpost {

class CompiledScriptCache;
class EvaluationWatchdog;
class WarmScripts;

class EngineThreadContext {
 public:
  // The calling thread's context, created on first use (the engine itself is initialised
  // once per process). Null when the engine cannot be set up; a later call tries again.
  static EngineThreadContext* ForThisThread();

  ~EngineThreadContext();
  EngineThreadContext(const EngineThreadContext&) = delete;
  EngineThreadContext& operator=(const EngineThreadContext&) = delete;

  JSContext* cx() const { return cx_; }
  // An object of the zone that every evaluation's realm joins. Zones are costly to create
  // and to sweep; realms in one zone are as separate for scripts as realms in several.
  JSObject* ZoneAnchor() const;

  // Before an evaluation builds its global: applies the heap limit and collects what earlier
  // evaluations left once it passes a quarter of that limit (2 MiB at most), so that garbage
  // never crowds out a script's own allocations.
  void PrepareEvaluation(const EngineLimits& limits);

  // Bytes of the context's garbage-collected heap now: what the evaluations since the last
  // collection left, and the engine's own. For the benchmarks.
  size_t GcHeapBytes() const;

  // The compiled scripts kept for this thread's EvaluateRequest calls.
  CompiledScriptCache& Scripts() { return *scripts_; }
  // The scripts that answer requests warm, from one global each (warm_realm.h).
  WarmScripts& Warm() { return *warm_; }
  // Whether requests of the script are known to need a fresh global each (it was checked
  // and cannot run warm).
  bool AnswersFresh(const char* text, size_t length) const;
  // Why requests of the script are not answered warm; "" when they are. For tests and the
  // benchmarks.
  std::string WarmReason(const char* text, size_t length) const;

  // Counts the PAC natives called in this context, so that a warm global can tell whether
  // its top level called any.
  void CountNativeCall() { ++native_calls_; }
  uint64_t native_calls() const { return native_calls_; }

  // Collects every realm no longer in use now. After a failed evaluation, which may have
  // left its heap full, so that its memory is not counted against the next one.
  void CollectGarbage();

  // Brackets the compilation and run of one script with the time and memory bounds, and
  // with the owner's stop flag when it gives one: while *stop is true the script ends as at
  // a bound, at the latest once Interrupt is called after the flag was set.
  void BeginRun(const EngineLimits& limits, const std::atomic<bool>* stop = nullptr);
  void EndRun();
  // Between BeginRun and EndRun: a bound or the stop flag has ended the run.
  bool RunStopped() const;

  // In a child forked from this context's process: its watchdog thread did not come along,
  // so it gets a watchdog of its own without one (the parent's, whose lock may be held, is
  // left as it is).
  bool AfterForkInChild();
  // Whether this process is such a child, which answers from snapshot globals.
  static bool InForkedChild();

  // Makes the running script, or the next one to run, look at its bounds and its stop flag
  // now. Any thread, while this context lives.
  void Interrupt();

 private:
  EngineThreadContext() = default;
  bool Init(size_t heap_bytes);
  void ApplyHeapLimit(size_t bytes);
  static bool OnInterrupt(JSContext* cx);

  struct Anchor;

  JSContext* cx_ = nullptr;
  // Promise jobs go here and are dropped; it must outlive the context.
  std::unique_ptr<JS::JobQueue> jobs_;
  std::unique_ptr<Anchor> anchor_;
  std::unique_ptr<CompiledScriptCache> scripts_;
  std::unique_ptr<WarmScripts> warm_;
  std::unique_ptr<EvaluationWatchdog> watchdog_;
  uint64_t native_calls_ = 0;
  size_t heap_limit_ = 0;
  // The heap left by the last collection: what warm globals keep is not garbage.
  size_t bytes_after_collection_ = 0;
  // The running script's stop flag, or null; evaluating thread only.
  const std::atomic<bool>* stop_ = nullptr;
  // Whether this context counts among the live ones that keep the engine from shutting down.
  bool counted_ = false;
};

}  // namespace signpost
