#pragma once
// weekdayRange, dateRange and timeRange: the PAC natives that test the current day, date
// or time of day. Each takes the arguments as the script passed them and the current
// time; a trailing "GMT" (letter case ignored) selects UTC instead of local time. None of
// them fails: names not found, values of the wrong kind and unsupported argument counts
// answer false (or are ignored, as noted per operation).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pac/pac_value.h"

namespace signpost {

// The names joined into one text; a name's number is its offset divided by 3.
extern const char kWeekdayNames[];  // "SUNMONTUEWEDTHUFRISAT"
extern const char kMonthNames[];    // "JANFEB...DEC"

// weekdayRange(wd1 [, wd2] [, "GMT"]): wd1 alone, or wd1 to wd2 wrapping past Saturday.
bool WeekdayRange(const std::vector<PacValue>& args, time_t now);
// dateRange(...): a single date or a range of days, months and years, both ends included.
// A range without a year whose start lies after its end wraps at the year's end; one with
// years in falling order never holds. Fractional numbers are truncated toward zero.
bool DateRange(const std::vector<PacValue>& args, time_t now);
// timeRange(h), (h1, h2), (h1, m1, h2, m2), (h1, m1, s1, h2, m2, s2): start included, end
// excluded, no wrap past midnight. Arguments are brought to integers as parseInt would;
// one that parseInt cannot read (or that is not finite) makes the answer false.
bool TimeRange(const std::vector<PacValue>& args, time_t now);

// The broken-down reference time and the count of arguments left once a trailing "GMT"
// marker is dropped.
struct ReferenceTime {
  std::tm time{};
  size_t count = 0;
};
ReferenceTime PickReferenceTime(const std::vector<PacValue>& args, time_t now);

// The offset of the first place where text occurs in names (letter case ignored) divided
// by 3, or -1. The text need not be three letters or start at a name's boundary.
int LookupThreeLetterName(const std::string& text, const char* names);

// Day of month, month (0 to 11) and year minus 1900; -1 (or any negative value) means
// not given.
struct DateFields {
  int64_t day = -1;
  int64_t month = -1;
  int64_t year = -1;
  // How many of the three fields are given (0 or more).
  int PresentCount() const;
};

// Strings name months, numbers above 1900 are years and other numbers days; later values
// replace earlier ones of the same kind; other kinds are ignored.
DateFields ClassifyDateArguments(const PacValue* values, size_t count);
// False when both values give a day, both a month or both a year (a range); true otherwise.
bool IsSingleDateForm(const PacValue& first, const PacValue& second);
// (month + 12 * year) * 31 + day over the fields of `values`, each counted as 0 when the
// same field of `presence` is not given.
int64_t DayIndex(const DateFields& presence, const DateFields& values);
// The reference time's date as fields.
DateFields DateFieldsOf(const std::tm& time);

}  // namespace signpost
