// WSAStartup and WSACleanup: the library offers versions 1.1 to 2.2 and counts its users, as
// the classic interface does; nothing else needs setting up on Linux.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/sockets_compat.h"

namespace {

constexpr uint16_t kLowestVersion = MakeWsaVersion(1, 1);
constexpr uint16_t kHighestVersion = MakeWsaVersion(2, 2);

std::atomic<int> users{0};

// Orders versions by major number, then minor.
int VersionRank(uint16_t version) { return (version & 0xFF) << 8 | version >> 8; }

uint16_t MaxSockets() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<uint16_t>(std::min<rlim_t>(limit.rlim_cur, 0xFFFF));
}

void Describe(WsaData* data, uint16_t version) {
  std::memset(data, 0, sizeof(*data));
  data->version = version;
  data->high_version = kHighestVersion;
  std::strcpy(data->description, "signpost sockets");
  std::strcpy(data->system_status, "Running");
  data->max_sockets = MaxSockets();
  data->max_udp_datagram = 65507;  // the largest UDP payload over IPv4
}

}  // namespace

extern "C" {

int WSAStartup(uint16_t version_requested, WsaData* data) {
  if (!data) return kWsaEFault;
  if (VersionRank(version_requested) < VersionRank(kLowestVersion)) {
    Describe(data, kLowestVersion);
    return kWsaVerNotSupported;
  }
  bool above = VersionRank(version_requested) > VersionRank(kHighestVersion);
  Describe(data, above ? kHighestVersion : version_requested);
  users.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int current = users.load();
  while (current > 0 && !users.compare_exchange_weak(current, current - 1)) {
  }
  if (current > 0) return 0;
  WSASetLastError(kWsaNotInitialised);
  return kWsaSocketError;
}

}  // extern "C"
