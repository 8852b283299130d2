#pragma once
// The names of the resolver's disk copies: one file per network, named after the network
// identity, in the disk folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace signpost {

constexpr char kDiskFileSuffix[] = ".pac";

// The identity in lowercase hexadecimal without leading zeros, then the suffix:
// 0xC0A80001 gives "c0a80001.pac", 0 gives "0.pac".
std::string DiskFileName(uint32_t identity);

// True when name is exactly what DiskFileName writes for some identity. Names read back
// from the settings pass this test before the resolver touches a file by them, so an
// entry such as "../../etc/passwd" never names a file.
bool IsDiskFileName(std::string_view name);

// The folder, a '/' unless the folder already ends with one, and the name.
std::string DiskPath(std::string_view folder, std::string_view name);

}  // namespace signpost
