// The signpost tool as a user runs it: answers, output forms, exit statuses and messages.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "tests/tool_runner.h"

namespace signpost {
namespace {

constexpr char kTestScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'me') return 'PROXY ' + myIpAddress() + ':1';\n"
    "  if (isPlainHostName(host)) return 'DIRECT';\n"
    "  return 'PROXY proxy.example:8080; DIRECT';\n"
    "}\n";
constexpr char kFarFuture[] = "Thu, 01 Dec 2033 16:00:00 GMT";

std::string Script(const std::string& answer) {
  return "function FindProxyForURL(url, host) { return '" + answer + "'; }\n";
}

// A loopback port where nothing listens: bound, then closed.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() { pac_ = run_.File("test.pac", kTestScript); }
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    return run_.Tool(args, input);
  }
  std::string Quoted(const std::string& path) { return "'" + path + "'"; }

  ToolRunner run_;
  std::string pac_;
};

TEST_F(CliTest, PrintsTheAnswerForOneUrl) {
  ToolRun run = Tool("--pac " + Quoted(pac_) + " http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY proxy.example:8080; DIRECT\n");
  EXPECT_EQ(run.err, "");
}

// The build leaves the engine's compiled built-in code beside the module, so a first run
// decodes it and has nothing of its own to keep.
TEST_F(CliTest, AFirstRunUsesTheEngineCodeBesideTheModule) {
  struct stat shipped {};
  ASSERT_EQ(stat(SIGNPOST_MODULE_DIR "/engine-self-hosted.cache", &shipped), 0);
  EXPECT_EQ(shipped.st_mode & 0777, 0644u);
  ToolRun run = Tool("--keep-state --pac " + Quoted(pac_) + " http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat kept {};
  EXPECT_NE(stat((run_.state_dir() + "/engine-self-hosted.cache").c_str(), &kept), 0);
}

TEST_F(CliTest, FileOfUrlsPrintsUrlColonResult) {
  const std::string urls = run_.File(
      "urls", "\xEF\xBB\xBF# comment\r\n\r\nhttp://intranet/\r\n  https://www.example.com/a  \n");
  ToolRun run = Tool("--pac " + Quoted(pac_) + " -f " + Quoted(urls));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "http://intranet/ : DIRECT\n"
            "https://www.example.com/a : PROXY proxy.example:8080; DIRECT\n");
  ToolRun piped = Tool("--pac " + Quoted(pac_) + " -f -", "http://intranet/\n");
  EXPECT_EQ(piped.out, "http://intranet/ : DIRECT\n");
}

