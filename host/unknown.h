#pragma once
// The base of every component interface: identity queries and reference counting.
//
// Every interface is an abstract class whose virtual operations stand in slot order (reserved
// slots keep their place with a body of their own that answers E_FAIL, the rest are pure):
// QueryInterface (slot 0), AddRef (1), Release (2), then the interface's own operations.
// An interface names its identity as `static constexpr Guid kIid`.

#include <cstdint>

#include "host/guid.h"
#include "host/status.h"

namespace signpost {

// The universal identity, answered by every object with its primary interface.
constexpr Guid kUnknownIid = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class Unknown {
 public:
  static constexpr Guid kIid = kUnknownIid;

  // On a match: adds a reference, stores the interface in *out, answers S_OK.
  // Otherwise stores null and answers E_NOINTERFACE; the count is unchanged.
  virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
  // Adds one reference atomically; answers the new count.
  virtual uint32_t AddRef() = 0;
  // Drops one reference atomically; the last one destroys the object. Answers the new count.
  virtual uint32_t Release() = 0;

 protected:
  ~Unknown() = default;
};

}  // namespace signpost
