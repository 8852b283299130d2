#pragma once
// FakeValue: a HostValue holding a byte string, as the fake host's factory, settings and
// property bags hand them out. SetText fails the running test when the length it is given
// does not end on the terminator, which is how the module must count it.

#include <string>
#include <string_view>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeValue final : public Component<FakeValue, HostValue>, private TrackedObject {
 public:
  FakeValue() : TrackedObject("FakeValue") {}

  // A new value holding `text` (up to its first zero byte, as SetText keeps it).
  static ComPtr<HostValue> Make(std::string_view text);

  HResult Clear() override;
  HResult SetText(const char* bytes, uint32_t length) override;
  HResult AppendBytes(const char* bytes, uint32_t length) override;
  int32_t Length() override;
  const char* Text() override;

 private:
  ~FakeValue() override = default;

  std::string bytes_;
};

}  // namespace signpost
