#pragma once
// CreateModuleResolver: the module's way to make a resolver, so that CanUnload knows it lives.

#include "host/resolver_interfaces.h"
#include "host/status.h"
#include "resolver/resolver_parts.h"

namespace signpost {

// ProxyResolver::Create over parts, with the module's live-object count raised for the
// resolver's whole life (lowered after its teardown, or at once when creation fails).
HResult CreateModuleResolver(ResolverParts parts, PluginComponent** out);

}  // namespace signpost
