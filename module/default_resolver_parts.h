#pragma once
// The parts the module builds its resolvers from: the identity from the host's adapter list,
// the disk copy in the module's cache folder, the download through the host's transfer
// objects, the discovery agent of discovery/ and the runtime library's clock.

#include "resolver/resolver_parts.h"

namespace signpost {

ResolverParts DefaultResolverParts();

}  // namespace signpost
