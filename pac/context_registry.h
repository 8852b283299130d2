#pragma once
// ContextRegistry: the process-wide table from an engine context to the ScriptEngineHost
// whose evaluation runs in it, so that a native can find its evaluation (and through it the
// owner's name operations).
//
// An evaluation puts its context immediately before its script runs; destroying the
// ScriptEngineHost takes the entry out again. Each evaluating thread has one context, and a
// thread runs one evaluation at a time, so the entry of a context names the evaluation that
// is running in it. Evaluations may run on several threads at once: the table is guarded.

#include <cstddef>
#include <mutex>
#include <unordered_map>

struct JSContext;

namespace signpost {

class ScriptEngineHost;

class ContextRegistry {
 public:
  static ContextRegistry& Instance();

  // Maps cx to host, replacing an entry that cx already has.
  void Put(JSContext* cx, ScriptEngineHost* host);
  // The host cx maps to, or null.
  ScriptEngineHost* Lookup(JSContext* cx) const;
  // Takes cx's entry out when it still maps to host. An engine host that is destroyed after
  // a later evaluation on the same thread registered itself leaves that entry alone.
  void Remove(JSContext* cx, const ScriptEngineHost* host);
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<JSContext*, ScriptEngineHost*> entries_;
};

}  // namespace signpost
