#pragma once
// The lease files of ISC dhclient, also written by NetworkManager when it runs dhclient: a
// sequence of blocks of statements, each statement ending in ';'.
//
//   lease {
//     interface "eth0";
//     option wpad "http://wpad.example.com/wpad.dat";
//     expire 3 2031/01/15 10:00:00;
//   }
//
// dhclient names option 252 after the client's configuration ("wpad" by the usual
// `option wpad code 252 = text;`), "option-252" or "unknown-252" without one, and writes
// its value as a quoted text with backslash escapes or as colon-separated hex bytes.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace signpost {

// The expiry of a lease that never expires or whose expiry cannot be read.
constexpr int64_t kNoExpiry = std::numeric_limits<int64_t>::max();

struct DhclientLease {
  std::string interface;  // empty when the lease names none
  bool has_wpad = false;
  std::string wpad;            // option 252's data bytes, escapes decoded, a zero byte kept
  int64_t expire = kNoExpiry;  // seconds since 1970, UTC
};

// Every complete top-level `lease` block of the text, in file order: dhclient appends, so
// the last lease of an interface is its current one. Nested blocks, other blocks (lease6,
// default-duid) and comments are skipped; a block cut off by the end of the text is left
// out.
std::vector<DhclientLease> ParseDhclientLeases(std::string_view text);

}  // namespace signpost