TEST_F(CliTest, HostAndMyIpOverrides) {
  ToolRun run =
      Tool("--pac " + Quoted(pac_) + " --host me --my-ip 10.9.8.7 http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY 10.9.8.7:1\n");
  const std::string ex = run_.File("ex.pac",
                                   "function FindProxyForURLEx(url, host) {\n"
                                   "  return 'PROXY [' + myIpAddressEx() + ']:1';\n"
                                   "}\n");
  run = Tool("--pac " + Quoted(ex) + " --my-ip 10.9.8.7 http://www.example.com/");
  EXPECT_EQ(run.out, "PROXY [10.9.8.7]:1\n") << run.err;
  // An IPv6 address stands for the machine in myIpAddressEx; myIpAddress keeps what the
  // machine has.
  run = Tool("-p " + Quoted(ex) + " -c 2001:db8::1 -u http://intranet/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY [2001:db8::1]:1\n");
  run = Tool("-p " + Quoted(pac_) + " -c 2001:db8::1 -h me -u http://intranet/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out, "PROXY 2001:db8::1:1\n");
}

TEST_F(CliTest, JsonOutput) {
  ToolRun run = Tool("--json --pac " + Quoted(pac_) + " http://intranet/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"host\":\"intranet\",\"result\":\"DIRECT\",\"script_url\":\"file://" +
                         pac_ +
                         "\",\"source\":\"file\",\"status\":\"answered\","
                         "\"url\":\"http://intranet/\"}\n");
  // Lines of a list that are no URL are objects too, in their place.
  const std::string urls = run_.File("urls", "http://intranet/\nno url here\n");
  run = Tool("--format json -p " + Quoted(pac_) + " -f " + Quoted(urls));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("}\n{\"error\":\"not a URL\",\"line\":2,\"status\":\"failed\","
                         "\"url\":\"no url here\"}\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "signpost: " + urls + ":2: not a URL: no url here\n");
}

TEST_F(CliTest, UrlFormatPrintsProxyUrls) {
  // As the C and Python APIs give them: plain SOCKS is version 4, a repeat is left out.
  const std::string pac = run_.File(
      "socks.pac", Script("PROXY p:8080; SOCKS s:1; SOCKS5 s:1080; PROXY p:8080; DIRECT"));
  ToolRun run = Tool("--format url -p " + Quoted(pac) + " http://a.example/ not-a-url http://b/");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "http://p:8080 socks4://s:1 socks5://s:1080 direct://\n"
            "\n"
            "http://p:8080 socks4://s:1 socks5://s:1080 direct://\n");
}

TEST_F(CliTest, ErrorsAreOneLineWithTheirOwnStatus) {
  mkdir((run_.dir() + "/readonly").c_str(), 0500);
  mkdir((run_.dir() + "/folder").c_str(), 0700);
  const std::string pac = Quoted(pac_);
  struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--pac missing.pac http://x/", 3, "cannot read PAC file missing.pac: No such file"},
      {"--pac " + pac + " not-a-url", 2, "signpost: not a URL: not-a-url\n"},
      {"--pac " + pac + " --my-ip banana http://x/", 2, "-c/--my-ip needs an IPv4 or IPv6"},
      {"-p " + pac + " -c 10.0.0 -u http://x/", 2, "needs an IPv4 or IPv6 address, not \"10.0.0\""},
      {"--no-such-option http://x/", 2, "(try --help)"},
      {"-h", 2, "(try --help)"},
      {"--pac " + pac, 2, "give a URL"},
      {"-p - -f -", 2, "cannot both read standard input"},
      {"--pac ftp://x/a.pac http://x/", 2, "--pac needs a file or an http"},
      {"--format xml -p " + pac + " http://x/", 2, "(try --help)"},
      {"-p " + pac + " -f folder", 2, "signpost: cannot read URL file folder: Is a directory\n"},
      {"-p " + pac + " -f none.txt", 2, "cannot read URL file none.txt: No such file or directory"},
      {"--pac " + pac + " --module /nonexistent/libsignpost.so http://x/", 1,
       "cannot load the signpost module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  if (geteuid() != 0) {  // root reads and writes anywhere
    ToolRun run =
        Tool("--state-dir '" + run_.dir() + "/readonly/state' --pac " + pac + " http://x/");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("state folder"), std::string::npos) << run.err;
    const std::string locked = run_.File("locked", "http://x/\n");
    chmod(locked.c_str(), 0);
    run = Tool("-p " + pac + " -f locked");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "signpost: cannot read URL file locked: Permission denied\n");
  }
}

// A line past 64 KiB is refused by its number, and the lines around it are answered.
TEST_F(CliTest, AnOverlongListLineIsRefusedByItsNumber) {
  const std::string urls =
      run_.File("urls", "http://intranet/\nhttp://" + std::string(70000, 'a') + "/\nhttp://b/\n");
  ToolRun run = Tool("-p " + Quoted(pac_) + " -f urls");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "http://intranet/ : DIRECT\nhttp://b/ : DIRECT\n");
  EXPECT_EQ(run.err, "signpost: urls:2: line longer than 65536 bytes\n");
}

