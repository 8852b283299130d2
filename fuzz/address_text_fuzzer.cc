// The address text routines over any bytes. The input as text goes through the literal test
// (at every length) and the inet_addr-style parser; its first 16 bytes, as an address, go
// through the IPv6 and two-family formatters. Checked against the C library: a literal
// without leading zeros parses as inet_pton reads it and formats back to itself, and IPv6
// text (other than the dotted forms) reads back as the same 16 bytes.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "support/address_text.h"

namespace signpost {
namespace {

bool HasLeadingZeroPart(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_part = i == 0 || text[i - 1] == '.';
    if (starts_part && text[i] == '0' && i + 1 < text.size() && text[i + 1] != '.') return true;
  }
  return false;
}

void CheckText(const std::string& text) {
  const bool literal = IsDottedQuadLiteral(text.c_str(), text.size());
  for (size_t length = 0; length <= text.size() + 1; ++length) {
    (void)IsDottedQuadLiteral(text.c_str(), length);
  }
  const uint32_t parsed = ParseInetAddress(text.c_str());
  if (!literal || HasLeadingZeroPart(text)) return;
  in_addr expected{};
  FUZZ_CHECK(inet_pton(AF_INET, text.c_str(), &expected) == 1);
  FUZZ_CHECK(parsed == expected.s_addr);
  FUZZ_CHECK(text == FormatDottedQuad(parsed));
}

bool IsDottedForm(const uint8_t bytes[16]) {
  static const uint8_t kZero[12] = {};
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const bool zero_prefix = std::memcmp(bytes, kZero, 12) == 0;
  // Both zero-prefixed forms are written dotted unless word 6 is zero too (then "::x").
  if (zero_prefix) return bytes[12] != 0 || bytes[13] != 0;
  return std::memcmp(bytes, kMapped, 12) == 0;
}

void CheckAddress(const uint8_t bytes[16]) {
  char text[64];
  FUZZ_CHECK(FormatIPv6Text(bytes, text, sizeof text) == text);
  const size_t length = std::strlen(text);
  FUZZ_CHECK(length <= 39);
  char small[64];
  std::memset(small, 'x', sizeof small);
  FUZZ_CHECK(FormatIPv6Text(bytes, small, length) == nullptr);
  FUZZ_CHECK(small[0] == 'x');
  FUZZ_CHECK(FormatIPv6Text(bytes, small, length + 1) == small && std::strcmp(small, text) == 0);
  if (!IsDottedForm(bytes)) {
    in6_addr back{};
    FUZZ_CHECK(inet_pton(AF_INET6, text, &back) == 1);
    FUZZ_CHECK(std::memcmp(&back, bytes, 16) == 0);
  }
  char four[32];
  FUZZ_CHECK(FormatAddressText(kFamilyIPv4, bytes, four, 21) == nullptr);
  FUZZ_CHECK(FormatAddressText(kFamilyIPv4, bytes, four, sizeof four) == four);
  uint32_t network = 0;
  std::memcpy(&network, bytes, 4);
  FUZZ_CHECK(std::strcmp(four, FormatDottedQuad(network)) == 0);
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  signpost::CheckText(text);
  uint8_t bytes[16] = {};
  std::memcpy(bytes, data, size < 16 ? size : 16);
  signpost::CheckAddress(bytes);
  return 0;
}
