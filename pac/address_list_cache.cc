/*
 * Makes the cache on first use and never destroys it.
 */
#include "pac/address_list_cache.h"

namespace signpost {

AddressListCache& AddressListCache::Instance() {
  static AddressListCache* cache = new AddressListCache();
  return *cache;
}

}  // namespace signpost
