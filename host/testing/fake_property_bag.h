#pragma once
// FakePropertyBag: a HostPropertyBag keeping named values in insertion order; names match
// without regard to ASCII case, as in the embedded host's bag.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakePropertyBag final : public Component<FakePropertyBag, HostPropertyBag>,
                              private TrackedObject {
 public:
  FakePropertyBag() : TrackedObject("FakePropertyBag") {}

  HResult Get(const char* name, HostValue** value) override;
  HResult Remove(const char* name) override;
  int32_t Count() override;
  HResult NameAt(int32_t index, HostValue** name) override;
  HResult Set(const char* name, HostValue* value) override;

  // The text held under the name, for assertions.
  std::optional<std::string> TextOf(const std::string& name) const;

 private:
  ~FakePropertyBag() override = default;

  std::vector<std::pair<std::string, ComPtr<HostValue>>>::iterator Find(const char* name);

  std::vector<std::pair<std::string, ComPtr<HostValue>>> entries_;
};

}  // namespace signpost
