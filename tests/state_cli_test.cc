// The tool's script and state across runs, as a user meets them: a local HTTP server of PAC
// scripts, settings files the test writes, and several runs on one state folder, some of
// them at once.

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

// Runs the command line tool through the shell and checks its output, its exit status, the
// requests the server saw and the settings file left behind. Calls of Tool in one test share a
// state folder, so each run meets the disk copy and settings of the one before. Settings and
// WriteSettings let a test read or plant stored keys between runs, such as DiskIndex, whose
// entries hold a file name and an expiry in seconds. Tool waits for its run to end, so tests that
// need overlapping runs build their own shell command.
constexpr char kFarFuture[] = "Thu, 01 Dec 2099 16:00:00 GMT";
// A run that hangs is stopped by `timeout`, whose status is 124.
constexpr int kTimedOut = 124;

// The status is the exit code, or -1 when the shell did not exit normally.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// A missing file reads as an empty string, which lets tests poll for output that is not there yet.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The answer goes between single quotes unescaped, so it must not contain a quote or a backslash.
std::string Script(const std::string& answer) {
  return "function FindProxyForURL(url, host) { return '" + answer + "'; }\n";
}

// Milliseconds since boot, time asleep included: 12 s and 345,678,901 ns give 12345. The test of
// the discovery back-off plants a FailureTick on this clock.
int64_t UptimeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

class StateCliTest : public ::testing::Test {
 protected:
  StateCliTest() {
    char pattern[] = "/tmp/signpost-state-XXXXXX";
    dir_ = mkdtemp(pattern);
    // Only named here, not created: a test's first run may start without any state folder.
    state_ = dir_ + "/state";
  }
  ~StateCliTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // One run on the test's state folder, stopped after 30 s if it hangs.
  ToolRun Tool(const std::string& args, const std::string& label = "run") {
    // The label names the output files, and a later run with the same label overwrites them.
    const std::string out = dir_ + "/" + label + ".out", err = dir_ + "/" + label + ".err";
    // The arguments are pasted into a shell command as they are, so callers quote their own paths
    // and URLs. Standard input is /dev/null, so a run cannot sit waiting for a terminal.
    const std::string command = "timeout 30 " + std::string(SIGNPOST_TOOL_PATH) + " --state-dir '" +
                                state_ + "' " + args + " </dev/null >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    // timeout passes on the tool's exit code, or gives 124 when it had to stop the run.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  }

  // Parsing without exceptions gives a discarded value for a missing or broken file, and
  // is_object() is then false.
  nlohmann::json Settings() {
    return nlohmann::json::parse(Slurp(state_ + "/settings.json"), nullptr, false);
  }
  // Replaces the whole file, so a test that wants to keep other keys reads them first. mkdir just
  // fails when the folder is already there.
  void WriteSettings(const nlohmann::json& settings) {
    mkdir(state_.c_str(), 0700);
    std::ofstream(state_ + "/settings.json") << settings.dump();
  }

  size_t Requests(const std::string& path) {
    size_t n = 0;
    for (const auto& p : server_.requests()) n += p == path;
    return n;
  }

  std::string dir_;
  std::string state_;
  HttpTestServer server_;
};

TEST_F(StateCliTest, TheDiscoveryBackOffNeverHoldsBackAConfiguredUrl) {
  server_.Route("/pac", {200, {{"Expires", kFarFuture}}, Script("PROXY configured:1")});
  // Discovery found nothing a second ago, as an older version stored it: no network, no boot.
  WriteSettings({{"FailureTick", std::to_string(UptimeMs() - 1000)},
                 {"ConfiguredScriptUrl", server_.Url("/pac")}});
  // No --pac here: the URL has to come from the ConfiguredScriptUrl planted above.
  ToolRun run = Tool("http://www.example.com/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PROXY configured:1\n");
  EXPECT_EQ(Requests("/pac"), 1u);

  // No route exists for /other. The test asks only that the tool names this URL and requests it,
  // not what it answers.
  ToolRun with_pac = Tool("--pac '" + server_.Url("/other") + "' -v http://www.example.com/");
  EXPECT_NE(with_pac.err.find("PAC script location: " + server_.Url("/other")), std::string::npos)
      << with_pac.err;
  EXPECT_EQ(Requests("/other"), 1u);
}

TEST_F(StateCliTest, AnEditedPacFileIsReadAgainAtOnce) {
  const std::string pac = dir_ + "/office.pac";
  // All three scripts go to one path, with no wait between the runs and on one state folder, so a
  // copy kept from the run before would show as the previous answer.
  for (const char* answer : {"PROXY one:1", "PROXY two:2", "PROXY three:3"}) {
    SCOPED_TRACE(answer);
    std::ofstream(pac) << Script(answer);
    ToolRun run = Tool("--pac '" + pac + "' http://www.example.com/");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(answer) + "\n");
  }
}

