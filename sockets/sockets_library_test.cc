/*
 * Checks the sockets module against a fake library whose answers and start-up results are scripted
 * through FakeSockets calls, and whose counters show which calls got through. The tests of loading
 * and version agreement use a SocketsLibrary of their own; the others go through the process-wide
 * functions, under an acquisition where they expect an answer. The fixture resets the fake before
 * a test but not the shared instance, so a test has to give back every acquisition it takes, or
 * the next one starts with a loaded library.
 */
#include "sockets/sockets_library.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sockets_compat.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

// Gives an empty text for a null entry or the list's terminating null, so callers can compare
// without checking first. The index must not pass that terminator, since the list carries no
// length.
std::string AddressText(const hostent* entry, int index) {
  char text[INET6_ADDRSTRLEN] = "";
  if (!entry || !entry->h_addr_list[index]) return "";
  inet_ntop(entry->h_addrtype, entry->h_addr_list[index], text, sizeof(text));
  return text;
}

class SocketsLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeSocketsReset(); }
};

// Holds one acquisition for a test's scope.
class ScopedSockets {
 public:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor or destructor.
  ScopedSockets() { EXPECT_EQ(AcquireSockets(), S_OK); }
  ~ScopedSockets() { EXPECT_EQ(ReleaseSockets(), S_OK); }
};

TEST_F(SocketsLibraryTest, LookupAnswersWhatTheLibraryGivesEveryTime) {
  ScopedSockets sockets;
  FakeSocketsSetAnswers("proxy.example", {"10.1.2.3", "10.1.2.4"});
  // Asked twice so that a cached answer would show: the count must rise with each call.
  for (int call = 1; call <= 2; ++call) {
    const hostent* entry = nullptr;
    ASSERT_EQ(LookupHostByName("proxy.example", &entry), S_OK);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->h_length, 4);
    EXPECT_EQ(AddressText(entry, 0), "10.1.2.3");
    EXPECT_EQ(AddressText(entry, 1), "10.1.2.4");
    EXPECT_EQ(entry->h_addr_list[2], nullptr);
    EXPECT_EQ(FakeSocketsLookupCount("proxy.example"), call);
  }
  EXPECT_EQ(FakeSocketsLookupCount("PROXY.example"), 0);
}

