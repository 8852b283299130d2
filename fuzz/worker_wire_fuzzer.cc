// The messages between the resolver's process and its engine workers, as a compromised
// worker (or a confused parent) might send them: the first byte picks the message, the rest
// is its payload. Whatever a decoder accepts must encode back to exactly the bytes it read,
// so that nothing in a message is skipped, guessed or read twice.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pac/worker_wire.h"

namespace signpost {
namespace {

template <class Message, class Decode, class Encode>
void CheckRoundTrip(const std::string& payload, Decode decode, Encode encode) {
  Message message;
  if (decode(payload, &message)) FUZZ_CHECK(encode(message) == payload);
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace signpost;
  if (size == 0) return 0;
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      CheckRoundTrip<WorkerOutcome>(payload, DecodeOutcome, EncodeOutcome);
      break;
    case 1:
      CheckRoundTrip<NameQuestion>(payload, DecodeQuestion, EncodeQuestion);
      break;
    case 2:
      CheckRoundTrip<NameAnswer>(payload, DecodeAnswer, EncodeAnswer);
      break;
    default:
      CheckRoundTrip<WorkerRequest>(payload, DecodeRequest, EncodeRequest);
      break;
  }
  return 0;
}
