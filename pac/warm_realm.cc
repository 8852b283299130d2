/*
 * Turns a script into a global that can answer more than one request, and remembers per script
 * what came of trying. Prepare checks the script, runs its top level once in a new global, lets
 * StateFreezer walk what the top-level bindings reach, then completes and freezes the global
 * itself. PrepareSnapshot keeps an unfrozen global instead, reusing the verdict that Prepare
 * stored. Pointers and references into the table of results hold only until the next Replace,
 * which reorders it.
 */
#include "pac/warm_realm.h"

#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Exception.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "pac/compiled_script_cache.h"
#include "pac/engine_thread_context.h"
#include "pac/native_table.h"
#include "pac/pac_global_class.h"

namespace signpost {
namespace {

// What the script built may hold this many objects; a larger state stays fresh.
constexpr size_t kMaxObjects = 4096;
// IsScriptFunction compares file names with this, so the options the script is compiled with must
// carry the same name; otherwise the script's own functions would be refused.
constexpr char kScriptFile[] = "proxy.pac";

// The standard prototypes that the script's objects may inherit from; the walk stops there.
constexpr JSProtoKey kStandardPrototypes[] = {
    JSProto_Object,  JSProto_Function,  JSProto_Array,      JSProto_RegExp,
    JSProto_Error,   JSProto_TypeError, JSProto_RangeError, JSProto_SyntaxError,
    JSProto_Boolean, JSProto_Number,    JSProto_String,
};

// Walks what the script built, from its top-level bindings: checks every object is of a
// kind whose state freezing covers, and freezes it and its own prototypes.
class StateFreezer {
 public:
  explicit StateFreezer(JSContext* cx) : cx_(cx), seen_(cx), standard_(cx) {}

  // Needs the script's realm to be entered and has to come before the first Freeze. Without the
  // list, the walk of a plain {} would climb to Object.prototype, meet built-in functions there
  // and refuse the script.
  bool CollectStandardPrototypes() {
    for (JSProtoKey key : kStandardPrototypes) {
      JS::RootedObject prototype(cx_);
      if (!JS_GetClassPrototype(cx_, key, &prototype) || !prototype) return false;
      if (!standard_.append(prototype)) return false;
    }
    return true;
  }

  // False with *why set when the value is not plain data; false without when the engine
  // failed.
  bool Freeze(JS::HandleValue value, std::string* why) {
    if (!value.isObject()) return true;
    JS::RootedObject object(cx_, &value.toObject());
    return FreezeObject(object, why);
  }

 private:
  bool Seen(JSObject* object) const {
    return std::find(seen_.begin(), seen_.end(), object) != seen_.end() ||
           std::find(standard_.begin(), standard_.end(), object) != standard_.end();
  }

  bool IsScriptFunction(JS::HandleObject object) {
    JSFunction* function = JS_GetObjectFunction(object);
    if (!function) return false;
    JS::RootedFunction rooted(cx_, function);
    // A native function has no script, so file stays null and the function is refused. Code made
    // by eval carries a file name of its own and fails the comparison as well.
    JSScript* script = JS_GetFunctionScript(cx_, rooted);
    const char* file = script ? JS_GetScriptFilename(script) : nullptr;
    return file && std::strcmp(file, kScriptFile) == 0;
  }

  bool KindAllowed(JS::HandleObject object, std::string* why) {
    if (js::IsProxy(object)) return Refuse(why, "a proxy");
    if (JS_ObjectIsFunction(object)) {
      return IsScriptFunction(object) || Refuse(why, "a function that is not the script's");
    }
    js::ESClass kind;
    if (!JS::GetBuiltinClass(cx_, object, &kind)) return false;
    switch (kind) {
      case js::ESClass::Object:
      case js::ESClass::Array:
      case js::ESClass::RegExp:
      case js::ESClass::Error:
      case js::ESClass::Boolean:
      case js::ESClass::Number:
      case js::ESClass::String:
        return true;
      // Freezing fixes properties, not internal contents: after Object.freeze(new Set()) an add
      // still raises size from 0 to 1.
      default:
        return Refuse(why,
                      "an object whose state freezing does not cover (a Map, Set, Date, "
                      "buffer or the like)");
    }
  }

  // Returns false in every case, so callers can return its result directly. The text in *why tells
  // a refusal from an engine failure, which leaves *why alone.
  static bool Refuse(std::string* why, const char* what) {
    *why = std::string("not warm: the top level keeps ") + what;
    return false;
  }

