// The signpost tool as a user runs it: answers, output forms, exit statuses and messages.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    char pattern[] = "/tmp/signpost-cli-XXXXXX";
    dir_ = mkdtemp(pattern);
    pac_ = dir_ + "/test.pac";
    std::ofstream(pac_) << "function FindProxyForURL(url, host) {\n"
                           "  if (host == 'me') return 'PROXY ' + myIpAddress() + ':1';\n"
                           "  if (isPlainHostName(host)) return 'DIRECT';\n"
                           "  return 'PROXY proxy.example:8080; DIRECT';\n"
                           "}\n";
  }
  ~CliTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs the tool with a state folder of the test's own (unless the arguments give one).
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    std::string out = dir_ + "/out", err = dir_ + "/err", in = dir_ + "/in";
    std::ofstream(in) << input;
    std::string state = args.find("--state-dir") == std::string::npos
                            ? " --state-dir '" + dir_ + "/state'"
                            : "";
    std::string command = std::string(SIGNPOST_TOOL_PATH) + state + " " + args + " <'" + in +
                          "' >'" + out + "' 2>'" + err + "'";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  }

  std::string dir_;
  std::string pac_;
};

TEST_F(CliTest, PrintsTheAnswerForOneUrl) {
  ToolRun run = Tool("--pac '" + pac_ + "' http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY proxy.example:8080; DIRECT\n");
  EXPECT_EQ(run.err, "");
}

// The build leaves the engine's compiled built-in code beside the module, so a first run
// decodes it and has nothing of its own to keep.
TEST_F(CliTest, AFirstRunUsesTheEngineCodeBesideTheModule) {
  struct stat shipped{};
  ASSERT_EQ(stat(SIGNPOST_MODULE_DIR "/engine-self-hosted.cache", &shipped), 0);
  EXPECT_EQ(shipped.st_mode & 0777, 0644u);
  ToolRun run = Tool("--pac '" + pac_ + "' http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat kept{};
  EXPECT_NE(stat((dir_ + "/state/engine-self-hosted.cache").c_str(), &kept), 0);
}

TEST_F(CliTest, FileOfUrlsPrintsUrlColonResult) {
  std::ofstream(dir_ + "/urls") << "# comment\n\nhttp://intranet/\n  https://www.example.com/a  \n";
  ToolRun run = Tool("--pac '" + pac_ + "' -f '" + dir_ + "/urls'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "http://intranet/ : DIRECT\n"
            "https://www.example.com/a : PROXY proxy.example:8080; DIRECT\n");
  ToolRun piped = Tool("--pac '" + pac_ + "' -f -", "http://intranet/\n");
  EXPECT_EQ(piped.out, "http://intranet/ : DIRECT\n");
}

TEST_F(CliTest, HostAndMyIpOverrides) {
  ToolRun run = Tool("--pac '" + pac_ + "' --host me --my-ip 10.9.8.7 http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY 10.9.8.7:1\n");
  std::ofstream(dir_ + "/ex.pac") << "function FindProxyForURLEx(url, host) {\n"
                                     "  return 'PROXY [' + myIpAddressEx() + ']:1';\n"
                                     "}\n";
  run = Tool("--pac '" + dir_ + "/ex.pac' --my-ip 10.9.8.7 http://www.example.com/");
  EXPECT_EQ(run.out, "PROXY [10.9.8.7]:1\n") << run.err;
}

TEST_F(CliTest, JsonOutput) {
  ToolRun run = Tool("--json --pac '" + pac_ + "' http://intranet/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"host\":\"intranet\",\"result\":\"DIRECT\",\"status\":\"answered\","
            "\"url\":\"http://intranet/\"}\n");
}

TEST_F(CliTest, ErrorsAreOneLineWithTheirOwnStatus) {
  mkdir((dir_ + "/readonly").c_str(), 0500);
  struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--pac '" + dir_ + "/missing.pac' http://x/", 3, "cannot read PAC file"},
      {"--pac '" + pac_ + "' not-a-url", 2, "not a URL: not-a-url"},
      {"--pac '" + pac_ + "' --my-ip banana http://x/", 2, "--my-ip needs a dotted IPv4"},
      {"--no-such-option http://x/", 2, "(try --help)"},
      {"--pac '" + pac_ + "'", 2, "give a URL"},
      {"--pac ftp://x/a.pac http://x/", 2, "--pac needs a file or an http"},
      {"--pac '" + pac_ + "' --module /nonexistent/libsignpost.so http://x/", 1,
       "cannot load the signpost module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  if (geteuid() != 0) {  // root writes anywhere
    ToolRun run = Tool("--state-dir '" + dir_ + "/readonly/state' --pac '" + pac_ + "' http://x/");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("state folder"), std::string::npos) << run.err;
  }
}

