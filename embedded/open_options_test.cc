/*
 * Checks option parsing from the outside: one full set of good texts, a table of bad ones with
 * their exact reasons, and the file URL made from a real path. The table goes through Parse, which
 * ends the list with the null pointer that ParseOpenOptions looks for. The path test creates a
 * folder and an empty file on disk and removes them at its end.
 */
#include "embedded/open_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace signpost {
namespace {

bool Parse(std::vector<const char*> texts, HostOptions* out, std::string* error) {
  // Without this null the parser would run past the end of the vector.
  texts.push_back(nullptr);
  return ParseOpenOptions(texts.data(), out, error);
}

TEST(ParseOpenOptionsTest, TakesEveryKey) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"pac=http://wpad/wpad.dat", "state_dir=/tmp/s=1", "discovery=wpad",
                     "my_ip=10.0.0.7", "engine_threads=0", "time_limit_ms=250", "full_url=yes"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.pac_url, "http://wpad/wpad.dat");
  // The second '=' belongs to the value.
  EXPECT_EQ(options.state_dir, "/tmp/s=1");
  EXPECT_EQ(options.discovery, "wpad");
  EXPECT_EQ(options.my_ip, "10.0.0.7");
  EXPECT_EQ(options.engine_threads, 0);
  EXPECT_EQ(options.evaluation_time_limit_ms, 250);
  EXPECT_TRUE(options.pass_full_urls);
  EXPECT_TRUE(ParseOpenOptions(nullptr, &options, &error));
}

TEST(ParseOpenOptionsTest, RefusesWhatItCannotUse) {
  // The numeric cases fail at different checks: 65 at the range, "1e3" at the digits, and the
  // 20-digit number at the length, before any conversion that could overflow.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"colour=blue", "unknown option \"colour\""},
      {"pac", "option \"pac\" is not key=value"},
      {"=x", "option \"=x\" is not key=value"},
      {"discovery=dhcp", "option discovery must be wpad or system, not \"dhcp\""},
      {"engine_threads=-1", "option engine_threads must be a count from 0 to 64, not \"-1\""},
      {"engine_threads=65", "option engine_threads must be a count from 0 to 64, not \"65\""},
      {"engine_threads=", "option engine_threads must be a count from 0 to 64, not \"\""},
      {"time_limit_ms=1e3", "option time_limit_ms must be milliseconds (0 for none), not \"1e3\""},
      {"time_limit_ms=99999999999999999999",
       "option time_limit_ms must be milliseconds (0 for none), not \"99999999999999999999\""},
      {"full_url=maybe", "option full_url must be 0 or 1, not \"maybe\""},
      {"pac=ftp://host/x.pac",
       "pac must be a file or an http, https or file URL, not \"ftp://host/x.pac\""},
      {"pac=/nonexistent/x.pac",
       "cannot read PAC file \"/nonexistent/x.pac\": No such file or directory"},
      {"pac=/", "cannot read PAC file \"/\": not a file"},
      {"pac=", "cannot read PAC file \"\": no name given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HostOptions options;
    std::string error;
    // A good text goes first, so the bad one must be found as the second and be the one the reason
    // names.
    EXPECT_FALSE(Parse({"state_dir=/tmp", c.text}, &options, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(PacUrlFromLocationTest, MakesAFileUrlOfAnAbsolutePath) {
  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/signpost-pac-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string path = std::string(folder) + "/my proxy%.pac";
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_TRUE(file);
  fclose(file);
  std::string url, error;
  EXPECT_TRUE(PacUrlFromLocation(path, &url, &error)) << error;
  // Space is 0x20 and '%' is 0x25. The match needs /tmp not to be a symbolic link, since the URL
  // holds the resolved path.
  EXPECT_EQ(url, "file://" + std::string(folder) + "/my%20proxy%25.pac");
  EXPECT_TRUE(PacUrlFromLocation("HTTPS://wpad/x.pac", &url, &error));
  EXPECT_EQ(url, "HTTPS://wpad/x.pac");
  // rmdir removes only an empty folder, so the file goes first.
  remove(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace signpost
