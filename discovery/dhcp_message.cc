/*
 * Keeps a DHCP message in three forms: header fields, a table of options by code, and a built byte
 * image. Building goes from the fields and the table to the image, so a change to either reaches
 * the wire only at the next BuildMessage. Parsing goes from received bytes to the fields and the
 * table and leaves the image alone. ParseMessage reads the header first because an overload option
 * can send ParseOptions back into the file and sname fields. Additions to the table go through
 * InsertOption, which keeps the table and the order list in step.
 */
#include "discovery/dhcp_message.h"

#include <cstring>
#include <new>

namespace signpost {
namespace {

constexpr uint8_t kMagicCookie[DhcpMessage::kCookieSize] = {99, 130, 83, 99};

// Header offsets (RFC 2131 section 2, figure 1).
constexpr size_t kXidOffset = 4;
constexpr size_t kSecsOffset = 8;
constexpr size_t kFlagsOffset = 10;
constexpr size_t kCiaddrOffset = 12;
constexpr size_t kYiaddrOffset = 16;
constexpr size_t kSiaddrOffset = 20;
constexpr size_t kGiaddrOffset = 24;
constexpr size_t kChaddrOffset = 28;
constexpr size_t kSnameOffset = 44;
constexpr size_t kFileOffset = 108;

// Values of the option overload (RFC 2132 section 9.3), as the parser keeps them.
constexpr uint8_t kOverloadNone = 0;
constexpr uint8_t kOverloadFile = 1;
constexpr uint8_t kOverloadSname = 2;
constexpr uint8_t kOverloadBoth = 3;

// The places where options may lie, in the order the parser visits them.
enum class Area { kOptions, kFile, kSname };

// Shifts instead of a memory copy make the result independent of the host's byte order.
void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void PutBig16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

uint32_t GetBig32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint16_t GetBig16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A value other than 1 or 2 counts as 3, so a data byte of 7 makes the parser read both fields.
uint8_t OverloadValue(uint8_t data) {
  if (data == kOverloadFile) return kOverloadFile;
  if (data == kOverloadSname) return kOverloadSname;
  return kOverloadBoth;
}

// The area that follows an end option in `area`, or false when the parse ends there.
// RFC 2131 section 4.1: the options field first, then file, then sname.
bool FollowingArea(uint8_t overload, Area* area) {
  // With overload 3, successive calls go from options to file, then to sname, then answer false;
  // with 2, file is left out. The area only moves forward, so an overload option inside file or
  // sname cannot make the parse loop.
  bool file = overload == kOverloadFile || overload == kOverloadBoth;
  bool sname = overload == kOverloadSname || overload == kOverloadBoth;
  if (*area == Area::kOptions && file) {
    *area = Area::kFile;
  } else if (*area != Area::kSname && sname) {
    *area = Area::kSname;
  } else {
    return false;
  }
  return true;
}

}  // namespace

DhcpMessage::DhcpMessage() { InitDefaults(); }

DhcpMessage::~DhcpMessage() {
  wire_.reset();
  wire_length_ = 0;
  ClearOptions();
}

// Touches the header fields only; stored options and a built wire stay as they are.
void DhcpMessage::InitDefaults() {
  header_ = Header{};
  header_.op = 1;
  header_.htype = 1;
  header_.hlen = 6;
}

// Goes field by field because xid, secs and flags change to big-endian, while the addresses and
// arrays are copied as held.
void DhcpMessage::SerializeHeader() {
  uint8_t* p = header_image_;
  p[0] = header_.op;
  p[1] = header_.htype;
  p[2] = header_.hlen;
  p[3] = header_.hops;
  PutBig32(p + kXidOffset, header_.xid);
  PutBig16(p + kSecsOffset, header_.secs);
  PutBig16(p + kFlagsOffset, header_.flags);
  std::memcpy(p + kCiaddrOffset, &header_.ciaddr, 4);
  std::memcpy(p + kYiaddrOffset, &header_.yiaddr, 4);
  std::memcpy(p + kSiaddrOffset, &header_.siaddr, 4);
  std::memcpy(p + kGiaddrOffset, &header_.giaddr, 4);
  std::memcpy(p + kChaddrOffset, header_.chaddr, sizeof header_.chaddr);
  std::memcpy(p + kSnameOffset, header_.sname, sizeof header_.sname);
  std::memcpy(p + kFileOffset, header_.file, sizeof header_.file);
}

void DhcpMessage::ParseHeader(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  header_.op = p[0];
  header_.htype = p[1];
  header_.hlen = p[2];
  header_.hops = p[3];
  header_.xid = GetBig32(p + kXidOffset);
  header_.secs = GetBig16(p + kSecsOffset);
  header_.flags = GetBig16(p + kFlagsOffset);
  std::memcpy(&header_.ciaddr, p + kCiaddrOffset, 4);
  std::memcpy(&header_.yiaddr, p + kYiaddrOffset, 4);
  std::memcpy(&header_.siaddr, p + kSiaddrOffset, 4);
  std::memcpy(&header_.giaddr, p + kGiaddrOffset, 4);
  std::memcpy(header_.chaddr, p + kChaddrOffset, sizeof header_.chaddr);
  std::memcpy(header_.sname, p + kSnameOffset, sizeof header_.sname);
  std::memcpy(header_.file, p + kFileOffset, sizeof header_.file);
  *cursor = p + kHeaderSize;
}

bool DhcpMessage::CheckCookie(const uint8_t** cursor) {
  if (std::memcmp(*cursor, kMagicCookie, kCookieSize) != 0) return false;
  *cursor += kCookieSize;
  return true;
}

bool DhcpMessage::ParseMessage(const uint8_t* data, size_t length) {
  // At least one option byte must follow the cookie; this also keeps the subtraction below from
  // wrapping around.
  if (data == nullptr || length <= kHeaderSize + kCookieSize) return false;
  const uint8_t* cursor = data;
  // The fields are overwritten before the cookie is checked, so a wrong cookie leaves the new
  // header beside the old options.
  ParseHeader(&cursor);
  if (!CheckCookie(&cursor)) return false;
  return ParseOptions(cursor, length - kHeaderSize - kCookieSize);
}

bool DhcpMessage::ParseOptions(const uint8_t* cursor, size_t length) {
  ClearOptions();
  Area area = Area::kOptions;
  const uint8_t* end = cursor + length;
  // Outlives the change of area, and the latest overload option counts.
  uint8_t overload = kOverloadNone;
  while (cursor < end) {
    uint8_t code = cursor[0];
    if (code == kPadOption) {
      // A pad is a single byte without a length, so it must be handled before the length check.
      ++cursor;
      continue;
    }
    if (code == kEndOption) {
      if (!FollowingArea(overload, &area)) return true;
      // The file and sname areas come from the received header, held in the fields.
      cursor = area == Area::kFile ? header_.file : header_.sname;
      end = cursor + (area == Area::kFile ? sizeof header_.file : sizeof header_.sname);
      continue;
    }
    // An option needs its length byte and its data inside the area.
    if (end - cursor < 2 || end - cursor - 2 < cursor[1]) return false;
    // The overload steers the parse and is not stored, so FindOption(52) answers null after a
    // parse.
    if (code == kOverloadOption) {
      // Without a data byte the option says nothing; it is skipped like any empty option.
      if (cursor[1] > 0) overload = OverloadValue(cursor[2]);
    } else {
      (void)InsertOption(cursor);  // Empty options are not stored, by design.
    }
    // The sum is computed as int, so a length of 255 advances by 257 and does not wrap.
    cursor += cursor[1] + 2;
  }
  return false;
}

bool DhcpMessage::InsertOption(const uint8_t* option) {
  uint8_t code = option[0];
  uint8_t length = option[1];
  if (code == kPadOption || code == kEndOption || length == 0) return false;
  // The copy is finished before the table is touched, so a failed allocation leaves an option
  // already held under this code intact.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length + 2]);
  if (!copy) return false;
  std::memcpy(copy.get(), option, length + 2);
  // Only a code with an empty slot gets a new entry: storing 53, 55 and 53 again leaves the order
  // 53, 55. Each code is thus listed once, and the 254 codes that can be stored fit the 256
  // entries.
  if (!options_[code]) option_order_[option_count_++] = code;
  options_[code] = std::move(copy);
  return true;
}

// The pointer leads into the table and dies when that option is replaced or the options are
// cleared.
const uint8_t* DhcpMessage::FindOption(uint8_t code) const { return options_[code].get(); }

size_t DhcpMessage::OptionsSize() const {
  size_t size = 0;
  for (size_t i = 0; i < option_count_; ++i) size += options_[option_order_[i]][1] + 2;
  return size;
}

size_t DhcpMessage::WriteOptions(uint8_t* destination) const {
  size_t written = 0;
  for (size_t i = 0; i < option_count_; ++i) {
    const uint8_t* option = options_[option_order_[i]].get();
    std::memcpy(destination + written, option, option[1] + 2);
    written += option[1] + 2;
  }
  return written;
}

void DhcpMessage::ClearOptions() {
  for (size_t i = 0; i < option_count_; ++i) options_[option_order_[i]].reset();
  option_count_ = 0;
}

bool DhcpMessage::BuildMessage() {
  SerializeHeader();
  // kMinimumSize already counts the end option, so two 3-byte options give 6 + 241 = 247 bytes.
  size_t length = OptionsSize() + kMinimumSize;
  // The previous wire is freed here even when the allocation fails, so pointers taken from wire()
  // earlier are no longer valid.
  wire_.reset(new (std::nothrow) uint8_t[length]);
  if (!wire_) {
    wire_length_ = 0;
    return false;
  }
  wire_length_ = static_cast<int32_t>(length);
  uint8_t* p = wire_.get();
  std::memcpy(p, header_image_, kHeaderSize);
  std::memcpy(p + kHeaderSize, kMagicCookie, kCookieSize);
  size_t written = WriteOptions(p + kHeaderSize + kCookieSize);
  p[kHeaderSize + kCookieSize + written] = kEndOption;
  return true;
}

}  // namespace signpost
