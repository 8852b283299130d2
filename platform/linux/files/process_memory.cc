/*
 * Computes how much physical memory the calling process occupies, from the second page count in
 * /proc/self/statm, giving 0 when that file cannot be opened, read or parsed.
 */
#include "platform/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/unique_fd.h"

namespace signpost {

size_t ResidentBytes() {
  const UniqueFd fd(open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!fd.IsValid()) return 0;
  char text[128];
  const ssize_t length = read(fd.Get(), text, sizeof(text) - 1);
  if (length <= 0) return 0;
  text[length] = '\0';
  unsigned long size_pages = 0, resident_pages = 0;
  if (std::sscanf(text, "%lu %lu", &size_pages, &resident_pages) != 2) return 0;
  // For example, 500 pages of 4096 bytes give 2048000.
  return static_cast<size_t>(resident_pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace signpost
