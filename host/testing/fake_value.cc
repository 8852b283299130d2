/*
 * Holds a byte string that can be filled in two ways: SetText cuts at the first zero byte, while
 * AppendBytes keeps every byte and so suits raw data.
 */
#include "host/testing/fake_value.h"

#include <cstring>

#include "gtest/gtest.h"

namespace signpost {

ComPtr<HostValue> FakeValue::Make(std::string_view text) {
  ComPtr<HostValue> value = MakeCounted<FakeValue>();
  // The added 1 counts the terminator: "soon" is passed with length 5.
  value->SetText(std::string(text).c_str(), static_cast<uint32_t>(text.size() + 1));
  return value;
}

HResult FakeValue::Clear() {
  bytes_.clear();
  return S_OK;
}

HResult FakeValue::SetText(const char* bytes, uint32_t length) {
  if (!bytes || length == 0) {
    ADD_FAILURE() << "SetText needs the bytes and a length that counts the terminator";
    return E_FAIL;
  }
  if (bytes[length - 1] != '\0') {
    ADD_FAILURE() << "SetText length " << length << " does not end on the terminator";
  }
  // strnlen stays within length even when the terminator check above has failed.
  bytes_.assign(bytes, strnlen(bytes, length));
  return S_OK;
}

HResult FakeValue::AppendBytes(const char* bytes, uint32_t length) {
  if (!bytes && length != 0) return E_FAIL;
  bytes_.append(bytes, length);
  return S_OK;
}

int32_t FakeValue::Length() { return static_cast<int32_t>(bytes_.size()); }

const char* FakeValue::Text() { return bytes_.c_str(); }

}  // namespace signpost
