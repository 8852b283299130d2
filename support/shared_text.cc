/*
 * Stores each text as two heap blocks, a counted header and a separate character array, so that
 * characters can be replaced without moving the header. Copying a text only raises the header's
 * count. On a text with storage, Assign, AppendBytes and GetBuffer first call MakePrivate and only
 * then look at the room, and where they need a larger array they fill it before freeing the old
 * one. That order lets a failed allocation leave the value alone and lets source bytes lie inside
 * the text itself.
 */
#include "support/shared_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "support/heap.h"

namespace signpost {
namespace {

// Held in 64 bits so that a length plus its terminator can be compared before it is narrowed. The
// longest text is 2147483646 bytes.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

// Characters of `capacity` bytes: the first `length` bytes from `bytes`, zeros after them.
char* NewCharacters(const char* bytes, int32_t length, int32_t capacity) {
  auto* characters = static_cast<char*>(HeapAllocate(static_cast<size_t>(capacity)));
  if (!characters) return nullptr;
  if (length > 0) std::memcpy(characters, bytes, static_cast<size_t>(length));
  // Callers pass a capacity above the length, so at least one zero is written and serves as the
  // terminator.
  std::memset(characters + length, 0, static_cast<size_t>(capacity - length));
  return characters;
}

TextBuffer* NewBuffer(const char* bytes, int32_t length, int64_t capacity) {
  // Refused before the casts below: n = 2147483647 asks for 2147483648 bytes, which would not fit
  // in int32_t.
  if (capacity > kMaxCapacity) return nullptr;
  void* block = HeapAllocate(sizeof(TextBuffer));
  if (!block) return nullptr;
  char* characters = NewCharacters(bytes, length, static_cast<int32_t>(capacity));
  if (!characters) {
    HeapFree(block);
    return nullptr;
  }
  return new (block) TextBuffer{1, length, static_cast<int32_t>(capacity), characters};
}

void DropBuffer(TextBuffer* buffer) {
  if (--buffer->refs > 0) return;
  HeapFree(buffer->characters);
  HeapFree(buffer);
}

// strlen that answers -1 for texts too long for a 32-bit length.
int32_t MeasureText(const char* characters) {
  if (!characters) return 0;
  size_t n = std::strlen(characters);
  return n > static_cast<size_t>(kMaxCapacity - 1) ? -1 : static_cast<int32_t>(n);
}

}  // namespace

SharedText::SharedText(const char* characters) {
  int32_t n = MeasureText(characters);
  if (n > 0) buffer_ = NewBuffer(characters, n, int64_t{n} + 1);
}

SharedText::SharedText(const char* bytes, int32_t n) {
  if (!bytes || n <= 0 || bytes[0] == '\0') return;
  // The length stops at a zero byte but the capacity follows n: "ab\0cd" with n = 5 has length 2
  // and capacity 6. strnlen reads no further than n, so the bytes need no terminator.
  auto length = static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(n)));
  buffer_ = NewBuffer(bytes, length, int64_t{n} + 1);
}

SharedText::SharedText(const SharedText& other) : buffer_(other.buffer_) {
  if (buffer_) ++buffer_->refs;
}

SharedText::SharedText(SharedText&& other) noexcept : buffer_(other.buffer_) {
  other.buffer_ = nullptr;
}

SharedText& SharedText::operator=(const SharedText& other) {
  TextBuffer* incoming = other.buffer_;  // read first: other may be this text
  // Raised before Release lowers it: in a self-assignment the count goes 1, 2, 1, so the buffer is
  // not freed in between.
  if (incoming) ++incoming->refs;
  Release();
  buffer_ = incoming;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    Release();
    // Release left buffer_ null, so the swap also empties other.
    std::swap(buffer_, other.buffer_);
  }
  return *this;
}

SharedText& SharedText::operator=(const char* characters) {
  (void)Assign(characters);  // On failure the old value stays, as documented.
  return *this;
}

SharedText::~SharedText() { Release(); }

void SharedText::Release() {
  if (!buffer_) return;
  DropBuffer(buffer_);
  buffer_ = nullptr;
}

