/*
 * Creates a resolver and ties the module's live count to a token handed over with its parts.
 */
#include "module/module_resolver.h"

#include <memory>
#include <new>
#include <utility>

#include "module/live_objects.h"
#include "resolver/proxy_resolver.h"

namespace signpost {
namespace {

// Counts one live resolver from its making to its destruction.
struct LiveObjectToken {
  LiveObjectToken() { NoteObjectCreated(); }
  ~LiveObjectToken() { NoteObjectDestroyed(); }
  // A copy would not raise the count but would lower it when destroyed, leaving one object counted
  // as 1 - 2 = -1.
  LiveObjectToken(const LiveObjectToken&) = delete;
  LiveObjectToken& operator=(const LiveObjectToken&) = delete;
};

}  // namespace

HResult CreateModuleResolver(ResolverParts parts, PluginComponent** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  std::shared_ptr<LiveObjectToken> token(new (std::nothrow) LiveObjectToken);
  if (!token) return E_OUTOFMEMORY;
  // Moved, so this function keeps no share of its own that would delay the count's fall.
  parts.life_token = std::move(token);
  return ProxyResolver::Create(std::move(parts), out);
}

}  // namespace signpost
