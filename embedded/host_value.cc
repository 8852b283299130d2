/*
 * Keeps a value's bytes in a std::string and a bag's entries in a vector searched front to back.
 * Lookups by name go through Find, which ignores ASCII case, so Set replaces an entry instead of
 * adding a second. Rejected arguments return E_FAIL before anything changes.
 */
#include "embedded/host_value.h"

#include <strings.h>

#include <cstring>

namespace signpost {

ComPtr<HostValue> HostValueImpl::Make(std::string bytes) {
  return MakeCounted<HostValueImpl>(std::move(bytes));
}

HResult HostValueImpl::Clear() {
  bytes_.clear();
  return S_OK;
}

// "hello" with its terminator comes as length 6: limit is 5 and five bytes are kept. Lengths 0 and
// 1 leave the value empty.
HResult HostValueImpl::SetText(const char* bytes, uint32_t length) {
  if (!bytes && length > 0) return E_FAIL;
  // The length counts the terminator; the text ends at its first zero byte.
  size_t limit = length > 0 ? length - 1 : 0;
  bytes_.assign(bytes ? bytes : "", bytes ? strnlen(bytes, limit) : 0);
  return S_OK;
}

HResult HostValueImpl::AppendBytes(const char* bytes, uint32_t length) {
  if (!bytes && length > 0) return E_FAIL;
  bytes_.append(bytes ? bytes : "", length);
  return S_OK;
}

int32_t HostValueImpl::Length() { return static_cast<int32_t>(bytes_.size()); }

std::vector<std::pair<std::string, ComPtr<HostValue>>>::iterator PropertyBagImpl::Find(
    const char* name) {
  auto it = entries_.begin();
  while (it != entries_.end() && strcasecmp(it->first.c_str(), name) != 0) ++it;
  return it;
}

// An absent name still returns S_OK, with *value null. Detaching a copy leaves the bag's own
// pointer in place.
HResult PropertyBagImpl::Get(const char* name, HostValue** value) {
  if (!name || !value) return E_FAIL;
  auto it = Find(name);
  *value = it == entries_.end() ? nullptr : ComPtr<HostValue>(it->second).Detach();
  return S_OK;
}

// Erasing moves later entries down by one, which shifts the indexes NameAt takes.
HResult PropertyBagImpl::Remove(const char* name) {
  if (!name) return E_FAIL;
  auto it = Find(name);
  if (it != entries_.end()) entries_.erase(it);
  return S_OK;
}

HResult PropertyBagImpl::NameAt(int32_t index, HostValue** name) {
  if (!name || index < 0 || index >= Count()) return E_FAIL;
  *name = HostValueImpl::Make(entries_[index].first).Detach();
  return S_OK;
}

HResult PropertyBagImpl::Set(const char* name, HostValue* value) {
  if (!name || !value) return E_FAIL;
  auto it = Find(name);
  if (it != entries_.end()) {
    it->second = ComPtr<HostValue>(value);
  } else {
    entries_.emplace_back(name, ComPtr<HostValue>(value));
  }
  return S_OK;
}

}  // namespace signpost
