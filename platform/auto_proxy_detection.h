#pragma once
// The operating system's auto-proxy detection, a library that the discovery agent loads at
// run time by name (libsignpost-detect.so.1, beside libsignpost.so) and calls on a worker
// thread. A test may put a fake of it earlier on the library path.

#include <cstdint>

namespace signpost {

constexpr char kAutoProxyDetectionLibrary[] = "libsignpost-detect.so.1";
constexpr char kDetectAutoProxyUrlSymbol[] = "DetectAutoProxyUrl";

// Detection flags; they combine, DHCP being tried first.
// The WPAD URL (option 252) that the system's DHCP client received with its current lease.
constexpr uint32_t kDetectThroughDhcp = 1;
// The host "wpad" resolved through the system resolver and its search list.
constexpr uint32_t kDetectThroughDns = 2;

// int DetectAutoProxyUrl(char* url, uint32_t size, uint32_t flags), exported with C
// linkage. On success it answers non-zero with the URL in url, terminated within size
// bytes; on failure 0, url terminated empty when size is not 0. A URL that does not fit is a
// failure, never a truncated URL. Blocks for as long as the name lookup takes; safe on any
// thread.
using DetectAutoProxyUrlFunction = int (*)(char* url, uint32_t size, uint32_t flags);

}  // namespace signpost
