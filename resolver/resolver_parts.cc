/*
 * Supplies only the clock, in whole seconds; the caller sets the other pieces.
 */
#include "resolver/resolver_parts.h"

#include <ctime>

namespace signpost {

ResolverParts DefaultResolverParts() {
  ResolverParts parts;
  parts.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  return parts;
}

}  // namespace signpost
