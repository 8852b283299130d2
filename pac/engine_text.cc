#include "pac/engine_text.h"

#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/String.h>
#include <jsapi.h>

#include <cstring>
#include <new>

#include "pac/script_engine_host.h"

namespace signpost {

bool EngineText::Read(JSContext* cx, const JS::CallArgs& args, unsigned index) {
  if (index >= args.length() || !args[index].isString()) return true;
  JS::RootedString string(cx, args[index].toString());
  return Encode(cx, string);
}

bool EngineText::Encode(JSContext* cx, JS::HandleString string) {
  size_t length = JS_GetStringLength(string);
  if (length >= sizeof(inline_)) {
    heap_.reset(new (std::nothrow) char[length + 1]);
    if (!heap_) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    data_ = heap_.get();
  }
  if (!JS_EncodeStringToBuffer(cx, string, data_, length)) return false;
  data_[length] = '\0';
  is_string_ = true;
  return true;
}

bool StoreTextOf(JSContext* cx, JS::HandleValue value, ScriptEngineHost* host) {
  JS::RootedString string(cx, JS::ToString(cx, value));
  if (!string) {
    if (!JS_IsExceptionPending(cx)) return false;
    JS_ClearPendingException(cx);
    return true;
  }
  EngineText text;
  if (!text.Encode(cx, string)) return false;
  host->StoreResult(text.c_str(), std::strlen(text.c_str()));
  return true;
}

}  // namespace signpost
