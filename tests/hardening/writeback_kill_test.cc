// The process killed at any moment of its write-back. A child process runs the embedded host
// in a loop, writing back one of two scripts each time, and is killed with SIGKILL after a
// random delay. After every kill the disk copy is one of the two scripts, whole, and the
// settings file is a complete settings file whose every value is one of the known versions;
// and a host started on what the kill left answers and writes back again.
// SIGNPOST_WRITEBACK_SEED repeats a run's delays.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/hardening/scratch_folder.h"

namespace signpost {
namespace {

constexpr int kKills = 30;
// Delays reach past a few whole cycles of the child, so kills land in every part of one.
constexpr int kMaxDelayMs = 400;

std::string Script(const std::string& answer, char filler) {
  // Large enough that writing it takes a while, so that kills land inside the writes too.
  return "function FindProxyForURL(url, host) { return '" + answer + "'; }\n//" +
         std::string(900 << 10, filler) + "\n";
}

class WritebackKillTest : public ::testing::Test {
 protected:
  WritebackKillTest() {
    state_ = scratch_.Join("state");
    url_a_ = "file://" + scratch_.Join("a.pac");
    url_b_ = "file://" + scratch_.Join("b.pac");
    script_a_ = Script("PROXY a:1", 'a');
    script_b_ = Script("PROXY b:1", 'b');
  }

  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(scratch_.Join("a.pac"), script_a_));
    ASSERT_TRUE(WriteFileBytes(scratch_.Join("b.pac"), script_b_));
  }

  pid_t Spawn(int cycles) {
    const std::string count = std::to_string(cycles);
    const std::vector<std::string> args = {SIGNPOST_WRITEBACK_CHILD,
                                           SIGNPOST_MODULE_PATH,
                                           state_,
                                           url_a_,
                                           "PROXY a:1",
                                           url_b_,
                                           "PROXY b:1",
                                           count};
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // What the kill left: a whole copy of either script, complete settings of known values.
  void CheckState() {
    for (const std::string& name : FolderEntries(state_ + "/cache")) {
      if (name[0] == '.') {
        temporaries_.insert(name);  // the kill came in the middle of this write
        continue;
      }
      const std::string copy = ReadFileBytes(state_ + "/cache/" + name);
      EXPECT_TRUE(copy == script_a_ || copy == script_b_)
          << name << " is torn: " << copy.size() << " bytes";
    }
    for (const std::string& name : FolderEntries(state_)) {
      if (name.rfind(".settings.json.", 0) == 0) temporaries_.insert(name);
    }
    EXPECT_FALSE(FileExists(state_ + "/settings.json.corrupt")) << "the settings were torn";
    if (!FileExists(state_ + "/settings.json")) return;  // killed before the first write
    nlohmann::json settings =
        nlohmann::json::parse(ReadFileBytes(state_ + "/settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << "the settings file is torn";
    static const std::regex kIndex("[0-9a-f]+\\.pac,-?[0-9]+(;[0-9a-f]+\\.pac,-?[0-9]+){0,2}");
    static const std::regex kNumber("-?[0-9]+");
    for (auto& [key, value] : settings.items()) {
      ASSERT_TRUE(value.is_string()) << key;
      const std::string text = value.get<std::string>();
      if (key == "LastScriptUrl") {
        EXPECT_TRUE(text == url_a_ || text == url_b_) << text;
      } else if (key == "DiskIndex") {
        EXPECT_TRUE(std::regex_match(text, kIndex)) << text;
      } else if (key == "FailureTick") {
        EXPECT_TRUE(std::regex_match(text, kNumber)) << text;
      } else {
        ADD_FAILURE() << "unknown setting " << key;
      }
    }
  }

  ScratchFolder scratch_{"writeback"};
  std::string state_, url_a_, url_b_, script_a_, script_b_;
  // Temporary files that kills left behind, each the mark of a write cut short.
  std::set<std::string> temporaries_;
};

TEST_F(WritebackKillTest, EveryFileIsOldOrNewAfterAKillAtAnyMoment) {
  const char* seed_text = std::getenv("SIGNPOST_WRITEBACK_SEED");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                  : std::random_device{}();
  SCOPED_TRACE("SIGNPOST_WRITEBACK_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, kMaxDelayMs);

  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t child = Spawn(0);
    ASSERT_GT(child, 0);
    // The random moment is the point of this test: the child does not know when it comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    const int status = Wait(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    CheckState();

    const int verified = Wait(Spawn(1));
    ASSERT_TRUE(WIFEXITED(verified) && WEXITSTATUS(verified) == 0)
        << "a host on what the kill left does not answer soundly";
    CheckState();
    if (HasFailure()) return;
  }
  const int inside = static_cast<int>(temporaries_.size());
  RecordProperty("kills_inside_a_write", inside);
  std::printf("%d kills, %d of them inside a write (a temporary file left)\n", kKills, inside);
}

}  // namespace
}  // namespace signpost
