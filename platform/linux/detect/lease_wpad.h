#pragma once
// The WPAD URL (DHCP option 252) that a DHCP client kept with its current lease.

#include <cstdint>
#include <string>
#include <string_view>

namespace signpost {

// The URL in one lease file's text, or empty. Two layouts are read:
// - dhclient's lease blocks (platform/linux/detect/dhclient_lease.h). Only the newest lease
//   of each interface counts, and only while it has not expired at `now` (seconds since
//   1970): an older or expired lease may come from another network, whose WPAD server must
//   not answer for this one. Of several interfaces the one whose lease comes last wins.
// - key=value lines with OPTION_252=<hex>, the layout of systemd-networkd's lease files
//   under /run, which the system removes with the lease.
// The option's data ends at its first zero byte (servers often send one), and only a
// well-formed http or https URL is answered (platform/linux/detect/proxy_url.h).
std::string WpadUrlInLeaseText(std::string_view text, int64_t now);

}  // namespace signpost
