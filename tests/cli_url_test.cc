// The URL and host the tool hands a PAC script, compared with what a browser hands over.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace {

// Outcome of one run: `status` is the exit code, or -1 when the shell did not exit normally, for
// example when a signal killed it.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so each gets its own folder. The script there
// returns its two arguments as text, which makes the tool's output show exactly what the script
// received.
class CliUrlTest : public ::testing::Test {
 protected:
  CliUrlTest() {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/signpost-cli-url-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ + "/echo.pac") << "function FindProxyForURL(url, host) {\n"
                                         "  return 'url=' + url + ' host=' + host;\n"
                                         "}\n";
  }
  ~CliUrlTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // `args` goes into the shell command as it stands, so callers must quote whatever the shell
  // would interpret. A second call in one test overwrites the files of the first.
  ToolRun Tool(const std::string& args, const std::string& input) {
    std::string out = dir_ + "/out", err = dir_ + "/err", in = dir_ + "/in";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(in) << input;
    std::string command = std::string(SIGNPOST_TOOL_PATH) + " --state-dir '" + dir_ +
                          "/state' --pac '" + dir_ + "/echo.pac' " + args + " <'" + in + "' >'" +
                          out + "' 2>'" + err + "'";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  }

  std::string dir_;
};

TEST_F(CliUrlTest, ScriptSeesUrlsAsBrowsersHandThemOver) {
  // http keeps path and query but loses the fragment; https and wss are cut to scheme, host and
  // "/". A backslash counts as a slash, so in the evil.example case the host ends there and
  // "@good.example/" becomes path. The "b\xC3\xBC" literal is split because a hex escape would
  // also swallow the "c" that follows.
  struct {
    const char* url;
    const char* seen;  // what a browser hands FindProxyForURL
  } cases[] = {
      {"HTTP://WWW.Google.COM/", "url=http://www.google.com/ host=www.google.com"},
      {"http://0x7f000001/", "url=http://127.0.0.1/ host=127.0.0.1"},
      {"http://0177.0.0.1:80/", "url=http://127.0.0.1/ host=127.0.0.1"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "url=http://xn--bcher-kva.example/ host=xn--bcher-kva.example"},
      {"http://%68ost/", "url=http://host/ host=host"},
      {"http://evil.example\\@good.example/",
       "url=http://evil.example/@good.example/ host=evil.example"},
      {"https://user:pw@Bank.Example/account?session=1",
       "url=https://bank.example/ host=bank.example"},
      {"wss://Chat.Example/socket?token=1", "url=wss://chat.example/ host=chat.example"},
      {"http://[2001:DB8:0::1]:80/x#top", "url=http://[2001:db8::1]/x host=2001:db8::1"},
      {"http://example.com/caf\xC3\xA9?q=\xC3\xA9",
       "url=http://example.com/caf%C3%A9?q=%C3%A9 host=example.com"},
      {"rtsp://Media.Example/live", "url=http://media.example/live host=media.example"},
  };
  std::string input, expected;
  // All cases share one run, so the output must also keep the input order.
  for (const auto& c : cases) {
    input += std::string(c.url) + "\n";
    expected += std::string(c.url) + " : " + c.seen + "\n";
  }
  ToolRun run = Tool("-f -", input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliUrlTest, UrlsNoBrowserAcceptsAreRefused) {
  // Port 99999 exceeds 65535, "abc" is no number, 256 exceeds an octet's 255, and %2F decodes to a
  // slash inside the host. The last line is still answered, though the exit code is 2.
  ToolRun run = Tool("-f -",
                     "http://h:99999/\nhttp://h:abc/\nhttp://1.2.3.256/\nhttp://a%2Fb/\n"
                     "http://ok/\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "http://ok/ : url=http://ok/ host=ok\n");
  for (int line = 1; line <= 4; ++line) {
    EXPECT_NE(run.err.find("-:" + std::to_string(line) + ": not a URL"), std::string::npos)
        << run.err;
  }
}

TEST_F(CliUrlTest, FullUrlKeepsPathQueryAndUserInfo) {
  // A URL given as an argument is answered without the "url : " prefix of list mode. The default
  // port 443 goes, while the fragment stays.
  ToolRun run = Tool("--full-url 'HTTPS://u:p@Bank.Example:443/a?b#c'", "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "url=https://u:p@bank.example/a?b#c host=bank.example\n");
}

}  // namespace
