#include "pac/engine_error.h"

#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <jsapi.h>

#include <cstring>
#include <new>

#include "pac/log_text.h"

namespace signpost {
namespace {

// Far more than any message of the engine's own; a script may throw a string of any size.
constexpr size_t kMaxMessageBytes = 500;

constexpr char kStoppedMessage[] = "stopped: ran past the evaluation's time or memory limit";
constexpr char kUnknownMessage[] = "uncaught exception";

// Fills error from the exception pending on cx, clearing it; may run out of memory.
void Describe(JSContext* cx, const char* script_name, ScriptError* error) {
  if (!JS_IsExceptionPending(cx)) {
    error->message = kStoppedMessage;
    return;
  }
  JS::ExceptionStack exception(cx);
  bool stolen = JS::StealPendingExceptionStack(cx, &exception);
  JS_ClearPendingException(cx);
  JS::ErrorReportBuilder builder(cx);
  if (!stolen || !builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects)) {
    JS_ClearPendingException(cx);
    error->message = kUnknownMessage;
    return;
  }
  const JSErrorReport* report = builder.report();
  if (report && report->filename && std::strcmp(report->filename, script_name) == 0) {
    error->line = static_cast<int32_t>(report->lineno);
  }
  const char* text = builder.toStringResult().c_str();
  error->message = OneLineText(text && *text ? text : kUnknownMessage, kMaxMessageBytes);
}

}  // namespace

ScriptError TakeEngineError(JSContext* cx, const char* script_name) {
  ScriptError error;
  try {
    Describe(cx, script_name, &error);
  } catch (const std::bad_alloc&) {
    // What was found before memory ran out (the line, perhaps) is still worth reporting.
  }
  JS_ClearPendingException(cx);
  return error;
}

}  // namespace signpost
