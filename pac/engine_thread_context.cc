#include "pac/engine_thread_context.h"

#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Principals.h>
#include <js/Promise.h>
#include <js/RootingAPI.h>
#include <js/Stack.h>
#include <js/Utility.h>
#include <jsapi.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

#include "pac/compiled_script_cache.h"
#include "pac/evaluation_watchdog.h"
#include "pac/forkable_helper_threads.h"
#include "pac/pac_global_class.h"
#include "pac/self_hosted_cache.h"
#include "pac/warm_realm.h"

namespace signpost {
namespace {

// Kept free below the engine's own stack limit for natives and the C library they call.
constexpr size_t kStackReserve = size_t{256} << 10;
// Garbage that an engine thread lets gather between collections, at most.
constexpr size_t kCollectionBytes = size_t{2} << 20;
// Used when the thread's stack cannot be measured.
constexpr size_t kFallbackStackQuota = size_t{512} << 10;

std::atomic<int> live_contexts{0};

// The engine's helper threads must be stopped before its own static objects are destroyed,
// or they hold locks that the destructors complain about. Contexts of threads still running
// at exit keep the engine up: shutting it down under them is worse.
void ShutDownEngineAtExit() {
  if (live_contexts.load() == 0) JS_ShutDown();
}

bool InitEngineOnce() {
  static const bool initialised = [] {
    if (!JS_Init()) return false;
    InstallForkableHelperThreadsIfWanted();
    std::atexit(&ShutDownEngineAtExit);
    return true;
  }();
  return initialised;
}

// How much of this thread's stack, counted from its top as the engine counts it, the engine
// may use before it reports "too much recursion" instead of running off the end.
size_t NativeStackQuota() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return kFallbackStackQuota;
  void* low = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || size == 0) return kFallbackStackQuota;
  return size - std::min(size / 4, kStackReserve);
}

// eval and the Function constructor are refused in a warm global: all the code it runs was
// checked before it ran (warm_script_check.h).
bool AllowCodeGeneration(JSContext* cx, JS::RuntimeCode, JS::HandleString) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  return !(global && IsMarkedWarm(global));
}

const JSSecurityCallbacks kSecurityCallbacks = {&AllowCodeGeneration, nullptr};

// A global that runs no script; it only keeps the evaluations' zone alive.
const JSClass kAnchorClass = {
    "PacZoneAnchor", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Promise jobs (the reactions of then, catch and finally, the resumption after await, the
// steps of async generators) are dropped as they are queued: the evaluation never performs a
// checkpoint that would run them. FindProxyForURL's answer is its return value, taken before
// any job could run, and every evaluation gets a fresh global that is thrown away afterwards,
// so a job could change no answer; all it could still do is spend time, look up names and
// log alerts after the answer. An async FindProxyForURL returns a promise, which is not an
// answer. Without a queue at all the engine crashes on the first job.
class DroppingJobQueue final : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }
  bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject, JS::HandleObject,
                         JS::HandleObject) override {
    return true;
  }
  void runJobs(JSContext*) override {}
  bool empty() const override { return true; }

 private:
  // Only a debugger asks for this, and none ever attaches.
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    js::UniquePtr<SavedJobQueue> saved = js::MakeUnique<SavedJobQueue>();
    if (!saved) JS_ReportOutOfMemory(cx);
    return saved;
  }
};

}  // namespace

struct EngineThreadContext::Anchor {
  Anchor(JSContext* cx, JSObject* object) : global(cx, object) {}
  JS::PersistentRootedObject global;
};

EngineThreadContext* EngineThreadContext::ForThisThread() {
  thread_local std::unique_ptr<EngineThreadContext> context;
  if (context) return context.get();
  // The engine wants its first context created by one thread at a time.
  static std::mutex creation;
  std::lock_guard<std::mutex> lock(creation);
  if (!InitEngineOnce()) return nullptr;
  std::unique_ptr<EngineThreadContext> fresh(new (std::nothrow) EngineThreadContext());
  if (!fresh || !fresh->Init(GetEngineLimits().gc_heap_bytes)) return nullptr;
  ++live_contexts;
  fresh->counted_ = true;
  context = std::move(fresh);
  return context.get();
}

bool EngineThreadContext::Init(size_t heap_bytes) {
  // The engine's built-in code comes compiled from the cache where it can; a context that
  // refused the cached form is replaced by one that parses it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (cx_) JS_DestroyContext(cx_);
    cx_ = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!cx_) return false;
    JS_SetNativeStackQuota(cx_, NativeStackQuota());
    if (SelfHostedCache::Instance().InitContext(cx_)) break;
    if (attempt == 1) return false;
  }
  ApplyHeapLimit(heap_bytes);
  // WebAssembly (and asm.js, which compiles through it) would hand a stranger's script a
  // second compiler and large allocations outside the heap limit; no PAC script needs it.
  JS::ContextOptionsRef(cx_).setWasm(false).setAsmJS(false);
  jobs_.reset(new (std::nothrow) DroppingJobQueue());
  if (!jobs_) return false;
  JS::SetJobQueue(cx_, jobs_.get());
  JS_SetContextPrivate(cx_, this);
  JS_SetSecurityCallbacks(cx_, &kSecurityCallbacks);
  if (!JS_AddInterruptCallback(cx_, &EngineThreadContext::OnInterrupt)) return false;
  JSObject* anchor = JS_NewGlobalObject(cx_, &kAnchorClass, nullptr, JS::DontFireOnNewGlobalHook,
                                        JS::RealmOptions());
  if (!anchor) return false;
  anchor_.reset(new (std::nothrow) Anchor(cx_, anchor));
  scripts_.reset(new (std::nothrow) CompiledScriptCache());
  warm_.reset(new (std::nothrow) WarmScripts());
  if (!anchor_ || !scripts_ || !warm_) return false;
  watchdog_.reset(new (std::nothrow) EvaluationWatchdog(cx_));
  return watchdog_ && watchdog_->Start();
}

