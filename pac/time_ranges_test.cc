/*
 * Checks the weekday, date and time-of-day predicates, and the helpers beneath them, against fixed
 * instants. Most cases are table rows: small factories build the script arguments, Utc turns the
 * row's date or time into a time_t, and a loop compares the predicate's answer with the expected
 * one. Tests that depend on the local zone use a fixture that installs UTC0, so a row's date and
 * time are also the local ones; the GMT tests then move the zone ahead to tell local from UTC. The
 * zone lives in the process environment, so these tests must not run side by side in threads.
 */
#include "pac/time_ranges.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace signpost {
namespace {

PacValue Str(const char* text) {
  PacValue v;
  v.kind = PacValue::Kind::kString;
  v.text = text;
  return v;
}

PacValue Num(double number) {
  PacValue v;
  v.kind = PacValue::Kind::kNumber;
  v.number = number;
  return v;
}

// Relies on a default-constructed PacValue being neither a string nor a number, which is how the
// tests get an argument of an unsupported kind.
PacValue Other() { return PacValue{}; }

std::string Describe(const std::vector<PacValue>& args) {
  std::string out = "(";
  for (const PacValue& v : args) {
    // Until the first value is added, out holds only the opening parenthesis, so its size of 1
    // means that no comma is due. Num(24) and Str("DEC") give (24.000000, 'DEC').
    if (out.size() > 1) out += ", ";
    if (v.kind == PacValue::Kind::kString) out += "'" + v.text + "'";
    if (v.kind == PacValue::Kind::kNumber) out += std::to_string(v.number);
    if (v.kind == PacValue::Kind::kOther) out += "<other>";
  }
  return out + ")";
}

// Seconds since 1970 of a UTC date and time; month counts from 1.
time_t Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says. mktime would read them in the local zone, and
  // the instants would move by ten hours once a test has chosen kAheadZone.
  return timegm(&t);
}

// Sets the local time zone for one test and puts the previous one back afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_zone_ = old != nullptr;
    // The text is copied because the pointer from getenv may become invalid at the setenv in
    // UseZone. The separate flag keeps an unset TZ apart from one that is set but empty, so
    // TearDown can restore either state.
    if (had_zone_) old_zone_ = old;
    UseZone("UTC0");
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored value; changing the environment alone need not
    // affect later conversions.
    tzset();
  }
  // Tests may call this again after SetUp, since TearDown restores the value saved there and not
  // the last one set. The tzset call is needed because localtime_r is not required to read TZ by
  // itself.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Ten hours ahead of UTC, so that local and UTC weekday, date and hour differ.
  static constexpr const char* kAheadZone = "XYZ-10";

 private:
  bool had_zone_ = false;
  std::string old_zone_;
};

using ReferenceTimeTest = TimeZoneTest;
using WeekdayRangeTest = TimeZoneTest;
using DateRangeTest = TimeZoneTest;
using TimeRangeTest = TimeZoneTest;

TEST_F(ReferenceTimeTest, TrailingGmtSelectsUtcAndIsDropped) {
  UseZone(kAheadZone);
  // Saturday 6 January, 20:30:15 in UTC. A POSIX zone offset is what must be added to local time
  // to reach UTC, so -10 puts local time ahead, at 06:30:15 on Sunday the 7th. Hour, weekday and
  // day of month all differ, and a wrong choice of zone shows in each of them.
  time_t now = Utc(2024, 1, 6, 20, 30, 15);
  ReferenceTime local = PickReferenceTime({Num(1)}, now);
  EXPECT_EQ(local.count, 1u);
  EXPECT_EQ(local.time.tm_hour, 6);
  EXPECT_EQ(local.time.tm_wday, 0);
  EXPECT_EQ(local.time.tm_mday, 7);
  for (const char* marker : {"GMT", "gmt", "GmT"}) {
    SCOPED_TRACE(marker);
    ReferenceTime utc = PickReferenceTime({Num(1), Str(marker)}, now);
    EXPECT_EQ(utc.count, 1u);
    EXPECT_EQ(utc.time.tm_hour, 20);
    EXPECT_EQ(utc.time.tm_min, 30);
    EXPECT_EQ(utc.time.tm_sec, 15);
    EXPECT_EQ(utc.time.tm_wday, 6);
    EXPECT_EQ(utc.time.tm_mday, 6);
    EXPECT_EQ(utc.time.tm_mon, 0);
    EXPECT_EQ(utc.time.tm_year, 124);
  }
  // Only a trailing string counts as the marker.
  EXPECT_EQ(PickReferenceTime({Str("GMT"), Num(1)}, now).count, 2u);
  // The marker must be the whole text, so GMTX stays an ordinary argument and the count stays 1.
  EXPECT_EQ(PickReferenceTime({Str("GMTX")}, now).count, 1u);
  EXPECT_EQ(PickReferenceTime({Other()}, now).count, 1u);
  // With no arguments the count is tested before args.back() is read, which would be undefined on
  // an empty vector.
  EXPECT_EQ(PickReferenceTime({}, now).count, 0u);
}

