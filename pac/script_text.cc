#include "pac/script_text.h"

#include <cstdint>

namespace signpost {
namespace {

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence that starts at bytes[0], or 0. The ranges of the
// second byte follow the table of well-formed sequences in Unicode 3.9.
size_t SequenceLength(const uint8_t* bytes, size_t left) {
  uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(const char* bytes, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  size_t i = 0;
  while (i < length) {
    size_t step = SequenceLength(p + i, length - i);
    if (step == 0) return false;
    i += step;
  }
  return true;
}

void InflateLatin1(const char* bytes, size_t length, char16_t* chars) {
  for (size_t i = 0; i < length; ++i) chars[i] = static_cast<uint8_t>(bytes[i]);
}

}  // namespace signpost
