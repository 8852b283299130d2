/*
 * Creates the shared cache on first use and never destroys it.
 */
#include "pac/host_address_cache.h"

namespace signpost {

HostAddressCache& HostAddressCache::Instance() {
  static HostAddressCache* cache = new HostAddressCache();
  return *cache;
}

}  // namespace signpost
