#pragma once
// ScriptEngineHost: one evaluation of a PAC request in a fresh global object: either a call
// script (the PAC script followed by a statement that passes FindProxyForURL's answer to
// setProxyResult) or, faster and without any text spliced into source, a PAC script and the
// URL and host to call its FindProxyForURL with.
//
// Construction builds a new global object in a new realm of the calling thread's engine
// context (EngineThreadContext) and defines the PAC natives on it; nothing that an earlier
// evaluation left in its own global is visible. Evaluate or EvaluateRequest runs the script
// under the bounds of EngineLimits, then hands the answer to the owner's EvaluationDone.
//
// Only a string is an answer, and only a script that ran to its end gives one: a failed
// script gives none, whatever it stored first. A request's script never sees the capture
// native; its answer is FindProxyForURL's return value.
//
// Threads: construct, evaluate and destroy on one thread, the one whose engine context the
// host was built in. Several threads may each run their own evaluations at the same time.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/status.h"
#include "pac/engine_limits.h"
#include "pac/engine_owner.h"
#include "pac/script_error.h"

namespace signpost {

class EngineThreadContext;

class ScriptEngineHost {
 public:
  // owner is not owned; it must outlive this object. Never fails outright: when the engine
  // cannot be set up, ready() is false and Evaluate answers E_ENGINE_NOT_READY.
  explicit ScriptEngineHost(EngineOwner* owner);
  // As above, under the owner's own bounds instead of the process's defaults.
  ScriptEngineHost(EngineOwner* owner, const EngineLimits& limits);
  ~ScriptEngineHost();
  ScriptEngineHost(const ScriptEngineHost&) = delete;
  ScriptEngineHost& operator=(const ScriptEngineHost&) = delete;

  // Runs the NUL-terminated call script once. Bytes that are valid UTF-8 are read as UTF-8,
  // any other text as Latin-1. Answers E_ENGINE_NOT_READY at once when not ready
  // (EvaluationDone is not called and the caller still owns this object). Otherwise calls
  // the owner's EvaluationDone before returning, with the stored result when the script ran
  // to its end (null when it stored none) and null when it failed, and answers S_OK when the
  // script ran to its end, E_FAIL when it did not compile, threw, ran past the time limit,
  // ran out of heap, handed setProxyResult something other than a string or called a native
  // that failed; error() then tells why, from EvaluationDone on. After EvaluationDone this
  // object belongs to the owner; Evaluate does not touch it again.
  HResult Evaluate(const char* text);

  // Runs the NUL-terminated PAC script, then calls its FindProxyForURL with url and host as
  // string values (each byte one Latin-1 character) and stores its answer, as the call
  // script's setProxyResult(FindProxyForURL(url, host)) would; a script whose top level left
  // a function FindProxyForURLEx is called through that instead. An answer that is not a
  // string fails the evaluation ("FindProxyForURL did not return a string"). Neither text is
  // ever part of the compiled source. The compiled form of the script is kept for the
  // thread (CompiledScriptCache), so a script evaluated again is not compiled again; each
  // evaluation still gets a fresh global and its own instance of the code. Statuses and
  // EvaluationDone as for Evaluate; a script without FindProxyForURL fails. Sets the request
  // host to host.
  HResult EvaluateRequest(const char* script, const char* url, const char* host);

  // For an engine worker that forks a child per request: runs the script's top level once,
  // under this host's bounds, in a global kept as the script's snapshot, which children
  // answer from (EngineThreadContext::InForkedChild). False when the top level fails or
  // calls a native (its answers would be this run's). Does not call EvaluationDone; the
  // caller still owns this object.
  bool PrepareSnapshot(const char* script);

  // The host name of the request being answered, for the owner's log (alert). Not copied:
  // it must stay valid until EvaluationDone. Evaluate leaves it as set; "" when never set.
  void SetRequestHost(const char* host) { request_host_ = host ? host : ""; }
  const char* request_host() const { return request_host_; }

  // Why the evaluation failed, or null: set when Evaluate or EvaluateRequest is about to
  // answer E_FAIL after the script ran (not for a null text), before EvaluationDone.
  const ScriptError* error() const { return error_ ? &*error_ : nullptr; }

  // Keeps a copy of the first `length` bytes as the result, replacing an earlier one. A
  // length of 0, or no memory for the copy, keeps what was stored before.
  void StoreResult(const char* bytes, size_t length);
  // While *stop is true (the owner sets it, from any thread, then calls Interrupt on
  // context()), the script is ended as at a bound and fails with "stopped: the resolver is
  // shutting down". Set before Evaluate; stop must outlive the evaluation.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // The engine context the evaluation runs in, or null when not ready.
  EngineThreadContext* context() const { return context_; }

  // The script answered with a value that is not a string; the evaluation is being ended
  // and fails with that as its error.
  void RefuseAnswerNotText();
  // alert's text, for the owner's OnAlert; held back while a warm call may yet be answered
  // again from a fresh global.
  void Alert(const char* text);

  bool ready() const { return ready_; }
  // The stored result, or null.
  const char* result() const { return result_.get(); }
  EngineOwner* owner() const { return owner_; }

  // While set, construction leaves ready() false as if the engine could not be set up.
  static void SetConstructionFailureForTesting(bool fail);

 private:
  struct Realm;
  // The steps of Run, on the engine's types (script_engine_host.cc).
  struct Steps;

  bool BuildGlobal();
  // Runs a call script (url null) or a script and the request to call it with.
  bool Run(const char* text, const char* url, const char* host);
  HResult Finish(bool ran);

  bool ready_ = false;
  // The script did not run to its end; its realm may hold a full heap.
  bool failed_ = false;
  bool answer_not_text_ = false;
  bool holding_alerts_ = false;
  std::vector<std::string> held_alerts_;
  const std::atomic<bool>* stop_ = nullptr;
  std::unique_ptr<char[]> result_;
  std::optional<ScriptError> error_;
  const char* request_host_ = "";
  EngineOwner* const owner_;
  // The calling thread's context; it outlives every engine host built on that thread.
  EngineThreadContext* context_ = nullptr;
  EngineLimits limits_;
  std::unique_ptr<Realm> realm_;
};

}  // namespace signpost