TEST_F(CliTest, TimeLimitStopsARunawayScript) {
  const std::string loop =
      run_.File("loop.pac", "function FindProxyForURL(url, host) { for (;;) {} }\n");
  ToolRun run = Tool("--pac " + Quoted(loop) + " --time-limit 100 http://a.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("stopped: past the 100 ms time limit"), std::string::npos) << run.err;
  EXPECT_EQ(Tool("--pac " + Quoted(pac_) + " --time-limit -1 http://a.example/").status, 2);
}

// Scripts that allocate without end inside one engine call, among sound requests: each bomb
// fails its own request, named by the bound it passed, the others are answered, and no
// process of the run (the tool and its engine workers, reaped by the time the run ends)
// came near the memory of an unbounded engine.
TEST_F(CliTest, InCallBombsFailTheirOwnRequestsWithinTheMemoryLimit) {
#ifdef SIGNPOST_WORKER_UNDER_SANITIZER
  GTEST_SKIP() << "the workers' memory limits are off under sanitizers";
#endif
  std::ofstream(run_.dir() + "/bombs.pac")
      << "function FindProxyForURL(url, host) {\n"
         "  if (host == 'source') new Function('a=1;'.repeat(1 << 25));\n"
         "  if (host == 'wide') { var s = '\\u0100'.repeat((1 << 30) - 2); s.indexOf('b'); }\n"
         "  return 'PROXY ' + host + ':1';\n"
         "}\n";
  ToolRun run = Tool("--engine-threads 2 --pac '" + run_.dir() + "/bombs.pac' -f -",
                     "http://one/\nhttp://source/\nhttp://two/\nhttp://wide/\nhttp://three/\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(
      run.out,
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
  for (const char* text :
       {"-p,--pac", "-h,--host", "Exit status:", "Examples:", "  3  no PAC script"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  ToolRun version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "signpost " SIGNPOST_VERSION "\n");
}

// A failing script gives no answer (exit 4) and its error, with the line of the PAC file,
// on one line of standard error; the JSON form carries it too.
TEST_F(CliTest, ScriptErrorsArePrintedWithTheirLine) {
  const std::string bad =
      run_.File("bad.pac",
                "// Line 1\n"
                "function proxyFor(host) {\n"
                "  return 'PROXY ' + host + ':8080';\n"
                "}\n"
                "\n"
                "function FindProxyForURL(url, host) {\n"
                "  if (host == 'bad.example') return proxyFor(host) + undefinedName;\n"
                "  return proxyFor(host);\n"
                "}\n");
  ToolRun run = Tool("--pac " + Quoted(bad) + " http://bad.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "signpost: the script gave no answer for http://bad.example/: line 7: "
            "ReferenceError: undefinedName is not defined\n");

  ToolRun json = Tool("--json --pac " + Quoted(bad) + " http://bad.example/ http://good.example/");
  EXPECT_EQ(json.status, 4);
  const std::string source = ",\"script_url\":\"file://" + bad + "\",\"source\":\"file\"";
  EXPECT_EQ(json.out,
            "{\"error\":\"line 7: ReferenceError: undefinedName is not defined\","
            "\"host\":\"bad.example\"" +
                source +
                ",\"status\":\"no_answer\","
                "\"url\":\"http://bad.example/\"}\n"
                "{\"host\":\"good.example\",\"result\":\"PROXY good.example:8080\"" +
                source + ",\"status\":\"answered\",\"url\":\"http://good.example/\"}\n");

  // A script that returns nothing has no error to tell.
  const std::string empty = run_.File("empty.pac", Script(""));
  run = Tool("--pac " + Quoted(empty) + " http://a.example/");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "signpost: the script gave no answer for http://a.example/\n");
}

// Only a string is an answer, on the host's thread and on engine threads alike.
TEST_F(CliTest, AnAnswerThatIsNotAStringIsNoAnswer) {
  const std::string number =
      run_.File("number.pac", "function FindProxyForURL(url, host) { return 42; }\n");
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

// Scripts fetched over HTTP from a loopback server.
class CliServerTest : public CliTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // Settings that name the configured URL, as a machine's own configuration would.
  void Configure(const std::string& url, const std::string& extra = "") {
    mkdir((run_.dir() + "/xdg").c_str(), 0700);
    mkdir(run_.state_dir().c_str(), 0700);
    WriteFile(run_.state_dir() + "/settings.json",
              "{\"ConfiguredScriptUrl\": \"" + url + "\"" + extra + "}\n");
  }

  HttpTestServer server_;
};

// No script: the answer is still the system's "DIRECT", but standard error says why and
// the exit status is 3; -v logs the transfer's own reason.
TEST_F(CliServerTest, AScriptThatCannotBeFetchedIsNoAnswerOfTheScript) {
  server_.Route("/missing.pac", {404, {}, "not here"});
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/none.pac";
  const std::string tls = "https://127.0.0.1:" + std::to_string(server_.port()) + "/test.pac";
  struct {
    std::string pac;
    std::string reason;  // after "no PAC script: PAC: "
  } cases[] = {
      {refused, "connection refused"},
      {server_.Url("/missing.pac"), "HTTP status 404"},
      {"file:///nonexistent/none.pac", "/nonexistent/none.pac: No such file or directory"},
      {tls, ""},  // the TLS library's words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pac);
    ToolRun run = Tool("--pac '" + c.pac + "' http://www.example.com/ http://b/");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "http://www.example.com/ : DIRECT\nhttp://b/ : DIRECT\n");
    const std::string message = "signpost: no PAC script: " + c.pac + ": " + c.reason;
    EXPECT_EQ(run.err.compare(0, message.size(), message), 0) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "once: " << run.err;

    ToolRun json = Tool("--json --pac '" + c.pac + "' http://b/");
    EXPECT_EQ(json.status, 3);
    EXPECT_NE(json.out.find("\"result\":\"DIRECT\",\"script_url\":\"" + c.pac +
                            "\",\"source\":\"none\",\"status\":\"answered\""),
              std::string::npos)
        << json.out;
  }
  ToolRun verbose = Tool("-v --pac '" + refused + "' http://b/");
  EXPECT_NE(verbose.err.find("warn: transfer of " + refused + " failed: connection refused\n"),
            std::string::npos)
      << verbose.err;
}

TEST_F(CliServerTest, ScriptOnStandardInput) {
  ToolRun run = Tool("--json -p - -u http://intranet/", kTestScript);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"host\":\"intranet\",\"result\":\"DIRECT\",\"source\":\"file\","
            "\"status\":\"answered\",\"url\":\"http://intranet/\"}\n");
  run = Tool("-p - -u http://intranet/", std::string((1 << 20) + 1, ' '));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "signpost: the PAC script on standard input is larger than 1048576 bytes\n");
}

