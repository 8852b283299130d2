#include "tool/url_list_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace signpost {
namespace {

class UrlListReaderTest : public ::testing::Test {
 protected:
  UrlListReaderTest() {
    char pattern[] = "/tmp/signpost-list-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~UrlListReaderTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Every line the reader hands out, as "N:url" or "N:too long".
  std::vector<std::string> Read(const std::string& bytes) {
    const std::string path = dir_ + "/urls";
    std::ofstream(path, std::ios::binary) << bytes;
    UrlListReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(path, &error)) << error;
    std::vector<std::string> lines;
    UrlListReader::Line line;
    while (reader.Next(&line)) {
      lines.push_back(std::to_string(line.number) + ":" + (line.too_long ? "too long" : line.url));
    }
    EXPECT_EQ(reader.error(), "");
    return lines;
  }

  std::string dir_;
};

TEST_F(UrlListReaderTest, SkipsWhatIsNoUrlAndKeepsLineNumbers) {
  EXPECT_EQ(Read("\xEF\xBB\xBFhttp://a/\r\n\r\n# note\r\n  http://b/  \r\n\t#x\nhttp://c/"),
            (std::vector<std::string>{"1:http://a/", "4:http://b/", "6:http://c/"}));
  // A mark is only a mark at the very start.
  EXPECT_EQ(Read("http://a/\n\xEF\xBB\xBFhttp://b/\n"),
            (std::vector<std::string>{"1:http://a/", "2:\xEF\xBB\xBFhttp://b/"}));
  EXPECT_EQ(Read(""), std::vector<std::string>{});
}

TEST_F(UrlListReaderTest, ALineOverTheLimitIsReportedAndSkipped) {
  const std::string longest = "http://a/" + std::string(UrlListReader::kMaxLineBytes - 9, 'x');
  EXPECT_EQ(Read(longest + "\n" + longest + "y\nhttp://b/\n"),
            (std::vector<std::string>{"1:" + longest, "2:too long", "3:http://b/"}));
}

// A pipe whose writer is still there: only a whole line in hand is an answer without a wait.
TEST_F(UrlListReaderTest, TellsWhetherTheNextLineIsInHand) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // What Next passes over (blank lines, comments) is no line in hand.
  const std::string first = "http://a/\n# note\nhttp://b/\n\n  # later\nhttp://c";
  ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  UrlListReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open("/dev/fd/" + std::to_string(ends[0]), &error)) << error;
  close(ends[0]);
  UrlListReader::Line line;
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.url, "http://a/");
  EXPECT_TRUE(reader.HasLineBuffered());
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.url, "http://b/");
  EXPECT_FALSE(reader.HasLineBuffered());  // "http://c" may go on
  ASSERT_EQ(write(ends[1], "/\n", 2), 2);
  close(ends[1]);
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.url, "http://c/");
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_TRUE(reader.HasLineBuffered());  // the end is known
}

TEST_F(UrlListReaderTest, AFolderOrAMissingFileIsRefusedWithTheReason) {
  UrlListReader folder;
  std::string error;
  EXPECT_FALSE(folder.Open(dir_, &error));
  EXPECT_EQ(error, "Is a directory");
  UrlListReader missing;
  EXPECT_FALSE(missing.Open(dir_ + "/none", &error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace signpost
