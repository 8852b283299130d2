/*
 * Converts the identity to fixed-width hexadecimal text and back.
 */
#include "resolver/network_identity_text.h"

#include <cctype>
#include <cstdio>

namespace signpost {

std::string NetworkIdentityText(uint32_t identity) {
  // Eight digits and the terminator; padding turns 0x1 into "00000001".
  char text[9];
  snprintf(text, sizeof text, "%08x", identity);
  return text;
}

std::optional<uint32_t> ParseNetworkIdentityText(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t identity = 0;
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return std::nullopt;
    // Each digit shifts in four bits, so eight fill the 32 bits without overflow.
    identity = identity * 16 +
               static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return identity;
}

}  // namespace signpost