// A --pac run is a test run: it neither reads nor writes the state folder's script state,
// so a later run without --pac answers from this machine's own configuration.
TEST_F(CliServerTest, APacRunLeavesTheStateFolderAlone) {
  server_.Route("/test.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY test:1")});
  server_.Route("/own.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY own:2")});
  ToolRun run = Tool("--pac '" + server_.Url("/test.pac") + "' http://a.example/");
  EXPECT_EQ(run.out, "PROXY test:1\n") << run.err;
  EXPECT_EQ(ListFolder(run_.dir() + "/xdg"), "") << "no state folder made";

  // A failure tick of a moment ago would hold discovery off; a test run does not see it.
  Configure(server_.Url("/own.pac"), ", \"FailureTick\": \"99999999999999\"");
  const std::string settings = Slurp(run_.state_dir() + "/settings.json");
  run = Tool("--pac '" + server_.Url("/test.pac") + "' http://a.example/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY test:1\n");
  EXPECT_EQ(Slurp(run_.state_dir() + "/settings.json"), settings);
  EXPECT_EQ(ListFolder(run_.state_dir()),
            "settings.json " + std::to_string(settings.size()) + "\n");
  EXPECT_EQ(run_.Shell("ls -d signpost-run-* 2>/dev/null").out, "") << "private copies removed";

  Configure(server_.Url("/own.pac"));
  run = Tool("--json http://a.example/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"result\":\"PROXY own:2\",\"script_url\":\"" + server_.Url("/own.pac") +
                         "\",\"source\":\"script\""),
            std::string::npos)
      << run.out;

  // --keep-state and --state-dir make a --pac run keep its state after all.
  run = Tool("--keep-state --pac '" + server_.Url("/test.pac") + "' http://a.example/");
  EXPECT_NE(Slurp(run_.state_dir() + "/settings.json").find("/test.pac"), std::string::npos);
  const std::string other = run_.dir() + "/other";
  run = Tool("--state-dir '" + other + "' --pac '" + server_.Url("/test.pac") +
             "' http://a.example/");
  EXPECT_NE(Slurp(other + "/settings.json").find("/test.pac"), std::string::npos);
}

// Without --pac the disk copy serves until it expires; --refresh fetches the script now.
TEST_F(CliServerTest, RefreshIgnoresTheDiskCopy) {
  server_.Route("/own.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY v1:1")});
  Configure(server_.Url("/own.pac"));
  EXPECT_EQ(Tool("http://a.example/").out, "PROXY v1:1\n");
  server_.Route("/own.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY v2:1")});
  ToolRun copy = Tool("--json http://a.example/");
  EXPECT_NE(copy.out.find("\"result\":\"PROXY v1:1\",\"script_url\":\"" + server_.Url("/own.pac") +
                          "\",\"source\":\"disk copy\""),
            std::string::npos)
      << copy.out;
  ToolRun fresh = Tool("--refresh --json http://a.example/");
  EXPECT_NE(fresh.out.find("\"result\":\"PROXY v2:1\",\"script_url\":\"" + server_.Url("/own.pac") +
                           "\",\"source\":\"script\""),
            std::string::npos)
      << fresh.out;
  EXPECT_EQ(Tool("http://a.example/").out, "PROXY v2:1\n") << "the fresh copy is kept";
}

}  // namespace
}  // namespace signpost
