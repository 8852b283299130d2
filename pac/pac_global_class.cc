#include "pac/pac_global_class.h"

#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Id.h>
#include <js/Object.h>
#include <js/PropertySpec.h>
#include <js/Realm.h>
#include <js/String.h>
#include <jsapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pac/native_table.h"

namespace signpost {
namespace {

// Reserved slot of the global (one of the application's) holding, as bits, the natives
// already defined on it. A native whose bit is set is never defined again, so one that the
// script deleted stays deleted. Natives past the bits are defined lazily all the same.
constexpr uint32_t kDefinedSlot = 0;
// Reserved slot holding true on a warm global.
constexpr uint32_t kWarmSlot = 1;
constexpr size_t kTrackedNatives = 31;

// The table index of the native named by id; -1 when id names none.
int NativeIndexOf(jsid id) {
  if (!id.isAtom()) return -1;
  JSLinearString* name = JS_ASSERT_STRING_IS_LINEAR(id.toString());
  const JSFunctionSpec* table = PacNativeTable();
  for (int i = 0; table[i].name.string(); ++i) {
    if (JS_LinearStringEqualsAscii(name, table[i].name.string())) return i;
  }
  return -1;
}

// The natives' names as atoms of this thread's context, pinned so that no collection takes
// them. The engine names properties by atoms, so with these at hand finding a native is a
// comparison of pointers.
struct NativeAtoms {
  JSContext* cx = nullptr;
  std::vector<JSString*> atoms;
};

const std::vector<JSString*>* NativeAtomsOf(JSContext* cx) {
  thread_local NativeAtoms made;
  if (made.cx == cx) return &made.atoms;
  made = NativeAtoms();
  const JSFunctionSpec* table = PacNativeTable();
  for (int i = 0; table[i].name.string(); ++i) {
    JSString* atom = JS_AtomizeAndPinString(cx, table[i].name.string());
    if (!atom) {
      JS_ClearPendingException(cx);
      made = NativeAtoms();
      return nullptr;
    }
    made.atoms.push_back(atom);
  }
  made.cx = cx;
  return &made.atoms;
}

int NativeIndexOf(JSContext* cx, jsid id) {
  if (!id.isAtom()) return -1;
  const std::vector<JSString*>* atoms = NativeAtomsOf(cx);
  if (!atoms) return NativeIndexOf(id);
  auto found = std::find(atoms->begin(), atoms->end(), id.toString());
  return found == atoms->end() ? -1 : static_cast<int>(found - atoms->begin());
}

uint32_t DefinedBits(JSObject* global) {
  const JS::Value bits = JS::GetReservedSlot(global, kDefinedSlot);
  return bits.isInt32() ? static_cast<uint32_t>(bits.toInt32()) : 0;
}

bool WasDefined(JSObject* global, int index) {
  return static_cast<size_t>(index) < kTrackedNatives && (DefinedBits(global) >> index & 1u);
}

void MarkDefined(JSObject* global, int index) {
  if (static_cast<size_t>(index) >= kTrackedNatives) return;
  const uint32_t bits = DefinedBits(global) | (1u << index);
  JS::SetReservedSlot(global, kDefinedSlot, JS::Int32Value(static_cast<int32_t>(bits)));
}

// Defined under the id the engine resolves, which saves finding the name's atom again.
bool DefineNative(JSContext* cx, JS::HandleObject global, JS::HandleId id, int index) {
  const JSFunctionSpec& spec = PacNativeTable()[index];
  if (!JS_DefineFunctionById(cx, global, id, spec.call.op, spec.nargs, spec.flags)) return false;
  MarkDefined(global, index);
  return true;
}

// The natives first: no standard class has a native's name, and asking the engine about a
// name it does not know costs more than the pointer comparisons.
bool Resolve(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved) {
  *resolved = false;
  const int index = NativeIndexOf(cx, id);
  if (index < 0) return JS_ResolveStandardClass(cx, global, id, resolved);
  if (WasDefined(global, index)) return true;
  if (!DefineNative(cx, global, id, index)) return false;
  *resolved = true;
  return true;
}

bool MayResolve(const JSAtomState& names, jsid id, JSObject* maybe_global) {
  return JS_MayResolveStandardClass(names, id, maybe_global) || NativeIndexOf(id) >= 0;
}

bool NewEnumerate(JSContext* cx, JS::HandleObject global, JS::MutableHandleIdVector properties,
                  bool enumerable_only) {
  if (!JS_NewEnumerateStandardClasses(cx, global, properties, enumerable_only)) return false;
  const JSFunctionSpec* table = PacNativeTable();
  for (int i = 0; table[i].name.string(); ++i) {
    if (WasDefined(global, i)) continue;
    if (enumerable_only && !(table[i].flags & JSPROP_ENUMERATE)) continue;
    JSString* name = JS_AtomizeAndPinString(cx, table[i].name.string());
    if (!name || !properties.append(JS::PropertyKey::NonIntAtom(name))) return false;
  }
  return true;
}

const JSClassOps kGlobalOps = {
    nullptr,    nullptr, nullptr, NewEnumerate, Resolve,
    MayResolve, nullptr, nullptr, nullptr,      JS_GlobalObjectTraceHook,
};

const JSClass kGlobalClass = {"PacGlobal", JSCLASS_GLOBAL_FLAGS, &kGlobalOps, nullptr, nullptr,
                              nullptr};

}  // namespace

const JSClass* PacGlobalClass() { return &kGlobalClass; }

JSObject* NewPacGlobal(JSContext* cx, JSObject* zone_anchor) {
  JS::RealmOptions options;
  options.creationOptions()
      .setNewCompartmentInExistingZone(zone_anchor)
      .setSharedMemoryAndAtomicsEnabled(false)
      .setDefineSharedArrayBufferConstructor(false);
  JSObject* global =
      JS_NewGlobalObject(cx, PacGlobalClass(), nullptr, JS::FireOnNewGlobalHook, options);
  if (!global) JS_ClearPendingException(cx);
  return global;
}

void MarkWarmGlobal(JSObject* global) { JS::SetReservedSlot(global, kWarmSlot, JS::TrueValue()); }

bool IsMarkedWarm(JSObject* global) {
  return JS::GetClass(global) == &kGlobalClass && JS::GetReservedSlot(global, kWarmSlot).isTrue();
}

void HideResultCapture(JSObject* global) {
  const JSFunctionSpec* table = PacNativeTable();
  for (int i = 0; table[i].name.string(); ++i) {
    if (std::strcmp(table[i].name.string(), "setProxyResult") == 0) MarkDefined(global, i);
  }
}

}  // namespace signpost
