#pragma once
// Where DHCP clients keep their leases, and reading them safely.

#include <cstddef>
#include <string>
#include <vector>

namespace signpost {

// Colon-separated folders that replace the system's lease folders (tests, unusual setups).
// Every file in them is read. Set but empty, it names no folder. Ignored in programs run
// with raised privileges (secure_getenv).
constexpr char kLeaseFoldersVariable[] = "SIGNPOST_LEASE_DIRS";

// Lease files are small; a longer one is read from its end, where the newest lease is.
constexpr size_t kMaxLeaseText = 1 << 20;

struct LeaseFolder {
  std::string path;
  std::string pattern;  // fnmatch pattern of the lease files in it
};

// The folders of kLeaseFoldersVariable, or else the usual ones:
//   /var/lib/dhcp/dhclient*.leases       dhclient on Debian and Ubuntu
//   /var/lib/dhclient/*                  dhclient on Fedora and RHEL
//   /var/lib/NetworkManager/*.lease      NetworkManager with its dhclient back end
//   /run/systemd/netif/leases/*          systemd-networkd
// NetworkManager's own DHCP client keeps option 252 only in its D-Bus state
// (network_manager_wpad.h); its lease files there hold no options.
std::vector<LeaseFolder> LeaseFolders();

// The regular files of the folders whose names match, most recently modified first. Hidden
// files and folders that cannot be read are left out.
std::vector<std::string> ListLeaseFiles(const std::vector<LeaseFolder>& folders);

// At most the last kMaxLeaseText bytes of a regular file, beginning at a line when cut.
// False for anything but a readable regular file; never blocks on a pipe or device.
bool ReadLeaseText(const std::string& path, std::string* text);

}  // namespace signpost
