#pragma once
// The resolver's acquisition state and the two kinds of request.

#include <cstdint>

namespace signpost {

enum class ScriptState : int32_t {
  // Nothing decided yet.
  Unsettled = 0,
  // Requests are answered at once: with the script when there is one, else "DIRECT".
  Settled = 1,
  // A download or discovery is under way; requests wait in the pending queue.
  Acquiring = 2,
};

enum class RequestKind : int32_t {
  // ResolveProxy: streaming URLs are handed to the script as http URLs.
  UrlNormalising = 0,
  // ResolveProxyGated: answered "DIRECT" unevaluated when the script names no streaming
  // scheme outside comments.
  KeywordGated = 1,
};

}  // namespace signpost
