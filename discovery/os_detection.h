#pragma once
// The operating system's own proxy detection as the discovery agent runs it on a worker
// thread: the provider library libsignpost-detect.so.1, loaded for each detection.

#include <cstdint>
#include <functional>

namespace signpost {

// Fills `url` (`size` bytes, always terminated on return) and answers true when a URL was
// detected; a detected empty text is still a success. Runs on a worker thread, so it must
// touch nothing of the agent's.
using OsDetectionFunction = std::function<bool(char* url, uint32_t size)>;

// Loads `library`, calls its DetectAutoProxyUrl with detection by DHCP and by DNS, and
// unloads it. False when the library or the function is missing, or nothing was detected.
bool DetectWithLibrary(const char* library, char* url, uint32_t size);

// DetectWithLibrary of the system's provider (platform/auto_proxy_detection.h).
bool DetectWithSystemProvider(char* url, uint32_t size);

}  // namespace signpost
