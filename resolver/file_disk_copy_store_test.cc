/*
 * Runs FileDiskCopyStore against a real temporary folder and in-memory settings, and checks the
 * files, modes, index entries and URLs it leaves. A store must be given its names through Prepare
 * before WriteBack or ReadDiskCopy can do anything, so most tests start there. What a restart
 * would see is tested by preparing a second store over the same settings and folder, since those
 * two are all that the stores share. Failures are provoked with failing setting reads, a file in
 * the folder's place and a file size limit.
 */
#include "resolver/file_disk_copy_store.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/setting_keys.h"
#include "host/testing/fake_host.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"
#include "support/folder_table.h"

namespace signpost {
namespace {

constexpr uint32_t kIdentity = 0xC0A80001u;  // 192.168.0.1
// The identity as eight lower-case hex digits plus the extension: 0xC0A80001 gives c0a80001.pac.
constexpr char kFileName[] = "c0a80001.pac";
constexpr char kScript[] = "function FindProxyForURL(u, h) { return \"DIRECT\"; }";
constexpr char kUrl[] = "http://proxy.example/proxy.pac";

// The permission bits alone, without the file type. A path that cannot be examined gives -1, which
// equals no real mode, so a missing file fails the comparison.
int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// The dot entries are left out. The order is whatever readdir gives, so compare the result
// directly only when one name is expected. A folder that cannot be opened reads as empty.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Reads at most 1 MiB. A failed read is recorded as a test failure naming the path, but the test
// goes on with the text as it stands.
std::string ReadFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(file_system::ReadWholeFile(path.c_str(), 1 << 20, &text)) << path;
  return text;
}

class FileDiskCopyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    // The folder is only named here, not created. Tests that expect no write rely on it still
    // being absent afterwards.
    folder_ = temp_.Join("cache");
    host_.settings().Set(kCacheFolderSetting, folder_);
  }

  // Takes the store as a parameter so that a second store can be prepared with the same settings
  // and identity. The expiry goes both in and out: it keeps the caller's value when the index has
  // no entry.
  HResult Prepare(FileDiskCopyStore* store, int64_t* expiry) {
    return store->PrepareDiskNames(&host_.settings(), kIdentity, expiry);
  }

  ScopedTempFolder temp_;
  std::string folder_;
  FakeHost host_;
  FolderTable folders_;
  // Declared after folders_ because it keeps a pointer to it: members are destroyed in reverse
  // order, so the table outlives the store.
  FileDiskCopyStore store_{&folders_};
};

TEST_F(FileDiskCopyStoreTest, PrepareFormsThePathAndTakesTheStoredExpiry) {
  // Index entries are name,expiry pairs separated by semicolons. The upper-case name shows that
  // the match ignores letter case.
  host_.settings().Set(kDiskIndexSetting, "a.pac,1;C0A80001.PAC,12345");
  int64_t expiry = 0;
  EXPECT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_EQ(expiry, 12345);
  EXPECT_EQ(store_.folder(), folder_);
  EXPECT_EQ(store_.file_name(), kFileName);
  EXPECT_EQ(store_.path(), folder_ + "/" + kFileName);

  host_.settings().Set(kDiskIndexSetting, "a.pac,1");
  expiry = 77;
  EXPECT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_EQ(expiry, 77) << "a network the index does not list keeps the expiry it had";
  // An index that cannot be read counts like one without the entry: the call still succeeds and 77
  // stays.
  host_.settings().FailReads(kDiskIndexSetting);
  EXPECT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_EQ(expiry, 77);
}

TEST_F(FileDiskCopyStoreTest, TheFolderIsReadOnceUntilTheNamesAreForgotten) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  host_.settings().Set(kCacheFolderSetting, temp_.Join("other"));
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_EQ(store_.folder(), folder_);
  // Two Prepare calls made one read. The changed setting is seen only after ForgetDiskNames drops
  // the remembered folder.
  EXPECT_EQ(host_.settings().ReadCount(kCacheFolderSetting), 1);
  store_.ForgetDiskNames();
  EXPECT_EQ(store_.path(), std::nullopt);
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_EQ(store_.folder(), temp_.Join("other"));
}

