#pragma once
// DhcpMessage: one BOOTP/DHCP message (RFC 951, RFC 2131, options per RFC 2132) as bytes:
// the fixed header as fields, the stored options, and the built wire image. It knows no
// sockets or timers; the DHCP exchange sends and receives what it builds and parses.
//
// Wire layout written by BuildMessage: the 236-byte header (numbers big-endian, addresses
// as held), the magic cookie 99.130.83.99, every stored option as code, length, data, and
// the end option 255. Nothing pads the message to a minimum size.
//
// Not thread-safe; one owner at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace signpost {

class DhcpMessage {
 public:
  static constexpr size_t kHeaderSize = 236;
  static constexpr size_t kCookieSize = 4;
  // Header, cookie and the end option: the size of a message without options.
  static constexpr size_t kMinimumSize = kHeaderSize + kCookieSize + 1;

  static constexpr uint8_t kPadOption = 0;
  static constexpr uint8_t kEndOption = 255;
  static constexpr uint8_t kOverloadOption = 52;

  // The fixed BOOTP header. The four addresses hold their bytes in wire order and are
  // copied, never converted; xid, secs and flags are in host order.
  struct Header {
    uint8_t op;
    uint8_t htype;
    uint8_t hlen;
    uint8_t hops;
    uint32_t xid;
    uint16_t secs;
    uint16_t flags;
    uint32_t ciaddr;
    uint32_t yiaddr;
    uint32_t siaddr;
    uint32_t giaddr;
    uint8_t chaddr[16];
    uint8_t sname[64];
    uint8_t file[128];
  };

  // In the defaults (InitDefaults), with no wire and no options.
  DhcpMessage();
  virtual ~DhcpMessage();
  DhcpMessage(const DhcpMessage&) = delete;
  DhcpMessage& operator=(const DhcpMessage&) = delete;

  Header& header() { return header_; }
  const Header& header() const { return header_; }
  // The header as SerializeHeader last wrote it: kHeaderSize bytes.
  const uint8_t* header_image() const { return header_image_; }
  // The message that BuildMessage last built: null with length 0 before, or after a failure.
  const uint8_t* wire() const { return wire_.get(); }
  int32_t wire_length() const { return wire_length_; }

  // op 1 (request), htype 1 (Ethernet), hlen 6, every other field 0.
  void InitDefaults();
  // Writes the header fields into the header image.
  void SerializeHeader();
  // Reads kHeaderSize bytes at *cursor into the header fields; advances *cursor past them.
  // The caller guarantees the bytes.
  void ParseHeader(const uint8_t** cursor);
  // True, and *cursor advanced past it, when the next kCookieSize bytes are the magic
  // cookie; false with *cursor unchanged otherwise. The caller guarantees the bytes.
  bool CheckCookie(const uint8_t** cursor);

  // Parses a received datagram: false for kHeaderSize + kCookieSize bytes or fewer, a wrong
  // cookie, or options that ParseOptions rejects. Fields and options keep what was read.
  bool ParseMessage(const uint8_t* data, size_t length);
  // Reads the options field of `length` bytes at `cursor`, then the header's file and sname
  // fields when the option overload (52) names them, in the order of RFC 2131 section 4.1.
  // Empties the option table first. True when the last area is closed by an end option;
  // false when an area runs out first, or an option's length runs past its area (nothing
  // beyond the area is read). Options stored up to then stay.
  bool ParseOptions(const uint8_t* cursor, size_t length);

  // Stores a copy of the option at `option` (code, length, data: length + 2 bytes) under
  // its code, replacing an option of that code in its place. False, storing nothing, for
  // the codes 0 and 255, the length 0, or when the copy cannot be allocated.
  bool InsertOption(const uint8_t* option);
  // The stored option of that code (code, length, data), or null.
  const uint8_t* FindOption(uint8_t code) const;
  // The sum of length + 2 over the stored options.
  size_t OptionsSize() const;
  // Copies every stored option, in the order their codes were first stored, to
  // `destination` (OptionsSize() bytes) and answers the number of bytes written.
  size_t WriteOptions(uint8_t* destination) const;
  void ClearOptions();

  // Serializes the header and builds the wire: header, cookie, options, end option.
  // False, with no wire and a wire length of 0, when it cannot be allocated.
  bool BuildMessage();

 private:
  uint8_t header_image_[kHeaderSize] = {};
  Header header_;
  std::unique_ptr<uint8_t[]> wire_;
  int32_t wire_length_ = 0;
  // Stored options by code, and their codes in the order first stored.
  std::unique_ptr<uint8_t[]> options_[256];
  uint8_t option_order_[256] = {};
  size_t option_count_ = 0;
};

}  // namespace signpost
