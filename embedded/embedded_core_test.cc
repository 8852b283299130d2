#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "embedded/embedded_root.h"
#include "embedded/host_loop.h"
#include "embedded/host_value.h"
#include "embedded/settings_file.h"
#include "embedded/timer_service.h"
#include "embedded/worker_pool.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/signpost-embedded-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CountingCallback final : public Component<CountingCallback, HostCallback> {
 public:
  explicit CountingCallback(std::promise<void>* fired) : fired_(fired) {}
  HResult Invoke() override {
    ++count;
    if (fired_) fired_->set_value();
    return S_OK;
  }
  std::atomic<int> count{0};

 private:
  ~CountingCallback() override = default;
  std::promise<void>* fired_;
};

TEST(HostLoopTest, CallRunsOnTheLoopThreadAndPostKeepsOrder) {
  HostLoop loop;
  ASSERT_TRUE(loop.Start());
  std::string order;
  for (char c : std::string("abc")) loop.Post([&order, c] { order += c; });
  bool on_loop = false;
  ASSERT_TRUE(loop.Call([&] { on_loop = loop.IsLoopThread(); }));
  EXPECT_TRUE(on_loop);
  EXPECT_FALSE(loop.IsLoopThread());
  EXPECT_EQ(order, "abc");
  loop.Stop();
  EXPECT_FALSE(loop.Post([] {}));
}

// The owner of a loop may be destroyed from the loop's own work: the loop ends once that
// work returns, and the owner goes last, on the loop thread.
TEST(HostLoopTest, StopsFromItsOwnThreadAndRunsWhatComesWhenItEnded) {
  auto* loop = new HostLoop;
  ASSERT_TRUE(loop->Start());
  std::promise<bool> ended;
  std::string order;
  ASSERT_TRUE(loop->Post([&] {
    loop->RequestStop();
    loop->RunWhenEnded([&] {
      const bool on_loop = loop->IsLoopThread();
      delete loop;
      ended.set_value(on_loop);
    });
    order += "a";
    EXPECT_TRUE(loop->Post([&] { order += "b"; })) << "work of the last turn still runs";
  }));
  EXPECT_FALSE(ended.get_future().get()) << "once ended, no thread is the loop thread";
  EXPECT_EQ(order, "ab");

  HostLoop stopped;
  ASSERT_TRUE(stopped.Start());
  stopped.Stop();
  EXPECT_FALSE(stopped.IsLoopThread());
  stopped.Stop();
}

TEST(TimerServiceTest, FiresOnceAndCancelDropsTheCallback) {
  HostLoop loop;
  ASSERT_TRUE(loop.Start());
  std::promise<void> fired;
  ComPtr<TimerService> timers;
  auto once = MakeCounted<CountingCallback>(&fired);
  auto never = MakeCounted<CountingCallback>(nullptr);
  HostTimerId first = 0, second = 0;
  loop.Call([&] {
    timers = MakeCounted<TimerService>(&loop);
    first = timers->Arm(once.Get(), 1);
    second = timers->Arm(never.Get(), 60000);
    EXPECT_EQ(timers->Cancel(second), S_OK);
    EXPECT_EQ(timers->Cancel(second), E_FAIL);
  });
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  fired.get_future().wait();
  loop.Call([&] {
    EXPECT_EQ(timers->armed(), 0u);
    EXPECT_EQ(timers->Cancel(first), E_FAIL) << "a fired timer is no longer armed";
    timers = nullptr;
  });
  loop.Stop();
  EXPECT_EQ(once->count, 1);
  EXPECT_EQ(never->count, 0);
}

TEST(TimerServiceTest, ArmsFromAnotherThreadAndFiresOnTheLoop) {
  HostLoop loop;
  ASSERT_TRUE(loop.Start());
  std::promise<void> fired;
  ComPtr<TimerService> timers;
  loop.Call([&] { timers = MakeCounted<TimerService>(&loop); });
  auto later = MakeCounted<CountingCallback>(&fired);
  auto cancelled = MakeCounted<CountingCallback>(nullptr);
  HostTimerId id = 0;
  // The cancelled timer is far off: a 0 ms one may fire before Cancel reaches the loop, and
  // Cancel rightly fails for a timer that has fired.
  std::thread worker([&] {
    id = timers->Arm(later.Get(), 0);
    EXPECT_EQ(timers->Cancel(timers->Arm(cancelled.Get(), 60000)), S_OK);
  });
  worker.join();
  EXPECT_NE(id, 0u);
  fired.get_future().wait();
  loop.Call([&] { timers = nullptr; });
  loop.Stop();
  EXPECT_EQ(later->count, 1);
  EXPECT_EQ(cancelled->count, 0);
}

TEST(HostValueTest, SetTextCountsTheTerminatorAndStopsAtZero) {
  auto value = HostValueImpl::Make("");
  value->SetText("abc", 4);
  EXPECT_EQ(value->Length(), 3);
  value->SetText("ab\0cd", 6);
  EXPECT_STREQ(value->Text(), "ab");
  value->SetText("abcdef", 3);
  EXPECT_STREQ(value->Text(), "ab");
  value->AppendBytes("\0x", 2);
  EXPECT_EQ(value->Length(), 4);
}

