// Against a sockets library with the 47 entry points but without signpost_getaddrlist.

#include <gtest/gtest.h>

#include <string>

#include "sockets/sockets_library.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

// Load succeeds and has_address_list() is false, so each list below has to come from
// gethostbyname, which answers a name with a single family.
TEST(SocketsLibraryWithoutAddressListTest, LoadsAndListsFromGetHostByName) {
  FakeSocketsReset();
  SocketsLibrary library;
  EXPECT_TRUE(library.Load());
  EXPECT_FALSE(library.has_address_list());

  FakeSocketsSetAnswers("dual.example", {"192.0.2.1", "192.0.2.2"});
  FakeSocketsSetIpv6Answers("dual.example", {"2001:db8::1"});
  FakeSocketsSetIpv6Answers("six.example", {"2001:db8::6"});
  FakeSocketsSetAnswers("empty.example", {});
  ASSERT_EQ(AcquireSockets(), S_OK);
  std::string list;
  EXPECT_EQ(LookupAddressList("dual.example", &list), S_OK);
  // The IPv6 address is left out because gethostbyname prefers the IPv4 answer.
  EXPECT_EQ(list, "192.0.2.1;192.0.2.2");
  EXPECT_EQ(LookupAddressList("six.example", &list), S_OK);
  EXPECT_EQ(list, "2001:db8::6");
  EXPECT_EQ(LookupAddressList("empty.example", &list), E_HOST_NOT_FOUND);
  EXPECT_EQ(LookupAddressList("missing.example", &list), E_HOST_NOT_FOUND);
  // The list still held the text of six.example before the two failing calls, so this also checks
  // that failure empties it.
  EXPECT_EQ(list, "");
  EXPECT_EQ(FakeSocketsLookupCount("dual.example"), 1);
  EXPECT_EQ(ReleaseSockets(), S_OK);
}

}  // namespace
}  // namespace signpost
