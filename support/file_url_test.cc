#include "support/file_url.h"

#include <gtest/gtest.h>

#include "support/url_path.h"

namespace signpost {
namespace {

TEST(FileUrlTest, NamesLocalPaths) {
  struct {
    const char* url;
    const char* path;  // "" where the URL names no local file
  } cases[] = {
      {"file:///etc/signpost/office.pac", "/etc/signpost/office.pac"},
      {"FILE:///tmp/x.pac", "/tmp/x.pac"},
      {"file:/tmp/x.pac", "/tmp/x.pac"},
      {"file://localhost/tmp/x.pac", "/tmp/x.pac"},
      {"file://LOCALHOST/tmp/x.pac", "/tmp/x.pac"},
      {"file://127.0.0.1/tmp/x.pac", "/tmp/x.pac"},
      // This machine as the URL parser reads a host, so that a URL it takes can be read.
      {"file://LocalHost/tmp/x.pac", "/tmp/x.pac"},
      {"file://127.1/tmp/x.pac", "/tmp/x.pac"},
      {"file:///tmp/a%20b%25.pac", "/tmp/a b%.pac"},
      {"file:///tmp/%E2%82%AC.pac", "/tmp/\xE2\x82\xAC.pac"},
      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/x.pac?version=2#top", "/tmp/x.pac"},
      {"file:///tmp/a/./b/../x.pac", "/tmp/a/x.pac"},
      {"file:///../../etc/x.pac", "/etc/x.pac"},
      {"file:///proc/self/fd/3", "/proc/self/fd/3"},
      // Another machine's file, a relative path, no path, bytes no file name in a URL has.
      {"file://server/share/x.pac", ""},
      {"file://localhost.example/x.pac", ""},
      {"file://localhost:80/x.pac", ""},
      {"file://localhost", ""},
      {"file:x.pac", ""},
      {"file:", ""},
      {"file:///tmp/a b.pac", ""},
      {"file:///tmp/x%00.pac", ""},
      {"file:///tmp/x%0A.pac", ""},
      {"http://localhost/x.pac", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<std::string> path = LocalPathOfFileUrl(c.url);
    if (*c.path == '\0') {
      EXPECT_FALSE(path) << *path;
    } else {
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, c.path);
    }
  }
}

// The examples of RFC 3986, section 5.4, as the paths they resolve to.
TEST(UrlPathTest, RemovesDotSegments) {
  struct {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"/b/c/./g", "/b/c/g"},
      {"/b/c/g/", "/b/c/g/"},
      {"/b/c/..", "/b/"},
      {"/b/c/../g", "/b/g"},
      {"/b/../../g", "/g"},
      {"/./g", "/g"},
      {"/../g", "/g"},
      {"/b/c/g.", "/b/c/g."},
      {"/b/c/.g", "/b/c/.g"},
      {"/b/c/..g", "/b/c/..g"},
      {"/b/c/./../g", "/b/g"},
      {"/b/c/g/./h", "/b/c/g/h"},
      {"/b/c/g/../h", "/b/c/h"},
      {"/.", "/"},
      {"/..", "/"},
      {"", ""},
      {"//a/../b", "//b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveDotSegments(c.path), c.resolved) << c.path;
  }
}

}  // namespace
}  // namespace signpost
