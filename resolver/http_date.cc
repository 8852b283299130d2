#include "resolver/http_date.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/bounded_text.h"

namespace signpost {
namespace {

// Every word scanned from the rest of the text fits a buffer of this size.
constexpr size_t kWordBuffer = 256;
constexpr size_t kMaxRestLength = kWordBuffer - 1;

// Present in some asctime-style dates between the time and the year.
constexpr char kAsctimeZoneMarker[] = "GMT";
constexpr char kAsctimeWithZone[] = "%255s %d %d:%d:%d GMT %d";
constexpr char kAsctime[] = "%255s %d %d:%d:%d %d";
constexpr char kRfc850[] = "%255s %d:%d:%d";
constexpr char kRfc1123[] = "%d %255s %d %d:%d:%d";

// Years 0 to 9999, counted from 1900.
constexpr int64_t kMinYears = -1900;
constexpr int64_t kMaxYears = 9999 - 1900;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The broken-down date as scanned; `years` counts from 1900.
struct DateFields {
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t years = 0;
  char month[kWordBuffer] = {};
};

// atoi rules (white space, sign, digits, 0 without any), kept within int's range.
int ReadInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void ScanAsctime(const char* rest, DateFields* date) {
  int year = 0;
  const char* format = std::strstr(rest, kAsctimeZoneMarker) ? kAsctimeWithZone : kAsctime;
  (void)std::sscanf(rest, format, date->month, &date->day, &date->hour, &date->minute,
                    &date->second, &year);
  date->years = int64_t{year} - 1900;
}

// "06-Nov-94 08:49:37": the day, month and year sit at fixed places in the first word.
void ScanRfc850(const char* rest, DateFields* date) {
  char token[kWordBuffer] = {};
  (void)std::sscanf(rest, kRfc850, token, &date->hour, &date->minute, &date->second);
  const char day[3] = {token[0], token[1], '\0'};
  date->day = ReadInt(day);
  BoundedCopy(date->month, token + 3, 4);
  const int year = ReadInt(token + 7);
  if (year < 70) {
    date->years = int64_t{year} + 100;
  } else if (year > 1900) {
    date->years = int64_t{year} - 1900;
  } else {
    date->years = year;
  }
}

void ScanRfc1123(const char* rest, DateFields* date) {
  int year = 0;
  (void)std::sscanf(rest, kRfc1123, &date->day, date->month, &year, &date->hour, &date->minute,
                    &date->second);
  date->years = int64_t{year} - 1900;
}

// RFC 9110 section 5.6.7 fields: a day of the month, a time of day (a leap second
// included) and a year of four digits at most. RFC 9111 section 5.3 has a cache take an
// invalid date as one in the past; normalising it instead could move it anywhere, up to
// billions of years ahead.
bool FieldsInRange(const DateFields& date) {
  return date.day >= 1 && date.day <= 31 && date.hour >= 0 && date.hour <= 23 && date.minute >= 0 &&
         date.minute <= 59 && date.second >= 0 && date.second <= 60 && date.years >= kMinYears &&
         date.years <= kMaxYears;
}

int MonthIndex(const char* name) {
  for (int i = 0; i < 12; ++i) {
    if (strncasecmp(name, kMonths[i], 3) == 0) return i;
  }
  return -1;
}

}  // namespace

int64_t ParseHttpDate(const char* text) {
  if (!text) return 0;
  const char* blank = std::strchr(text, ' ');
  if (!blank) return 0;
  const char* rest = blank + 1;
  while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
  if (std::strlen(rest) > kMaxRestLength) return 0;

  DateFields date;
  if (std::isalpha(static_cast<unsigned char>(rest[0]))) {
    ScanAsctime(rest, &date);
  } else if (rest[0] != '\0' && rest[1] != '\0' && rest[2] == '-') {
    ScanRfc850(rest, &date);
  } else {
    ScanRfc1123(rest, &date);
  }
  const int month = MonthIndex(date.month);
  if (month < 0 || !FieldsInRange(date)) return 0;

  std::tm fields{};
  fields.tm_year = static_cast<int>(date.years);
  fields.tm_mon = month;
  fields.tm_mday = date.day;
  fields.tm_hour = date.hour;
  fields.tm_min = date.minute;
  // The seconds come after the check below: a leap second would move the minute, and at
  // the day's end the day, on.
  const time_t minute = timegm(&fields);
  // A day past the month's end (31 Feb) has moved into the next month.
  if (minute == static_cast<time_t>(-1) || fields.tm_mday != date.day) return 0;
  const int64_t seconds = static_cast<int64_t>(minute) + date.second;
  return seconds == -1 ? 0 : seconds;
}

}  // namespace signpost
