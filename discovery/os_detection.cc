/*
 * Answers whether a named provider library detects a proxy URL. A null or empty buffer is refused
 * before anything is loaded; the system variant only supplies the library name.
 */
#include "discovery/os_detection.h"

#include "platform/auto_proxy_detection.h"
#include "platform/dynamic_library.h"

namespace signpost {

bool DetectWithLibrary(const char* library, char* url, uint32_t size) {
  if (!url || size == 0) return false;
  // Cleared before loading, so a missing library leaves an empty text.
  url[0] = '\0';
  DynamicLibrary provider;
  if (!library || !provider.Open(library)) return false;
  auto detect =
      reinterpret_cast<DetectAutoProxyUrlFunction>(provider.Symbol(kDetectAutoProxyUrlSymbol));
  if (!detect) return false;
  const bool found = detect(url, size, kDetectThroughDhcp | kDetectThroughDns) != 0;
  url[size - 1] = '\0';  // whatever the provider left, the text ends inside the buffer
  return found;
}

bool DetectWithSystemProvider(char* url, uint32_t size) {
  return DetectWithLibrary(kAutoProxyDetectionLibrary, url, size);
}

}  // namespace signpost
