/*
 * Checks the hostent that HostEntryBuffer builds: its contents for ordinary input, then the limits
 * on address count, name length and family. One buffer serves several Fill calls, so each entry
 * must be checked before the next call overwrites it.
 */
#include "platform/linux/sockets_library/host_entry.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace signpost {
namespace {

TEST(HostEntryBufferTest, HoldsTheNameAndAddressesInOrder) {
  HostEntryBuffer buffer;
  const uint8_t addresses[] = {10, 0, 0, 1, 192, 168, 1, 2};
  hostent* entry = buffer.Fill("host.example", AF_INET, addresses, 2);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "host.example");
  EXPECT_EQ(entry->h_aliases[0], nullptr);
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  EXPECT_EQ(std::memcmp(entry->h_addr_list[0], addresses, 4), 0);
  EXPECT_EQ(std::memcmp(entry->h_addr_list[1], addresses + 4, 4), 0);
  EXPECT_EQ(entry->h_addr_list[2], nullptr);
}

TEST(HostEntryBufferTest, BoundsWhatItTakes) {
  HostEntryBuffer buffer;
  // 37 addresses of 16 bytes, five more than fit; the entry keeps 32 and ends its list in slot 32.
  std::vector<uint8_t> many(16 * (HostEntryBuffer::kMaxAddresses + 5), 7);
  hostent* entry = buffer.Fill("six", AF_INET6, many.data(), HostEntryBuffer::kMaxAddresses + 5);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_length, 16);
  EXPECT_NE(entry->h_addr_list[HostEntryBuffer::kMaxAddresses - 1], nullptr);
  EXPECT_EQ(entry->h_addr_list[HostEntryBuffer::kMaxAddresses], nullptr);

  // Reuse must also hide the previous addresses, which the null in slot 0 does.
  entry = buffer.Fill("none", AF_INET, nullptr, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_addr_list[0], nullptr);

  // 1026 characters are one too many; skipping the first leaves 1025, the longest name accepted.
  std::string long_name(HostEntryBuffer::kMaxNameLength + 1, 'a');
  EXPECT_EQ(buffer.Fill(long_name.c_str(), AF_INET, nullptr, 0), nullptr);
  EXPECT_NE(buffer.Fill(long_name.c_str() + 1, AF_INET, nullptr, 0), nullptr);
  EXPECT_EQ(buffer.Fill("x", AF_UNIX, nullptr, 0), nullptr);
  EXPECT_EQ(buffer.Fill(nullptr, AF_INET, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace signpost
