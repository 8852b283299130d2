#include "pac/dns_natives.h"

#include <netdb.h>

#include <cstring>

#include "pac/host_address_cache.h"
#include "pac/local_address_slot.h"
#include "support/address_text.h"

namespace signpost {
namespace {

// myIpAddress asks for the local host name into a buffer of this size.
constexpr int32_t kLocalNameSize = 100;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The low 8 bits of the decimal number at the start of part (up to its end or a '.').
// The value is kept modulo 2^32, which leaves its low 8 bits exact whatever its length.
uint8_t ReadPartByte(const char* part) {
  while (IsSpace(*part)) ++part;
  bool negative = *part == '-';
  if (*part == '-' || *part == '+') ++part;
  uint32_t value = 0;
  for (; *part >= '0' && *part <= '9'; ++part) value = value * 10 + (*part - '0');
  if (negative) value = 0u - value;
  return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

std::optional<std::string> ResolveHostText(EngineOwner* owner, const char* host) {
  if (!host || !owner) return std::nullopt;
  if (IsDottedQuadLiteral(host, std::strlen(host))) return std::string(host);
  HostAddressCache& cache = HostAddressCache::Instance();
  if (std::optional<std::string> cached = cache.Find(host)) return cached;
  const hostent* entry = nullptr;
  if (owner->LookupHostForNatives(host, &entry) != S_OK || !entry) return std::nullopt;
  if (entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0]) return std::nullopt;
  uint32_t address = 0;
  std::memcpy(&address, entry->h_addr_list[0], sizeof(address));
  std::string text = FormatDottedQuad(address);
  cache.Put(host, text);
  return text;
}

bool IsResolvable(EngineOwner* owner, const char* host) {
  if (!owner || !host) return false;
  const hostent* entry = nullptr;
  return owner->LookupHostForNatives(host, &entry) == S_OK && entry;
}

std::optional<std::string> MyIpAddress(EngineOwner* owner) {
  if (owner) {
    // A fixed IPv6 address stands for the machine in myIpAddressEx only; the IPv4 answer is
    // then still what the machine has.
    std::optional<std::string> fixed = owner->FixedLocalAddressForNatives();
    if (fixed && ParseInetAddress(fixed->c_str()) != kInetAddressNone) return fixed;
  }
  LocalAddressSlot& slot = LocalAddressSlot::Instance();
  std::optional<std::string> address = slot.Get();
  if (address || !owner) return address;
  char name[kLocalNameSize] = "";
  if (owner->GetLocalHostNameForNatives(name, kLocalNameSize) != S_OK) return std::nullopt;
  name[kLocalNameSize - 1] = '\0';
  address = ResolveHostText(owner, name);
  if (!address) return std::nullopt;
  slot.Fill(*address);
  return slot.Get();
}

bool IsInNet(EngineOwner* owner, const char* host, const char* pattern, const char* mask) {
  std::optional<std::string> address = ResolveHostText(owner, host);
  if (!address) return false;
  uint32_t m = ParseDottedQuad(mask);
  return (ParseDottedQuad(address->c_str()) & m) == (ParseDottedQuad(pattern) & m);
}

uint32_t ParseDottedQuad(const char* text) {
  if (!text) return 0;
  uint32_t value = 0;
  const char* part = text;
  for (int position = 0; position < 4; ++position) {
    value = (value << 8) | ReadPartByte(part);
    const char* dot = std::strchr(part, '.');
    if (dot) part = dot + 1;
  }
  return value;
}

}  // namespace signpost