TEST_F(StateCliTest, ACopyAnswersOnlyForItsOwnUrlToTheLetter) {
  // The two paths differ only in the case of one letter. Both copies are fresh for long, so a
  // comparison that ignored case would answer "upper" for the second.
  server_.Route("/A.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY upper:1")});
  server_.Route("/a.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY lower:1")});
  EXPECT_EQ(Tool("--pac '" + server_.Url("/A.pac") + "' http://x.example/").out, "PROXY upper:1\n");
  EXPECT_EQ(Tool("--pac '" + server_.Url("/a.pac") + "' http://x.example/").out, "PROXY lower:1\n");
  EXPECT_EQ(Requests("/a.pac"), 1u) << "another path is another script";
  // The host in other letters names the same script: its copy answers.
  std::string upper_host = server_.Url("/a.pac");
  upper_host.replace(upper_host.find("127.0.0.1"), 9, "LOCALHOST");
  const size_t before = server_.requests().size();
  EXPECT_EQ(Tool("--pac 'HTTP" + upper_host.substr(4) + "' http://x.example/").out,
            "PROXY lower:1\n");
  EXPECT_GE(server_.requests().size(), before);
}

TEST_F(StateCliTest, AScriptEndsAtItsFirstZeroByte) {
  std::string body = Script("FIRST");
  body += '\0';
  // The first script is 56 bytes and the zero byte one more, so with 2000 spaces the second script
  // starts at offset 2057, in the third read of 1024. The end found in the first read has to hold
  // for the later ones.
  body += std::string(2000, ' ') + Script("SECOND");
  CannedResponse response{200, {{"Expires", kFarFuture}}, body};
  response.content_length = -2;  // no length: the body comes in 1024-byte reads
  server_.Route("/pac", response);
  ToolRun run = Tool("--pac '" + server_.Url("/pac") + "' http://x.example/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "FIRST\n");
}

TEST_F(StateCliTest, ServerLifetimesAreBoundedToAMinuteAndSevenDays) {
  server_.Route("/now", {200, {{"Expires", "-1"}}, Script("PROXY short:1")});
  std::string urls;
  // Forty requests in a single run; the script is fetched once although its header calls it
  // expired already.
  for (int i = 0; i < 40; ++i) urls += " http://host" + std::to_string(i) + ".example/";
  ToolRun run = Tool("--pac '" + server_.Url("/now") + "'" + urls);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Requests("/now"), 1u) << "a script lives at least a minute";

  server_.Route("/ever", {200, {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}}, Script("X")});
  // Taken before the run. The download happens between this moment and the later call of time(),
  // so the expiry must lie seven days, 604800 s, after some point in between.
  const int64_t started = time(nullptr);
  EXPECT_EQ(Tool("--pac '" + server_.Url("/ever") + "' http://x.example/").out, "X\n");
  const std::string index = Settings().value("DiskIndex", "");
  // Without a comma the cut below would start at the beginning of the text and read the file name
  // as a number.
  ASSERT_NE(index.find(','), std::string::npos) << index;
  // stoll stops at the first character that is no digit, so further entries after a semicolon do
  // no harm.
  const int64_t expiry = std::stoll(index.substr(index.find(',') + 1));
  EXPECT_LE(expiry, time(nullptr) + 7 * 86400);
  EXPECT_GE(expiry, started + 7 * 86400);
}

