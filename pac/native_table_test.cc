/*
 * Runs small script expressions through the engine and compares the text each one yields, so the
 * natives are checked from the script's side, argument unpacking included. Most tests list pairs
 * of expression and expected text and hand them to one helper, which captures them in turn on a
 * single owner. The time tests share a fixture that pins the zone and the process-wide clock first
 * and puts both back afterwards, so their answers do not depend on when or where they run.
 */
#include "pac/native_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "pac/pac_clock.h"
#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

struct ExpressionCase {
  const char* expression;
  const char* expected;
};

// A mismatch does not stop the loop, so one run reports all wrong cases, each with its expression
// from the trace.
void ExpectCaptures(RecordingEngineOwner& owner, const ExpressionCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].expression);
    EXPECT_EQ(owner.Capture(cases[i].expression), cases[i].expected);
  }
}

// A name the global lacks would throw a ReferenceError while the array is built, so the whole
// capture would fail rather than show one "undefined".
TEST(NativeTableTest, DefinesTheThirteenNatives) {
  RecordingEngineOwner owner;
  EXPECT_EQ(owner.Capture("[isPlainHostName, dnsDomainLevels, dnsDomainIs, localHostOrDomainIs,"
                          " isResolvable, dnsResolve, myIpAddress, isInNet, shExpMatch,"
                          " weekdayRange, dateRange, timeRange, setProxyResult]"
                          ".map(function(f) { return typeof f; }).join()"),
            "function,function,function,function,function,function,function,function,"
            "function,function,function,function,function");
}

TEST(NativeTableTest, DefinesAlertAndTheIpv6AwareNatives) {
  RecordingEngineOwner owner;
  EXPECT_EQ(owner.Capture("[alert, dnsResolveEx, isResolvableEx, myIpAddressEx, isInNetEx,"
                          " sortIpAddressList, getClientVersion]"
                          ".map(function(f) { return typeof f; }).join()"),
            "function,function,function,function,function,function,function");
  // A script may still define its own alert, as scripts written for other tools do.
  EXPECT_EQ(owner.Capture("(function() { function alert(t) { return 'own ' + t; }"
                          " return alert('x'); })()"),
            "own x");
  // The script's own function shadows the native inside that call, so nothing may have reached the
  // owner.
  EXPECT_TRUE(owner.alerts().empty());
}

// Wrong counts and kinds answer false, 0 or null and never throw, so none of these
// evaluations fails.
TEST(NativeTableTest, BadArgumentsNeverRaiseAScriptError) {
  RecordingEngineOwner owner;
  // join writes null as empty text, so the dnsResolve case maps through String first, and the
  // dnsResolveEx case uses JSON.stringify to tell an empty string from null.
  const ExpressionCase cases[] = {
      {"[isPlainHostName(), isPlainHostName(null), isPlainHostName({})].join()",
       "false,false,false"},
      {"[dnsDomainLevels(), dnsDomainLevels(undefined)].join()", "0,0"},
      {"[dnsDomainIs('a'), localHostOrDomainIs(1, 2), shExpMatch('a')].join()",
       "false,false,false"},
      {"[isResolvable(), isResolvable(42), isInNet('1.2.3.4', '1.2.3.4')].join()",
       "false,false,false"},
      {"[dnsResolve(), dnsResolve(7)].map(String).join()", "null,null"},
      {"[weekdayRange(), weekdayRange('MON', 'TUE', 'WED'), timeRange(1, 2, 3)].join()",
       "false,false,false"},
      {"[weekdayRange({}), timeRange(null), dateRange(Symbol())].join()", "false,false,false"},
      {"[isResolvableEx(), isResolvableEx(1), isInNetEx('::1'), isInNetEx(1, '::/0'),"
       " sortIpAddressList(), sortIpAddressList(7)].join()",
       "false,false,false,false,false,false"},
      {"JSON.stringify([dnsResolveEx(), dnsResolveEx(null), myIpAddressEx('ignored')])",
       "[\"\",\"\",\"\"]"},
      {"[getClientVersion(1, 2), typeof alert(), typeof alert(Symbol())].join()",
       "1.0,undefined,undefined"},
  };
  ExpectCaptures(owner, cases, std::size(cases));
}

