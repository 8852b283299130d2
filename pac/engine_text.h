#pragma once
// Text crossing into and out of the engine, always as UTF-8: what the natives are given and
// what they answer, the URL and host a request hands FindProxyForURL, and the answer.
//
// Internal to pac/: it includes SpiderMonkey.

#include <js/CallArgs.h>
#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include <cstddef>
#include <memory>

namespace signpost {

class ScriptEngineHost;

// The NUL-terminated UTF-8 text of one engine string, held inline when it is short. A lone
// surrogate, which no UTF-8 text can hold, becomes U+FFFD; a NUL character ends the text
// for the natives, which take C texts.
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
  size_t length() const { return length_; }

 private:
  // Room for length bytes and the terminator. False when no memory could be had.
  bool Reserve(JSContext* cx, size_t length);
  bool Finish(size_t length);

  char inline_[128] = "";
  std::unique_ptr<char[]> heap_;
  size_t heap_size_ = 0;
  char* data_ = inline_;
  size_t length_ = 0;
  bool is_string_ = false;
};

// A new engine string of the bytes, read as UTF-8 when they are valid UTF-8 and otherwise
// as Latin-1 (one character per byte), the rule by which a script's own bytes are read.
// Null when the engine could not make it (it has been told).
JSString* NewEngineString(JSContext* cx, const char* bytes, size_t length);

// Stores the text of value as host's result, the way setProxyResult does: a value whose
// conversion throws is ignored (the exception cleared). A string that is not text through
// and through (a lone surrogate, a NUL character) is refused with an error rather than
// stored changed or cut. False when that refusal was made, when the conversion was stopped
// without an exception (the time limit, the engine's termination) or no memory could be
// had, all of which end the script.
bool StoreTextOf(JSContext* cx, JS::HandleValue value, ScriptEngineHost* host);

}  // namespace signpost
