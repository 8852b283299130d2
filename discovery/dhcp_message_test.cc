/*
 * Tests DhcpMessage in both directions: what BuildMessage writes, and what the parser accepts,
 * stores and refuses. Build tests fill fields and options and compare slices of the wire. Parse
 * tests assemble a datagram with Datagram, hand it over through Parse and read the options back
 * with Stored. Most parser rules sit in one table, whose rows give the bytes of the three option
 * areas, the expected result and the options that must or must not be there afterwards.
 */
#include "discovery/dhcp_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace signpost {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Literals instead of the class's own constants, so a changed layout there shows up as a failure
// here.
constexpr size_t kCookieOffset = 236;
constexpr size_t kOptionsOffset = 240;
constexpr size_t kSnameOffset = 44;
constexpr size_t kFileOffset = 108;

// Takes a copy, which stays usable after the message is rebuilt. Before the first build it is
// empty.
Bytes WireOf(const DhcpMessage& m) { return Bytes(m.wire(), m.wire() + m.wire_length()); }

// The caller keeps offset + n within the vector; nothing here checks it.
Bytes Slice(const Bytes& b, size_t offset, size_t n) {
  return Bytes(b.begin() + offset, b.begin() + offset + n);
}

// A received datagram: a zero header with the cookie, the options field, and the given
// bytes at the start of the file and sname fields.
Bytes Datagram(const Bytes& options, const Bytes& file = {}, const Bytes& sname = {}) {
  // The zero fill matters to the parser: bytes of file and sname that a test leaves unset read as
  // pad options.
  Bytes d(kOptionsOffset + options.size(), 0);
  d[kCookieOffset] = 99;
  d[kCookieOffset + 1] = 130;
  d[kCookieOffset + 2] = 83;
  d[kCookieOffset + 3] = 99;
  // At most 128 bytes for file and 64 for sname: a longer file would overwrite the cookie, a
  // longer sname the start of file.
  std::copy(file.begin(), file.end(), d.begin() + kFileOffset);
  std::copy(sname.begin(), sname.end(), d.begin() + kSnameOffset);
  std::copy(options.begin(), options.end(), d.begin() + kOptionsOffset);
  return d;
}

// Parses from a heap block of exactly the datagram's size, so that the address sanitizer
// catches any read past the received bytes.
bool Parse(DhcpMessage* m, const Bytes& datagram) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size()]);
  std::memcpy(exact.get(), datagram.data(), datagram.size());
  return m->ParseMessage(exact.get(), datagram.size());
}

// Gives the data without code and length. An absent option gives an empty vector, which cannot be
// mistaken for a stored one, since empty options are not stored.
Bytes Stored(const DhcpMessage& m, uint8_t code) {
  const uint8_t* option = m.FindOption(code);
  if (option == nullptr) return {};
  return Bytes(option + 2, option + 2 + option[1]);
}

TEST(DhcpMessageTest, EmptyTableBuildsHeaderCookieAndEnd) {
  DhcpMessage m;
  EXPECT_EQ(m.wire(), nullptr);
  EXPECT_EQ(m.wire_length(), 0);
  ASSERT_TRUE(m.BuildMessage());
  Bytes wire = WireOf(m);
  ASSERT_EQ(wire.size(), 241u);
  // Defaults: a request (op 1) over Ethernet (htype 1, hlen 6), everything else zero.
  EXPECT_THAT(Slice(wire, 0, 4), ElementsAre(1, 1, 6, 0));
  // From offset 4 to the end of the 236-byte header.
  EXPECT_EQ(Slice(wire, 4, 232), Bytes(232, 0));
  EXPECT_THAT(Slice(wire, kCookieOffset, 4), ElementsAre(99, 130, 83, 99));
  EXPECT_EQ(wire[240], 255);
  EXPECT_EQ(Slice(wire, 0, 236), Bytes(m.header_image(), m.header_image() + 236));
}