TEST(NativeTableTest, ShExpMatchTakesTwoStrings) {
  RecordingEngineOwner owner;
  // Numbers are not turned into text: 5 fails even against '*'. In the last case the join yields
  // 299 letters, so the subject is 300 characters long with its 'b'.
  const ExpressionCase cases[] = {
      {"shExpMatch('proxy.example.org', '*.example.org')", "true"},
      {"shExpMatch('PROXY.EXAMPLE.ORG', '*.example.org')", "false"},
      {"shExpMatch('A.example.org', '*.example.org~a.*')", "false"},
      {"shExpMatch('http://host/path', 'http://*/*', 'extra')", "true"},
      {"shExpMatch(5, '*')", "false"},
      {"shExpMatch('5', 5)", "false"},
      // Strings built at run time (ropes) read the same as literals.
      {"shExpMatch('www.' + 'example' + '.org', 'www.*.org')", "true"},
      {"shExpMatch(new Array(300).join('a') + 'b', '*b')", "true"},
  };
  ExpectCaptures(owner, cases, std::size(cases));
}

// Friday 15 March 2024, 22:30:45 UTC; Saturday 01:30:45 in the zone used below (UTC+3).
time_t FixedNow() { return 1710541845; }

class TimeNativesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Copied, because the setenv below may overwrite or free the text getenv returned.
    if (zone) saved_zone_ = zone;
    had_zone_ = zone != nullptr;
    // POSIX offsets count westward, so -3 puts local time three hours ahead of UTC. Local and GMT
    // then differ in weekday, date and hour, and mixing them up fails a case.
    setenv("TZ", "XYZ-3", 1);
    // The C library may keep the zone it read last, so each change of TZ is followed by tzset.
    tzset();
    SetPacClock(&FixedNow);
  }
  void TearDown() override {
    // Left in place, the fixed clock would also serve tests that run later in this process.
    SetPacClock(nullptr);
    if (had_zone_) {
      setenv("TZ", saved_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  RecordingEngineOwner owner_;

 private:
  // Tells an unset TZ from one set to empty text; saved_zone_ is empty in both cases.
  bool had_zone_ = false;
  std::string saved_zone_;
};

TEST_F(TimeNativesTest, ReadTheSettableClockInLocalTimeOrGmt) {
  // Local time is the 16th at 01:30:45, GMT the 15th at 22:30:45. So 22:30 to 22:31 GMT holds,
  // while a range starting at 22:30:46 misses by one second; 15.9 counts as day 15.
  const ExpressionCase cases[] = {
      {"weekdayRange('SAT')", "true"},
      {"weekdayRange('FRI', 'GMT')", "true"},
      {"weekdayRange('fri', 'gmt')", "true"},
      {"weekdayRange('FRI')", "false"},
      {"weekdayRange('MON', 'FRI')", "false"},
      {"weekdayRange('MON', 'FRI', 'GMT')", "true"},
      {"dateRange(16)", "true"},
      {"dateRange(15, 'GMT')", "true"},
      {"dateRange(15.9, 'GMT')", "true"},
      {"dateRange('MAR', 2024)", "true"},
      {"dateRange(2023)", "false"},
      {"dateRange(1, 'MAR', 31, 'MAR', 'GMT')", "true"},
      {"timeRange(1)", "true"},
      {"timeRange(22, 'GMT')", "true"},
      {"timeRange(22, 23, 'GMT')", "true"},
      {"timeRange(22, 30, 22, 31, 'GMT')", "true"},
      {"timeRange(22, 30, 46, 23, 0, 0, 'GMT')", "false"},
      {"timeRange('22', 'GMT')", "true"},
  };
  ExpectCaptures(owner_, cases, std::size(cases));
}

time_t NewYearsEve() { return 1735689599; }  // 31 December 2024, 23:59:59 UTC

TEST_F(TimeNativesTest, EveryCallReadsTheClockAgain) {
  EXPECT_EQ(owner_.Capture("dateRange(15, 'GMT')"), "true");
  // Changed between two evaluations of one owner, so a time kept from the first would show. The
  // cases ask for GMT because local time is already 1 January, 02:59:59.
  SetPacClock(&NewYearsEve);
  EXPECT_EQ(owner_.Capture("[dateRange(15, 'GMT'), dateRange(31, 'DEC', 'GMT')].join()"),
            "false,true");
}

}  // namespace
}  // namespace signpost