TEST_F(CliTest, TimeLimitStopsARunawayScript) {
  std::ofstream(dir_ + "/loop.pac") << "function FindProxyForURL(url, host) { for (;;) {} }\n";
  ToolRun run = Tool("--pac '" + dir_ + "/loop.pac' --time-limit 100 http://a.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("stopped: past the 100 ms time limit"), std::string::npos) << run.err;
  EXPECT_EQ(Tool("--pac '" + pac_ + "' --time-limit -1 http://a.example/").status, 2);
}

// Scripts that allocate without end inside one engine call, among sound requests: each bomb
// fails its own request, named by the bound it passed, the others are answered, and no
// process of the run (the tool and its engine workers, reaped by the time the run ends)
// came near the memory of an unbounded engine.
TEST_F(CliTest, InCallBombsFailTheirOwnRequestsWithinTheMemoryLimit) {
#ifdef SIGNPOST_WORKER_UNDER_SANITIZER
  GTEST_SKIP() << "the workers' memory limits are off under sanitizers";
#endif
  std::ofstream(dir_ + "/bombs.pac")
      << "function FindProxyForURL(url, host) {\n"
         "  if (host == 'source') new Function('a=1;'.repeat(1 << 25));\n"
         "  if (host == 'wide') { var s = '\\u0100'.repeat((1 << 30) - 2); s.indexOf('b'); }\n"
         "  return 'PROXY ' + host + ':1';\n"
         "}\n";
  ToolRun run = Tool("--engine-threads 2 --pac '" + dir_ + "/bombs.pac' -f -",
                     "http://one/\nhttp://source/\nhttp://two/\nhttp://wide/\nhttp://three/\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out,
            "http://one/ : PROXY one:1\nhttp://two/ : PROXY two:1\nhttp://three/ : PROXY three:1\n");
  EXPECT_EQ(run.err,
            "signpost: the script gave no answer for http://source/: stopped: past the 64 MiB "
            "memory limit\n"
            "signpost: the script gave no answer for http://wide/: stopped: past the 64 MiB "
            "memory limit\n");
  // The tool and two workers at most are alive at once; none grew past the largest.
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  const long largest_kib = children.ru_maxrss;
  EXPECT_LT(3 * largest_kib, 1536L << 10) << "largest process: " << largest_kib << " KiB";
}

TEST_F(CliTest, HelpAndVersion) {
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--pac"), std::string::npos);
  ToolRun version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("signpost"), std::string::npos);
}

// A failing script gives no answer (exit 4) and its error, with the line of the PAC file,
// on one line of standard error; the JSON form carries it too.
TEST_F(CliTest, ScriptErrorsArePrintedWithTheirLine) {
  const std::string bad = dir_ + "/bad.pac";
  std::ofstream(bad) << "// Line 1\n"
                        "function proxyFor(host) {\n"
                        "  return 'PROXY ' + host + ':8080';\n"
                        "}\n"
                        "\n"
                        "function FindProxyForURL(url, host) {\n"
                        "  if (host == 'bad.example') return proxyFor(host) + undefinedName;\n"
                        "  return proxyFor(host);\n"
                        "}\n";
  ToolRun run = Tool("--pac '" + bad + "' http://bad.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "signpost: the script gave no answer for http://bad.example/: line 7: "
            "ReferenceError: undefinedName is not defined\n");

  ToolRun json = Tool("--json --pac '" + bad + "' http://bad.example/ http://good.example/");
  EXPECT_EQ(json.status, 4);
  EXPECT_EQ(json.out,
            "{\"error\":\"line 7: ReferenceError: undefinedName is not defined\","
            "\"host\":\"bad.example\",\"status\":\"no answer\",\"url\":\"http://bad.example/\"}\n"
            "{\"host\":\"good.example\",\"result\":\"PROXY good.example:8080\","
            "\"status\":\"answered\",\"url\":\"http://good.example/\"}\n");

  // A script that returns nothing has no error to tell.
  const std::string empty = dir_ + "/empty.pac";
  std::ofstream(empty) << "function FindProxyForURL(url, host) { return ''; }\n";
  run = Tool("--pac '" + empty + "' http://a.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "signpost: the script gave no answer for http://a.example/\n");
}

// Only a string is an answer, on the host's thread and on engine threads alike.
TEST_F(CliTest, AnAnswerThatIsNotAStringIsNoAnswer) {
  const std::string number = dir_ + "/number.pac";
  std::ofstream(number) << "function FindProxyForURL(url, host) { return 42; }\n";
  for (const char* threads : {"0", "2"}) {
    SCOPED_TRACE(threads);
    ToolRun run = Tool("--engine-threads " + std::string(threads) + " --pac '" + number +
                       "' http://a.example/");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "signpost: the script gave no answer for http://a.example/: "
              "FindProxyForURL did not return a string\n");
  }
}

// The bundled dual-stack example: FindProxyForURLEx with isInNetEx, and alert in the log.
TEST_F(CliTest, Ipv6ExampleAnswersBothFamilies) {
  const std::string pac = std::string(SIGNPOST_EXAMPLES_DIR) + "/ipv6.pac";
  const std::string main = "PROXY proxy.example:8080; PROXY backup.example:8080; DIRECT";
  const struct {
    const char* url;
    std::string answer;
  } cases[] = {
      {"http://wiki/", "DIRECT"},
      {"http://[2001:db8:100::5]/", "DIRECT"},
      {"http://[2001:db8:200::1]/x", "PROXY proxy6.example:8080; DIRECT"},
      {"http://[2001:db9::1]/", main},
      {"http://10.1.2.3/", "DIRECT"},
      {"http://192.0.2.1/", main},
      {"https://portal.intranet.example/", "DIRECT"},
  };
  std::string urls, expected;
  for (const auto& c : cases) {
    urls += std::string(" '") + c.url + "'";
    expected += std::string(c.url) + " : " + c.answer + "\n";
  }
  ToolRun run = Tool("--pac '" + pac + "'" + urls);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");

  ToolRun verbose = Tool("-v --pac '" + pac + "' 'http://[2001:db8:200::1]/x'");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "PROXY proxy6.example:8080; DIRECT\n");
  EXPECT_NE(verbose.err.find("PAC alert for host 2001:db8:200::1: company IPv6 outside the "
                             "office: 2001:db8:200::1\n"),
            std::string::npos)
      << verbose.err;
}

}  // namespace