EngineThreadContext::~EngineThreadContext() {
  // The watchdog thread may still ask this context for interrupts; it ends first.
  watchdog_.reset();
  warm_.reset();
  scripts_.reset();
  anchor_.reset();
  if (cx_) JS_DestroyContext(cx_);
  jobs_.reset();  // the engine does not own its job queue
  if (counted_) --live_contexts;
}

JSObject* EngineThreadContext::ZoneAnchor() const { return anchor_->global; }

void EngineThreadContext::ApplyHeapLimit(size_t bytes) {
  if (bytes == heap_limit_) return;
  // The engine takes the limit as a 32-bit count of bytes.
  size_t capped = std::min<size_t>(bytes, std::numeric_limits<uint32_t>::max());
  JS_SetGCParameter(cx_, JSGC_MAX_BYTES, static_cast<uint32_t>(capped));
  heap_limit_ = bytes;
}

void EngineThreadContext::PrepareEvaluation(const EngineLimits& limits) {
  ApplyHeapLimit(limits.gc_heap_bytes);
  // Every evaluation's realm becomes garbage when it ends. Collecting by heap size here,
  // between evaluations, keeps that garbage from crowding the next script and spares the
  // scripts the engine's incremental slices. A collection every few hundred evaluations
  // costs no more per evaluation than one every thousand, keeps each engine thread's heap
  // (and the process's resident size) small, and lets new realms reuse memory that is still
  // in the processor's caches: a quarter fewer cache misses than collecting every 8 MiB.
  const size_t collect_at = std::min(heap_limit_ / 4, kCollectionBytes);
  if (JS_GetGCParameter(cx_, JSGC_BYTES) > bytes_after_collection_ + collect_at) CollectGarbage();
}

void EngineThreadContext::CollectGarbage() {
  JS_GC(cx_);
  bytes_after_collection_ = JS_GetGCParameter(cx_, JSGC_BYTES);
}

size_t EngineThreadContext::GcHeapBytes() const { return JS_GetGCParameter(cx_, JSGC_BYTES); }

void EngineThreadContext::BeginRun(const EngineLimits& limits, const std::atomic<bool>* stop) {
  stop_ = stop;
  // A stop that came before the script began ends it as it begins.
  if (stop && stop->load(std::memory_order_acquire)) JS_RequestInterruptCallback(cx_);
  if (limits.evaluation_time.count() <= 0 && limits.memory_growth_bytes == 0) return;
  watchdog_->Arm(limits.evaluation_time, limits.memory_growth_bytes);
}

void EngineThreadContext::EndRun() {
  watchdog_->Disarm();
  stop_ = nullptr;
}

namespace {
bool forked_child = false;
}  // namespace

bool EngineThreadContext::AfterForkInChild() {
  forked_child = true;
  // A watchdog without its thread: the parent, which waits for the child's answer no longer
  // than the time limit, ends a child that runs past it. Threads cost a child more than its
  // whole evaluation; for the same reason the engine compiles on this thread only.
  (void)watchdog_.release();
  watchdog_.reset(new (std::nothrow) EvaluationWatchdog(cx_));
  JS_SetGlobalJitCompilerOption(cx_, JSJITCOMPILER_OFFTHREAD_COMPILATION_ENABLE, 0);
  return watchdog_ != nullptr;
}

bool EngineThreadContext::InForkedChild() { return forked_child; }

bool EngineThreadContext::AnswersFresh(const char* text, size_t length) const {
  JSObject* ignored = nullptr;
  return warm_->Find(text, length, &ignored) == WarmScripts::State::kFresh;
}

std::string EngineThreadContext::WarmReason(const char* text, size_t length) const {
  return warm_->ReasonFor(text, length);
}

bool EngineThreadContext::RunStopped() const {
  return (stop_ && stop_->load(std::memory_order_acquire)) || watchdog_->Expired();
}

void EngineThreadContext::Interrupt() { JS_RequestInterruptCallback(cx_); }

bool EngineThreadContext::OnInterrupt(JSContext* cx) {
  auto* self = static_cast<EngineThreadContext*>(JS_GetContextPrivate(cx));
  if (!self) return true;
  // False ends the running script without an exception that it could catch.
  const bool stopped = self->stop_ && self->stop_->load(std::memory_order_acquire);
  if (!stopped && !self->watchdog_->Expired()) return true;
  // One run may run several scripts (a warm global's check and top level, then the fresh
  // global): the stop holds for all of them, not only for the one it happened to meet.
  JS_RequestInterruptCallback(cx);
  return false;
}

}  // namespace signpost