// The answer is the match offset divided by 3, rounded down. ON is found at offset 4 of SUNMON and
// gives 1, NMO at offset 2 gives 0, and UG at offset 22 of the months gives 7. MONDAY fails
// because the whole text must occur, not just its first three letters.
TEST(LookupThreeLetterNameTest, FindsTheTextAnywhereInTheNames) {
  const struct {
    const char* text;
    const char* names;
    int expected;
  } cases[] = {
      {"SUN", kWeekdayNames, 0},
      {"MON", kWeekdayNames, 1},
      {"mon", kWeekdayNames, 1},
      {"SAT", kWeekdayNames, 6},
      {"ON", kWeekdayNames, 1},
      {"NMO", kWeekdayNames, 0},
      {"XYZ", kWeekdayNames, -1},
      {"MONDAY", kWeekdayNames, -1},
      {"JAN", kMonthNames, 0},
      {"dec", kMonthNames, 11},
      {"JANFEB", kMonthNames, 0},
      {"UG", kMonthNames, 7},
      // The empty text occurs at the start.
      {"", kMonthNames, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LookupThreeLetterName(c.text, c.names), c.expected);
  }
  // The explicit length of 4 keeps the null character in the string, and the search compares it
  // too, so nothing matches. Built from a plain C string, the text would end at MON and give 1.
  EXPECT_EQ(LookupThreeLetterName(std::string("MON\0", 4), kWeekdayNames), -1);
}

TEST(DateArgumentsTest, ClassifyDaysMonthsAndYears) {
  std::vector<PacValue> values = {Num(5), Str("mar"), Num(2024), Other(), Num(7)};
  DateFields f = ClassifyDateArguments(values.data(), values.size());
  EXPECT_EQ(f.day, 7);  // the later day replaces the earlier one
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.year, 124);
  EXPECT_EQ(f.PresentCount(), 3);

  // Only numbers above 1900 are years, so 1900 itself is stored as a day. The unknown name stores
  // -1 as the month, which counts as not given.
  std::vector<PacValue> edge = {Num(1900), Str("XYZ")};
  f = ClassifyDateArguments(edge.data(), edge.size());
  EXPECT_EQ(f.day, 1900);
  EXPECT_EQ(f.month, -1);
  EXPECT_EQ(f.year, -1);
  EXPECT_EQ(f.PresentCount(), 1);

  std::vector<PacValue> fractions = {Num(1901.9), Num(-0.5), Num(std::nan(""))};
  // Only the first two values are read here. 1901.9 becomes 1901 before the comparison and so
  // gives year 1, while -0.5 becomes 0, which counts as a given day although no date has it. NaN
  // is classified alone below, because as a later value it would replace that day with -1.
  f = ClassifyDateArguments(fractions.data(), 2);
  EXPECT_EQ(f.year, 1);
  EXPECT_EQ(f.day, 0);
  f = ClassifyDateArguments(fractions.data() + 2, 1);
  EXPECT_EQ(f.PresentCount(), 0);
  EXPECT_EQ(ClassifyDateArguments(nullptr, 0).PresentCount(), 0);
}