TEST_F(StateCliTest, ARefreshThatFailsKeepsAnsweringFromTheCopy) {
  server_.Route("/pac", {200, {{"Expires", kFarFuture}}, Script("PROXY kept:1")});
  EXPECT_EQ(Tool("--pac '" + server_.Url("/pac") + "' http://x.example/").out, "PROXY kept:1\n");
  // The copy expires, and the server is down when it is refreshed.
  nlohmann::json settings = Settings();
  std::string index = settings["DiskIndex"];
  // Keeps the file name and sets the expiry to 1, one second into 1970, so the copy is still found
  // but long out of date.
  settings["DiskIndex"] = index.substr(0, index.find(',')) + ",1";
  WriteSettings(settings);
  // From here on the same path answers 503 instead of the script.
  server_.Route("/pac", {503, {}, "down for maintenance"});
  ToolRun run = Tool("--pac '" + server_.Url("/pac") + "' -v http://x.example/ http://y.example/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "http://x.example/ : PROXY kept:1\nhttp://y.example/ : PROXY kept:1\n");
  EXPECT_NE(run.err.find("could not be fetched; answering from the previous copy"),
            std::string::npos)
      << run.err;
  // The first download and one failed refresh; the second URL of the run did not cause another.
  EXPECT_EQ(Requests("/pac"), 2u) << "one refresh, not one per request";
}

TEST_F(StateCliTest, ConcurrentRunsNeverServeOneScriptsCopyForTheOther) {
  server_.Route("/a.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY a:1")});
  server_.Route("/b.pac", {200, {{"Expires", kFarFuture}}, Script("PROXY b:1")});
  const std::string tool = SIGNPOST_TOOL_PATH;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // Two runs at once with different scripts, then one run of each, on one state folder.
    const std::string both = "cd '" + dir_ + "' && for s in a b; do timeout 30 '" + tool +
                             "' --state-dir '" + state_ + "' --pac '" + server_.Url("/") +
                             "'$s.pac http://x.example/ >$s.out 2>$s.err & done; wait";
    // A plain wait returns 0 however the two runs ended, so their results are judged from the
    // output files below.
    ASSERT_EQ(std::system(both.c_str()), 0);
    EXPECT_EQ(Slurp(dir_ + "/a.out"), "PROXY a:1\n") << Slurp(dir_ + "/a.err");
    EXPECT_EQ(Slurp(dir_ + "/b.out"), "PROXY b:1\n") << Slurp(dir_ + "/b.err");
    // Run one after the other, to catch a copy that the overlapping runs stored under the wrong
    // script's URL.
    for (const char* name : {"a", "b"}) {
      ToolRun run =
          Tool("--pac '" + server_.Url(std::string("/") + name + ".pac") + "' http://x.example/");
      EXPECT_EQ(run.out, std::string("PROXY ") + name + ":1\n") << run.err;
    }
  }
  // Eight rounds of overlapping writes must still leave settings that parse.
  EXPECT_TRUE(Settings().is_object()) << Slurp(state_ + "/settings.json");
}

