#include "embedded/engine_workers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/com_ptr.h"

namespace signpost {
namespace {

// Any program stands in for the engine worker: what is held is a child and its socket.
constexpr char kProgram[] = "/bin/sleep";
const char* const kArguments[] = {"60"};

ComPtr<EngineWorkers> Started(bool exits_after_shutdown) {
  auto workers = MakeCounted<EngineWorkers>(exits_after_shutdown);
  std::string error;
  EXPECT_TRUE(workers->Start(kProgram, {"60"}, &error)) << error;
  return workers;
}

// The id of a child that is gone and reaped no longer names a child of this process.
bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(EngineWorkersTest, TheWorkerStartedSoIsHandedOverOnce) {
  ComPtr<EngineWorkers> workers = Started(false);
  int32_t pid = 0;
  int32_t fd = -1;
  ASSERT_EQ(workers->Take("/bin/../bin/sleep", kArguments, 1, &pid, &fd), S_OK);
  EXPECT_GT(pid, 0);
  EXPECT_GE(fd, 0);
  int32_t again_pid = 0;
  int32_t again_fd = -1;
  EXPECT_EQ(workers->Take(kProgram, kArguments, 1, &again_pid, &again_fd), E_FAIL);
  workers = nullptr;  // what was handed over is the caller's, untouched
  EXPECT_EQ(kill(pid, 0), 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
  close(fd);
}

TEST(EngineWorkersTest, AWorkerStartedOtherwiseIsStoppedWhenAskedFor) {
  ComPtr<EngineWorkers> workers = Started(false);
  const pid_t held = workers->HeldPidForTesting();
  const char* const other[] = {"61"};
  int32_t pid = 0;
  int32_t fd = -1;
  EXPECT_EQ(workers->Take(kProgram, other, 1, &pid, &fd), E_FAIL);
  EXPECT_EQ(workers->Take("/bin/true", kArguments, 1, &pid, &fd), E_FAIL);
  EXPECT_TRUE(Reaped(held));
}

TEST(EngineWorkersTest, AWorkerNobodyTookIsKilledAndReapedButAtAnExit) {
  ComPtr<EngineWorkers> staying = Started(false);
  const pid_t reaped = staying->HeldPidForTesting();
  staying = nullptr;
  EXPECT_TRUE(Reaped(reaped));

  ComPtr<EngineWorkers> exiting = Started(true);
  EXPECT_EQ(exiting->WaitForKilledWorkers(), S_FALSE);
  const pid_t left = exiting->HeldPidForTesting();
  exiting = nullptr;
  int status = 0;
  ASSERT_EQ(waitpid(left, &status, 0), left);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace signpost