TEST(DateArgumentsTest, SingleDateFormAndDayIndex) {
  EXPECT_FALSE(IsSingleDateForm(Num(1), Num(15)));
  EXPECT_FALSE(IsSingleDateForm(Str("JAN"), Str("MAR")));
  EXPECT_FALSE(IsSingleDateForm(Num(2024), Num(2026)));
  EXPECT_TRUE(IsSingleDateForm(Num(24), Str("DEC")));
  EXPECT_TRUE(IsSingleDateForm(Str("XYZ"), Str("DEC")));
  // Both are numbers, but 2024 is a year and 3 a day, so they describe one date and not a range.
  // What matters is the field each value fills, not its kind.
  EXPECT_TRUE(IsSingleDateForm(Num(2024), Num(3)));
  EXPECT_TRUE(IsSingleDateForm(Other(), Num(3)));

  DateFields all;
  all.day = 3;
  all.month = 4;
  all.year = 5;
  EXPECT_EQ(DayIndex(all, all), (4 + 12 * 5) * 31 + 3);
  DateFields month_only;
  // January is 0 and still counts as given, since only negative values mean absent. The first
  // argument of DayIndex selects the fields and the second supplies them, so the result is 4 * 31
  // = 124 with the day and year of the second left out.
  month_only.month = 0;
  EXPECT_EQ(DayIndex(month_only, all), 4 * 31);
  EXPECT_EQ(DayIndex(DateFields{}, all), 0);
}

struct WeekdayCase {
  std::vector<PacValue> args;
  // Which of Sunday to Saturday the call holds on; '-' where it does not.
  const char* days;
};

// A start after its end wraps: FRI to MON is 5 to 1 and holds from 5 upwards or up to 1. Unknown
// names take part as -1, so MON to XYZ also wraps and holds from Monday to Saturday, while XYZ
// alone equals no weekday. The number 1 is not a string and therefore names no day.
TEST_F(WeekdayRangeTest, LocalWeekdays) {
  const WeekdayCase cases[] = {
      {{Str("MON"), Str("FRI")}, "-MTWTF-"},
      {{Str("FRI"), Str("MON")}, "SM---FS"},
      {{Str("MON")}, "-M-----"},
      {{Str("mon")}, "-M-----"},
      {{Str("SUN")}, "S------"},
      {{Str("XYZ")}, "-------"},
      {{Str("MON"), Str("XYZ")}, "-MTWTFS"},
      {{Str("WED"), Str("WED")}, "---W---"},
      {{}, "-------"},
      {{Str("MON"), Str("TUE"), Str("WED")}, "-------"},
      {{Str("ON")}, "-M-----"},
      {{Num(1)}, "-------"},
      {{Other(), Str("TUE")}, "SMT----"},  // the unknown start counts as -1
  };
  for (const WeekdayCase& c : cases) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      SCOPED_TRACE(Describe(c.args) + " on weekday " + std::to_string(weekday));
      // 1 January 2024 was a Monday, 7 January a Sunday.
      time_t now = Utc(2024, 1, weekday == 0 ? 7 : weekday);
      EXPECT_EQ(WeekdayRange(c.args, now), c.days[weekday] != '-');
    }
  }
}

TEST_F(WeekdayRangeTest, GmtTestsTheUtcWeekday) {
  UseZone(kAheadZone);
  time_t now = Utc(2024, 1, 6, 20);  // Saturday in UTC, Sunday 06:00 here
  EXPECT_FALSE(WeekdayRange({Str("SAT")}, now));
  EXPECT_TRUE(WeekdayRange({Str("SUN")}, now));
  // The marker is dropped before the arguments are counted, so this is the single-day form. Left
  // in place, it would be read as the unknown end of a two-day range.
  EXPECT_TRUE(WeekdayRange({Str("SAT"), Str("GMT")}, now));
  EXPECT_TRUE(WeekdayRange({Str("SAT"), Str("gmt")}, now));
  EXPECT_FALSE(WeekdayRange({Str("SUN"), Str("GMT")}, now));
  EXPECT_TRUE(WeekdayRange({Str("FRI"), Str("SAT"), Str("GMT")}, now));
}

