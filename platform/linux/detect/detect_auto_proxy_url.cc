// libsignpost-detect.so.1: the operating system's auto-proxy detection on Linux.

#include <cstdint>
#include <type_traits>

#include "platform/auto_proxy_detection.h"
#include "platform/linux/detect/wpad_detection.h"

// The detection itself is in DetectAutoProxyUrlWith, which takes the name lookup as a parameter.
// Default visibility keeps this symbol exported even when the build hides the others.
extern "C" __attribute__((visibility("default"))) int DetectAutoProxyUrl(char* url, uint32_t size,
                                                                         uint32_t flags) {
  return signpost::DetectAutoProxyUrlWith(url, size, flags, signpost::SystemNameResolves);
}

// dlsym returns an untyped pointer, so only this check ties the two signatures together.
static_assert(std::is_same_v<decltype(&DetectAutoProxyUrl), signpost::DetectAutoProxyUrlFunction>,
              "the export matches the type the discovery agent loads");
