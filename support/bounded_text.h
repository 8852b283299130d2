#pragma once
// Writing zero-terminated texts into caller buffers of a fixed size. Each routine writes at
// most `size` bytes and, when it writes at all, leaves the buffer terminated, so a result
// that does not fit is cut rather than overrunning the buffer.

#include <cstdarg>
#include <cstddef>

namespace signpost {

// Copies at most size - 1 bytes of source into destination, terminates the copy and also
// the byte at index size - 1. Does nothing when either pointer is null or size is 0.
void BoundedCopy(char* destination, const char* source, size_t size);

// Appends source behind the text in destination, a buffer of size bytes, by BoundedCopy into
// the room that is left. Does nothing when either pointer is null, or when destination is
// already full (its text takes size - 1 bytes, or no terminator lies within size bytes).
void BoundedAppend(char* destination, const char* source, size_t size);

// Formatted printing with vsnprintf rules into at most size bytes; the byte at size - 1 is
// forced to zero, so a cut output keeps its first size - 1 bytes. Writes nothing when the
// buffer or the format is null or size is 0.
void FormatBounded(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void FormatBoundedV(char* buffer, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

}  // namespace signpost