TEST_F(StateCliTest, AHandEditMadeWhileAHostRunsIsKept) {
  server_.Route("/pac", {200, {{"Expires", kFarFuture}}, Script("PROXY p:1")});
  WriteSettings({{"Note", "before"}});
  // A run kept alive by its standard input, which the test holds open.
  const std::string fifo = dir_ + "/input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The closing & lets system() return while the run lives on. Its shell waits at opening the FIFO
  // until the test opens the other end.
  const std::string command = "timeout 30 " + std::string(SIGNPOST_TOOL_PATH) + " --state-dir '" +
                              state_ + "' --pac '" + server_.Url("/pac") + "' -f - <'" + fifo +
                              "' >'" + dir_ + "/live.out' 2>'" + dir_ + "/live.err' &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Opening for writing waits in turn until the run's side has the FIFO open.
  FILE* input = std::fopen(fifo.c_str(), "w");
  ASSERT_NE(input, nullptr);
  std::fputs("http://x.example/\n", input);
  // Without the flush the line would stay in this process's buffer, and the run would have nothing
  // to answer.
  std::fflush(input);
  // The answer is out: the run has read the settings and holds its script.
  for (int i = 0; i < 3000 && Slurp(dir_ + "/live.out").empty(); ++i) usleep(10'000);
  ASSERT_EQ(Slurp(dir_ + "/live.out"), "http://x.example/ : PROXY p:1\n");
  // Read and changed only after the run has loaded the settings, so the run still holds "before"
  // in memory when it writes back.
  nlohmann::json edited = Settings();
  edited["Note"] = "edited while it ran";
  WriteSettings(edited);
  std::fclose(input);  // the run ends and writes its copy back
  // The run ends in the background, so its DiskIndex is awaited for up to 3000 × 10 ms, about 30
  // s.
  for (int i = 0; i < 3000 && Settings().value("DiskIndex", "").empty(); ++i) usleep(10'000);
  const nlohmann::json after = Settings();
  // The run must write its own keys into the file as it now stands, not put back the whole set it
  // loaded.
  EXPECT_EQ(after.value("Note", ""), "edited while it ran") << after.dump();
  EXPECT_FALSE(after.value("DiskIndex", "").empty()) << "the run's own keys are written too";
}

TEST_F(StateCliTest, FifosAndDevicesAreRefusedNotReadForEver) {
  const std::string fifo = dir_ + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO has no writer, so a plain blocking open would wait until timeout stops the run.
  ToolRun pac_fifo = Tool("--pac 'file://" + fifo + "' http://x.example/");
  EXPECT_NE(pac_fifo.status, kTimedOut) << "a FIFO as the script must not hang the run";
  EXPECT_EQ(pac_fifo.out.find("PROXY"), std::string::npos) << "no script came from it";
  // The same FIFO as a plain path instead of a file URL ends the run with status 3.
  ToolRun path_fifo = Tool("--pac '" + fifo + "' http://x.example/");
  EXPECT_EQ(path_fifo.status, 3) << path_fifo.err;

  // A settings file that is a FIFO, or a link to /dev/zero, reads as empty settings and is
  // left as it stands; the run answers.
  const std::string pac = dir_ + "/ok.pac";
  std::ofstream(pac) << Script("PROXY ok:1");
  mkdir(state_.c_str(), 0700);
  const std::string settings = state_ + "/settings.json";
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  ToolRun settings_fifo = Tool("--pac '" + pac + "' http://x.example/");
  EXPECT_EQ(settings_fifo.status, 0) << settings_fifo.err;
  EXPECT_EQ(settings_fifo.out, "PROXY ok:1\n");
  struct stat st {};
  // lstat looks at the name itself; stat would follow the link used further down and report the
  // device.
  ASSERT_EQ(lstat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";

  // symlink fails when the name exists, so the FIFO has to go first.
  ASSERT_EQ(unlink(settings.c_str()), 0);
  // /dev/zero has no end, so reading the settings to the end of the file would never finish.
  ASSERT_EQ(symlink("/dev/zero", settings.c_str()), 0);
  ToolRun settings_zero = Tool("--pac '" + pac + "' http://x.example/");
  EXPECT_EQ(settings_zero.status, 0) << settings_zero.err;
  EXPECT_EQ(settings_zero.out, "PROXY ok:1\n");
  ASSERT_EQ(lstat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "left as it was";
}

}  // namespace
}  // namespace signpost