// Fills the fields with telling values and then checks each one at its place on the wire.
TEST(DhcpMessageTest, HeaderFieldsLandAtTheirOffsets) {
  DhcpMessage m;
  DhcpMessage::Header& h = m.header();
  h.op = 2;
  h.htype = 6;
  h.hlen = 16;
  h.hops = 3;
  h.xid = 0x01020304;
  // 258 is 0x0102, so the two wire bytes differ and a swapped order would show.
  h.secs = 258;
  h.flags = 0x8000;
  const uint8_t ci[4] = {10, 0, 0, 1}, yi[4] = {10, 0, 0, 2}, si[4] = {10, 0, 0, 5},
                gi[4] = {192, 168, 1, 1};
  // Copying the bytes puts the address in wire order on any host; assigning an integer would
  // depend on its byte order.
  std::memcpy(&h.ciaddr, ci, 4);
  std::memcpy(&h.yiaddr, yi, 4);
  std::memcpy(&h.siaddr, si, 4);
  std::memcpy(&h.giaddr, gi, 4);
  // Marking the first and last byte of each array checks both where it starts and how long it is.
  h.chaddr[0] = 0xAA;
  h.chaddr[15] = 0xBB;
  h.sname[0] = 's';
  h.sname[63] = 'z';
  h.file[0] = 'f';
  h.file[127] = 'y';
  ASSERT_TRUE(m.BuildMessage());
  Bytes wire = WireOf(m);

  struct {
    const char* field;
    size_t offset;
    Bytes expected;
  } cases[] = {
      {"op htype hlen hops", 0, {2, 6, 16, 3}},
      {"xid big-endian", 4, {1, 2, 3, 4}},
      {"secs big-endian", 8, {1, 2}},
      {"flags big-endian", 10, {0x80, 0}},
      {"ciaddr as held", 12, {10, 0, 0, 1}},
      {"yiaddr as held", 16, {10, 0, 0, 2}},
      {"siaddr as held", 20, {10, 0, 0, 5}},
      {"giaddr as held", 24, {192, 168, 1, 1}},
      {"chaddr first", 28, {0xAA}},
      {"chaddr last", 43, {0xBB}},
      {"sname first", 44, {'s'}},
      {"sname last", 107, {'z'}},
      {"file first", 108, {'f'}},
      {"file last", 235, {'y'}},
  };
  // The expected bytes set the width of the comparison, so the array rows look at a single byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(Slice(wire, c.offset, c.expected.size()), c.expected);
  }
}

TEST(DhcpMessageTest, OneOptionBuilds244Bytes) {
  DhcpMessage m;
  const uint8_t type[] = {53, 1, 8};
  ASSERT_TRUE(m.InsertOption(type));
  EXPECT_EQ(m.OptionsSize(), 3u);
  ASSERT_TRUE(m.BuildMessage());
  Bytes wire = WireOf(m);
  // 241 bytes plus 3 for the option; the end option moves from offset 240 to 243.
  ASSERT_EQ(wire.size(), 244u);
  EXPECT_THAT(Slice(wire, 240, 4), ElementsAre(53, 1, 8, 255));
}

TEST(DhcpMessageTest, ReplacedOptionKeepsItsPlace) {
  DhcpMessage m;
  const uint8_t type[] = {53, 1, 8};
  const uint8_t request_list[] = {55, 1, 252};
  const uint8_t client_id[] = {61, 2, 1, 2};
  const uint8_t longer_list[] = {55, 2, 1, 252};
  ASSERT_TRUE(m.InsertOption(type));
  ASSERT_TRUE(m.InsertOption(request_list));
  ASSERT_TRUE(m.InsertOption(client_id));
  // Code 55 is already second in the order, so the longer list is written there, ahead of 61,
  // although it was stored last.
  ASSERT_TRUE(m.InsertOption(longer_list));
  ASSERT_TRUE(m.BuildMessage());
  EXPECT_THAT(Slice(WireOf(m), 240, 12), ElementsAre(53, 1, 8, 55, 2, 1, 252, 61, 2, 1, 2, 255));
  // 241 + 3 + 4 + 4: the size counts the new list and not the 3 bytes it replaced.
  EXPECT_EQ(m.wire_length(), 252);
}

TEST(DhcpMessageTest, InsertOptionRefusesPadEndAndEmptyOptions) {
  struct {
    const char* name;
    Bytes option;
  } cases[] = {
      {"pad", {0, 1, 7}},
      {"end", {255, 1, 7}},
      {"length 0", {12, 0}},
  };
  // The pad and end rows carry a valid length of 1, so their code alone can cause the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DhcpMessage m;
    // The length 0 row has just two bytes, which is as far as InsertOption reads before it
    // refuses.
    EXPECT_FALSE(m.InsertOption(c.option.data()));
    EXPECT_EQ(m.FindOption(c.option[0]), nullptr);
    EXPECT_EQ(m.OptionsSize(), 0u);
  }
}

