#pragma once
// How the bytes of a call script become the characters the engine compiles: as UTF-8 when
// they are valid UTF-8, otherwise as Latin-1, one character per byte. Every byte sequence is
// thus a script; none is refused for its encoding.

#include <cstddef>

namespace signpost {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool IsValidUtf8(const char* bytes, size_t length);

// Writes the bytes as Latin-1 characters into chars (length of them).
void InflateLatin1(const char* bytes, size_t length, char16_t* chars);

}  // namespace signpost
