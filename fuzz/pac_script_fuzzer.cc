// A whole PAC evaluation of any script with any URL and host, through ScriptEngineHost with
// a test owner, under a short time limit: the script as EvaluateRequest runs it and as a
// call script runs it. Lookups go to the fake sockets library, so no script reaches the
// network. Then the URL and host alone: an echoing script handed them as values, and through
// the call script, must give back exactly the text they read as (the bytes themselves when
// they are UTF-8, else each byte as its Latin-1 character, in UTF-8), so no URL can end its
// string literal and run as code.
//
// Input: the URL, '\n', the host, '\n', the script.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pac/engine_limits.h"
#include "pac/host_address_cache.h"
#include "pac/pac_clock.h"
#include "pac/script_text.h"
#include "pac/testing/recording_engine_owner.h"
#include "resolver/call_script.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

constexpr char kEchoScript[] = "function FindProxyForURL(url, host) { return url + '|' + host; }";

time_t FixedNow() { return 1'700'000'000; }

// A fuzzed script gets a short time; the echo, which must succeed, a generous one.
void SetTimeLimit(std::chrono::milliseconds time) {
  EngineLimits limits;
  limits.evaluation_time = time;
  limits.memory_growth_bytes = size_t{96} << 20;
  SetEngineLimits(limits);
}

bool Setup() {
  SetPacClock(&FixedNow);
  FakeSocketsReset();
  FakeSocketsSetAnswers("www.example.com", {"192.0.2.10"});
  FakeSocketsSetAnswers("fakehost", {"192.0.2.1"});
  FakeSocketsSetIpv6Answers("v6.example.com", {"2001:db8::1"});
  return true;
}

// What text into the engine reads as, written out as UTF-8 again.
std::string AsEngineReadsIt(const std::string& bytes) {
  if (IsValidUtf8(bytes.data(), bytes.size())) return bytes;
  std::string utf8;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string Line(const std::string& input, size_t* at) {
  const size_t end = input.find('\n', *at);
  std::string line = input.substr(*at, end == std::string::npos ? end : end - *at);
  *at = end == std::string::npos ? input.size() : end + 1;
  return line;
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace signpost;
  static const bool ready = Setup();
  (void)ready;
  std::string input(reinterpret_cast<const char*>(data), size);
  input.resize(std::strlen(input.c_str()));
  size_t at = 0;
  const std::string url = Line(input, &at);
  const std::string host = Line(input, &at);
  const std::string script = input.substr(at);

  {
    RecordingEngineOwner owner;
    // Short, so that the many inputs that never end cost little; the interrupt is the same.
    SetTimeLimit(std::chrono::milliseconds(25));
    (void)owner.EvaluateRequest(script, url, host);
    const std::string call =
        BuildCallScript(script, RequestKind::UrlNormalising, url.c_str(), host.c_str());
    (void)owner.Evaluate(call);
    FUZZ_CHECK(owner.results().size() == 2);

    // Whatever the script did to its heap or its global, the next evaluation is unharmed.
    SetTimeLimit(std::chrono::milliseconds(5000));
    const std::string echo =
        BuildCallScript(kEchoScript, RequestKind::KeywordGated, url.c_str(), host.c_str());
    FUZZ_CHECK(owner.Evaluate(echo) == S_OK);
    FUZZ_CHECK(owner.results().size() == 3 && owner.results()[2]);
    const std::string echoed = AsEngineReadsIt(url) + "|" + AsEngineReadsIt(host);
    FUZZ_CHECK(*owner.results()[2] == echoed);
    FUZZ_CHECK(owner.EvaluateRequest(kEchoScript, url, host) == S_OK);
    FUZZ_CHECK(owner.results().size() == 4 && owner.results()[3]);
    FUZZ_CHECK(*owner.results()[3] == echoed);
  }
  // Answers are kept for the process; across millions of inputs they would only grow.
  HostAddressCache::Instance().ClearForTesting();
  return 0;
}