  bool FreezeObject(JS::HandleObject object, std::string* why) {
    // An object reached twice, or through a cycle such as f.prototype.constructor === f, ends
    // here. One that is still being walked counts as seen; its own outer call freezes it.
    if (Seen(object)) return true;
    // The 4097th distinct object is refused. As each nested call adds one object first, this
    // bounds the depth of the recursion too.
    if (seen_.length() >= kMaxObjects) return Refuse(why, "too many objects");
    if (!seen_.append(object)) return false;
    if (!KindAllowed(object, why)) return false;
    JS::RootedIdVector ids(cx_);
    // Hidden and symbol keys count as well: a function's prototype property is not enumerable, yet
    // the object it holds is shared state.
    if (!js::GetPropertyKeys(cx_, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids)) {
      return false;
    }
    for (size_t i = 0; i < ids.length(); ++i) {
      JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx_);
      if (!JS_GetOwnPropertyDescriptorById(cx_, object, ids[i], &descriptor)) return false;
      if (descriptor.isNothing()) continue;
      // The descriptor is read rather than the property, so the walk runs no getter. A frozen
      // accessor would still call its function on each access.
      if (descriptor->isAccessorDescriptor()) return Refuse(why, "a getter or setter");
      JS::RootedValue value(cx_, descriptor->value());
      if (!Freeze(value, why)) return false;
    }
    // An instance made by the script's own constructor leads to a prototype that requests could
    // change, so the chain is followed up to a standard prototype, an object already seen or null.
    JS::RootedObject prototype(cx_);
    if (!JS_GetPrototype(cx_, object, &prototype)) return false;
    if (prototype && !FreezeObject(prototype, why)) return false;
    return JS_FreezeObject(cx_, object);
  }

  JSContext* const cx_;
  // Rooted, since the walk allocates and a collection may free or move objects that only raw
  // pointers name.
  JS::RootedObjectVector seen_;
  JS::RootedObjectVector standard_;
};

// The values of the script's top-level let and const bindings, which are no properties of
// the global: read by a script of their names alone.
bool LexicalValues(JSContext* cx, const std::vector<std::string>& names,
                   JS::MutableHandleValue values) {
  // Names a and b give [a,b,]; the trailing comma adds no element, so index i of the array belongs
  // to names[i].
  std::string text = "[";
  for (const std::string& name : names) text += name + ",";
  text += "]";
  JS::CompileOptions options(cx);
  options.setFileAndLine("warm-bindings", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) return false;
  return JS::Evaluate(cx, options, source, values);
}

bool FreezeLexicals(JSContext* cx, StateFreezer* freezer, const std::vector<std::string>& names,
                    std::string* why) {
  if (names.empty()) return true;
  JS::RootedValue values(cx);
  if (!LexicalValues(cx, names, &values) || !values.isObject()) return false;
  JS::RootedObject array(cx, &values.toObject());
  for (uint32_t i = 0; i < names.size(); ++i) {
    JS::RootedValue value(cx);
    if (!JS_GetElement(cx, array, i, &value) || !freezer->Freeze(value, why)) return false;
  }
  return true;
}

// Defines every native (but the hidden capture) and standard class on the global, so that
// no lookup needs to add one to it once it is frozen.
bool DefineEverything(JSContext* cx, JS::HandleObject global) {
  const JSFunctionSpec* table = PacNativeTable();
  for (int i = 0; table[i].name.string(); ++i) {
    // Only the lookup matters, not its answer: asking for the name makes the global define it. The
    // table ends at the entry without a name.
    bool found = false;
    if (!JS_HasProperty(cx, global, table[i].name.string(), &found)) return false;
  }
  return JS_EnumerateStandardClasses(cx, global);
}

// The top level, run once; the state it leaves, frozen. Null with *why when the script must
// stay fresh.
JSObject* BuildWarmGlobal(EngineThreadContext* context, const JS::ReadOnlyCompileOptions& options,
                          JS::Stencil* stencil, const WarmScriptVerdict& verdict,
                          std::string* why) {
  JSContext* cx = context->cx();
  JS::RootedObject global(cx, NewPacGlobal(cx, context->ZoneAnchor()));
  if (!global) return nullptr;
  JSAutoRealm entered(cx, global);
  MarkWarmGlobal(global);
  HideResultCapture(global);
  StateFreezer freezer(cx);
  if (!freezer.CollectStandardPrototypes()) return nullptr;
  const uint64_t natives_before = context->native_calls();
  if (!RunCompiledScript(cx, options, stencil)) {
    *why = "not warm: its top level failed";
    return nullptr;
  }
  if (context->native_calls() != natives_before) {
    *why = "not warm: its top level calls natives";
    return nullptr;
  }
  for (const std::string& name : verdict.globals) {
    JS::RootedValue value(cx);
    if (!JS_GetProperty(cx, global, name.c_str(), &value) || !freezer.Freeze(value, why)) {
      return nullptr;
    }
  }
  if (!FreezeLexicals(cx, &freezer, verdict.lexicals, why)) return nullptr;
  // The order matters: a frozen global can take no more properties. The deep freeze checks no
  // kinds, so the script's values must have passed StateFreezer before it.
  if (!DefineEverything(cx, global) || !JS_DeepFreezeObject(cx, global)) return nullptr;
  // Leaves unrooted; Prepare must root it before anything can trigger a collection.
  return global;
}

}  // namespace

