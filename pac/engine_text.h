#pragma once
// Engine strings as the 8-bit texts the natives and the result work with. Each character
// becomes its low byte (Latin-1), and a text ends at its first NUL, as 8-bit texts do.
//
// Internal to pac/: it includes SpiderMonkey.

#include <js/CallArgs.h>
#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include <cstddef>
#include <memory>

namespace signpost {

class ScriptEngineHost;

// The NUL-terminated 8-bit text of one engine string, held inline when it is short.
class EngineText {
 public:
  EngineText() = default;
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // Reads args[index] when there is such an argument and it is a string. False only when
  // no memory could be had for the text (the engine has been told).
  bool Read(JSContext* cx, const JS::CallArgs& args, unsigned index);
  bool Encode(JSContext* cx, JS::HandleString string);

  bool is_string() const { return is_string_; }
  const char* c_str() const { return data_; }

 private:
  char inline_[128] = "";
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  bool is_string_ = false;
};

// Stores the text of value as host's result, the way setProxyResult does: a value whose
// conversion throws is ignored (the exception cleared). False when the conversion was
// stopped without an exception (the time limit, the engine's termination) or no memory
// could be had, which must end the script.
bool StoreTextOf(JSContext* cx, JS::HandleValue value, ScriptEngineHost* host);

}  // namespace signpost
