#pragma once
// HostCallback: implemented by plug-in objects that the host calls back once (timers,
// posted calls).

#include "host/unknown.h"

namespace signpost {

class HostCallback : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xA5E9C4B7, 0x3056, 0xA8C5, {0xCF, 0xB0, 0x71, 0x4E, 0xEA, 0x56, 0x22, 0xD3}};
  // Slot 3. Runs the callback's work; always answers 0.
  virtual HResult Invoke() = 0;

 protected:
  ~HostCallback() = default;
};

}  // namespace signpost