bool SharedText::Assign(const char* characters) {
  int32_t n = MeasureText(characters);
  if (n < 0) return false;
  if (!buffer_) {
    if (n == 0) return true;
    buffer_ = NewBuffer(characters, n, int64_t{n} + 1);
    return buffer_ != nullptr;
  }
  // characters may point into the shared buffer. It outlives this call, because MakePrivate gives
  // up a buffer only while another text still holds it.
  if (!MakePrivate()) return false;
  if (buffer_->capacity < n + 1) {
    // The new characters are copied before the old ones are freed: they may overlap.
    char* fresh = NewCharacters(characters, n, n + 1);
    if (!fresh) return false;
    HeapFree(buffer_->characters);
    buffer_->characters = fresh;
    buffer_->capacity = n + 1;
  } else if (n > 0) {
    // memmove, since the source may lie in the same array. The terminator must wait until after
    // it: assigning "xy" its own tail writes the zero at index 1, where the source "y" stood.
    std::memmove(buffer_->characters, characters, static_cast<size_t>(n));
  }
  buffer_->characters[n] = '\0';
  buffer_->length = n;
  return true;
}

const char* SharedText::Characters() const { return buffer_ ? buffer_->characters : ""; }

int32_t SharedText::Length() const { return buffer_ ? buffer_->length : 0; }

int32_t SharedText::Capacity() const { return buffer_ ? buffer_->capacity : 0; }

int32_t SharedText::Find(char c) const {
  if (!buffer_) return -1;
  const void* hit = std::memchr(buffer_->characters, c, static_cast<size_t>(buffer_->length));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - buffer_->characters) : -1;
}

int32_t SharedText::ReverseFind(char c) const {
  if (!buffer_) return -1;
  for (int32_t i = buffer_->length - 1; i >= 0; --i) {
    if (buffer_->characters[i] == c) return i;
  }
  return -1;
}

int32_t SharedText::Find(const char* characters) const {
  if (!buffer_ || !characters) return -1;
  const char* hit = std::strstr(buffer_->characters, characters);
  return hit ? static_cast<int32_t>(hit - buffer_->characters) : -1;
}

SharedText SharedText::Left(int32_t n) const {
  if (!buffer_ || n <= 0) return SharedText();
  return SharedText(buffer_->characters, std::min(n, buffer_->length));
}

SharedText SharedText::Right(int32_t n) const {
  if (!buffer_ || n <= 0) return SharedText();
  n = std::min(n, buffer_->length);
  return SharedText(buffer_->characters + buffer_->length - n, n);
}

int32_t SharedText::CountTokens(char separator) const {
  if (!buffer_ || buffer_->length == 0) return 0;
  const char* characters = buffer_->characters;
  return 1 + static_cast<int32_t>(std::count(characters, characters + buffer_->length, separator));
}

SharedText SharedText::GetToken(char separator, int32_t n) const {
  if (!buffer_) return SharedText();
  const char* at = buffer_->characters;
  const char* end = at + buffer_->length;
  // Each round steps past one separator: token 3 of "a;;b" passes indexes 1 and 2 and starts at 3.
  // For n of 1 or less no round runs.
  for (int32_t passed = 1; passed < n; ++passed) {
    at = std::find(at, end, separator);
    if (at == end) return SharedText();
    ++at;
  }
  const char* stop = std::find(at, end, separator);
  return SharedText(at, static_cast<int32_t>(stop - at));
}

