/*
 * Stores byte strings and named values behind the interfaces HostValue and HostPropertyBag. A bag
 * holds pointers, not copies: Get hands back the object given to Set, so changes made to it show
 * through the bag. NameAt differs, building a new value from the entry's name.
 */
#pragma once
// The embedded host's HostValue and HostPropertyBag.

#include <string>
#include <utility>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class HostValueImpl final : public Component<HostValueImpl, HostValue> {
 public:
  HostValueImpl() = default;
  explicit HostValueImpl(std::string bytes) : bytes_(std::move(bytes)) {}
  // A new value holding the bytes, with one reference.
  static ComPtr<HostValue> Make(std::string bytes);

  HResult Clear() override;
  HResult SetText(const char* bytes, uint32_t length) override;
  HResult AppendBytes(const char* bytes, uint32_t length) override;
  int32_t Length() override;
  // The pointer is good only until the bytes next change. AppendBytes can store zero bytes, so
  // Length may exceed what a C string reader sees here.
  const char* Text() override { return bytes_.c_str(); }

  const std::string& bytes() const { return bytes_; }

 private:
  // Private, so outside code can neither delete a value directly nor place one on the stack.
  ~HostValueImpl() override = default;
  std::string bytes_;
};

class PropertyBagImpl final : public Component<PropertyBagImpl, HostPropertyBag> {
 public:
  HResult Get(const char* name, HostValue** value) override;
  HResult Remove(const char* name) override;
  int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
  HResult NameAt(int32_t index, HostValue** name) override;
  HResult Set(const char* name, HostValue* value) override;

  const std::vector<std::pair<std::string, ComPtr<HostValue>>>& entries() const { return entries_; }

 private:
  ~PropertyBagImpl() override = default;
  std::vector<std::pair<std::string, ComPtr<HostValue>>>::iterator Find(const char* name);
  std::vector<std::pair<std::string, ComPtr<HostValue>>> entries_;
};

}  // namespace signpost
