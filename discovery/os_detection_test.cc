/*
 * Runs DetectWithLibrary against a fake provider, the C library and a path that does not exist.
 */
#include "discovery/os_detection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace signpost {
namespace {

TEST(OsDetectionTest, AsksTheProviderByDhcpAndByDns) {
  char url[256];
  std::memset(url, 'x', sizeof url);
  ASSERT_TRUE(DetectWithLibrary(SIGNPOST_FAKE_DETECT_PATH, url, sizeof url));
  // The fake writes the flags it received into the URL: 3 is both detection flags together.
  EXPECT_STREQ(url, "http://detect.test/flags-3.dat");
}

TEST(OsDetectionTest, AProviderThatCannotFitTheUrlDetectsNothing) {
  // The fake's URL has 30 characters, so its snprintf result is not below 8.
  char url[8];
  EXPECT_FALSE(DetectWithLibrary(SIGNPOST_FAKE_DETECT_PATH, url, sizeof url));
  EXPECT_LT(std::strlen(url), sizeof url);
}

TEST(OsDetectionTest, AMissingProviderDetectsNothing) {
  char url[256];
  std::memset(url, 'x', sizeof url);
  EXPECT_FALSE(DetectWithLibrary("/nonexistent/libsignpost-detect.so.1", url, sizeof url));
  EXPECT_STREQ(url, "");
  // A library without the function: the C library itself.
  EXPECT_FALSE(DetectWithLibrary("libc.so.6", url, sizeof url));
  EXPECT_FALSE(DetectWithLibrary(nullptr, url, sizeof url));
  EXPECT_FALSE(DetectWithLibrary(SIGNPOST_FAKE_DETECT_PATH, url, 0));
}

}  // namespace
}  // namespace signpost
