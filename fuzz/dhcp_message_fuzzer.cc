// DhcpMessage::ParseMessage over any datagram. The bytes sit in a heap block of exactly
// their size, so a read past the received bytes is caught. A message that parses is built
// again and must parse back to the same header and options.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "discovery/dhcp_message.h"
#include "fuzz/fuzz_check.h"

namespace signpost {
namespace {

void CheckSameOptions(const DhcpMessage& a, const DhcpMessage& b) {
  FUZZ_CHECK(a.OptionsSize() == b.OptionsSize());
  for (int code = 0; code < 256; ++code) {
    const uint8_t* x = a.FindOption(static_cast<uint8_t>(code));
    const uint8_t* y = b.FindOption(static_cast<uint8_t>(code));
    FUZZ_CHECK((x == nullptr) == (y == nullptr));
    if (x) FUZZ_CHECK(x[1] == y[1] && std::memcmp(x, y, x[1] + 2u) == 0);
  }
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using signpost::DhcpMessage;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  DhcpMessage received;
  if (!received.ParseMessage(size ? exact.get() : nullptr, size)) return 0;
  FUZZ_CHECK(size > DhcpMessage::kHeaderSize + DhcpMessage::kCookieSize);

  FUZZ_CHECK(received.BuildMessage());
  FUZZ_CHECK(static_cast<size_t>(received.wire_length()) ==
             DhcpMessage::kMinimumSize + received.OptionsSize());
  // The options come from the options field and, under an overload, from file and sname;
  // the built wire holds them all in its options field.
  DhcpMessage rebuilt;
  bool reparsed =
      rebuilt.ParseMessage(received.wire(), static_cast<size_t>(received.wire_length()));
  FUZZ_CHECK(reparsed);
  FUZZ_CHECK(rebuilt.header().xid == received.header().xid);
  FUZZ_CHECK(std::memcmp(rebuilt.header().file, received.header().file, 128) == 0);
  signpost::CheckSameOptions(received, rebuilt);
  return 0;
}