TEST_F(FileDiskCopyStoreTest, WithoutTheSettingTheModulesCacheFolderServes) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;  // none: not set
    bool setting_fails;
    const char* table_folder;  // null: none stored
    std::optional<std::string> expected_folder;
  } cases[] = {
      {"setting", "/srv/cache", false, "/table/cache", "/srv/cache"},
      {"no setting", std::nullopt, false, "/table/cache", "/table/cache/"},
      {"failed read", "/srv/cache", true, "/table/cache", "/table/cache/"},
      {"empty setting", "", false, "/table/cache", std::nullopt},
      {"neither", std::nullopt, false, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and store for each row, because failing reads and a remembered folder would
    // otherwise carry over into the next one.
    FakeHost host;
    FolderTable folders;
    if (c.table_folder) {
      ASSERT_TRUE(folders.AddFolder("Cache", c.table_folder));
    }
    // An unset setting and an empty one differ: unset falls back to the table's folder, while
    // empty counts as an answer and makes Prepare fail.
    if (c.setting) host.settings().Set(kCacheFolderSetting, *c.setting);
    if (c.setting_fails) host.settings().FailReads(kCacheFolderSetting);
    FileDiskCopyStore store(&folders);
    int64_t expiry = 0;
    EXPECT_EQ(store.PrepareDiskNames(&host.settings(), kIdentity, &expiry),
              c.expected_folder ? S_OK : E_FAIL);
    EXPECT_EQ(store.folder(), c.expected_folder);
    if (c.expected_folder) {
      // Exactly one slash joins folder and name: /srv/cache gains one, /table/cache/ already ends
      // in one.
      EXPECT_EQ(store.path(),
                *c.expected_folder + (c.expected_folder->back() == '/' ? "" : "/") + kFileName);
    } else {
      EXPECT_EQ(store.path(), std::nullopt);
    }
  }
  FakeHost host;
  FileDiskCopyStore without_table(nullptr);
  int64_t expiry = 0;
  EXPECT_EQ(without_table.PrepareDiskNames(&host.settings(), kIdentity, &expiry), E_FAIL);
}

TEST_F(FileDiskCopyStoreTest, WriteBackStoresTheCopyTheIndexAndTheLastUrl) {
  // Three entries, so that adding a fourth shows the index dropping its last one, c.pac.
  host_.settings().Set(kDiskIndexSetting, "a.pac,1;b.pac,2;c.pac,3");
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  // The content is the script, its expiry, the URL recorded in the copy's first line, and the URL
  // for the last-URL setting.
  store_.WriteBack(host_.root(), &host_.settings(), {kScript, 1'800'000'000, kUrl, kUrl});
  const std::string path = folder_ + "/" + kFileName;
  EXPECT_EQ(ReadFile(path), std::string("// signpost copy of ") + kUrl + "\n" + kScript)
      << "the copy records the URL it came from";
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_EQ(ModeOf(folder_), 0700);
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting), "c0a80001.pac,1800000000;a.pac,1;b.pac,2");
  EXPECT_EQ(host_.settings().Get(kLastScriptUrlSetting), kUrl);

  // Written again: replaced whole, no temporary file left beside it.
  store_.WriteBack(host_.root(), &host_.settings(), {"short", 5, kUrl, nullptr});
  EXPECT_EQ(ReadFile(path), std::string("// signpost copy of ") + kUrl + "\nshort");
  EXPECT_EQ(EntriesOf(folder_), std::vector<std::string>{kFileName});
  // The network's own entry is replaced rather than added again, so a.pac and b.pac both stay.
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting), "c0a80001.pac,5;a.pac,1;b.pac,2");
  EXPECT_EQ(host_.settings().WriteCount(kLastScriptUrlSetting), 1) << "no URL, no write";
}

TEST_F(FileDiskCopyStoreTest, WriteBackWithoutScriptOrPathDoesNothing) {
  store_.WriteBack(host_.root(), &host_.settings(), {kScript, 5, kUrl, kUrl});  // no path yet
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  store_.WriteBack(host_.root(), &host_.settings(), {nullptr, 5, kUrl, kUrl});
  // Even the folder is absent, so the write-back stopped before touching the disk.
  EXPECT_FALSE(file_system::EntryExists(folder_.c_str()));
  EXPECT_EQ(host_.settings().WriteCount(kDiskIndexSetting), 0);
  EXPECT_EQ(host_.settings().WriteCount(kLastScriptUrlSetting), 0);
}

