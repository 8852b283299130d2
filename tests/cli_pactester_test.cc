// signpost takes the classic PAC tester's command lines as they are typed. Each usage runs
// both tools where pactester is installed and compares their output and exit status where
// both are right; signpost's own answer is checked either way.

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "tests/tool_runner.h"

namespace signpost {
namespace {

constexpr char kScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'me') return 'PROXY ' + myIpAddress() + ':1';\n"
    "  if (isPlainHostName(host)) return 'DIRECT';\n"
    "  return 'PROXY proxy.example:8080; DIRECT';\n"
    "}\n";
constexpr char kExScript[] =
    "function FindProxyForURL(url, host) { return 'PROXY [' + myIpAddressEx() + ']:2'; }\n";

bool HavePactester() { return std::system("command -v pactester >/dev/null 2>&1") == 0; }

TEST(PactesterUsageTest, CommandLinesAsTyped) {
  ToolRunner run;
  run.File("proxy.pac", kScript);
  run.File("ex.pac", kExScript);
  run.File("urls.txt", "http://intranet/\nhttp://www.example.com/\n");
  run.File("notes.txt", "# checked daily\n\nhttp://intranet/\r\n");
  const std::string both =
      "http://intranet/ : DIRECT\n"
      "http://www.example.com/ : PROXY proxy.example:8080; DIRECT\n";
  const struct {
    std::string args;
    std::string input;
    std::string out;
    bool pactester_agrees;  // false where pactester does otherwise (and signpost is right)
  } usages[] = {
      {"-p proxy.pac -u http://www.example.com/", "", "PROXY proxy.example:8080; DIRECT\n", true},
      {"-p proxy.pac -u http://www.example.com/ -h intranet", "", "DIRECT\n", true},
      {"-p proxy.pac -u http://www.example.com/ -h me -c 10.1.2.3", "", "PROXY 10.1.2.3:1\n", true},
      {"-p proxy.pac -u http://intranet/ -e", "", "DIRECT\n", true},
      {"-p - -u http://www.example.com/", kScript, "PROXY proxy.example:8080; DIRECT\n", true},
      {"-p ex.pac -u http://x/ -c 10.1.2.3 -e", "", "PROXY [10.1.2.3]:2\n", true},
      {"-p proxy.pac -f urls.txt", "", both, true},
      {"-p proxy.pac -f urls.txt -c 10.1.2.3", "", both, true},
      // pactester has no "-f -", and prints comment lines as they are.
      {"-p proxy.pac -f -", "http://intranet/\nhttp://www.example.com/\n", both, false},
      {"-p proxy.pac -f notes.txt", "", "http://intranet/ : DIRECT\n", false},
  };
  const bool pactester = HavePactester();
  if (!pactester) std::printf("pactester is not installed: signpost's answers only\n");
  for (const auto& usage : usages) {
    SCOPED_TRACE(usage.args);
    ToolRun ours = run.Shell("signpost " + usage.args, usage.input);
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, usage.out);
    EXPECT_EQ(ours.err, "");
    if (!pactester || !usage.pactester_agrees) continue;
    ToolRun theirs = run.Shell("pactester " + usage.args, usage.input);
    EXPECT_EQ(ours.out, theirs.out) << theirs.err;
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
}  // namespace signpost
