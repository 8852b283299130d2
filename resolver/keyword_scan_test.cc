#include "resolver/keyword_scan.h"

#include "gtest/gtest.h"

namespace signpost {
namespace {

TEST(KeywordScanTest, DirectOnlyUnlessAKeywordStandsBeforeTheCommentMarker) {
  struct Case {
    const char* script;
    bool direct_only;
  } cases[] = {
      {"", true},
      {"function FindProxyForURL(u, h) { return 'DIRECT'; }", true},
      {"if (url.substring(0, 5) == 'rtsp:') return 'PROXY m';", false},
      {"return 'rtmp:'", false},
      {"return 'mms:'", false},
      {"return 'mmsh:'", false},
      {"var s = 'rtsp://media/';", false},  // the keyword stands before the "//" it starts
      {"// rtsp: is handled elsewhere", true},
      {"x = 1; // mms: later", true},
      {"var a = 'mms:'; // a comment", false},
      // Only the first keyword in the fixed order counts: rtsp: after the marker hides the
      // mms: before it.
      {"'mms:' // 'rtsp:'", true},
      {"'rtsp:' // 'mms:'", false},
      {"a\n// rtmp:\nb", true},
      {"a\n\n\n'mmsh:'", false},
      {"a\r// rtsp:\r\n", true},
      {"RTSP: MMS:", true},  // letter case is kept
      {"/ / rtsp:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(ScanKeywords(c.script), c.direct_only);
  }
  EXPECT_TRUE(ScanKeywords(nullptr));
}

}  // namespace
}  // namespace signpost
