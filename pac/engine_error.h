#pragma once
// Turning the engine's pending exception into a ScriptError.
//
// Internal to pac/: it includes SpiderMonkey.

#include <js/TypeDecls.h>

#include "pac/script_error.h"

namespace signpost {

// The message and line of the exception pending on cx, which is cleared. Nothing of the
// script runs: a thrown object is described without calling its toString. Only positions in
// the file named script_name count as lines. With no exception pending the script was
// stopped by a bound of EngineLimits, and the error says so with line 0.
ScriptError TakeEngineError(JSContext* cx, const char* script_name);

}  // namespace signpost
