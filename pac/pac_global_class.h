#pragma once
// The class of every evaluation's global object. Like the engine's default global class it
// resolves the standard classes lazily, on first use; it does the same for the PAC natives
// of PacNativeTable. A script calls a handful of the natives, while defining all of them on
// every fresh global (and the Function prototype they need, before the script would have
// made it) costs about a third of an evaluation. To a script the natives look as if they had
// been defined up front: each appears on first lookup with its table entry's arguments and
// flags, enumeration lists the ones not yet looked up, and one it deleted stays deleted.
//
// Internal to pac/: it includes SpiderMonkey.

#include <js/Class.h>

namespace signpost {

const JSClass* PacGlobalClass();

// A new global of PacGlobalClass in a realm of its own, in the zone of zone_anchor, without
// shared memory (no SharedArrayBuffer, no Atomics, whose wait would block the thread). Null
// (no exception left pending) when the engine has no memory for it.
JSObject* NewPacGlobal(JSContext* cx, JSObject* zone_anchor);

// A warm global answers many requests (warm_realm.h); code generation is refused in it.
void MarkWarmGlobal(JSObject* global);
bool IsMarkedWarm(JSObject* global);

// Keeps the capture native (setProxyResult) off global, a global of PacGlobalClass: it is
// never defined there, as if the script had deleted it.
void HideResultCapture(JSObject* global);

}  // namespace signpost
