// Linux texts are bytes in UTF-8, or a single-byte code page: no code page here has a trail
// byte that can be mistaken for a path separator, so every step is one byte.

#include "support/dbcs_query.h"

namespace signpost {

int32_t QueryDbcsEnabled() { return 0; }

const char* PlatformCharPrev(const char* start, const char* at) {
  return at > start ? at - 1 : start;
}

const char* PlatformCharNext(const char* at) { return *at ? at + 1 : at; }

}  // namespace signpost
