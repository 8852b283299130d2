// Against a sockets library that lacks one of the 47 entry points (WSACleanup).

#include <gtest/gtest.h>

#include "sockets/sockets_library.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

class IncompleteSocketsLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSocketsReset();
    FakeSocketsSetAnswers("a.example", {"10.0.0.1"});
  }
};

TEST_F(IncompleteSocketsLibraryTest, IsRefused) {
  SocketsLibrary library;
  EXPECT_FALSE(library.Load());
  EXPECT_FALSE(library.ready());
  EXPECT_FALSE(library.StartVersion11());
  EXPECT_FALSE(library.Load());  // tried again from the start, refused again
  EXPECT_EQ(FakeSocketsStartupCount(), 0);
}

TEST_F(IncompleteSocketsLibraryTest, NameOperationsFailWithoutCallingIn) {
  ASSERT_EQ(AcquireSockets(), S_OK);  // the instance exists, not ready
  const hostent* entry = nullptr;
  EXPECT_EQ(LookupHostByName("a.example", &entry), E_HOST_NOT_FOUND);
  EXPECT_EQ(entry, nullptr);
  char buffer[100];
  EXPECT_EQ(GetLocalHostName(buffer, sizeof(buffer)), E_FAIL);
  bool agreed = true;
  EXPECT_EQ(SocketsStartup(&agreed), S_OK);
  EXPECT_FALSE(agreed);
  // Releasing a library that never started must not call a WSACleanup it does not have.
  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(ReleaseSockets(), S_OK);
  EXPECT_EQ(FakeSocketsTotalLookups(), 0);
  EXPECT_EQ(FakeSocketsHostNameCount(), 0);
  EXPECT_EQ(FakeSocketsStartupCount(), 0);
}

}  // namespace
}  // namespace signpost
