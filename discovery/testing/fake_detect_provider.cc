// A stand-in for the system's detection provider: it detects a URL that names the flags it
// was called with, so a test can see what the agent asked for.

#include <cstdint>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int DetectAutoProxyUrl(char* url, uint32_t size,
                                                                         uint32_t flags) {
  if (!url || size == 0) return 0;
  int written = std::snprintf(url, size, "http://detect.test/flags-%u.dat", flags);
  return written > 0 && static_cast<uint32_t>(written) < size;
}
