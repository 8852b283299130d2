#pragma once
// The hardware (MAC) address of a network interface, for the client fields of a DHCP
// request.

#include <cstddef>
#include <cstdint>

namespace signpost {

constexpr size_t kHardwareAddressSize = 6;

// The Ethernet address of the interface named `interface_name` (as the adapter list names
// it) into `address`. False, `address` untouched, when the name is not a plain interface
// name or the interface reports no 6-byte address. Any thread.
bool ReadHardwareAddress(const char* interface_name, uint8_t address[kHardwareAddressSize]);

}  // namespace signpost