// The year, month and day are the current date to test on, not part of the call; month counts from
// 1, as Utc expects.
struct DateCase {
  std::vector<PacValue> args;
  int year, month, day;
  bool expected;
};

// Each row is evaluated at noon UTC, Utc's default hour. The row's date is the local date only
// while the zone is the UTC0 that SetUp installs, so callers must not change the zone first.
void ExpectDates(const std::vector<DateCase>& cases) {
  for (const DateCase& c : cases) {
    SCOPED_TRACE(Describe(c.args) + " on " + std::to_string(c.year) + "-" +
                 std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(DateRange(c.args, Utc(c.year, c.month, c.day)), c.expected);
  }
}

// One or three values, or two that fill different fields, must match today in each field they
// give. JUN, 1, AUG means 1 August, as the later month replaces the earlier. XYZ gives no field
// and is refused outright; otherwise a date with nothing to compare would match every day.
// Infinity is held at the whole-number limit and becomes a year far from any tested.
TEST_F(DateRangeTest, SingleDates) {
  ExpectDates({
      {{Num(1)}, 2024, 3, 1, true},
      {{Num(1)}, 2024, 3, 2, false},
      {{Num(24), Str("DEC")}, 2023, 12, 24, true},
      {{Num(24), Str("DEC")}, 2030, 12, 24, true},
      {{Num(24), Str("DEC")}, 2023, 12, 25, false},
      {{Num(24), Str("DEC")}, 2023, 11, 24, false},
      {{Num(2024)}, 2024, 1, 1, true},
      {{Num(2024)}, 2024, 12, 31, true},
      {{Num(2024)}, 2023, 12, 31, false},
      {{Num(1900)}, 2024, 1, 1, false},
      {{Str("JUN"), Num(1), Str("AUG")}, 2024, 8, 1, true},
      {{Str("JUN"), Num(1), Str("AUG")}, 2024, 6, 1, false},
      {{Num(1), Str("JUN"), Num(2024)}, 2024, 6, 1, true},
      {{Num(1), Str("JUN"), Num(2024)}, 2025, 6, 1, false},
      {{Str("XYZ")}, 2024, 1, 1, false},
      {{Other()}, 2024, 1, 1, false},
      {{Other(), Num(5)}, 2024, 1, 5, true},
      // Fractions are truncated toward zero.
      {{Num(1.9)}, 2024, 5, 1, true},
      {{Num(1.9)}, 2024, 5, 2, false},
      {{Num(2024.7)}, 2024, 5, 2, true},
      {{Num(1900.5)}, 2024, 5, 2, false},
      {{Num(std::nan(""))}, 2024, 5, 2, false},
      {{Num(std::numeric_limits<double>::infinity())}, 2024, 5, 2, false},
  });
}

// An empty call goes down the range path with no fields at either end, so all three indexes are 0
// and the answer is true. For 1 JUN to 15 AUG the indexes run from 5 * 31 + 1 = 156 to 7 * 31 + 15
// = 232; 31 May gives 155 and 16 August 233, both just outside.
TEST_F(DateRangeTest, Ranges) {
  // In the row ending in AUG, XYZ the unknown name overwrites AUG with -1, so the second end gives
  // no field against two in the first, and the call is false.
  ExpectDates({
      {{}, 2024, 7, 9, true},
      {{Str("GMT")}, 2024, 7, 9, true},
      {{Str("JAN"), Str("MAR")}, 2024, 1, 1, true},
      {{Str("JAN"), Str("MAR")}, 2024, 3, 31, true},
      {{Str("JAN"), Str("MAR")}, 2024, 4, 1, false},
      {{Str("JAN"), Str("MAR")}, 2023, 12, 31, false},
      {{Num(1), Num(15)}, 2024, 2, 1, true},
      {{Num(1), Num(15)}, 2024, 2, 15, true},
      {{Num(1), Num(15)}, 2024, 2, 16, false},
      {{Num(1), Str("JUN"), Num(15), Str("AUG")}, 2024, 5, 31, false},
      {{Num(1), Str("JUN"), Num(15), Str("AUG")}, 2024, 6, 1, true},
      {{Num(1), Str("JUN"), Num(15), Str("AUG")}, 2024, 8, 15, true},
      {{Num(1), Str("JUN"), Num(15), Str("AUG")}, 2024, 8, 16, false},
      {{Num(2024), Num(2026)}, 2023, 12, 31, false},
      {{Num(2024), Num(2026)}, 2024, 1, 1, true},
      {{Num(2024), Num(2026)}, 2026, 12, 31, true},
      {{Num(2024), Num(2026)}, 2027, 1, 1, false},
      {{Num(1), Str("DEC"), Num(2024), Num(31), Str("JAN"), Num(2025)}, 2024, 11, 30, false},
      {{Num(1), Str("DEC"), Num(2024), Num(31), Str("JAN"), Num(2025)}, 2024, 12, 15, true},
      {{Num(1), Str("DEC"), Num(2024), Num(31), Str("JAN"), Num(2025)}, 2025, 1, 31, true},
      {{Num(1), Str("DEC"), Num(2024), Num(31), Str("JAN"), Num(2025)}, 2025, 2, 1, false},
      // Days 2 to 4; the odd fifth value is ignored.
      {{Num(1), Num(2), Num(3), Num(4), Num(5)}, 2024, 1, 1, false},
      {{Num(1), Num(2), Num(3), Num(4), Num(5)}, 2024, 1, 2, true},
      {{Num(1), Num(2), Num(3), Num(4), Num(5)}, 2024, 1, 4, true},
      {{Num(1), Num(2), Num(3), Num(4), Num(5)}, 2024, 1, 5, false},
      // The two ends must give the same number of fields.
      {{Num(1), Str("JUN"), Str("AUG"), Str("XYZ")}, 2024, 7, 1, false},
      {{Num(1), Str("JUN"), Num(15), Other()}, 2024, 6, 10, false},
  });
}

// DEC to JAN runs from 11 * 31 = 341 to 0, so a date holds at 341 or above, or at 0: December and
// January do, while February at 31 and November at 310 do not. Once the first end gives a year, a
// start after the end is refused, even when both years are equal.
TEST_F(DateRangeTest, StartAfterEndWrapsOnlyWithoutAYear) {
  ExpectDates({
      {{Str("DEC"), Str("JAN")}, 2024, 12, 1, true},
      {{Str("DEC"), Str("JAN")}, 2024, 12, 31, true},
      {{Str("DEC"), Str("JAN")}, 2025, 1, 31, true},
      {{Str("DEC"), Str("JAN")}, 2025, 2, 1, false},
      {{Str("DEC"), Str("JAN")}, 2024, 11, 30, false},
      {{Num(25), Num(5)}, 2024, 3, 28, true},
      {{Num(25), Num(5)}, 2024, 3, 3, true},
      {{Num(25), Num(5)}, 2024, 3, 10, false},
      {{Num(15), Str("NOV"), Num(15), Str("FEB")}, 2024, 11, 15, true},
      {{Num(15), Str("NOV"), Num(15), Str("FEB")}, 2025, 2, 15, true},
      {{Num(15), Str("NOV"), Num(15), Str("FEB")}, 2025, 2, 16, false},
      {{Num(15), Str("NOV"), Num(15), Str("FEB")}, 2024, 11, 14, false},
      // Equal ends: only that day.
      {{Num(1), Str("MAR"), Num(1), Str("MAR")}, 2024, 3, 1, true},
      {{Num(1), Str("MAR"), Num(1), Str("MAR")}, 2024, 3, 2, false},
      {{Num(1), Str("MAR"), Num(1), Str("MAR")}, 2024, 2, 29, false},
      {{Str("MAR"), Str("MAR")}, 2024, 3, 15, true},
      {{Str("MAR"), Str("MAR")}, 2024, 4, 1, false},
      // Years in falling order never hold.
      {{Num(2026), Num(2024)}, 2025, 6, 1, false},
      {{Num(2026), Num(2024)}, 2024, 6, 1, false},
      {{Num(2026), Num(2024)}, 2026, 6, 1, false},
      {{Num(15), Str("DEC"), Num(2025), Num(15), Str("JAN"), Num(2025)}, 2025, 12, 20, false},
      {{Num(15), Str("DEC"), Num(2025), Num(15), Str("JAN"), Num(2025)}, 2025, 1, 10, false},
      {{Str("DEC"), Num(2025), Str("JAN"), Num(2025)}, 2025, 12, 20, false},
  });
}

TEST_F(DateRangeTest, GmtTestsTheUtcDate) {
  UseZone(kAheadZone);
  time_t now = Utc(2024, 5, 31, 20);  // 31 May in UTC, 1 June 06:00 here
  EXPECT_TRUE(DateRange({Num(1), Str("JUN")}, now));
  // Three arguments become two once the marker is dropped. If it stayed, it would be looked up as
  // a month and replace JUN with -1, leaving only the day to compare.
  EXPECT_FALSE(DateRange({Num(1), Str("JUN"), Str("GMT")}, now));
  EXPECT_TRUE(DateRange({Num(31), Str("MAY"), Str("GMT")}, now));
  EXPECT_TRUE(DateRange({Str("JUN"), Str("AUG")}, now));
  EXPECT_FALSE(DateRange({Str("JUN"), Str("AUG"), Str("gmt")}, now));
}

struct TimeCase {
  std::vector<PacValue> args;
  int hour, minute, second;
  bool expected;
};

// The date is fixed, since TimeRange reads only the hour, minute and second. As with the dates,
// the row's time is the local time only under UTC0.
void ExpectTimes(const std::vector<TimeCase>& cases) {
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(Describe(c.args) + " at " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute) + ":" + std::to_string(c.second));
    EXPECT_EQ(TimeRange(c.args, Utc(2024, 1, 1, c.hour, c.minute, c.second)), c.expected);
  }
}

