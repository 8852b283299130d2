#pragma once
// The 16-byte identity of an interface or class, in the COM GUID layout.

#include <cstdint>
#include <cstring>

namespace signpost {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "an identity is 16 bytes");

// Identities compare as four 32-bit words.
inline bool operator==(const Guid& a, const Guid& b) {
  uint32_t wa[4], wb[4];
  std::memcpy(wa, &a, sizeof wa);
  std::memcpy(wb, &b, sizeof wb);
  return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

}  // namespace signpost