TEST(DhcpMessageTest, RebuildReplacesTheWire) {
  DhcpMessage m;
  ASSERT_TRUE(m.BuildMessage());
  const uint8_t type[] = {53, 1, 8};
  ASSERT_TRUE(m.InsertOption(type));
  // The second build must pick up a changed field as well as the added option.
  m.header().secs = 7;
  ASSERT_TRUE(m.BuildMessage());
  Bytes wire = WireOf(m);
  ASSERT_EQ(wire.size(), 244u);
  EXPECT_THAT(Slice(wire, 8, 2), ElementsAre(0, 7));
  // Clearing the options leaves the 244-byte wire in place; the next build shrinks it to 241.
  m.ClearOptions();
  ASSERT_TRUE(m.BuildMessage());
  EXPECT_EQ(m.wire_length(), 241);
}

// Sends a message through the builder and back through the parser, which covers the byte order of
// both sides at once.
TEST(DhcpMessageTest, BuiltMessageParsesBack) {
  DhcpMessage request;
  DhcpMessage::Header& h = request.header();
  h.xid = 0xDEADBEEF;
  h.secs = 0x1234;
  h.flags = 0x8000;
  const uint8_t ci[4] = {192, 0, 2, 7};
  std::memcpy(&h.ciaddr, ci, 4);
  h.chaddr[5] = 0x42;
  const uint8_t type[] = {53, 1, 8};
  const uint8_t wpad[] = {252, 4, 'h', 't', 't', 'p'};
  ASSERT_TRUE(request.InsertOption(type));
  ASSERT_TRUE(request.InsertOption(wpad));
  ASSERT_TRUE(request.BuildMessage());

  DhcpMessage reply;
  ASSERT_TRUE(Parse(&reply, WireOf(request)));
  EXPECT_EQ(reply.header().op, 1);
  EXPECT_EQ(reply.header().xid, 0xDEADBEEFu);
  EXPECT_EQ(reply.header().secs, 0x1234);
  EXPECT_EQ(reply.header().flags, 0x8000);
  EXPECT_EQ(std::memcmp(&reply.header().ciaddr, ci, 4), 0);
  EXPECT_EQ(reply.header().chaddr[5], 0x42);
  EXPECT_THAT(Stored(reply, 53), ElementsAre(8));
  EXPECT_THAT(Stored(reply, 252), ElementsAre('h', 't', 't', 'p'));
  // 3 bytes for option 53 and 6 for option 252.
  EXPECT_EQ(reply.OptionsSize(), 9u);
}