// The ends and the clock are compared as seconds of the day, using only as many fields as each end
// gives. At 10:30:59 the four-value form sees 37800, below its end of 37860. From 22 to 6 the
// start of 79200 lies above the end of 21600, so no time fits, and equal ends leave an empty
// range. From -1 to 24 covers the whole day.
TEST_F(TimeRangeTest, StartIncludedEndExcludedNoWrap) {
  ExpectTimes({
      {{Num(12)}, 12, 0, 0, true},
      {{Num(12)}, 12, 59, 59, true},
      {{Num(12)}, 11, 59, 59, false},
      {{Num(12)}, 13, 0, 0, false},
      {{Num(9), Num(17)}, 9, 0, 0, true},
      {{Num(9), Num(17)}, 16, 59, 59, true},
      {{Num(9), Num(17)}, 17, 0, 0, false},
      {{Num(9), Num(17)}, 8, 59, 59, false},
      {{Num(0), Num(0), Num(0), Num(30)}, 0, 0, 0, true},
      {{Num(0), Num(0), Num(0), Num(30)}, 0, 29, 59, true},
      {{Num(0), Num(0), Num(0), Num(30)}, 0, 30, 0, false},
      // Four values leave the current second out.
      {{Num(10), Num(30), Num(10), Num(31)}, 10, 30, 59, true},
      {{Num(10), Num(30), Num(10), Num(31)}, 10, 31, 0, false},
      {{Num(10), Num(30), Num(15), Num(11), Num(0), Num(0)}, 10, 30, 14, false},
      {{Num(10), Num(30), Num(15), Num(11), Num(0), Num(0)}, 10, 30, 15, true},
      {{Num(10), Num(30), Num(15), Num(11), Num(0), Num(0)}, 10, 59, 59, true},
      {{Num(10), Num(30), Num(15), Num(11), Num(0), Num(0)}, 11, 0, 0, false},
      {{Num(22), Num(6)}, 23, 0, 0, false},
      {{Num(22), Num(6)}, 3, 0, 0, false},
      {{Num(-1), Num(24)}, 0, 0, 0, true},
      {{Num(-1), Num(24)}, 23, 59, 59, true},
      {{Num(9), Num(9)}, 9, 0, 0, false},
  });
}

