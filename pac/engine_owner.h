#pragma once
// EngineOwner: what a ScriptEngineHost needs from whoever runs the evaluation (the resolver):
// where the result goes, and the two name operations behind the DNS natives.

#include <cstdint>

#include "host/status.h"

struct hostent;

namespace signpost {

class ScriptEngineHost;

class EngineOwner {
 public:
  // Called exactly once from inside engine->Evaluate(), on the evaluating thread, after the
  // script has run, whether or not it succeeded. `result` is the text setProxyResult stored,
  // or null; it lives only for this call. The owner takes over `engine` and is expected to
  // destroy it here; Evaluate touches nothing of it after this call returns.
  virtual void EvaluationDone(ScriptEngineHost* engine, const char* result) = 0;

  // This machine's host name into buffer (size bytes, terminator included); S_OK on success.
  // Called by myIpAddress on the evaluating thread.
  virtual HResult GetLocalHostNameForNatives(char* buffer, int32_t size) = 0;

  // Resolves name; S_OK with *entry set when it resolves, E_HOST_NOT_FOUND (or another
  // failure) otherwise. The entry must stay valid on the calling thread until its next
  // lookup; callers copy what they need at once. Called by the DNS natives.
  virtual HResult LookupHostForNatives(const char* name, const struct hostent** entry) = 0;

 protected:
  ~EngineOwner() = default;
};

}  // namespace signpost
