#include "platform/linux/detect/wpad_detection.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/auto_proxy_detection.h"
#include "platform/linux/detect/lease_files.h"
#include "platform/linux/detect/lease_wpad.h"
#include "platform/linux/detect/network_manager_wpad.h"

namespace signpost {
namespace {

bool CopyIfFits(const std::string& found, char* url, uint32_t size) {
  if (found.empty() || found.size() >= size) return false;
  std::memcpy(url, found.c_str(), found.size() + 1);
  return true;
}

bool Detect(char* url, uint32_t size, uint32_t flags, NameResolvesFunction resolves) {
  if ((flags & kDetectThroughDhcp) != 0 &&
      (CopyIfFits(NetworkManagerWpadUrl(), url, size) ||
       CopyIfFits(DhcpWpadUrl(std::time(nullptr)), url, size))) {
    return true;
  }
  return (flags & kDetectThroughDns) != 0 && resolves("wpad") && CopyIfFits(kWpadDnsUrl, url, size);
}

}  // namespace

bool SystemNameResolves(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

std::string DhcpWpadUrl(int64_t now) {
  std::string text;
  for (const std::string& path : ListLeaseFiles(LeaseFolders())) {
    if (!ReadLeaseText(path, &text)) continue;
    std::string url = WpadUrlInLeaseText(text, now);
    if (!url.empty()) return url;
  }
  return {};
}

int DetectAutoProxyUrlWith(char* url, uint32_t size, uint32_t flags,
                           NameResolvesFunction resolves) {
  if (url == nullptr || size == 0) return 0;
  url[0] = '\0';
  try {
    return Detect(url, size, flags, resolves) ? 1 : 0;
  } catch (...) {
    // Out of memory while reading leases: detection failed, and nothing may cross the C
    // boundary of the library.
    url[0] = '\0';
    return 0;
  }
}

}  // namespace signpost
