/*
 * Copies a name and its packed addresses into the buffer's own arrays and points the hostent at
 * them, so the result outlives the caller's input but is overwritten by the next Fill.
 */
#include "platform/linux/sockets_library/host_entry.h"

#include <sys/socket.h>

#include <cstring>

namespace signpost {

hostent* HostEntryBuffer::Fill(const char* name, int family, const uint8_t* addresses,
                               size_t count) {
  size_t length = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
  if (!name || length == 0) return nullptr;
  size_t name_length = std::strlen(name);
  if (name_length > kMaxNameLength) return nullptr;
  std::memcpy(name_, name, name_length + 1);
  aliases_[0] = nullptr;
  if (count > kMaxAddresses) count = kMaxAddresses;
  // Input advances by the family's length while each slot stays 16 bytes wide. With a count of 0,
  // addresses is never read and may be null.
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(addresses_[i], addresses + i * length, length);
    address_list_[i] = reinterpret_cast<char*>(addresses_[i]);
  }
  address_list_[count] = nullptr;
  entry_.h_name = name_;
  entry_.h_aliases = aliases_;
  entry_.h_addrtype = family;
  entry_.h_length = static_cast<int>(length);
  entry_.h_addr_list = address_list_;
  return &entry_;
}

}  // namespace signpost