TEST_F(FileDiskCopyStoreTest, AFileThatCannotBeWrittenStillUpdatesTheIndex) {
  // A regular file under the folder's name makes every path below it unusable, whichever user runs
  // the test.
  ASSERT_TRUE(temp_.WriteFile("cache", "a file where the folder should be"));
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  store_.WriteBack(host_.root(), &host_.settings(), {kScript, 5, kUrl, kUrl});
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting), "c0a80001.pac,0")
      << "no copy was written, so none is valid";
  EXPECT_EQ(host_.settings().Get(kLastScriptUrlSetting), kUrl);
  EXPECT_EQ(ReadFile(temp_.Join("cache")), "a file where the folder should be");
}

// Settings that keep every write in order, to show what a write-back stopped after any of
// its steps would leave.
class JournalSettings final : public Component<JournalSettings, HostSettings> {
 public:
  explicit JournalSettings(FakeSettings* store) : store_(store) {}
  HResult Read(const char* key, HostValue** value) override { return store_->Read(key, value); }
  HResult Write(const char* key, HostValue* value) override {
    // Noted before the write is passed on, so the journal shows the order of attempts even if the
    // store refuses one.
    journal.push_back(std::string(key) + "=" + (value ? value->Text() : "(none)"));
    return store_->Write(key, value);
  }
  std::vector<std::string> journal;

 private:
  ~JournalSettings() override = default;
  FakeSettings* store_;  // the fixture's, which outlives this
};

TEST_F(FileDiskCopyStoreTest, AWriteBackCutShortLeavesTheCopyUntrusted) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  // Prepare used the fixture's settings directly, so the journal holds the write-back's own writes
  // and nothing else.
  auto settings = MakeCounted<JournalSettings>(&host_.settings());
  store_.WriteBack(host_.root(), settings.Get(), {kScript, 1'800'000'000, kUrl, kUrl});
  // The file is written between the first two; a process stopped before the last write
  // leaves an index that a restart reads as expired, whatever the file and URL then hold.
  EXPECT_EQ(settings->journal, (std::vector<std::string>{"DiskIndex=c0a80001.pac,0",
                                                         std::string("LastScriptUrl=") + kUrl,
                                                         "DiskIndex=c0a80001.pac,1800000000"}));
}

// A file size limit stands in for a full disk: it fails the write whoever runs the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit drops: by default this signal ends the process, whereas ignored it
    // lets the write fail with an error.
    previous_signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so that no write can meet it once the signal has its old handling
    // again.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_signal_ = SIG_DFL;
};

