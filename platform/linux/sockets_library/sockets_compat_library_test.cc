// The sockets compatibility library as its users see it: loaded by path, called through the
// addresses its names give.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/linux/sockets_library/own_address.h"
#include "platform/sockets_compat.h"

namespace signpost {
namespace {

class SocketsCompatLibraryTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test looks up names in a library
  // that did not open.
  void SetUp() override { ASSERT_TRUE(library_.Open(SIGNPOST_SOCKETS_PATH)); }

  // Looks a name up and casts it to the type the caller states. Nothing checks that type, since C
  // names carry no signature, so it must agree with the declaration in sockets_compat.h.
  template <class Function>
  Function Get(const char* name) {
    void* address = library_.Symbol(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
  }

  // Goes through the library's own symbol; a direct call to gethostbyname would reach the C
  // library's function instead.
  hostent* GetHostByName(const char* name) {
    return Get<hostent* (*)(const char*)>("gethostbyname")(name);
  }

  DynamicLibrary library_;
};

TEST_F(SocketsCompatLibraryTest, OwnDefinitionsShadowTheCLibraryAndTheRestComeFromIt) {
  EXPECT_NE(library_.Symbol("gethostbyname"), reinterpret_cast<void*>(&::gethostbyname));
  EXPECT_NE(library_.Symbol("gethostname"), reinterpret_cast<void*>(&::gethostname));
  // A lookup through the library's handle also searches the libraries it depends on, so the plain
  // BSD functions resolve to the very addresses this program uses.
  EXPECT_EQ(library_.Symbol("accept"), reinterpret_cast<void*>(&::accept));
  EXPECT_EQ(library_.Symbol("htonl"), reinterpret_cast<void*>(&::htonl));
  // The library's inner parts stay inside it.
  EXPECT_EQ(library_.Symbol("_ZN8signpost14FindOwnAddressEP7in_addr"), nullptr);
}

TEST_F(SocketsCompatLibraryTest, StartupNegotiatesWithinOneOneToTwoTwo) {
  auto startup = Get<int (*)(uint16_t, WsaData*)>("WSAStartup");
  auto cleanup = Get<int (*)()>("WSACleanup");
  // The major number sits in the low byte, so raw values do not sort by version: 3.0 is 3 while
  // 2.2 is 514. The library swaps the bytes before comparing, giving 768 against 514, and so
  // answers a request for 3.0 with 2.2. Requests below 1.1 fail but still report 1.1.
  struct {
    uint16_t requested;
    int result;
    uint16_t agreed;
  } cases[] = {
      {MakeWsaVersion(1, 1), 0, MakeWsaVersion(1, 1)},
      {MakeWsaVersion(2, 0), 0, MakeWsaVersion(2, 0)},
      {MakeWsaVersion(2, 2), 0, MakeWsaVersion(2, 2)},
      {MakeWsaVersion(3, 0), 0, MakeWsaVersion(2, 2)},
      {MakeWsaVersion(1, 0), kWsaVerNotSupported, MakeWsaVersion(1, 1)},
      {MakeWsaVersion(0, 9), kWsaVerNotSupported, MakeWsaVersion(1, 1)},
  };
  for (const auto& c : cases) {
    // The trace prints the raw number: 257 for 1.1, 2 for 2.0.
    SCOPED_TRACE(c.requested);
    WsaData data;
    // Filled with junk so that a field WSAStartup leaves unset shows up, such as a vendor_info
    // that is not null.
    std::memset(&data, 0xAB, sizeof(data));
    ASSERT_EQ(startup(c.requested, &data), c.result);
    EXPECT_EQ(data.version, c.agreed);
    EXPECT_EQ(data.high_version, MakeWsaVersion(2, 2));
    EXPECT_STREQ(data.description, "signpost sockets");
    EXPECT_STREQ(data.system_status, "Running");
    EXPECT_EQ(data.vendor_info, nullptr);
    // Only a successful start-up is counted. A cleanup after a refused one would find the count at
    // zero and fail.
    if (c.result == 0) {
      EXPECT_EQ(cleanup(), 0);
    }
  }
  EXPECT_EQ(startup(MakeWsaVersion(1, 1), nullptr), kWsaEFault);
  EXPECT_EQ(cleanup(), kWsaSocketError);  // every start-up above was balanced
  // The last error is errno, so this must follow the failed cleanup closely, before anything else
  // sets it.
  EXPECT_EQ(Get<int (*)()>("WSAGetLastError")(), kWsaNotInitialised);
}

TEST_F(SocketsCompatLibraryTest, RequestsWithoutWindowMessagesAreRefused) {
  auto last_error = Get<int (*)()>("WSAGetLastError");
  auto host_task =
      Get<void* (*)(void*, unsigned, const char*, char*, int)>("WSAAsyncGetHostByName");
  char buffer[64];
  // A null task handle is how these functions report failure; the reason is in the last error.
  EXPECT_EQ(host_task(nullptr, 1, "localhost", buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(last_error(), kWsaEOpNotSupp);
  EXPECT_EQ(Get<int (*)(int, void*, unsigned, long)>("WSAAsyncSelect")(0, nullptr, 1, 1),
            kWsaSocketError);
  EXPECT_EQ(Get<int (*)()>("WSACancelBlockingCall")(), kWsaSocketError);
  // The code differs from the one left by the refusals above, so it must come from
  // WSACancelBlockingCall itself.
  EXPECT_EQ(last_error(), kWsaEInval);
  Get<void (*)(int)>("WSASetLastError")(1234);
  EXPECT_EQ(last_error(), 1234);
  EXPECT_EQ(Get<int (*)()>("WSAIsBlocking")(), 0);

  auto set_hook = Get<WsaBlockingHook (*)(WsaBlockingHook)>("WSASetBlockingHook");
  WsaBlockingHook hook = [] { return 1; };
  // Setting a hook returns the one it replaces, and that return value is the only way to see what
  // is installed. The hook is stored per thread and is never run here.
  EXPECT_EQ(set_hook(hook), nullptr);
  EXPECT_EQ(set_hook(nullptr), hook);
  set_hook(hook);
  EXPECT_EQ(Get<int (*)()>("WSAUnhookBlockingHook")(), 0);
  // Null shows that unhooking cleared the hook set just before it.
  EXPECT_EQ(set_hook(nullptr), nullptr);
}

TEST_F(SocketsCompatLibraryTest, SocketHelpersWorkOnDescriptors) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto ioctl_socket = Get<int (*)(int, long, unsigned long*)>("ioctlsocket");
  unsigned long on = 1;
  // The command has its top bit set. Cast from unsigned to a 64-bit long it stays positive, like
  // the library's constant; a sign-extended int would match no case of the switch.
  ASSERT_EQ(ioctl_socket(pair[0], static_cast<long>(0x8004667Eu), &on), 0);  // FIONBIO
  EXPECT_NE(fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(write(pair[1], "abc", 3), 3);
  unsigned long pending = 0;
  // The three bytes written to the other end are waiting here. The kernel reports them in an int,
  // which the library widens into the caller's unsigned long.
  ASSERT_EQ(ioctl_socket(pair[0], 0x4004667F, &pending), 0);  // FIONREAD
  EXPECT_EQ(pending, 3u);
  EXPECT_EQ(ioctl_socket(pair[0], 12345, &pending), kWsaSocketError);
  // A null argument is refused before the command is looked at.
  EXPECT_EQ(ioctl_socket(pair[0], 0x4004667F, nullptr), kWsaSocketError);

  auto is_set = Get<int (*)(int, fd_set*)>("__WSAFDIsSet");
  fd_set set;
  FD_ZERO(&set);
  FD_SET(pair[0], &set);
  EXPECT_EQ(is_set(pair[0], &set), 1);
  EXPECT_EQ(is_set(pair[1], &set), 0);
  // An fd_set has bits for 0 to FD_SETSIZE - 1 only, so numbers outside that range must be
  // answered without touching the set.
  EXPECT_EQ(is_set(-1, &set), 0);
  EXPECT_EQ(is_set(FD_SETSIZE, &set), 0);
  EXPECT_EQ(is_set(pair[0], nullptr), 0);

  auto close_socket = Get<int (*)(int)>("closesocket");
  EXPECT_EQ(close_socket(pair[0]), 0);
  EXPECT_EQ(close_socket(pair[1]), 0);
  // The descriptor is already closed, and nothing in between opens another that could reuse its
  // number.
  EXPECT_EQ(close_socket(pair[1]), kWsaSocketError);
}

TEST_F(SocketsCompatLibraryTest, HostNameIsTheKernelOneWithinItsBuffer) {
  auto host_name = Get<int (*)(char*, size_t)>("gethostname");
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  char buffer[256];
  ASSERT_EQ(host_name(buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, names.nodename);
  size_t length = std::strlen(names.nodename);
  std::memset(buffer, 'x', sizeof(buffer));
  // length leaves out the terminator, so the buffer is one byte short: a three-letter name needs
  // four.
  EXPECT_EQ(host_name(buffer, length), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(host_name(nullptr, 10), -1);
}

TEST_F(SocketsCompatLibraryTest, LooksUpNamesAndLiterals) {
  hostent* entry = GetHostByName("localhost");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  // Fatal, because inet_ntop below reads four bytes from the entry.
  ASSERT_EQ(entry->h_length, 4);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof(text));
  EXPECT_STREQ(text, "127.0.0.1");

  // The first answer was turned into text before this call, since a later lookup may overwrite the
  // entry.
  entry = GetHostByName("10.20.30.40");
  ASSERT_NE(entry, nullptr);
  inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof(text));
  EXPECT_STREQ(text, "10.20.30.40");
  // A literal gives exactly one address, and a null pointer ends the list.
  EXPECT_EQ(entry->h_addr_list[1], nullptr);

  EXPECT_EQ(GetHostByName(nullptr), nullptr);
}

TEST_F(SocketsCompatLibraryTest, OwnHostNameAnswersTheReachableAddressFirst) {
  in_addr own;
  // With loopback only there is no address to prefer, so the order cannot be checked.
  if (!FindOwnAddress(&own)) GTEST_SKIP() << "this machine has no address beyond loopback";
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  hostent* entry = GetHostByName(names.nodename);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  // Entries are raw bytes in network order, as in_addr holds them, so they compare without
  // conversion.
  EXPECT_EQ(std::memcmp(entry->h_addr_list[0], &own, 4), 0);
}

TEST_F(SocketsCompatLibraryTest, OwnHostNameListsTheInterfacesIpv6Addresses) {
  std::vector<in6_addr> own = FindOwnIpv6Addresses();
  if (own.empty()) GTEST_SKIP() << "this machine has no IPv6 address beyond loopback";
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  auto list = Get<int (*)(const char*, char*, size_t)>("signpost_getaddrlist");
  char out[4096];
  ASSERT_EQ(list(names.nodename, out, sizeof(out)), 0);
  char first[INET6_ADDRSTRLEN];
  ASSERT_NE(inet_ntop(AF_INET6, &own[0], first, sizeof first), nullptr);
  // rfind from position 0 can match only at the start, which makes this a "begins with" test. The
  // list puts IPv6 first, so the first interface address must open it.
  EXPECT_EQ(std::string(out).rfind(first, 0), 0u) << out;
}

TEST_F(SocketsCompatLibraryTest, AddressListGivesBothFamilies) {
  auto list = Get<int (*)(const char*, char*, size_t)>("signpost_getaddrlist");
  char out[256];
  ASSERT_EQ(list("127.0.0.1", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  ASSERT_EQ(list("::1", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "::1");
  ASSERT_EQ(list("localhost", out, sizeof(out)), 0);
  // Searched for rather than compared whole, because localhost may also resolve to ::1, which
  // would come first.
  EXPECT_NE(std::string(out).find("127.0.0.1"), std::string::npos);

  char small[4];
  EXPECT_EQ(list("127.0.0.1", small, sizeof(small)), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(list(nullptr, out, sizeof(out)), -1);
  EXPECT_EQ(errno, EINVAL);
  // With size 0 there is no room even for a terminator.
  EXPECT_EQ(list("localhost", out, 0), -1);
}

TEST_F(SocketsCompatLibraryTest, EachThreadKeepsItsOwnEntry) {
  hostent* mine = GetHostByName("10.0.0.1");
  ASSERT_NE(mine, nullptr);
  hostent* theirs = nullptr;
  std::thread other([&] { theirs = GetHostByName("10.0.0.2"); });
  // Joining first makes theirs readable here without a race.
  other.join();
  // Only the pointers are compared: the other thread has ended, so its entry may no longer exist.
  EXPECT_NE(mine, theirs);
  char text[INET_ADDRSTRLEN];
  // Read after the other lookup on purpose: an entry shared between threads would now hold
  // 10.0.0.2.
  inet_ntop(AF_INET, mine->h_addr_list[0], text, sizeof(text));
  EXPECT_STREQ(text, "10.0.0.1");
}

}  // namespace
}  // namespace signpost
