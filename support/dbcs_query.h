#pragma once
// The platform's double-byte character support, asked by support/multibyte.cc. One
// definition per platform: dbcs_query_linux.cc here.

#include <cstdint>

namespace signpost {

// Nonzero when the system code page has double-byte characters (a lead byte, then a trail
// byte that may equal any single-byte character, '/' included).
int32_t QueryDbcsEnabled();

// The platform's character steps in the system code page. Previous: the start of the
// character before `at`, or `start` when `at` is `start`. Next: the start of the character
// after `at`, or `at` at the terminator.
const char* PlatformCharPrev(const char* start, const char* at);
const char* PlatformCharNext(const char* at);

}  // namespace signpost
