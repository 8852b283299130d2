#pragma once
// ScriptError: why an evaluation failed, as the engine reported it: the message on one line
// and the line of the evaluated text it points at.

#include <cstdint>
#include <string>

namespace signpost {

struct ScriptError {
  // The engine's text ("ReferenceError: x is not defined"): control characters become
  // spaces and a very long message is cut, so that it fits one log line.
  std::string message;
  // The line of the compiled text (the first is 1); 0 when the error lies in no line of it,
  // as when the script was stopped by a bound or the call found no function.
  int32_t line = 0;
  // The text did not compile (a syntax error); otherwise it failed while it ran.
  bool compile_error = false;
};

}  // namespace signpost
