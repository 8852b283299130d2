#pragma once
// HostEntryBuffer: room for one host entry as gethostbyname hands it out. Each thread keeps its
// own, so an answer stays valid on its thread until that thread's next lookup.

#include <netdb.h>

#include <cstddef>
#include <cstdint>

namespace signpost {

class HostEntryBuffer {
 public:
  static constexpr size_t kMaxAddresses = 32;
  static constexpr size_t kMaxNameLength = 1025;
  static constexpr size_t kMaxAddressLength = 16;

  // Builds the entry for name with count addresses of family (AF_INET: 4 bytes each, AF_INET6:
  // 16), packed one after another in addresses. Addresses past kMaxAddresses are dropped; a
  // count of 0 gives an entry whose address list is empty. Null for an unknown family or a
  // name longer than kMaxNameLength.
  hostent* Fill(const char* name, int family, const uint8_t* addresses, size_t count);

 private:
  // No initialisers: a zero-filled thread_local needs no constructor call.
  hostent entry_;
  char name_[kMaxNameLength + 1];
  char* aliases_[1];
  uint8_t addresses_[kMaxAddresses][kMaxAddressLength];
  char* address_list_[kMaxAddresses + 1];
};

}  // namespace signpost
