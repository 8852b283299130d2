#pragma once
// AddressListCache: the process-wide answers of the IPv6-aware natives, host-name text to
// every address it resolved to, both families, as the ';'-separated text dnsResolveEx
// answers.

#include "pac/name_answer_cache.h"

namespace signpost {

class AddressListCache : public NameAnswerCache {
 public:
  static AddressListCache& Instance();
};

}  // namespace signpost