// The count is checked before the arguments are converted, which also keeps seven values from
// overrunning the six-element array. The values 1, 2, 3 are tried at 01:02:03 to show that three
// matching fields do not make a supported form.
TEST_F(TimeRangeTest, UnsupportedCountsAreFalse) {
  ExpectTimes({
      {{}, 12, 0, 0, false},
      {{Str("GMT")}, 12, 0, 0, false},
      {{Num(1), Num(2), Num(3)}, 1, 2, 3, false},
      {{Num(0), Num(0), Num(0), Num(23), Num(59)}, 12, 0, 0, false},
      {{Num(0), Num(0), Num(0), Num(23), Num(59), Num(59), Num(0)}, 12, 0, 0, false},
  });
}

// Digits are read until one does not fit the base: 12abc stops at a, worth 10, and 0x0C is 12 in
// base 16. The long digit string is held at 1e12, which as hours is 3.6e15 seconds and fits in 64
// bits; as a start it excludes noon, as an end it admits it. An infinite number is refused instead
// of held, unlike in DateRange. GMT in first place is not a marker, only text without digits.
TEST_F(TimeRangeTest, ArgumentsAreReadAsParseIntWould) {
  ExpectTimes({
      {{Str("9"), Str("17")}, 12, 0, 0, true},
      {{Str(" 12abc")}, 12, 30, 0, true},
      {{Str("\t+12")}, 12, 30, 0, true},
      {{Str("0x0C")}, 12, 30, 0, true},
      {{Str("012")}, 12, 30, 0, true},  // parseInt reads a leading 0 as decimal
      {{Str("12.9")}, 12, 30, 0, true},
      {{Str("-0"), Str("1")}, 0, 30, 0, true},
      {{Num(12.9)}, 12, 30, 0, true},
      {{Num(12.9)}, 13, 0, 0, false},
      {{Num(9), Num(17.5)}, 17, 10, 0, false},
      {{Num(-0.5), Num(1)}, 0, 10, 0, true},
      {{Str("99999999999999999999999"), Num(0), Num(0), Num(0)}, 12, 0, 0, false},
      {{Num(0), Str("99999999999999999999999")}, 12, 0, 0, true},
      {{Num(1e300), Num(1e300), Num(0), Num(0)}, 12, 0, 0, false},
      // What parseInt cannot read makes the call false.
      {{Str("abc")}, 12, 0, 0, false},
      {{Str("")}, 12, 0, 0, false},
      {{Str("0x")}, 12, 0, 0, false},
      {{Str("-")}, 12, 0, 0, false},
      {{Other()}, 12, 0, 0, false},
      {{Num(9), Other()}, 12, 0, 0, false},
      {{Str("GMT"), Num(13)}, 12, 0, 0, false},
      {{Num(std::nan(""))}, 12, 0, 0, false},
      {{Num(0), Num(std::numeric_limits<double>::infinity())}, 12, 0, 0, false},
  });
}

TEST_F(TimeRangeTest, GmtTestsTheUtcTime) {
  UseZone(kAheadZone);
  time_t now = Utc(2024, 1, 1, 2, 15, 0);  // 02:15 in UTC, 12:15 here
  EXPECT_TRUE(TimeRange({Num(12)}, now));
  EXPECT_FALSE(TimeRange({Num(12), Str("GMT")}, now));
  EXPECT_TRUE(TimeRange({Num(2), Str("GMT")}, now));
  EXPECT_TRUE(TimeRange({Num(2), Str("gmt")}, now));
  // Dropping the marker turns five arguments, an unsupported count, into the four-value form. The
  // range is 7800 to 8400 seconds and 02:15 is 8100, so it holds in UTC, while the local 12:15 on
  // the next line lies outside.
  EXPECT_TRUE(TimeRange({Num(2), Num(10), Num(2), Num(20), Str("GMT")}, now));
  EXPECT_FALSE(TimeRange({Num(2), Num(10), Num(2), Num(20)}, now));
}

}  // namespace
}  // namespace signpost
