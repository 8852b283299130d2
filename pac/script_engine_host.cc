#include "pac/script_engine_host.h"

#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/RootingAPI.h>
#include <js/experimental/JSStencil.h>
#include <jsapi.h>

#include <atomic>
#include <cstring>
#include <new>

#include "pac/compiled_script_cache.h"
#include "pac/context_registry.h"
#include "pac/engine_error.h"
#include "pac/engine_text.h"
#include "pac/engine_thread_context.h"
#include "pac/pac_global_class.h"
#include "pac/warm_realm.h"

namespace signpost {
namespace {

// The name scripts see in error positions; lines of errors count only within it.
constexpr char kScriptName[] = "proxy.pac";

std::atomic<bool> construction_fails{false};

// Why an evaluation whose script ran gave no answer when the value it answered with is not
// text: undefined, null, a number, an object or a function is no proxy list.
constexpr char kNotTextMessage[] = "FindProxyForURL did not return a string";
constexpr char kShutDownMessage[] = "stopped: the resolver is shutting down";

// Options shared by compilation and instantiation. FindProxyForURL is nearly the whole
// script and always runs: parsing it once, fully, costs less than a lazy pre-parse followed
// by a second parse on the call. No debugger ever watches these realms; a script shown to
// the debugger makes every instance set up the realm's Array class for it, which is a third
// of what a fresh evaluation of a small script costs.
void SetScriptOptions(JS::CompileOptions* options) {
  options->setFileAndLine(kScriptName, 1)
      .setNoScriptRval(true)
      .setForceFullParse()
      .setHideScriptFromDebugger(true);
}

bool IsFunction(JS::HandleValue value) {
  return value.isObject() && JS_ObjectIsFunction(&value.toObject());
}

// The function to answer with: FindProxyForURLEx where the script defined one (the
// IPv6-aware entry point), else FindProxyForURL. Without either the script fails with an
// error that names what is missing.
bool FindEntryPoint(JSContext* cx, JS::HandleObject global, JS::MutableHandleValue function) {
  if (!JS_GetProperty(cx, global, "FindProxyForURLEx", function)) return false;
  if (IsFunction(function)) return true;
  if (!JS_GetProperty(cx, global, "FindProxyForURL", function)) return false;
  if (IsFunction(function)) return true;
  JS_ReportErrorASCII(cx, "the script defines no function FindProxyForURL");
  return false;
}

// Calls the script's FindProxyForURL(url, host) with both texts as string values (read as
// UTF-8, engine_text.h) and stores its answer when that is a string; any other value fails
// the call as not text.
bool CallFindProxyForUrl(JSContext* cx, JS::HandleObject global, const char* url, const char* host,
                         ScriptEngineHost* engine) {
  JS::RootedValueArray<2> args(cx);
  JSString* url_string = NewEngineString(cx, url, std::strlen(url));
  if (!url_string) return false;
  args[0].setString(url_string);
  JSString* host_string = NewEngineString(cx, host, std::strlen(host));
  if (!host_string) return false;
  args[1].setString(host_string);
  JS::RootedValue function(cx);
  if (!FindEntryPoint(cx, global, &function)) return false;
  JS::RootedValue answer(cx);
  if (!JS_CallFunctionValue(cx, global, function, args, &answer)) return false;
  if (!answer.isString()) {
    engine->RefuseAnswerNotText();
    return false;
  }
  return StoreTextOf(cx, answer, engine);
}

}  // namespace

// The evaluation's global object, kept alive by a root until the host is destroyed.
struct ScriptEngineHost::Realm {
  Realm(JSContext* cx, JSObject* object) : global(cx, object) {}
  JS::PersistentRootedObject global;
};

struct ScriptEngineHost::Steps {
  enum class WarmRun { kAnswered, kFailed, kNotWarm, kRetryFresh };

