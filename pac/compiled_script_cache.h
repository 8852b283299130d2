#pragma once
// Compiling a script's bytes to the engine's realm-independent compiled form (a stencil),
// and the per-thread cache of those forms that EvaluateRequest uses. A stencil holds no
// objects of any realm: each evaluation instantiates its own copy of the code in its own
// global, so caching one shares nothing between evaluations that a script could see.
//
// Internal to pac/: it includes SpiderMonkey.

#include <js/CompileOptions.h>
#include <js/experimental/JSStencil.h>
#include <mozilla/RefPtr.h>

#include <cstddef>
#include <string>

namespace signpost {

// The bytes as UTF-8 when they are valid UTF-8, otherwise as Latin-1. Null when the text
// does not compile; the engine's exception is then pending.
RefPtr<JS::Stencil> CompileScript(JSContext* cx, const JS::ReadOnlyCompileOptions& options,
                                  const char* text, size_t length);

// Instantiates the compiled script in the current realm and runs its top level.
bool RunCompiledScript(JSContext* cx, const JS::ReadOnlyCompileOptions& options,
                       JS::Stencil* stencil);

// The compiled forms of the last two scripts of one thread, keyed by their exact bytes. Two
// cover a resolver whose script changes, and two resolvers taking turns.
class CompiledScriptCache {
 public:
  // The compiled form of text: the cached one, or a new one that replaces the entry used
  // least recently. Null when the text does not compile (nothing is cached then).
  RefPtr<JS::Stencil> Get(JSContext* cx, const JS::ReadOnlyCompileOptions& options,
                          const char* text, size_t length);
  void Clear();

 private:
  struct Entry {
    std::string text;
    RefPtr<JS::Stencil> stencil;
  };
  static constexpr size_t kEntries = 2;

  // entries_[0] is the most recently used.
  Entry entries_[kEntries];
};

}  // namespace signpost
