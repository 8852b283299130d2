/*
 * Keeps settings as texts in a map, beside separate maps that count reads and writes by key. Keys
 * match exactly, case included.
 */
#include "host/testing/fake_settings.h"

#include "host/testing/fake_value.h"

namespace signpost {

HResult FakeSettings::Read(const char* key, HostValue** value) {
  if (!key || !value) return E_FAIL;
  *value = nullptr;
  // Counted before the failure check, so failed reads and reads of unset keys count too.
  ++reads_[key];
  if (failing_.count(key)) return E_FAIL;
  auto it = values_.find(key);
  if (it != values_.end()) *value = FakeValue::Make(it->second).Detach();
  return S_OK;
}

HResult FakeSettings::Write(const char* key, HostValue* value) {
  if (!key) return E_FAIL;
  // Removals by null count as writes; the test's own Set and Remove leave the counts alone.
  ++writes_[key];
  if (value) {
    values_[key] = value->Text();
  } else {
    values_.erase(key);
  }
  return S_OK;
}

std::optional<std::string> FakeSettings::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

int FakeSettings::ReadCount(const std::string& key) const {
  auto it = reads_.find(key);
  return it == reads_.end() ? 0 : it->second;
}

int FakeSettings::WriteCount(const std::string& key) const {
  auto it = writes_.find(key);
  return it == writes_.end() ? 0 : it->second;
}

}  // namespace signpost