TEST_F(FileDiskCopyStoreTest, AnOlderCopyLeftByAFailedWriteIsNeverServedAsTheNewOne) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  store_.WriteBack(host_.root(), &host_.settings(), {"old", 1'700'000'000, kUrl, kUrl});
  const std::string bigger(4096, 'n');
  {
    // The first line's fixed prefix alone is 20 bytes, so no whole copy fits in 16. The limit
    // covers the entire process, hence the narrow scope.
    FileSizeLimit full(16);
    store_.WriteBack(host_.root(), &host_.settings(), {bigger.c_str(), 1'800'000'000, kUrl, kUrl});
  }
  EXPECT_EQ(ReadFile(folder_ + "/" + kFileName),
            std::string("// signpost copy of ") + kUrl + "\nold")
      << "the old file stays in place";
  FileDiskCopyStore next(&folders_);
  // A value other than 0, so that the 0 expected below must have come from the index.
  expiry = 1;
  ASSERT_EQ(Prepare(&next, &expiry), S_OK);
  EXPECT_EQ(expiry, 0) << "the index must not give the old file the new script's expiry";
}

TEST_F(FileDiskCopyStoreTest, WriteBackWithoutSettingsWritesOnlyTheFile) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  // The path was formed earlier with settings present, and the file needs nothing more from them.
  store_.WriteBack(host_.root(), nullptr, {kScript, 5, kUrl, kUrl});
  EXPECT_EQ(ReadFile(folder_ + "/" + kFileName),
            std::string("// signpost copy of ") + kUrl + "\n" + kScript);
  EXPECT_EQ(host_.settings().WriteCount(kDiskIndexSetting), 0);
}

TEST_F(FileDiskCopyStoreTest, ReadDiskCopyTakesTheScriptWithinTheLimitAndItsUrl) {
  std::string text;
  std::string url;
  EXPECT_FALSE(store_.ReadDiskCopy(&text, &url)) << "no path";
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  EXPECT_FALSE(store_.ReadDiskCopy(&text, &url)) << "no file";
  ASSERT_TRUE(temp_.MakeFolder("cache"));
  const std::string name = std::string("cache/") + kFileName;
  struct Case {
    std::string file;
    std::string text;
    std::string url;
  } cases[] = {
      {"", "", ""},  // an empty file is an empty script, present
      {std::string("head\0tail", 9), "head", ""},
      // Copies written before they recorded their URL read without one.
      {"function FindProxyForURL() {}", "function FindProxyForURL() {}", ""},
      {"// signpost copy of http://s/a.pac\nscript", "script", "http://s/a.pac"},
      {"// signpost copy of http://s/a.pac\n", "", "http://s/a.pac"},
      {"// signpost copy of http://s/a.pac", "// signpost copy of http://s/a.pac", ""},
      {std::string("// signpost copy of http://s/\0x\nscript", 31), "// signpost copy of http://s/",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(temp_.WriteFile(name, c.file));
    // Shows that a copy without a recorded URL clears the caller's string instead of leaving it
    // alone.
    url = "unchanged";
    EXPECT_TRUE(store_.ReadDiskCopy(&text, &url));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(url, c.url);
  }

  // A limit of 8 bytes applies to the script alone: 12345678 passes behind a long URL line, while
  // nine digits fail with or without one.
  FileDiskCopyStore small(&folders_, 8);
  ASSERT_EQ(Prepare(&small, &expiry), S_OK);
  ASSERT_TRUE(
      temp_.WriteFile(name, "// signpost copy of http://a-long-url.example/proxy.pac\n12345678"));
  EXPECT_TRUE(small.ReadDiskCopy(&text, &url)) << "the URL's line comes on top of the limit";
  EXPECT_EQ(text, "12345678");
  for (const char* file : {"123456789", "// signpost copy of http://s/\n123456789"}) {
    ASSERT_TRUE(temp_.WriteFile(name, file));
    // A refused read must leave the caller's text untouched.
    text = "unchanged";
    EXPECT_FALSE(small.ReadDiskCopy(&text, &url)) << "larger than the limit counts as missing";
    EXPECT_EQ(text, "unchanged");
  }
}

TEST_F(FileDiskCopyStoreTest, AWrittenCopyIsFoundAgainByTheNextStoreWithItsUrl) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  store_.WriteBack(host_.root(), &host_.settings(), {kScript, 1'800'000'000, kUrl, kUrl});
  FileDiskCopyStore next(&folders_);
  // Reset, so that the expiry checked below can only come from the index the first store wrote.
  expiry = 0;
  ASSERT_EQ(Prepare(&next, &expiry), S_OK);
  EXPECT_EQ(expiry, 1'800'000'000);
  std::string text;
  std::string url;
  EXPECT_TRUE(next.ReadDiskCopy(&text, &url));
  EXPECT_EQ(text, kScript);
  EXPECT_EQ(url, kUrl);
}

TEST_F(FileDiskCopyStoreTest, AUrlThatCannotBeRecordedWritesNoCopy) {
  int64_t expiry = 0;
  ASSERT_EQ(Prepare(&store_, &expiry), S_OK);
  // 9,009 characters in all. The other URLs that are refused are null, empty, and one whose
  // newline would end the copy's first line early.
  const std::string too_long = "http://s/" + std::string(9000, 'a');
  for (const char* url :
       {static_cast<const char*>(nullptr), "", "http://s/a\n.pac", too_long.c_str()}) {
    store_.WriteBack(host_.root(), &host_.settings(), {kScript, 5, url, url});
  }
  // Checked once after the loop: a write for any of the four URLs would have left the folder or an
  // index write behind.
  EXPECT_FALSE(file_system::EntryExists(folder_.c_str()));
  EXPECT_EQ(host_.settings().WriteCount(kDiskIndexSetting), 0);
}

}  // namespace
}  // namespace signpost
