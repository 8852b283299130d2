#pragma once
// WarmScripts: the globals that answer requests warm (warm_script_check.h), one per script,
// kept by an engine context for the scripts it evaluates most.
//
// A warm global ran the script's top level once. Before it answers anything, everything
// the script built is checked and frozen: its top-level variables may hold numbers,
// strings, plain objects, arrays, regular expressions and the script's own functions (a
// Map, Set, Date, typed array, proxy or a built-in function keeps it fresh), and those,
// their prototypes, the global and every standard object are frozen. A request that tries
// to change any of it through a method (push, a /g regular expression's lastIndex) throws;
// the caller then answers that request from a fresh global and stops using the warm one.
// Code generation (eval, Function) is refused in a warm global. The top level may call no
// native: its answers (the address, the time) would otherwise be those of its first run.
//
// Internal to pac/: it includes SpiderMonkey. Every call on the context's thread.

#include <js/CompileOptions.h>
#include <js/RootingAPI.h>
#include <js/experimental/JSStencil.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "pac/warm_script_check.h"

namespace signpost {

class EngineThreadContext;

class WarmScripts {
 public:
  // kSeenOnce: evaluated once, fresh. A script is made warm on its second request, so that
  // a run that answers one request does not pay for a global it will not use again.
  // kSnapshot: a global that ran the top level and nothing else, neither checked nor
  // frozen; only a forked child, which answers one request and ends, may use it.
  enum class State { kUnknown, kSeenOnce, kWarm, kFresh, kSnapshot };

  // What is known of text; *global is the warm global when kWarm.
  State Find(const char* text, size_t length, JSObject** global) const;
  // Remembers that text was evaluated once, fresh.
  void NoteSeen(const char* text, size_t length);
  // Checks the script, runs its top level in a new global and freezes it. The warm global,
  // or null when the script answers from fresh globals; either way it is remembered. The
  // caller has begun the run's bounds (the top level runs under them).
  JSObject* Prepare(EngineThreadContext* context, const JS::ReadOnlyCompileOptions& options,
                    JS::Stencil* stencil, const char* text, size_t length);
  // Runs the top level of a script that is not warm in a new global and keeps it as the
  // script's snapshot; false when that top level reads the clock or the random source,
  // fails, or calls a native. The caller has begun the run's bounds.
  bool PrepareSnapshot(EngineThreadContext* context, const JS::ReadOnlyCompileOptions& options,
                       JS::Stencil* stencil, const char* text, size_t length);
  // The warm global of text changed what it must not: requests go fresh from now on.
  void MarkFresh(const char* text, size_t length);
  // Why the script is not warm, for tests and the benchmarks ("" when it is).
  std::string ReasonFor(const char* text, size_t length) const;

 private:
  struct Entry {
    bool Holds(const char* other, size_t length) const {
      return text.size() == length && std::memcmp(text.data(), other, length) == 0;
    }

    std::string text;
    State state = State::kUnknown;
    std::string reason;
    // What the check said of the top level, once it ran.
    std::optional<bool> timeless;
    std::unique_ptr<JS::PersistentRootedObject> global;
  };
  static constexpr size_t kEntries = 2;

  const Entry* Lookup(const char* text, size_t length) const;
  // The entry of text, moved to the front (a new one in place of the oldest when it has none).
  Entry& Replace(const char* text, size_t length);

  // entries_[0] is the most recently prepared.
  Entry entries_[kEntries];
};

}  // namespace signpost
