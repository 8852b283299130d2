/*
 * Recognises, parses and writes IPv4 and IPv6 addresses as text without the platform's socket
 * functions. Parsing reads up to four numbers, joins them into a host-order value and swaps that
 * to network order at the end. Formatting works on bytes in memory order, so it needs no swap for
 * IPv4, while IPv6 bytes are first paired into eight words in which the longest zero run is
 * sought. The strict dotted-quad check and the lenient parser are separate and accept different
 * texts.
 */
#include "support/address_text.h"

#include <cstdio>
#include <cstring>

namespace signpost {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexLetterValue(char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A part of 1 to 3 decimal digits whose value is at most 255.
bool IsQuadPart(const char* begin, const char* end) {
  if (end - begin < 1 || end - begin > 3) return false;
  int value = 0;
  // Does not check for digits: IsDottedQuadLiteral has already let through nothing but digits
  // between the dots.
  for (const char* p = begin; p < end; ++p) value = value * 10 + (*p - '0');
  return value <= 255;
}

// Reads one part of an inet_addr-style address at *cursor and moves the cursor to the
// character that ended it. The value wraps in 32 bits.
uint32_t ReadInetPart(const char** cursor) {
  const char* p = *cursor;
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // A leading 0 selects base 8, yet the digits 8 and 9 are still taken at face value: "09" gives
    // 9 and "019" gives 1 * 8 + 9 = 17.
    base = 8;
    ++p;
  }
  uint32_t value = 0;
  for (;; ++p) {
    if (IsDigit(*p)) {
      value = value * base + static_cast<uint32_t>(*p - '0');
    } else if (base == 16 && HexLetterValue(*p) >= 0) {
      value = (value << 4) + static_cast<uint32_t>(HexLetterValue(*p));
    } else {
      break;
    }
  }
  *cursor = p;
  return value;
}

// The last part fills all bytes the earlier parts leave over: "10.258" becomes 10 << 24 | 0x102,
// that is 10.0.1.2. Only the last part is range-checked; a first part of 300 loses its high bits
// in the shift and leaves 44.
uint32_t CombineInetParts(const uint32_t* parts, int count) {
  uint32_t last = parts[count - 1];
  switch (count) {
    case 1:
      return last;
    case 2:
      return last > 0xFFFFFFu ? kInetAddressNone : (parts[0] << 24) | last;
    case 3:
      return last > 0xFFFFu ? kInetAddressNone : (((parts[0] << 8) | parts[1]) << 16) | last;
    default:
      if (last > 0xFFu) return kInetAddressNone;
      return (((((parts[0] << 8) | parts[1]) << 8) | parts[2]) << 8) | last;
  }
}

// The longest run of two or more zero words (the first among equals): start and length,
// or a length of 0 when there is none.
void FindZeroRun(const uint16_t words[8], int* start, int* length) {
  *start = 0;
  *length = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && words[j] == 0) ++j;
    // Strictly greater, so the first of two equally long runs is kept.
    if (j - i > *length) {
      *start = i;
      *length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  // A single zero word is written as "0", not as "::".
  if (*length < 2) *length = 0;
}

// Writes the eight words with the zero run as "::" into text (at least 40 bytes).
void WriteIPv6Words(const uint16_t words[8], int run_start, int run_length, char* text) {
  char* out = text;
  for (int i = 0; i < 8; ++i) {
    if (run_length > 0 && i >= run_start && i < run_start + run_length) {
      // Writes one colon of the "::"; the other is the prefix of the word after the run. With
      // seven zero words and a 1 this gives ":" and then ":1".
      if (i == run_start) *out++ = ':';
      continue;
    }
    out += std::sprintf(out, i == 0 ? "%x" : ":%x", words[i]);
  }
  // No word follows a run that reaches the end, so its second colon is added here, as in "1::".
  if (run_length > 0 && run_start + run_length == 8) *out++ = ':';
  *out = '\0';
}

}  // namespace

bool IsDottedQuadLiteral(const char* text, size_t length) {
  if (text == nullptr || length == 0) return false;
  const char* dots[3];
  int dot_count = 0;
  size_t end = 0;
  for (; end < length && text[end] != '\0'; ++end) {
    char c = text[end];
    if (IsDigit(c)) continue;
    // A dot needs a digit right before it, which refuses empty parts, and a fourth dot is refused
    // before dots[] could overflow.
    if (c != '.' || end == 0 || !IsDigit(text[end - 1]) || dot_count == 3) return false;
    dots[dot_count++] = text + end;
  }
  if (dot_count != 3 || !IsDigit(text[end - 1])) return false;
  return IsQuadPart(text, dots[0]) && IsQuadPart(dots[0] + 1, dots[1]) &&
         IsQuadPart(dots[1] + 1, dots[2]) && IsQuadPart(dots[2] + 1, text + end);
}

uint32_t ParseInetAddress(const char* text) {
  if (text == nullptr || !IsDigit(*text)) return kInetAddressNone;
  uint32_t parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    parts[count++] = ReadInetPart(&p);
    if (*p != '.') break;
    // Checking the count before going round again keeps parts[] within its four elements; the
    // digit check refuses "1." and "1..2".
    if (count == 4 || !IsDigit(p[1])) return kInetAddressNone;
    ++p;
  }
  if (*p != '\0' && !IsAsciiSpace(*p)) return kInetAddressNone;
  uint32_t address = CombineInetParts(parts, count);
  if (address == kInetAddressNone) return kInetAddressNone;
  return HostToNet32(address);
}

const char* FormatDottedQuad(uint32_t value_network_order) {
  // Per thread rather than per process, so that evaluations on several threads cannot
  // overwrite each other's text.
  thread_local char text[16];
  uint8_t bytes[4];
  // The value is already in network order, so its bytes in memory are the four parts from left to
  // right on any host.
  std::memcpy(bytes, &value_network_order, sizeof bytes);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

char* FormatAddressText(int family, const uint8_t* bytes, char* buffer, size_t size) {
  if (bytes == nullptr || buffer == nullptr) return nullptr;
  if (family == kFamilyIPv6) return FormatIPv6Text(bytes, buffer, size);
  if (family != kFamilyIPv4 || size < 22) return nullptr;
  std::snprintf(buffer, size, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return buffer;
}

char* FormatIPv6Text(const uint8_t bytes[16], char* buffer, size_t size) {
  if (bytes == nullptr || buffer == nullptr) return nullptr;
  uint16_t words[8];
  for (int i = 0; i < 8; ++i)
    words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  int run_start = 0;
  int run_length = 0;
  FindZeroRun(words, &run_start, &run_length);
  char text[48];
  // The run must be exactly 6 words long, or 5 followed by ffff. "::1" has a run of 7 and
  // therefore stays in IPv6 form.
  bool embedded_ipv4 =
      run_start == 0 && (run_length == 6 || (run_length == 5 && words[5] == 0xFFFF));
  if (embedded_ipv4) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
  } else {
    WriteIPv6Words(words, run_start, run_length, text);
  }
  // The text is finished in the local array and measured first, so a buffer that is too small is
  // not written to.
  size_t needed = std::strlen(text) + 1;
  if (needed > size) return nullptr;
  std::memcpy(buffer, text, needed);
  return buffer;
}

}  // namespace signpost
