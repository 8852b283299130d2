/*
 * Moves text values between the host's settings store and plain C++ types. Both number readers go
 * through ReadSettingText, so a failed read and an unset key look alike to them. They differ on
 * malformed text: ReadSettingCount rejects it, while ReadSettingInt64 keeps the leading digits or
 * gives 0.
 */
#include "resolver/resolver_settings.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "host/com_ptr.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"

namespace signpost {

std::optional<std::string> ReadSettingText(HostSettings* settings, const char* key) {
  if (!settings) return std::nullopt;
  ComPtr<HostValue> value;
  HResult hr = settings->Read(key, value.Put());
  if (hr != S_OK || !value) return std::nullopt;
  const char* text = value->Text();
  // Null text counts as set but empty, so ReadSettingInt64 gives 0 here rather than `missing`.
  return std::string(text ? text : "");
}

std::optional<uint64_t> ReadSettingCount(HostSettings* settings, const char* key,
                                         size_t max_digits) {
  const std::optional<std::string> text = ReadSettingText(settings, key);
  // Eighteen digits stay below 10^18, so stoull cannot go out of range and throw.
  if (!text || text->empty() || text->size() > std::min<size_t>(max_digits, 18) ||
      !std::all_of(text->begin(), text->end(), [](char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  return std::stoull(*text);
}

int64_t ReadSettingInt64(HostSettings* settings, const char* key, int64_t missing) {
  std::optional<std::string> text = ReadSettingText(settings, key);
  return text ? ParseDecimalInt64(text->c_str()) : missing;
}

int64_t ParseDecimalInt64(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulate as a negative number: its range holds the magnitude of INT64_MIN.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; std::isdigit(*p); ++p) {
    int digit = *p - '0';
    // Checked before multiplying, because signed overflow is undefined. At -922337203685477580 a
    // digit 8 lands exactly on INT64_MIN, while a 9 moves the bound to -922337203685477579 and the
    // value stops at the minimum.
    if (value < (kMin + digit) / 10) {
      value = kMin;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // INT64_MIN cannot be negated, so 9223372036854775808 without a minus sign gives INT64_MAX.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

HResult WriteSettingText(HostRoot* root, HostSettings* settings, const char* key,
                         const char* text) {
  if (!settings || !text) return E_FAIL;
  ComPtr<HostValue> value;
  HResult hr = CreateHostObject(root, kClassHostValue, &value);
  if (Failed(hr)) return hr;
  const size_t length = std::char_traits<char>::length(text) + 1;
  value->SetText(text, static_cast<uint32_t>(length));
  (void)settings->Write(key, value.Get());  // nothing is retried; the store reports nothing we use
  return S_OK;
}

}  // namespace signpost
