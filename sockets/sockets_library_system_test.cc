// Against the real libsignpost-sockets.so.1, found beside the module.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "sockets/sockets_library.h"

namespace signpost {
namespace {

class SystemSocketsLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AcquireSockets(), S_OK); }
  void TearDown() override { EXPECT_EQ(ReleaseSockets(), S_OK); }
};

// Uses its own SocketsLibrary beside the shared instance, so its start-up and cleanup leave the
// shared one's acquisition count and agreement untouched.
TEST_F(SystemSocketsLibraryTest, LoadsWithEveryEntryPointAndAgreesOnOneOne) {
  SocketsLibrary library;
  ASSERT_TRUE(library.Load());
  EXPECT_TRUE(library.StartVersion11());
  EXPECT_EQ(library.HighestMajorVersion(), 2);
  library.Cleanup();

  bool agreed = false;
  EXPECT_EQ(SocketsStartup(&agreed), S_OK);
  EXPECT_TRUE(agreed);
  // Gives back only what SocketsStartup took; the fixture's acquisition keeps the shared instance
  // until TearDown.
  EXPECT_EQ(ReleaseSockets(), S_OK);
}

TEST_F(SystemSocketsLibraryTest, LocalhostIsLoopback) {
  const hostent* entry = nullptr;
  ASSERT_EQ(LookupHostByName("localhost", &entry), S_OK);
  ASSERT_NE(entry, nullptr);
  // Four bytes means an IPv4 entry, which the AF_INET conversion and the INET_ADDRSTRLEN buffer
  // below rely on.
  ASSERT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  char text[INET_ADDRSTRLEN];
  ASSERT_NE(inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof(text)), nullptr);
  EXPECT_EQ(std::string(text), "127.0.0.1");
}

TEST_F(SystemSocketsLibraryTest, LocalHostNameIsTheKernelOne) {
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  // Linux's nodename holds at most 64 characters, so 100 bytes leave room for the terminator.
  char buffer[100] = "";
  ASSERT_EQ(GetLocalHostName(buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, names.nodename);
}

}  // namespace
}  // namespace signpost