TEST_F(SocketsLibraryTest, LookupStatusFollowsTheEntry) {
  ScopedSockets sockets;
  FakeSocketsSetAnswers("empty.example", {});
  FakeSocketsSetIpv6Answers("six.example", {"2001:db8::1"});
  FakeSocketsSetAnswers("gone.example", {"10.0.0.1"});
  FakeSocketsSetNotFound("gone.example");
  struct {
    const char* name;
    HResult status;
    bool entry;
    int length;
  } cases[] = {
      {"unknown.example", E_HOST_NOT_FOUND, false, 0},
      {"gone.example", E_HOST_NOT_FOUND, false, 0},
      // An entry with an empty address list is still an entry; its user finds no address.
      {"empty.example", S_OK, true, 4},
      {"six.example", S_OK, true, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hostent* entry = reinterpret_cast<const hostent*>(&cases);  // must be overwritten
    EXPECT_EQ(LookupHostByName(c.name, &entry), c.status);
    EXPECT_EQ(entry != nullptr, c.entry);
    if (entry) {
      EXPECT_EQ(entry->h_length, c.length);
    }
    // A failed lookup still reached the library, exactly once; there is no retry.
    EXPECT_EQ(FakeSocketsLookupCount(c.name), 1);
  }
}

TEST_F(SocketsLibraryTest, NullArgumentsNeverReachTheLibrary) {
  ScopedSockets sockets;
  const hostent* entry = nullptr;
  EXPECT_EQ(LookupHostByName(nullptr, &entry), E_HOST_NOT_FOUND);
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  // A caller that wants only the status may pass no place for the entry.
  EXPECT_EQ(LookupHostByName("a.example", nullptr), S_OK);
  // The one lookup is a.example's; the null name was turned away before the call.
  EXPECT_EQ(FakeSocketsTotalLookups(), 1);

  char buffer[16];
  EXPECT_EQ(GetLocalHostName(nullptr, 16), E_FAIL);
  EXPECT_EQ(GetLocalHostName(buffer, 0), E_FAIL);
  EXPECT_EQ(GetLocalHostName(buffer, -5), E_FAIL);
  EXPECT_EQ(FakeSocketsHostNameCount(), 0);
}

TEST_F(SocketsLibraryTest, LocalHostNameComesFromTheLibrary) {
  ScopedSockets sockets;
  char buffer[100] = "";
  ASSERT_EQ(GetLocalHostName(buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, "fakehost");

  FakeSocketsSetLocalHostName("box.corp.example");
  ASSERT_EQ(GetLocalHostName(buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, "box.corp.example");
  // The name has 16 characters and needs 17 bytes with its terminator, so 8 are too few and the
  // library's failure becomes E_FAIL.
  char small[8];
  EXPECT_EQ(GetLocalHostName(small, sizeof(small)), E_FAIL);

  FakeSocketsSetLocalHostName(nullptr);
  EXPECT_EQ(GetLocalHostName(buffer, sizeof(buffer)), E_FAIL);
  // Two successes and two failures: unlike bad arguments, these failures come from the library
  // itself.
  EXPECT_EQ(FakeSocketsHostNameCount(), 4);
}

TEST_F(SocketsLibraryTest, WithoutAnAcquisitionNothingCallsIn) {
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  const hostent* entry = nullptr;
  // With no instance there is nothing to call through, and a lookup does not create one on demand.
  EXPECT_EQ(LookupHostByName("a.example", &entry), E_HOST_NOT_FOUND);
  EXPECT_EQ(entry, nullptr);
  char buffer[100];
  EXPECT_EQ(GetLocalHostName(buffer, sizeof(buffer)), E_FAIL);
  EXPECT_EQ(ReleaseSockets(), S_OK);  // nothing to give back
  EXPECT_EQ(FakeSocketsTotalLookups(), 0);
  EXPECT_EQ(FakeSocketsHostNameCount(), 0);
  EXPECT_EQ(FakeSocketsStartupCount(), 0);
  EXPECT_EQ(FakeSocketsCleanupCount(), 0);
}

TEST_F(SocketsLibraryTest, TheLibraryOutlivesEveryAcquirerButTheLast) {
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  const hostent* entry = nullptr;
  ASSERT_EQ(AcquireSockets(), S_OK);  // the first resolver
  ASSERT_EQ(AcquireSockets(), S_OK);  // the second
  EXPECT_EQ(FakeSocketsStartupCount(), 1);

  EXPECT_EQ(ReleaseSockets(), S_OK);  // the first one's teardown
  EXPECT_EQ(FakeSocketsCleanupCount(), 0);
  EXPECT_EQ(LookupHostByName("a.example", &entry), S_OK);
  EXPECT_EQ(AddressText(entry, 0), "10.0.0.1");

  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
  // The name would still resolve, but the instance is gone, so the lookup count below stays at 1.
  EXPECT_EQ(LookupHostByName("a.example", &entry), E_HOST_NOT_FOUND);
  EXPECT_EQ(FakeSocketsLookupCount("a.example"), 1);
  EXPECT_EQ(ReleaseSockets(), S_OK);  // one too many does nothing
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
}

TEST_F(SocketsLibraryTest, ReloadRepeatsStartUp) {
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(AcquireSockets(), S_OK);
    // The counters run on since SetUp, so round 2 expects 2: the second acquisition really started
    // the library again.
    EXPECT_EQ(FakeSocketsStartupCount(), round);
    const hostent* entry = nullptr;
    EXPECT_EQ(LookupHostByName("a.example", &entry), S_OK);
    EXPECT_EQ(ReleaseSockets(), S_OK);
    EXPECT_EQ(FakeSocketsCleanupCount(), round);
  }
}

TEST_F(SocketsLibraryTest, StartupReportsTheAgreementAndHoldsAnAcquisition) {
  bool agreed = false;
  ASSERT_EQ(SocketsStartup(&agreed), S_OK);
  EXPECT_TRUE(agreed);
  ASSERT_EQ(AcquireSockets(), S_OK);
  agreed = false;
  ASSERT_EQ(SocketsStartup(&agreed), S_OK);  // reports, does not start again
  EXPECT_TRUE(agreed);
  EXPECT_EQ(FakeSocketsStartupCount(), 1);
  ASSERT_EQ(SocketsStartup(nullptr), S_OK);

  // Three SocketsStartup calls and one AcquireSockets make four acquisitions; three releases leave
  // one, and the fourth runs the cleanup.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsCleanupCount(), 0);
  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
}

TEST_F(SocketsLibraryTest, StartVersion11AgreesOnExactlyOneOne) {
  constexpr int kSysNotReady = 10091;
  struct {
    const char* label;
    int result;
    uint16_t version;
    uint16_t high_version;
    bool agreed;
    int cleanups;
    uint8_t highest_major;
  } cases[] = {
      {"1.1 of 2.2", 0, MakeWsaVersion(1, 1), MakeWsaVersion(2, 2), true, 0, 2},
      {"1.1 only", 0, MakeWsaVersion(1, 1), MakeWsaVersion(1, 1), true, 0, 1},
      // Any other agreed version is handed back at once.
      {"2.0", 0, MakeWsaVersion(2, 0), MakeWsaVersion(2, 2), false, 1, 2},
      {"1.0", 0, MakeWsaVersion(1, 0), MakeWsaVersion(1, 0), false, 1, 1},
      {"failure", kSysNotReady, MakeWsaVersion(1, 1), MakeWsaVersion(2, 2), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp runs once for the whole table, so each row resets the counters itself.
    FakeSocketsReset();
    FakeSocketsSetStartupAnswer(c.result, c.version, c.high_version);
    // A new instance starts with highest major 0, which the failure row relies on: its scripted
    // 2.2 must not be noted when start-up fails.
    SocketsLibrary library;
    ASSERT_TRUE(library.Load());
    EXPECT_EQ(library.StartVersion11(), c.agreed);
    EXPECT_EQ(library.version_agreed(), c.agreed);
    EXPECT_EQ(FakeSocketsCleanupCount(), c.cleanups);
    EXPECT_EQ(library.HighestMajorVersion(), c.highest_major);
    library.Cleanup();  // balances only an agreed start-up
    EXPECT_EQ(FakeSocketsCleanupCount(), c.cleanups + (c.agreed ? 1 : 0));
    library.Cleanup();
    EXPECT_EQ(FakeSocketsCleanupCount(), c.cleanups + (c.agreed ? 1 : 0));
  }
}

TEST_F(SocketsLibraryTest, ReleaseAfterARefusedStartUpCleansNothingUp) {
  FakeSocketsSetStartupAnswer(0, MakeWsaVersion(2, 2), MakeWsaVersion(2, 2));
  bool agreed = true;
  // S_OK speaks for the acquisition, not for the version; a caller has to look at agreed.
  ASSERT_EQ(SocketsStartup(&agreed), S_OK);
  EXPECT_FALSE(agreed);
  // This cleanup comes from StartVersion11() handing 2.2 back, so the release below has none left
  // to run.
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
}

TEST_F(SocketsLibraryTest, LoadIsKeptWhileReadyAndUnloadClearsIt) {
  SocketsLibrary library;
  EXPECT_FALSE(library.ready());
  ASSERT_TRUE(library.Load());
  ASSERT_TRUE(library.Load());
  char name[16] = "";
  EXPECT_EQ(library.CallGetHostName(name, sizeof(name)), 0);
  EXPECT_STREQ(name, "fakehost");
  library.Unload();
  EXPECT_FALSE(library.ready());
  // An unloaded library has null entry points, so start-up has to stop at the ready check.
  EXPECT_FALSE(library.StartVersion11());
  EXPECT_EQ(FakeSocketsStartupCount(), 0);
  EXPECT_EQ(FakeSocketsHostNameCount(), 1);
}

TEST_F(SocketsLibraryTest, AnEntryStaysValidOnItsThreadWhileOthersLookUp) {
  ScopedSockets sockets;
  FakeSocketsSetAnswers("mine.example", {"10.0.0.1"});
  FakeSocketsSetAnswers("theirs.example", {"10.0.0.2"});
  const hostent* mine = nullptr;
  ASSERT_EQ(LookupHostByName("mine.example", &mine), S_OK);
  std::string theirs;
  // The thread takes no acquisition of its own; the one held by the test covers it, because
  // acquisitions belong to the process.
  std::thread other([&theirs] {
    const hostent* entry = nullptr;
    if (LookupHostByName("theirs.example", &entry) == S_OK) theirs = AddressText(entry, 0);
  });
  other.join();
  EXPECT_EQ(theirs, "10.0.0.2");
  // The other thread's lookup must not have overwritten this entry, which is read only now, after
  // the join.
  EXPECT_EQ(AddressText(mine, 0), "10.0.0.1");
}

TEST_F(SocketsLibraryTest, ResolversOnManyThreadsShareOneInstance) {
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  constexpr int kThreads = 8;
  constexpr int kLookups = 50;
  ASSERT_EQ(AcquireSockets(), S_OK);  // keeps the instance for the count below
  std::vector<std::thread> threads;
  // One slot per thread, so the threads write without a lock and the totals are read after the
  // join.
  std::vector<int> found(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &found] {
      if (AcquireSockets() != S_OK) return;
      for (int i = 0; i < kLookups; ++i) {
        const hostent* entry = nullptr;
        if (LookupHostByName("a.example", &entry) == S_OK && AddressText(entry, 0) == "10.0.0.1")
          ++found[t];
      }
      ReleaseSockets();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(found[t], kLookups);
  // Nine acquisitions, one start-up: the outer one keeps the count from reaching zero between
  // threads.
  EXPECT_EQ(FakeSocketsStartupCount(), 1);
  EXPECT_EQ(FakeSocketsCleanupCount(), 0);
  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsCleanupCount(), 1);
}

// No outer acquisition here, so the count can fall to zero between threads and the library be
// loaded and unloaded repeatedly. How often depends on scheduling; the test can therefore ask only
// that start-ups and cleanups match.
TEST_F(SocketsLibraryTest, AcquireAndReleaseRaceWithoutLosingTheCount) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        AcquireSockets();
        const hostent* entry = nullptr;
        LookupHostByName("a.example", &entry);
        ReleaseSockets();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every start-up was balanced by a cleanup, and nothing is held any more.
  EXPECT_GE(FakeSocketsStartupCount(), 1);
  EXPECT_EQ(FakeSocketsStartupCount(), FakeSocketsCleanupCount());
  const hostent* entry = nullptr;
  int before = FakeSocketsTotalLookups();
  EXPECT_EQ(LookupHostByName("a.example", &entry), E_HOST_NOT_FOUND);
  EXPECT_EQ(FakeSocketsTotalLookups(), before);
}

TEST_F(SocketsLibraryTest, TheFakeLeavesTheProcessOwnHostNameAlone) {
  ScopedSockets sockets;
  FakeSocketsSetLocalHostName("not-this-machine");
  char name[256] = "";
  // The fake exports a gethostname too; this direct call must reach the C library's, not be taken
  // over by the fake's.
  ASSERT_EQ(gethostname(name, sizeof(name)), 0);
  EXPECT_STRNE(name, "not-this-machine");
}

TEST_F(SocketsLibraryTest, AddressListGivesBothFamiliesIpv6First) {
  ScopedSockets sockets;
  FakeSocketsSetAnswers("dual.example", {"192.0.2.1", "192.0.2.2"});
  FakeSocketsSetIpv6Answers("dual.example", {"2001:db8::1"});
  // A leftover text shows whether the call replaces or clears what the list held.
  std::string list = "stale";
  EXPECT_EQ(LookupAddressList("dual.example", &list), S_OK);
  EXPECT_EQ(list, "2001:db8::1;192.0.2.1;192.0.2.2");
  EXPECT_EQ(FakeSocketsAddressListCount("dual.example"), 1);
  // gethostbyname keeps answering the IPv4 side alone.
  const hostent* entry = nullptr;
  ASSERT_EQ(LookupHostByName("dual.example", &entry), S_OK);
  EXPECT_EQ(entry->h_length, 4);

  list = "stale";
  EXPECT_EQ(LookupAddressList("missing.example", &list), E_HOST_NOT_FOUND);
  EXPECT_EQ(list, "");
  EXPECT_EQ(LookupAddressList(nullptr, &list), E_HOST_NOT_FOUND);
  EXPECT_EQ(LookupAddressList("dual.example", nullptr), E_HOST_NOT_FOUND);
}

// A list longer than the first buffer is asked for again in a larger one, up to the bound.
TEST_F(SocketsLibraryTest, LongAddressListsGrowTheBufferUpToTheBound) {
  ScopedSockets sockets;
  auto texts = [](size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
      char text[64];
      // Adding 0x1000 keeps the last two groups at four hex digits, so every text has 38
      // characters: 300 gives 1001:102c.
      snprintf(text, sizeof text, "2001:db8:1111:2222:3333:4444:%x:%x", unsigned(i >> 8) + 0x1000,
               unsigned(i & 0xFF) + 0x1000);
      texts.push_back(text);
    }
    return texts;
  };
  auto set = [](const char* name, const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    FakeSocketsSetIpv6Answers(name, pointers.data(), pointers.size());
  };
  set("many.example", texts(200));
  set("too-many.example", texts(2000));
  std::string list;
  EXPECT_EQ(LookupAddressList("many.example", &list), S_OK);
  // 200 texts of 38 characters and 199 separators make 7799, too long for 1024 bytes but not for
  // 8192, hence two calls.
  EXPECT_EQ(list.size(), 200 * 38 + 199);
  EXPECT_EQ(FakeSocketsAddressListCount("many.example"), 2);
  EXPECT_EQ(LookupAddressList("too-many.example", &list), E_HOST_NOT_FOUND);
  EXPECT_EQ(list, "");
  // 2000 texts need 77999 characters, more than 65536, so the attempts at 1024, 8192 and 65536 all
  // fail.
  EXPECT_EQ(FakeSocketsAddressListCount("too-many.example"), 3);
}

TEST_F(SocketsLibraryTest, AddressListFailsWithoutAnAcquisition) {
  FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  std::string list;
  EXPECT_EQ(LookupAddressList("a.example", &list), E_HOST_NOT_FOUND);
  // Zero calls shows that the error comes from the absent instance, not from the name.
  EXPECT_EQ(FakeSocketsAddressListCount("a.example"), 0);
}

}  // namespace
}  // namespace signpost