TEST(SettingsFileTest, WritesAtomicallyWithOwnerOnlyMode) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  auto settings = MakeCounted<SettingsFile>(path);
  ASSERT_TRUE(settings->Load(nullptr));
  ASSERT_EQ(settings->Write("Key", HostValueImpl::Make("value").Get()), S_OK);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto again = MakeCounted<SettingsFile>(path);
  ASSERT_TRUE(again->Load(nullptr));
  ComPtr<HostValue> read;
  ASSERT_EQ(again->Read("Key", read.Put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->Text(), "value");
  ASSERT_EQ(again->Read("Missing", read.Put()), S_OK);
  EXPECT_FALSE(read) << "a missing key reads as success without a value";
}

TEST(SettingsFileTest, KeepsAnUnreadableFileAsideBeforeReplacingIt) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  for (const char* text : {"{\"Key\": \"tru", "not json", "[1, 2]"}) {
    SCOPED_TRACE(text);
    std::ofstream(path) << text;
    auto settings = MakeCounted<SettingsFile>(path);
    std::string problem;
    EXPECT_FALSE(settings->Load(&problem));
    EXPECT_NE(problem.find("not a settings file"), std::string::npos);
    ComPtr<HostValue> read;
    EXPECT_EQ(settings->Read("Key", read.Put()), S_OK);
    EXPECT_FALSE(read);
    ASSERT_EQ(settings->Write("Key", HostValueImpl::Make("new").Get()), S_OK);
    EXPECT_EQ(ReadFile(path + ".corrupt"), text);
    EXPECT_NE(ReadFile(path).find("\"new\""), std::string::npos);
  }
}

TEST(SettingsFileTest, KeepsTheTextsAndSetsAsideAFileWithOtherValues) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  const std::string text = "{\"Key\": \"text\", \"Count\": 3, \"Nested\": {\"a\": \"b\"}}";
  std::ofstream(path) << text;
  auto settings = MakeCounted<SettingsFile>(path);
  std::string problem;
  EXPECT_FALSE(settings->Load(&problem));
  EXPECT_NE(problem.find("not texts"), std::string::npos) << problem;
  ComPtr<HostValue> read;
  ASSERT_EQ(settings->Read("Key", read.Put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->Text(), "text");
  ASSERT_EQ(settings->Write("Other", HostValueImpl::Make("new").Get()), S_OK);
  EXPECT_EQ(ReadFile(path + ".corrupt"), text) << "the values that are not texts are not lost";
  auto again = MakeCounted<SettingsFile>(path);
  EXPECT_TRUE(again->Load(nullptr));
  ASSERT_EQ(again->Read("Key", read.Put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->Text(), "text");
}

TEST(SettingsFileTest, EachWriteMergesOntoTheFileAsItIsNow) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  auto first = MakeCounted<SettingsFile>(path);
  auto second = MakeCounted<SettingsFile>(path);
  ASSERT_TRUE(first->Load(nullptr));
  ASSERT_TRUE(second->Load(nullptr));
  ASSERT_EQ(first->Write("A", HostValueImpl::Make("1").Get()), S_OK);
  ASSERT_EQ(second->Write("B", HostValueImpl::Make("2").Get()), S_OK);
  // A person edits the file while both run.
  std::string text = ReadFile(path);
  text.insert(text.find('{') + 1, "\"Note\": \"by hand\",");
  std::ofstream(path) << text;
  ASSERT_EQ(first->Write("A", nullptr), S_OK);
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.find("\"A\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"B\": \"2\""), std::string::npos) << "the other process's key stays";
  EXPECT_NE(written.find("\"Note\": \"by hand\""), std::string::npos) << "the hand edit stays";
  ComPtr<HostValue> read;
  ASSERT_EQ(second->Read("Note", read.Put()), S_OK);
  ASSERT_TRUE(read) << "a reader sees the file as it is now";
  EXPECT_STREQ(read->Text(), "by hand");
}

