#include "support/bounded_text.h"

#include <cstdio>
#include <cstring>

namespace signpost {

void BoundedCopy(char* destination, const char* source, size_t size) {
  if (!destination || !source || size == 0) return;
  size_t n = strnlen(source, size - 1);
  std::memmove(destination, source, n);
  destination[n] = '\0';
  destination[size - 1] = '\0';
}

void BoundedAppend(char* destination, const char* source, size_t size) {
  if (!destination || !source || size == 0) return;
  size_t used = strnlen(destination, size);
  if (used + 1 >= size) return;
  BoundedCopy(destination + used, source, size - used);
}

void FormatBounded(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatBoundedV(buffer, size, format, arguments);
  va_end(arguments);
}

void FormatBoundedV(char* buffer, size_t size, const char* format, va_list arguments) {
  if (!buffer || size == 0 || !format) return;
  (void)std::vsnprintf(buffer, size, format, arguments);
  buffer[size - 1] = '\0';
}

}  // namespace signpost