TEST(DhcpMessageTest, ParseMessageNeedsHeaderCookieAndOneOptionByte) {
  Bytes only_end = Datagram({255});
  Bytes only_pad = Datagram({0});
  Bytes no_options = Datagram({});
  Bytes bad_cookie = only_end;
  // The rest of this datagram is the one that parses, so the changed cookie byte alone makes it
  // fail.
  bad_cookie[kCookieOffset + 3] = 98;
  struct {
    const char* name;
    const Bytes& datagram;
    bool parses;
  } cases[] = {
      {"240 bytes", no_options, false},
      {"241 bytes ending at once", only_end, true},
      {"241 bytes of pad", only_pad, false},
      {"wrong cookie", bad_cookie, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DhcpMessage m;
    // The row of pad passes the length check and fails later, because the options field runs out
    // without an end option.
    EXPECT_EQ(Parse(&m, c.datagram), c.parses);
    EXPECT_EQ(m.OptionsSize(), 0u);
  }
  DhcpMessage m;
  // Null must be refused before anything is read, even with a length that would be enough.
  EXPECT_FALSE(m.ParseMessage(nullptr, 300));
}

// One row of the parser table. The three byte fields go to Datagram, and the expectations hold for
// failed parses too, since options read before the failure stay.
struct ParseCase {
  const char* name;
  Bytes options;
  Bytes file;
  Bytes sname;
  bool parses;
  std::vector<std::pair<uint8_t, Bytes>> stored;
  std::vector<uint8_t> absent;
};

// The jump to file or sname happens at the end option, not at the overload itself: in the row with
// overload 3 and option 1, option 1 follows the overload and is still stored. In that row 66 comes
// from file with data 1 and is then replaced by data 2 from sname.
TEST(DhcpMessageTest, ParseOptionsTable) {
  // The 126 leading zeros are pads, so the parser reaches code 53 with length 5 in the last two
  // bytes of the field. No room is left for data, so the parse must fail.
  Bytes file_truncated(128, 0);
  file_truncated[126] = 53;
  file_truncated[127] = 5;
  const ParseCase cases[] = {
      {"pads before options", {0, 0, 53, 1, 5, 255}, {}, {}, true, {{53, {5}}}, {}},
      {"empty option skipped", {12, 0, 53, 1, 5, 255}, {}, {}, true, {{53, {5}}}, {12}},
      {"later option replaces earlier", {53, 1, 1, 53, 1, 2, 255}, {}, {}, true, {{53, {2}}}, {}},
      {"no end option keeps what was read", {53, 1, 5}, {}, {}, false, {{53, {5}}}, {}},
      {"file ignored without overload", {255}, {53, 1, 5, 255}, {}, true, {}, {53}},
      {"overload 1 reads file", {52, 1, 1, 255}, {53, 1, 5, 255}, {}, true, {{53, {5}}}, {52}},
      {"overload 1, file without end", {52, 1, 1, 255}, {53, 1, 5}, {}, false, {{53, {5}}}, {}},
      {"overload 2 reads sname only",
       {52, 1, 2, 255},
       {53, 1, 7, 255},
       {61, 1, 9, 255},
       true,
       {{61, {9}}},
       {53, 52}},
      {"overload 3 reads file then sname",
       {52, 1, 3, 1, 1, 1, 255},
       {66, 1, 1, 67, 1, 1, 255},
       {66, 1, 2, 255},
       true,
       {{1, {1}}, {66, {2}}, {67, {1}}},
       {52}},
      {"overload 3, sname without end",
       {52, 1, 3, 255},
       {66, 1, 1, 255},
       {67, 1, 2},
       false,
       {{66, {1}}, {67, {2}}},
       {}},
      {"other overload value reads both",
       {52, 1, 7, 255},
       {66, 1, 1, 255},
       {67, 1, 2, 255},
       true,
       {{66, {1}}, {67, {2}}},
       {}},
      {"overload without data byte is skipped",
       {52, 0, 255},
       {53, 1, 5, 255},
       {},
       true,
       {},
       {53, 52}},
      // Options whose length runs past their area end the parse; nothing beyond is read.
      {"data past the datagram", {53, 5, 1}, {}, {}, false, {}, {53}},
      {"length byte past the datagram", {53}, {}, {}, false, {}, {53}},
      {"data covering the end option", {61, 1, 7, 53, 3, 1, 255}, {}, {}, false, {{61, {7}}}, {53}},
      {"overload past the datagram", {52, 1}, {53, 1, 5, 255}, {}, false, {}, {53}},
      {"data past the file field", {52, 1, 1, 255}, file_truncated, {}, false, {}, {53}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    DhcpMessage m;
    EXPECT_EQ(Parse(&m, Datagram(c.options, c.file, c.sname)), c.parses);
    // Sums the sizes of the expected options; equality with OptionsSize shows that nothing beyond
    // the listed ones was stored.
    size_t size = 0;
    for (const auto& [code, data] : c.stored) {
      EXPECT_THAT(Stored(m, code), ElementsAreArray(data)) << "option " << int{code};
      size += data.size() + 2;
    }
    for (uint8_t code : c.absent) EXPECT_EQ(m.FindOption(code), nullptr) << int{code};
    EXPECT_EQ(m.OptionsSize(), size);
  }
}

TEST(DhcpMessageTest, ParseStartsFromAnEmptyTable) {
  DhcpMessage m;
  const uint8_t host_name[] = {12, 2, 'p', 'c'};
  // Left from before the parse; the received datagram has no option 12, so it must be gone
  // afterwards.
  ASSERT_TRUE(m.InsertOption(host_name));
  ASSERT_TRUE(Parse(&m, Datagram({53, 1, 5, 255})));
  EXPECT_EQ(m.FindOption(12), nullptr);
  EXPECT_THAT(Stored(m, 53), ElementsAre(5));
  EXPECT_EQ(m.OptionsSize(), 3u);
}

TEST(DhcpMessageTest, ParsedOptionsRebuildInReceivedOrder) {
  DhcpMessage m;
  // Option 61 comes twice: the second value replaces the first but keeps the first one's place
  // ahead of 53.
  ASSERT_TRUE(Parse(&m, Datagram({61, 1, 1, 53, 1, 5, 61, 1, 2, 255})));
  Bytes written(m.OptionsSize());
  // Two stored options of 3 bytes each, although three were received.
  EXPECT_EQ(m.WriteOptions(written.data()), 6u);
  EXPECT_THAT(written, ElementsAre(61, 1, 2, 53, 1, 5));
}

}  // namespace
}  // namespace signpost