bool SharedText::AppendBytes(const char* bytes, int32_t n) {
  if (!bytes || n <= 0) return true;
  auto count = static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(n)));
  if (count == 0) return true;
  if (!buffer_) {
    buffer_ = NewBuffer(bytes, count, int64_t{count} + 1);
    return buffer_ != nullptr;
  }
  if (!MakePrivate()) return false;
  // Summed in 64 bits, because two lengths that each fit can exceed int32_t together.
  int64_t needed = int64_t{buffer_->length} + count + 1;
  if (needed > kMaxCapacity) return false;
  int32_t length = buffer_->length;
  if (buffer_->capacity < needed) {
    // The appended bytes may be this text's own: copy them before the old characters go.
    char* fresh = NewCharacters(buffer_->characters, length, static_cast<int32_t>(needed));
    if (!fresh) return false;
    std::memcpy(fresh + length, bytes, static_cast<size_t>(count));
    HeapFree(buffer_->characters);
    buffer_->characters = fresh;
    buffer_->capacity = static_cast<int32_t>(needed);
  } else {
    std::memmove(buffer_->characters + length, bytes, static_cast<size_t>(count));
  }
  buffer_->length = length + count;
  // The move above has overwritten the old terminator; a fresh array is zero there already.
  buffer_->characters[buffer_->length] = '\0';
  return true;
}

bool SharedText::Append(const char* characters) {
  int32_t n = MeasureText(characters);
  return n >= 0 && AppendBytes(characters, n);
}

bool SharedText::Append(const SharedText& other) {
  if (!other.buffer_) return true;
  return AppendBytes(other.Characters(), other.Length());
}

char* SharedText::GetBuffer(int32_t n) {
  n = std::max(n, 0);
  if (n >= kMaxCapacity) return nullptr;
  if (!buffer_) {
    buffer_ = NewBuffer("", 0, int64_t{n} + 1);
    return buffer_ ? buffer_->characters : nullptr;
  }
  // Made private first: a private copy holds only the current text, so its room is
  // checked afterwards.
  if (!MakePrivate()) return nullptr;
  // Growing loses no text: a capacity below n + 1 means that the length is below n.
  if (buffer_->capacity < n + 1 && !Reallocate(n + 1, std::min(buffer_->length, n))) {
    return nullptr;
  }
  return buffer_->characters;
}

// Writes to the characters without calling MakePrivate, so it relies on the preceding GetBuffer
// having made the buffer this text's own.
void SharedText::ReleaseBuffer(int32_t n) {
  if (!buffer_) {
    if (n >= 1 && n < kMaxCapacity) buffer_ = NewBuffer("", 0, int64_t{n} + 1);
    return;
  }
  // The last byte is kept for the terminator: five bytes "abcde" in a capacity of 5 are cut to
  // "abcd".
  int32_t limit = buffer_->capacity - 1;
  int32_t bound = (n < 0 || n > limit) ? limit : n;
  auto length = static_cast<int32_t>(strnlen(buffer_->characters, static_cast<size_t>(bound)));
  buffer_->characters[length] = '\0';
  if (length == 0) {
    Release();
    return;
  }
  // Set before shrinking, so the text is already complete if Reallocate fails.
  buffer_->length = length;
  if (buffer_->capacity != length + 1) {
    (void)Reallocate(length + 1, length);  // Without memory the text keeps its spare room.
  }
}

// Needs a buffer. The copy is made before the old count is lowered, so a failure leaves the
// sharing intact. Its capacity is length + 1: spare room is not carried over.
bool SharedText::MakePrivate() {
  if (buffer_->refs <= 1) return true;
  TextBuffer* own = NewBuffer(buffer_->characters, buffer_->length, int64_t{buffer_->length} + 1);
  if (!own) return false;
  DropBuffer(buffer_);
  buffer_ = own;
  return true;
}

// Moves the characters to an allocation of exactly `capacity` bytes holding the first
// `keep` of them; the length becomes `keep`.
bool SharedText::Reallocate(int32_t capacity, int32_t keep) {
  char* fresh = NewCharacters(buffer_->characters, keep, capacity);
  if (!fresh) return false;
  HeapFree(buffer_->characters);
  buffer_->characters = fresh;
  buffer_->capacity = capacity;
  buffer_->length = keep;
  return true;
}

bool operator==(const SharedText& a, const SharedText& b) {
  return a.Length() == b.Length() && std::strcmp(a.Characters(), b.Characters()) == 0;
}

bool operator==(const SharedText& a, const char* b) {
  return std::strcmp(a.Characters(), b ? b : "") == 0;
}

}  // namespace signpost
