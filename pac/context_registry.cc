/*
 * Keeps the context-to-host map behind one mutex, which each operation holds for its whole access
 * to the map.
 */
#include "pac/context_registry.h"

namespace signpost {

ContextRegistry& ContextRegistry::Instance() {
  // Never destroyed: engine hosts of other threads may still remove themselves at exit.
  static ContextRegistry* registry = new ContextRegistry();
  return *registry;
}

void ContextRegistry::Put(JSContext* cx, ScriptEngineHost* host) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[cx] = host;
}

ScriptEngineHost* ContextRegistry::Lookup(JSContext* cx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(cx);
  // The lock ends with the return and does not keep the host alive.
  return found == entries_.end() ? nullptr : found->second;
}

void ContextRegistry::Remove(JSContext* cx, const ScriptEngineHost* host) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(cx);
  // Erasing by cx alone would drop the entry of a newer host that has since taken over the same
  // context.
  if (found != entries_.end() && found->second == host) entries_.erase(found);
}

size_t ContextRegistry::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace signpost
