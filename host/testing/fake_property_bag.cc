/*
 * Keeps the bag as a vector of name and value pairs searched from the front, which preserves
 * insertion order for NameAt. Get, Set and Remove all go through Find, so they agree on which
 * names are equal.
 */
#include "host/testing/fake_property_bag.h"

#include <strings.h>

#include "host/testing/fake_value.h"

namespace signpost {

// A missing name is no error: it answers S_OK with null. A found value goes out with a reference
// of its own, which the caller must release.
HResult FakePropertyBag::Get(const char* name, HostValue** value) {
  if (!name || !value) return E_FAIL;
  auto it = Find(name);
  *value = it == entries_.end() ? nullptr : ComPtr<HostValue>(it->second).Detach();
  return S_OK;
}

// Removing an absent name also succeeds. Erasing moves later entries down one index, which matters
// to a caller walking with NameAt.
HResult FakePropertyBag::Remove(const char* name) {
  if (!name) return E_FAIL;
  auto it = Find(name);
  if (it != entries_.end()) entries_.erase(it);
  return S_OK;
}

int32_t FakePropertyBag::Count() { return static_cast<int32_t>(entries_.size()); }

HResult FakePropertyBag::NameAt(int32_t index, HostValue** name) {
  if (!name) return E_FAIL;
  *name = nullptr;
  if (index < 0 || index >= Count()) return E_FAIL;
  *name = FakeValue::Make(entries_[index].first).Detach();
  return S_OK;
}

HResult FakePropertyBag::Set(const char* name, HostValue* value) {
  if (!name || !value) return E_FAIL;
  auto it = Find(name);
  if (it != entries_.end()) {
    // Replaces the value but keeps the entry's place and first spelling: setting "Key" and then
    // "KEY" leaves one entry named "Key".
    it->second = ComPtr<HostValue>(value);
  } else {
    entries_.emplace_back(name, ComPtr<HostValue>(value));
  }
  return S_OK;
}

std::optional<std::string> FakePropertyBag::TextOf(const std::string& name) const {
  for (const auto& [key, value] : entries_) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return std::string(value->Text());
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, ComPtr<HostValue>>>::iterator FakePropertyBag::Find(
    const char* name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (strcasecmp(it->first.c_str(), name) == 0) return it;
  }
  return entries_.end();
}

}  // namespace signpost