TEST(SettingsFileTest, TheLockHoldsOtherWritersOffAndNests) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  auto settings = MakeCounted<SettingsFile>(path);
  ASSERT_TRUE(settings->Load(nullptr));
  auto other_can_lock = [&] {
    const int fd = open(settings->lock_path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
  };
  ASSERT_EQ(settings->Lock(), S_OK);
  ASSERT_EQ(settings->Lock(), S_OK);
  EXPECT_FALSE(other_can_lock());
  ASSERT_EQ(settings->Write("Key", HostValueImpl::Make("v").Get()), S_OK) << "inside the lock";
  ASSERT_EQ(settings->Unlock(), S_OK);
  EXPECT_FALSE(other_can_lock()) << "still held once";
  ASSERT_EQ(settings->Unlock(), S_OK);
  EXPECT_TRUE(other_can_lock());
  EXPECT_EQ(settings->Unlock(), E_FAIL) << "more unlocks than locks";

  // Another holder that never lets go costs a failed write, not a hang.
  const int holder = open(settings->lock_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  auto waiting = MakeCounted<SettingsFile>(path, /*lock_wait_ms=*/100);
  ASSERT_TRUE(waiting->Load(nullptr));
  EXPECT_EQ(waiting->Write("Key", HostValueImpl::Make("later").Get()), E_FAIL);
  close(holder);
  EXPECT_EQ(waiting->Write("Other", HostValueImpl::Make("x").Get()), S_OK);
  EXPECT_NE(ReadFile(path).find("\"later\""), std::string::npos) << "the failed write goes too";
}

TEST(SettingsFileTest, AnythingButARegularFileIsLeftAloneWithoutBlocking) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = folder.File("zero.json");
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string inside = folder.File("folder.json");
  ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
  for (const std::string& path : {fifo, zero, inside}) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    auto settings = MakeCounted<SettingsFile>(path);
    std::string problem;
    EXPECT_FALSE(settings->Load(&problem));
    EXPECT_NE(problem.find("is not a regular file"), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind("cannot read", 0), std::string::npos) << "the host goes on";
    ComPtr<HostValue> read;
    EXPECT_EQ(settings->Read("Key", read.Put()), S_OK);
    EXPECT_FALSE(read);
    EXPECT_EQ(settings->Write("Key", HostValueImpl::Make("v").Get()), E_FAIL);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "never replaced";
  }

  // A file past 1 MiB is read no further, and kept aside before the first write.
  const std::string big = folder.File("big.json");
  std::ofstream(big) << "{\"Key\": \"" << std::string(2 << 20, 'x') << "\"}";
  auto settings = MakeCounted<SettingsFile>(big);
  std::string problem;
  EXPECT_FALSE(settings->Load(&problem));
  EXPECT_NE(problem.find("larger than"), std::string::npos) << problem;
  ASSERT_EQ(settings->Write("Key", HostValueImpl::Make("small").Get()), S_OK);
  EXPECT_EQ(ReadFile(big + ".corrupt").size(), (2u << 20) + 11);
  EXPECT_NE(ReadFile(big).find("\"small\""), std::string::npos);
}

TEST(SettingsFileTest, InMemoryWritesNeverReachTheFileAndForgottenKeysStartUnset) {
  TempFolder folder;
  std::string path = folder.File("settings.json");
  const std::string text = "{\"Keep\": \"kept\", \"Forget\": \"old\"}";
  std::ofstream(path) << text;
  auto settings = MakeCounted<SettingsFile>(path);
  ASSERT_TRUE(settings->Load(nullptr));
  settings->KeepInMemory({"Forget"});
  ComPtr<HostValue> read;
  ASSERT_EQ(settings->Read("Forget", read.Put()), S_OK);
  EXPECT_FALSE(read);
  ASSERT_EQ(settings->Read("Keep", read.Put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->Text(), "kept");
  ASSERT_EQ(settings->Write("Forget", HostValueImpl::Make("new").Get()), S_OK);
  ASSERT_EQ(settings->Read("Forget", read.Put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->Text(), "new");
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_NE(access(settings->lock_path().c_str(), F_OK), 0) << "no lock file either";
}

TEST(EmbeddedRootTest, AnswersRegisteredServicesOnly) {
  auto root = MakeCounted<EmbeddedRoot>();
  auto settings = MakeCounted<SettingsFile>("/nonexistent/settings.json");
  root->AddService(HostSettings::kIid, static_cast<HostSettings*>(settings.Get()));
  ComPtr<HostSettings> found;
  EXPECT_EQ(ComPtr<HostRoot>(root.Get()).As(&found), S_OK);
  EXPECT_EQ(static_cast<void*>(found.Get()), static_cast<HostSettings*>(settings.Get()));
  ComPtr<HostTimer> timer;
  EXPECT_EQ(ComPtr<HostRoot>(root.Get()).As(&timer), E_NOINTERFACE);
  EXPECT_FALSE(timer);
  root->ClearServices();
  EXPECT_EQ(ComPtr<HostRoot>(root.Get()).As(&found), E_NOINTERFACE);
}

TEST(WorkerPoolTest, RunsTheFunctionOffTheLoopThread) {
  HostLoop loop;
  ASSERT_TRUE(loop.Start());
  struct Context {
    std::promise<bool> off_loop;
    HostLoop* loop;
  } context{{}, &loop};
  auto result = context.off_loop.get_future();
  loop.Call([&] {
    auto pool = MakeCounted<WorkerPool>(loop.loop());
    ASSERT_EQ(pool->Queue(
                  [](void* c) {
                    auto* ctx = static_cast<Context*>(c);
                    ctx->off_loop.set_value(!ctx->loop->IsLoopThread());
                  },
                  &context, 0),
              S_OK);
  });
  EXPECT_TRUE(result.get());
  loop.Stop();
}

}  // namespace
}  // namespace signpost