// Writes *global only for kWarm and kSnapshot, the states set after the entry's global was filled,
// and leaves it untouched otherwise. A hit does not move the entry forward in the table.
WarmScripts::State WarmScripts::Find(const char* text, size_t length, JSObject** global) const {
  const Entry* entry = Lookup(text, length);
  if (!entry) return State::kUnknown;
  if (entry->state == State::kWarm || entry->state == State::kSnapshot) *global = *entry->global;
  return entry->state;
}

JSObject* WarmScripts::Prepare(EngineThreadContext* context,
                               const JS::ReadOnlyCompileOptions& options, JS::Stencil* stencil,
                               const char* text, size_t length) {
  JSContext* cx = context->cx();
  Entry& entry = Replace(text, length);
  // Set before the work begins, so that a return on a refusal leaves the script remembered as
  // fresh.
  entry.state = State::kFresh;
  WarmScriptVerdict verdict = CheckWarmScript(cx, text, length);
  entry.timeless = verdict.timeless;
  std::string why = verdict.reason;
  JSObject* global =
      verdict.warm ? BuildWarmGlobal(context, options, stencil, verdict, &why) : nullptr;
  if (!global) {
    // The failure concerns the warm global only, so its exception must not stay pending for the
    // next evaluation.
    JS_ClearPendingException(cx);
    // A bound or a stop that ended the check or the top level says nothing of the script:
    // its next request tries again.
    if (context->RunStopped()) {
      entry.state = State::kSeenOnce;
      return nullptr;
    }
    entry.reason = why.empty() ? "not warm: it could not be frozen" : why;
    return nullptr;
  }
  entry.global.reset(new (std::nothrow) JS::PersistentRootedObject(cx, global));
  if (!entry.global) return nullptr;
  entry.state = State::kWarm;
  entry.reason.clear();
  return global;
}

bool WarmScripts::PrepareSnapshot(EngineThreadContext* context,
                                  const JS::ReadOnlyCompileOptions& options, JS::Stencil* stencil,
                                  const char* text, size_t length) {
  JSContext* cx = context->cx();
  // The check that found the script cannot run warm said whether its top level is timeless.
  const Entry* known = Lookup(text, length);
  // An entry made by NoteSeen alone has no verdict yet, so the check runs here; a stored false
  // ends the call without a second check.
  const bool timeless =
      known && known->timeless ? *known->timeless : CheckWarmScript(cx, text, length).timeless;
  if (!timeless) return false;
  JS::RootedObject global(cx, NewPacGlobal(cx, context->ZoneAnchor()));
  if (!global) return false;
  bool ran = false;
  const uint64_t natives_before = context->native_calls();
  {
    JSAutoRealm entered(cx, global);
    HideResultCapture(global);
    ran = RunCompiledScript(cx, options, stencil);
    if (!ran) JS_ClearPendingException(cx);
  }
  if (!ran || context->native_calls() != natives_before) return false;
  // Taken only once the run succeeded: a failure above leaves the table and its order as they
  // were.
  Entry& entry = Replace(text, length);
  entry.global.reset(new (std::nothrow) JS::PersistentRootedObject(cx, global));
  if (!entry.global) return false;
  entry.state = State::kSnapshot;
  entry.reason = "not warm: answered from a snapshot of its top level";
  return true;
}

void WarmScripts::NoteSeen(const char* text, size_t length) {
  Replace(text, length).state = State::kSeenOnce;
}

void WarmScripts::MarkFresh(const char* text, size_t length) {
  for (Entry& entry : entries_) {
    if (entry.Holds(text, length)) {
      entry.state = State::kFresh;
      entry.reason = "not warm: a request changed what its top level built";
      entry.global.reset();
    }
  }
}

std::string WarmScripts::ReasonFor(const char* text, size_t length) const {
  const Entry* entry = Lookup(text, length);
  return entry ? entry->reason : "not warm: never evaluated";
}

const WarmScripts::Entry* WarmScripts::Lookup(const char* text, size_t length) const {
  for (const Entry& entry : entries_) {
    // An unused slot has an empty text and would match a script of length zero, hence the state
    // test.
    if (entry.state != State::kUnknown && entry.Holds(text, length)) return &entry;
  }
  return nullptr;
}

WarmScripts::Entry& WarmScripts::Replace(const char* text, size_t length) {
  // The script's own entry when it has one, else the one used least recently; either way it
  // moves to the front.
  size_t slot = kEntries - 1;
  for (size_t i = 0; i < kEntries; ++i) {
    if (entries_[i].state != State::kUnknown && entries_[i].Holds(text, length)) {
      slot = i;
      break;
    }
  }
  // With entries [A, B], asking for B gives [B, A], while asking for C drops B and gives [C, A].
  Entry kept = std::move(entries_[slot]);
  for (size_t i = slot; i > 0; --i) entries_[i] = std::move(entries_[i - 1]);
  // Resetting releases the old script's global. The new entry starts as kUnknown, which Lookup
  // skips, so the caller has to set a state.
  if (!kept.Holds(text, length)) {
    kept = Entry();
    kept.text.assign(text, length);
  }
  entries_[0] = std::move(kept);
  return entries_[0];
}

}  // namespace signpost
