#include "resolver/http_date.h"

#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

// 1994-11-06 08:49:37 UTC, the instant of the examples in RFC 9110.
constexpr int64_t kExampleInstant = 784111777;

TEST(ParseHttpDateTest, ReadsEachLayoutAsUtc) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleInstant},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kExampleInstant},
      {"Sun Nov  6 08:49:37 1994", kExampleInstant},
      {"Sun Nov  6 08:49:37 GMT 1994", kExampleInstant},
      // Letter case of the month does not matter, nor blanks after the weekday.
      {"sun,   06 NOV 1994 08:49:37 GMT", kExampleInstant},
      {"Sunday, 06-nOv-94 08:49:37 GMT", kExampleInstant},
      // RFC 850 years: below 70 are 20xx, 70 and above 19xx, four digits lose 1900.
      {"Thursday, 01-Jan-69 00:00:00 GMT", 3124224000},
      {"Friday, 02-Jan-70 00:00:00 GMT", 86400},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", kExampleInstant},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      // Only the first three letters of the month are compared.
      {"Sun, 06 November 1994 08:49:37 GMT", kExampleInstant},
      // Fields the scan cannot fill stay 0.
      {"Sun, 06 Nov 1994", 784080000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHttpDate(c.text), c.expected);
  }
}

TEST(ParseHttpDateTest, AnswersZeroForWhatItCannotRead) {
  const std::string padded = "Sun, 06 Nov 1994 08:49:37 GMT" + std::string(231, ' ');
  const std::string too_long = padded + " ";
  ASSERT_EQ(padded.size() - 5, 255u);
  EXPECT_EQ(ParseHttpDate(padded.c_str()), kExampleInstant) << "255 characters still fit";
  const char* cases[] = {
      nullptr,
      "",
      "Sun,06-Nov-1994",                // no blank
      too_long.c_str(),                 // more than 255 characters after the blank
      "Sun, 06 Xyz 1994 08:49:37 GMT",  // no such month
      "Sun, 06 No 1994 08:49:37 GMT",   // month cut short
      "Sunday, 6-Nov-94 08:49:37 GMT",  // not RFC 850 (no '-' third): no month scanned
      "Sun, ",
      "Wed, 31 Dec 1969 23:59:59 GMT",  // -1, the conversion's failure value
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text ? text : "(null)");
    EXPECT_EQ(ParseHttpDate(text), 0);
  }
}

TEST(ParseHttpDateTest, FieldsOutOfRangeMakeAnInvalidDate) {
  // Normalised, these would land anywhere: the first one billions of years ahead, which
  // would keep a script's copy for good.
  const char* cases[] = {
      "Sunday, 99-Nov-99999999999999 99:99:99 GMT",
      "Sun, 06 Nov 99999 08:49:37 GMT",
      "Sun, 06 Nov 10000 00:00:00 GMT",
      "Sun, 32 Nov 2030 08:49:37 GMT",
      "Sun, 00 Nov 2030 08:49:37 GMT",
      "Sun, 31 Feb 2030 08:49:37 GMT",
      "Sun, 06 Nov 2030 24:00:00 GMT",
      "Sun, 06 Nov 2030 08:60:00 GMT",
      "Sun, 06 Nov 2030 08:49:61 GMT",
      "Sun, 06 Nov 2030 -1:49:37 GMT",
      "Sun Nov 99 08:49:37 2030",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseHttpDate(text), 0);
  }
  EXPECT_EQ(ParseHttpDate("Thu, 29 Feb 2024 23:59:60 GMT"), 1709251200) << "a leap second";
  EXPECT_EQ(ParseHttpDate("Sun, 01 Jan 0000 00:00:00 GMT"), -62167219200);
}

TEST(ParseHttpDateTest, HugeNumbersNeitherOverflowNorCrash) {
  // Whatever these give, they must not run into undefined behaviour (the sanitizer run
  // would stop on it).
  (void)ParseHttpDate("Sun, 06 Nov -2147483648 08:49:37 GMT");
  (void)ParseHttpDate("Sun, 06 Nov 99999999999999999999 08:49:37 GMT");
  (void)ParseHttpDate("Sunday, 99-Nov-99999999999999 99:99:99 GMT");
  (void)ParseHttpDate("Sun Nov 2147483647 2147483647:2147483647:2147483647 2147483647");
  EXPECT_EQ(ParseHttpDate("Sun, 31 Dec 9999 23:59:59 GMT"), 253402300799);
}

}  // namespace
}  // namespace signpost