  // The request answered from the script's warm global, when it has one or can have one
  // (*stencil is then the compiled script).
  static WarmRun RunWarm(ScriptEngineHost& self, const JS::CompileOptions& options,
                         const char* text, size_t length, const char* url, const char* host,
                         RefPtr<JS::Stencil>* stencil);
  // The script (and the request, given a url) in this evaluation's own fresh global.
  static bool RunFresh(ScriptEngineHost& self, const JS::CompileOptions& options, const char* text,
                       size_t length, const char* url, const char* host,
                       RefPtr<JS::Stencil> stencil);
  static void TakeError(ScriptEngineHost& self, bool compiled);
  // The script's kept compiled form, compiled outside any script's realm; null (nothing
  // pending) when it does not compile: its fresh global then says why.
  static RefPtr<JS::Stencil> CompileKept(ScriptEngineHost& self, const JS::CompileOptions& options,
                                         const char* text, size_t length);
};

void ScriptEngineHost::SetConstructionFailureForTesting(bool fail) {
  construction_fails.store(fail, std::memory_order_relaxed);
}

ScriptEngineHost::ScriptEngineHost(EngineOwner* owner)
    : ScriptEngineHost(owner, GetEngineLimits()) {}

ScriptEngineHost::ScriptEngineHost(EngineOwner* owner, const EngineLimits& limits)
    : owner_(owner), limits_(limits) {
  if (construction_fails.load(std::memory_order_relaxed)) return;
  context_ = EngineThreadContext::ForThisThread();
  if (!context_) return;
  context_->PrepareEvaluation(limits_);
  // The fresh global is made when the evaluation needs one: a warm script's request does not.
  ready_ = true;
}

ScriptEngineHost::~ScriptEngineHost() {
  realm_.reset();
  if (!context_) return;
  if (failed_) context_->CollectGarbage();
  ContextRegistry::Instance().Remove(context_->cx(), this);
}

bool ScriptEngineHost::BuildGlobal() {
  JSContext* cx = context_->cx();
  JS::RootedObject global(cx, NewPacGlobal(cx, context_->ZoneAnchor()));
  if (!global) return false;
  // The standard classes and the PAC natives appear on the global as the script first
  // looks them up (PacGlobalClass).
  realm_.reset(new (std::nothrow) Realm(cx, global));
  return realm_ != nullptr;
}

HResult ScriptEngineHost::Evaluate(const char* text) {
  if (!ready_) return E_ENGINE_NOT_READY;
  bool ran = text && Run(text, nullptr, nullptr);
  return Finish(ran);
}

HResult ScriptEngineHost::EvaluateRequest(const char* script, const char* url, const char* host) {
  if (!ready_) return E_ENGINE_NOT_READY;
  SetRequestHost(host);
  bool ran = script && url && host && Run(script, url, host);
  return Finish(ran);
}

bool ScriptEngineHost::PrepareSnapshot(const char* script) {
  if (!ready_ || !script) return false;
  JSContext* cx = context_->cx();
  ContextRegistry::Instance().Put(cx, this);
  JS::CompileOptions options(cx);
  SetScriptOptions(&options);
  const size_t length = std::strlen(script);
  context_->BeginRun(limits_, stop_);
  RefPtr<JS::Stencil> stencil = Steps::CompileKept(*this, options, script, length);
  holding_alerts_ = true;
  const bool kept =
      stencil && context_->Warm().PrepareSnapshot(context_, options, stencil, script, length);
  holding_alerts_ = false;
  held_alerts_.clear();
  context_->EndRun();
  // The snapshot's garbage goes now, before children copy it.
  context_->CollectGarbage();
  return kept;
}

// A script that failed gives no answer, whatever it stored before it failed.
HResult ScriptEngineHost::Finish(bool ran) {
  if (!ran) result_.reset();
  owner_->EvaluationDone(this, result_.get());
  return ran ? S_OK : E_FAIL;
}

bool ScriptEngineHost::Run(const char* text, const char* url, const char* host) {
  JSContext* cx = context_->cx();
  ContextRegistry::Instance().Put(cx, this);
  JS::CompileOptions options(cx);
  SetScriptOptions(&options);
  const size_t length = std::strlen(text);
  context_->BeginRun(limits_, stop_);
  RefPtr<JS::Stencil> stencil;
  using WarmRun = Steps::WarmRun;
  WarmRun warm =
      url ? Steps::RunWarm(*this, options, text, length, url, host, &stencil) : WarmRun::kNotWarm;
  bool ran = warm == WarmRun::kAnswered;
  if (warm == WarmRun::kNotWarm || warm == WarmRun::kRetryFresh) {
    ran = Steps::RunFresh(*this, options, text, length, url, host, stencil);
    // The fresh global answered where the warm one threw: the script changes what its top
    // level built, and its requests go fresh from now on.
    if (ran && warm == WarmRun::kRetryFresh) context_->Warm().MarkFresh(text, length);
  }
  context_->EndRun();
  if (!ran) {
    if (answer_not_text_) error_ = ScriptError{kNotTextMessage, 0, false};
    if (stop_ && stop_->load()) error_ = ScriptError{kShutDownMessage, 0, false};
  }
  failed_ = !ran;
  return ran;
}

ScriptEngineHost::Steps::WarmRun ScriptEngineHost::Steps::RunWarm(ScriptEngineHost& self,
                                                                  const JS::CompileOptions& options,
                                                                  const char* text, size_t length,
                                                                  const char* url, const char* host,
                                                                  RefPtr<JS::Stencil>* stencil) {
  EngineThreadContext* const context_ = self.context_;
  JSContext* cx = context_->cx();
  WarmScripts& warm = context_->Warm();
  JSObject* found = nullptr;
  bool snapshot = false;
  switch (warm.Find(text, length, &found)) {
    case WarmScripts::State::kFresh:
      return WarmRun::kNotWarm;
    case WarmScripts::State::kWarm:
      break;
    case WarmScripts::State::kSnapshot:
      // Whatever the call changes dies with the child; anywhere else it would stay.
      if (!EngineThreadContext::InForkedChild()) return WarmRun::kNotWarm;
      snapshot = true;
      break;
    case WarmScripts::State::kUnknown:
      warm.NoteSeen(text, length);
      return WarmRun::kNotWarm;
    case WarmScripts::State::kSeenOnce: {
      *stencil = CompileKept(self, options, text, length);
      // A script that does not compile fails in the fresh global, which says why.
      if (!*stencil) return WarmRun::kNotWarm;
      // The top level runs once more here; what it alerts is the fresh run's to log.
      self.holding_alerts_ = true;
      found = warm.Prepare(context_, options, *stencil, text, length);
      self.holding_alerts_ = false;
      self.held_alerts_.clear();
      if (!found) return WarmRun::kNotWarm;
      break;
    }
  }
  JS::RootedObject global(cx, found);
  JSAutoRealm entered(cx, global);
  self.holding_alerts_ = true;
  const bool answered = CallFindProxyForUrl(cx, global, url, host, &self);
  self.holding_alerts_ = false;
  std::vector<std::string> alerts;
  alerts.swap(self.held_alerts_);
  if (answered) {
    for (const std::string& alert : alerts) self.owner_->OnAlert(&self, alert.c_str());
    return WarmRun::kAnswered;
  }
  // A bound or the shutdown (which leave no exception), no memory, or an answer that is not
  // text: that is the request's outcome. Anything thrown may be a frozen object refusing a
  // change, which a fresh global would have allowed: the fresh global answers then.
  if (snapshot || self.answer_not_text_ || context_->RunStopped() || !JS_IsExceptionPending(cx) ||
      JS_IsThrowingOutOfMemory(cx)) {
    TakeError(self, true);
    return WarmRun::kFailed;
  }
  JS_ClearPendingException(cx);
  return WarmRun::kRetryFresh;
}

bool ScriptEngineHost::Steps::RunFresh(ScriptEngineHost& self, const JS::CompileOptions& options,
                                       const char* text, size_t length, const char* url,
                                       const char* host, RefPtr<JS::Stencil> stencil) {
  EngineThreadContext* const context_ = self.context_;
  JSContext* cx = context_->cx();
  if (!self.realm_ && !self.BuildGlobal()) {
    self.error_ = ScriptError{"out of memory", 0, false};
    return false;
  }
  JS::RootedObject global(cx, self.realm_->global);
  JSAutoRealm entered(cx, global);
  // Only a call script answers through the capture native; a request's answer is what
  // FindProxyForURL returns, and its script never sees the capture.
  if (url) HideResultCapture(global);
  // A call script is different for every request; only a script on its own is worth keeping.
  if (!stencil) {
    stencil = url ? context_->Scripts().Get(cx, options, text, length)
                  : CompileScript(cx, options, text, length);
  }
  const bool ran = stencil && RunCompiledScript(cx, options, stencil) &&
                   (!url || CallFindProxyForUrl(cx, global, url, host, &self));
  if (!ran) TakeError(self, stencil != nullptr);
  return ran;
}

// No error reporter is installed: the failure's message and line are kept for the owner,
// and the exception (if the stop left one) must not reach the next evaluation. In the realm
// of the global that ran.
RefPtr<JS::Stencil> ScriptEngineHost::Steps::CompileKept(ScriptEngineHost& self,
                                                         const JS::CompileOptions& options,
                                                         const char* text, size_t length) {
  JSContext* cx = self.context_->cx();
  JSAutoRealm anchored(cx, self.context_->ZoneAnchor());
  RefPtr<JS::Stencil> stencil = self.context_->Scripts().Get(cx, options, text, length);
  if (!stencil) JS_ClearPendingException(cx);
  return stencil;
}

void ScriptEngineHost::Steps::TakeError(ScriptEngineHost& self, bool compiled) {
  self.error_ = TakeEngineError(self.context_->cx(), kScriptName);
  self.error_->compile_error = !compiled;
}

void ScriptEngineHost::Alert(const char* text) {
  if (holding_alerts_) {
    held_alerts_.emplace_back(text);
  } else {
    owner_->OnAlert(this, text);
  }
}

void ScriptEngineHost::RefuseAnswerNotText() { answer_not_text_ = true; }

void ScriptEngineHost::StoreResult(const char* bytes, size_t length) {
  if (!bytes || length == 0) return;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) return;
  std::memcpy(copy.get(), bytes, length);
  copy[length] = '\0';
  result_ = std::move(copy);
}

}  // namespace signpost
