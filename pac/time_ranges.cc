#include "pac/time_ranges.h"

#include <cmath>
#include <string>

namespace signpost {

const char kWeekdayNames[] = "SUNMONTUEWEDTHUFRISAT";
const char kMonthNames[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

namespace {

// Whole numbers beyond this are held at it, so that day indexes and seconds of the day
// cannot overflow; no calendar field or time of day comes near it.
constexpr double kWholeLimit = 1e12;

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperAscii(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) c = ToUpperAscii(c);
  return upper;
}

bool IsGmtMarker(const PacValue& value) {
  return value.kind == PacValue::Kind::kString && UpperAscii(value.text) == "GMT";
}

// Truncates toward zero and holds the result within kWholeLimit. The caller has ruled
// out NaN.
int64_t ClampedWhole(double number) {
  double whole = std::trunc(number);
  if (whole > kWholeLimit) whole = kWholeLimit;
  if (whole < -kWholeLimit) whole = -kWholeLimit;
  return static_cast<int64_t>(whole);
}

// White space as JavaScript's parseInt skips it, in 8-bit (Latin-1) text.
bool IsScriptSpace(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == ' ' || (u >= '\t' && u <= '\r') || u == 0xA0;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// parseInt(text) with no radix: leading white space, a sign, "0x" for base 16, then the
// longest run of digits. False where parseInt gives NaN.
bool ParseIntLikeScript(const std::string& text, double* value) {
  size_t i = 0;
  while (i < text.size() && IsScriptSpace(text[i])) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  size_t first_digit = i;
  double result = 0;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i)
    result = result * base + DigitValue(text[i]);
  if (i == first_digit) return false;
  *value = negative ? -result : result;
  return true;
}

// An argument of timeRange as the integer parseInt would make of it. parseInt reads a
// number through its text, so NaN and the infinities are not integers; a very long digit
// string is, and is held at kWholeLimit.
bool TimeArgument(const PacValue& value, int64_t* whole) {
  double number = 0;
  if (value.kind == PacValue::Kind::kNumber) {
    if (!std::isfinite(value.number)) return false;
    number = value.number;
  } else if (value.kind != PacValue::Kind::kString || !ParseIntLikeScript(value.text, &number)) {
    return false;
  }
  *whole = ClampedWhole(number);
  return true;
}

bool SingleDateHolds(const DateFields& date, const DateFields& today) {
  if (date.PresentCount() == 0) return false;
  return (date.day < 0 || date.day == today.day) && (date.month < 0 || date.month == today.month) &&
         (date.year < 0 || date.year == today.year);
}

bool DateRangeHolds(const DateFields& from, const DateFields& to, const DateFields& today) {
  if (from.PresentCount() != to.PresentCount()) return false;
  int64_t start = DayIndex(from, from);
  int64_t end = DayIndex(from, to);
  int64_t now = DayIndex(from, today);
  if (start <= end) return start <= now && now <= end;
  // Without a year the range runs on past the year's end; with years it runs backwards.
  if (from.year >= 0) return false;
  return now >= start || now <= end;
}

int WeekdayArgument(const PacValue& value) {
  if (value.kind != PacValue::Kind::kString) return -1;
  return LookupThreeLetterName(value.text, kWeekdayNames);
}

// Seconds of the day for the h[, m[, s]] fields that `width` of them give.
int64_t SecondsOfDay(const int64_t* fields, size_t width) {
  int64_t minutes = fields[0] * 60 + (width > 1 ? fields[1] : 0);
  return minutes * 60 + (width > 2 ? fields[2] : 0);
}

}  // namespace

int DateFields::PresentCount() const { return (day >= 0) + (month >= 0) + (year >= 0); }

ReferenceTime PickReferenceTime(const std::vector<PacValue>& args, time_t now) {
  ReferenceTime reference;
  reference.count = args.size();
  bool utc = reference.count >= 1 && IsGmtMarker(args.back());
  if (utc) --reference.count;
  std::tm* broken = utc ? gmtime_r(&now, &reference.time) : localtime_r(&now, &reference.time);
  if (broken == nullptr) reference.time = std::tm{};
  return reference;
}

int LookupThreeLetterName(const std::string& text, const char* names) {
  size_t at = UpperAscii(names).find(UpperAscii(text));
  return at == std::string::npos ? -1 : static_cast<int>(at / 3);
}

DateFields ClassifyDateArguments(const PacValue* values, size_t count) {
  DateFields fields;
  for (size_t i = 0; i < count; ++i) {
    const PacValue& value = values[i];
    if (value.kind == PacValue::Kind::kString) {
      fields.month = LookupThreeLetterName(value.text, kMonthNames);
    } else if (value.kind == PacValue::Kind::kNumber) {
      // NaN is no day, month or year: it reads as a day that is not given.
      int64_t whole = std::isnan(value.number) ? -1 : ClampedWhole(value.number);
      if (whole > 1900) {
        fields.year = whole - 1900;
      } else {
        fields.day = whole;
      }
    }
  }
  return fields;
}

bool IsSingleDateForm(const PacValue& first, const PacValue& second) {
  DateFields a = ClassifyDateArguments(&first, 1);
  DateFields b = ClassifyDateArguments(&second, 1);
  bool range =
      (a.day >= 0 && b.day >= 0) || (a.month >= 0 && b.month >= 0) || (a.year >= 0 && b.year >= 0);
  return !range;
}

int64_t DayIndex(const DateFields& presence, const DateFields& values) {
  int64_t day = presence.day >= 0 ? values.day : 0;
  int64_t month = presence.month >= 0 ? values.month : 0;
  int64_t year = presence.year >= 0 ? values.year : 0;
  return (month + 12 * year) * 31 + day;
}

DateFields DateFieldsOf(const std::tm& time) {
  DateFields fields;
  fields.day = time.tm_mday;
  fields.month = time.tm_mon;
  fields.year = time.tm_year;
  return fields;
}

bool WeekdayRange(const std::vector<PacValue>& args, time_t now) {
  ReferenceTime reference = PickReferenceTime(args, now);
  int today = reference.time.tm_wday;
  if (reference.count == 1) return WeekdayArgument(args[0]) == today;
  if (reference.count != 2) return false;
  int first = WeekdayArgument(args[0]);
  int last = WeekdayArgument(args[1]);
  if (first <= last) return first <= today && today <= last;
  return today >= first || today <= last;
}

bool DateRange(const std::vector<PacValue>& args, time_t now) {
  ReferenceTime reference = PickReferenceTime(args, now);
  size_t n = reference.count;
  DateFields today = DateFieldsOf(reference.time);
  if (n == 1 || n == 3 || (n == 2 && IsSingleDateForm(args[0], args[1]))) {
    return SingleDateHolds(ClassifyDateArguments(args.data(), n), today);
  }
  size_t half = n / 2;
  DateFields from = ClassifyDateArguments(args.data(), half);
  DateFields to = ClassifyDateArguments(args.data() + half, half);
  return DateRangeHolds(from, to, today);
}

bool TimeRange(const std::vector<PacValue>& args, time_t now) {
  ReferenceTime reference = PickReferenceTime(args, now);
  size_t n = reference.count;
  if (n != 1 && n != 2 && n != 4 && n != 6) return false;
  int64_t fields[6];
  for (size_t i = 0; i < n; ++i) {
    if (!TimeArgument(args[i], &fields[i])) return false;
  }
  const std::tm& t = reference.time;
  if (n == 1) return fields[0] == t.tm_hour;
  size_t width = n / 2;
  int64_t clock[3] = {t.tm_hour, t.tm_min, t.tm_sec};
  int64_t start = SecondsOfDay(fields, width);
  int64_t end = SecondsOfDay(fields + width, width);
  int64_t current = SecondsOfDay(clock, width);
  return start <= current && current < end;
}

}  // namespace signpost
