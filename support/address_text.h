#pragma once
// Conversions of IPv4 and IPv6 addresses between numbers and text, and between host and
// network byte order. Apart from FormatDottedQuad these keep no state.

#include <cstddef>
#include <cstdint>

namespace signpost {

// Address family numbers as the host's socket-address objects carry them.
constexpr int kFamilyIPv4 = 2;
constexpr int kFamilyIPv6 = 23;

// Answered by ParseInetAddress on failure (the same bits as 255.255.255.255).
constexpr uint32_t kInetAddressNone = 0xFFFFFFFFu;

constexpr uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr uint16_t HostToNet16(uint16_t v) { return v; }
constexpr uint32_t HostToNet32(uint32_t v) { return v; }
#else
constexpr uint16_t HostToNet16(uint16_t v) { return SwapBytes16(v); }
constexpr uint32_t HostToNet32(uint32_t v) { return SwapBytes32(v); }
#endif
constexpr uint16_t NetToHost16(uint16_t v) { return HostToNet16(v); }
constexpr uint32_t NetToHost32(uint32_t v) { return HostToNet32(v); }

// True when the first `length` bytes of text (or fewer, up to its terminator) are exactly
// four decimal parts of 1 to 3 digits, each at most 255, joined by '.'.
bool IsDottedQuadLiteral(const char* text, size_t length);

// Parses one to four parts joined by '.', each decimal, octal (leading 0) or hexadecimal
// (leading 0x), in the classic inet_addr manner; the text may end in white space followed
// by anything. Answers the address in network order, or kInetAddressNone on failure.
uint32_t ParseInetAddress(const char* text);

// Writes the address (network order) as dotted decimal into a 16-byte buffer owned by the
// calling thread; the text stays valid until that thread's next call.
const char* FormatDottedQuad(uint32_t value_network_order);

// Family kFamilyIPv4: four bytes as dotted decimal, only into a buffer of at least 22
// bytes. Family kFamilyIPv6: FormatIPv6Text. Answers the buffer, or null for another
// family, a short buffer or a null argument.
char* FormatAddressText(int family, const uint8_t* bytes, char* buffer, size_t size);

// 16 bytes in network order as IPv6 text (lower-case hexadecimal, the longest run of two or
// more zero words as "::"); an address whose first 12 bytes are zero, or zero then ffff,
// is written as the dotted decimal of its last four bytes alone. Answers the buffer, or
// null (buffer untouched) when the text and its terminator need more than `size` bytes.
char* FormatIPv6Text(const uint8_t bytes[16], char* buffer, size_t size);

}  // namespace signpost
