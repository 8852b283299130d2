// ParseHttpDate over any header value, whose answer must be a time of years 0 to 9999, and
// a round trip: an instant taken from the input,
// written in each of the three HTTP date layouts, must read back as that instant.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz/fuzz_check.h"
#include "resolver/http_date.h"

namespace signpost {
namespace {

constexpr int64_t kLastSecondOf9999 = 253402300799;
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void CheckRoundTrip(int64_t instant) {
  const time_t seconds = static_cast<time_t>(instant);
  std::tm utc{};
  FUZZ_CHECK(gmtime_r(&seconds, &utc) != nullptr);
  const int year = utc.tm_year + 1900;
  char text[96];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], year, utc.tm_hour, utc.tm_min, utc.tm_sec);
  FUZZ_CHECK(ParseHttpDate(text) == instant);
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[utc.tm_wday],
                kMonths[utc.tm_mon], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, year);
  FUZZ_CHECK(ParseHttpDate(text) == instant);
  if (year >= 1970 && year <= 2069) {
    std::snprintf(text, sizeof text, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", kLongDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], year % 100, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    FUZZ_CHECK(ParseHttpDate(text) == instant);
  }
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Every date the parser accepts lies within the layouts' four-digit years (a leap second
  // may end the last one).
  const int64_t parsed = signpost::ParseHttpDate(text.c_str());
  FUZZ_CHECK(parsed >= -62167219200 && parsed <= signpost::kLastSecondOf9999 + 1);
  if (size >= sizeof(uint64_t)) {
    uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    signpost::CheckRoundTrip(static_cast<int64_t>(bits % (signpost::kLastSecondOf9999 + 1)));
  }
  return 0;
}
