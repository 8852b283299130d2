#pragma once
// The parts of the system resolver's configuration (resolv.conf(5)) that qualify a bare
// host name, and the hardware address text of sysfs. Pure text functions, tested on their
// own.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hardware_address.h"

namespace signpost {

// The domain that the resolver appends to a bare name: the value of the last "domain" or
// "search" line (the first name of a search list), as the C library's resolver takes it.
// Comments start with '#' or ';'. Empty when neither line names a domain; the root domain
// "." names none.
std::string ResolverDomain(std::string_view resolv_conf);

// `host` when it holds a dot or `domain` is empty, else host + "." + domain without a
// trailing dot of the domain. Empty when the result is longer than `limit` bytes.
std::string QualifyHostName(std::string_view host, std::string_view domain, size_t limit);

// Six two-digit hexadecimal bytes joined by ':' (as in /sys/class/net/NAME/address), with
// an optional trailing newline. False, `address` untouched, for anything else.
bool ParseHardwareAddressText(std::string_view text, uint8_t address[kHardwareAddressSize]);

}  // namespace signpost
