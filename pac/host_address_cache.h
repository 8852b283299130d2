#pragma once
// HostAddressCache: the process-wide answers of the classic DNS natives, host-name text to
// the dotted IPv4 address it resolved to. Filled by ResolveHostText.

#include "pac/name_answer_cache.h"

namespace signpost {

class HostAddressCache : public NameAnswerCache {
 public:
  static HostAddressCache& Instance();
};

}  // namespace signpost
