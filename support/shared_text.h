#pragma once
// SharedText: the module's byte text. A zero-terminated byte string that knows nothing of
// character sets; copies share one TextBuffer through a plain (non-atomic) count, and a text
// about to change while shared first takes its own copy (copy on write).
//
// A text without storage reads as "" with length 0; an empty text normally has none. The
// characters never hold a zero byte before Length(): every way of putting bytes in stops at
// a zero byte.
//
// Out of memory: an operation that cannot get memory changes nothing. The text, and every
// text that shares its buffer, keeps its old value and stays readable and releasable.
// Operations that change a text answer false (or null) in that case; texts that an operation
// gives back (Left, Right, GetToken, construction) are empty instead.
//
// Threads: a text and every copy sharing its buffer belong to one thread at a time.
// Appends carry no spare room, so each append that grows the text reallocates; a caller that
// knows the final size takes room once with GetBuffer.

#include <cstdint>

namespace signpost {

// One distinct text content, shared by the texts that hold it. Characters are allocated
// separately, hold `capacity` bytes and are always zero-terminated at `length`.
struct TextBuffer {
  int32_t refs;
  int32_t length;
  int32_t capacity;
  char* characters;
};

class SharedText {
 public:
  SharedText() = default;
  // A copy of the characters; no storage when they are null or empty.
  explicit SharedText(const char* characters);
  // A copy of at most n bytes, stopping early at a zero byte, with capacity n + 1. No
  // storage when bytes is null, n is 0 or less, or the first byte is zero.
  SharedText(const char* bytes, int32_t n);
  // Copies share the other's buffer.
  SharedText(const SharedText& other);
  SharedText(SharedText&& other) noexcept;
  SharedText& operator=(const SharedText& other);
  SharedText& operator=(SharedText&& other) noexcept;
  SharedText& operator=(const char* characters);
  ~SharedText();

  // Drops the storage; the text becomes empty without storage.
  void Release();
  // The text becomes a copy of the characters (null reads as ""). A text with storage keeps
  // an allocated buffer, also when it becomes empty. False when memory ran out.
  bool Assign(const char* characters);

  const char* Characters() const;
  int32_t Length() const;
  // Bytes allocated for the characters, terminator included; 0 without storage.
  int32_t Capacity() const;
  bool IsEmpty() const { return Length() == 0; }
  bool HasStorage() const { return buffer_ != nullptr; }

  // 0-based position of the first byte c, the last byte c, or the first occurrence of the
  // characters; -1 when there is none or the text has no storage.
  int32_t Find(char c) const;
  int32_t ReverseFind(char c) const;
  int32_t Find(const char* characters) const;
  // The first or last min(n, Length()) bytes; empty for n of 0 or less.
  SharedText Left(int32_t n) const;
  SharedText Right(int32_t n) const;

  // Tokens are the runs between separator bytes; nothing is trimmed and empty tokens count.
  // 0 for an empty text, otherwise 1 + the number of separators.
  int32_t CountTokens(char separator) const;
  // Token n, counting from 1 (0 or less is taken as 1); empty when the token is empty or
  // there are fewer tokens.
  SharedText GetToken(char separator, int32_t n) const;

  // Appends at most n bytes, stopping early at a zero byte. False when memory ran out.
  bool AppendBytes(const char* bytes, int32_t n);
  bool Append(const char* characters);
  bool Append(const SharedText& other);

  // Writable characters with room for n characters and a terminator; bytes past the
  // current text are zero when newly allocated. Null when memory ran out (text unchanged).
  // Until ReleaseBuffer, no copy of this text may be taken.
  char* GetBuffer(int32_t n);
  // Fixes the length after writing into GetBuffer's characters: n is the new length, or
  // negative to measure the zero-terminated characters. The length stops at the first zero
  // byte and within the capacity; the allocation is shrunk to fit (kept larger if memory ran
  // out). A new length of 0 releases the storage.
  void ReleaseBuffer(int32_t n = -1);

 private:
  bool MakePrivate();
  bool Reallocate(int32_t capacity, int32_t keep);

  TextBuffer* buffer_ = nullptr;
};

// Byte-for-byte equality of the characters; a null pointer equals the empty text.
bool operator==(const SharedText& a, const SharedText& b);
bool operator==(const SharedText& a, const char* b);
inline bool operator!=(const SharedText& a, const SharedText& b) { return !(a == b); }
inline bool operator!=(const SharedText& a, const char* b) { return !(a == b); }

}  // namespace signpost
