/*
 * Moves text between engine strings and NUL-terminated UTF-8 bytes. Outward, Encode flattens the
 * string, has Reserve find a buffer that fits, fills it and lets Finish terminate it; Read does
 * this for one native argument. StoreTextOf checks an answer before encoding it, because Encode
 * would let through, altered, what the check refuses. Inward, NewEngineString picks the decoding
 * from the bytes themselves.
 */
#include "pac/engine_text.h"

#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/String.h>
#include <jsapi.h>
#include <mozilla/Span.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "pac/script_engine_host.h"
#include "pac/script_text.h"

namespace signpost {
namespace {

constexpr char kNotTextMessage[] =
    "FindProxyForURL returned a string that is not text (a lone surrogate or a NUL character)";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// No NUL character and every surrogate in a pair.
bool IsWholeText(JSLinearString* string) {
  // The character pointers lead into engine memory that a collection may move, so nothing in this
  // scope may trigger one.
  JS::AutoCheckCannotGC nogc;
  size_t length = JS::GetLinearStringLength(string);
  if (JS::LinearStringHasLatin1Chars(string)) {
    // Latin-1 holds no surrogates, so a NUL is all there is to look for.
    return std::memchr(JS::GetLatin1LinearStringChars(nogc, string), 0, length) == nullptr;
  }
  const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, string);
  for (size_t i = 0; i < length; ++i) {
    char16_t c = chars[i];
    if (c == 0 || IsLowSurrogate(c)) return false;
    if (IsHighSurrogate(c)) {
      if (i + 1 == length || !IsLowSurrogate(chars[i + 1])) return false;
      // Steps over the low half, which the next round would otherwise reject: a pair at 0 and 1
      // continues at 2.
      ++i;
    }
  }
  return true;
}

// Eight bytes at a time: this runs for every text argument of every native call.
bool IsAscii(const unsigned char* bytes, size_t length) {
  // ORs the bytes together, so a top bit set anywhere survives to the mask: one E9 leaves its 80
  // behind.
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    seen |= word;
  }
  for (; i < length; ++i) seen |= bytes[i];
  return (seen & 0x8080808080808080u) == 0;
}

}  // namespace

bool EngineText::Read(JSContext* cx, const JS::CallArgs& args, unsigned index) {
  // Leaves is_string() false, which tells a missing argument from an empty text.
  if (index >= args.length() || !args[index].isString()) return true;
  JS::RootedString string(cx, args[index].toString());
  return Encode(cx, string);
}

bool EngineText::Encode(JSContext* cx, JS::HandleString string) {
  JSLinearString* linear = JS_EnsureLinearString(cx, string);
  if (!linear) return false;
  // Nearly every text a script hands the natives is ASCII, which is its own UTF-8: one
  // pass copies it and finds out. Anything else is encoded by the engine.
  if (JS::LinearStringHasLatin1Chars(linear)) {
    const size_t length = JS::GetLinearStringLength(linear);
    // Reserve may report an error to the engine, so it runs before the no-collection scope opens.
    if (!Reserve(cx, length)) return false;
    JS::AutoCheckCannotGC nogc;
    const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
    if (IsAscii(chars, length)) {
      std::memcpy(data_, chars, length);
      return Finish(length);
    }
  }
  // UTF-8 can need more bytes than the string has characters: four Latin-1 characters with one E9
  // among them take 5, so room is reserved again.
  const size_t length = JS::GetDeflatedUTF8StringLength(linear);
  if (!Reserve(cx, length)) return false;
  return Finish(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(data_, length)));
}

bool EngineText::Reserve(JSContext* cx, size_t length) {
  // With 128 bytes inline, a text of 127 still fits beside its terminator; 128 goes to the heap.
  if (length < sizeof(inline_) || (heap_ && length < heap_size_)) return true;
  heap_.reset(new (std::nothrow) char[length + 1]);
  if (!heap_) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  heap_size_ = length + 1;
  data_ = heap_.get();
  return true;
}

bool EngineText::Finish(size_t length) {
  length_ = length;
  data_[length_] = '\0';
  is_string_ = true;
  return true;
}

JSString* NewEngineString(JSContext* cx, const char* bytes, size_t length) {
  if (IsValidUtf8(bytes, length)) return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(bytes, length));
  return JS_NewStringCopyN(cx, bytes, length);
}

bool StoreTextOf(JSContext* cx, JS::HandleValue value, ScriptEngineHost* host) {
  JS::RootedString string(cx, JS::ToString(cx, value));
  if (!string) {
    // The conversion can run the script's own toString, so it may throw or be stopped; only a
    // throw leaves an exception to clear.
    if (!JS_IsExceptionPending(cx)) return false;
    JS_ClearPendingException(cx);
    return true;
  }
  JSLinearString* linear = JS_EnsureLinearString(cx, string);
  if (!linear) return false;
  if (!IsWholeText(linear)) {
    JS_ReportErrorASCII(cx, "%s", kNotTextMessage);
    return false;
  }
  EngineText text;
  if (!text.Encode(cx, string)) return false;
  host->StoreResult(text.c_str(), text.length());
  return true;
}

}  // namespace signpost
