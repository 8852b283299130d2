// Script servers that misbehave, through the real embedded host and module: each fault ends
// in an answer within its bound ("DIRECT" when no script came), and once the server behaves
// again the same host answers from the script. Each fault meets a host of its own that has
// no script yet (a host with one keeps it for at least a minute, and through a failed
// refresh).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "platform/process_memory.h"
#include "tests/hardening/host_runner.h"
#include "tests/hardening/scratch_folder.h"

namespace signpost {
namespace {

using std::chrono::milliseconds;

constexpr char kPast[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kUrl[] = "http://www.example/";
constexpr char kSoundAnswer[] = "PROXY www.example:3128";
constexpr char kScript[] =
    "function FindProxyForURL(url, host) { return 'PROXY ' + host + ':3128'; }\n";
// Where the script's code ends and a long comment begins, for bodies cut short.
constexpr char kTail[] = "// ";
constexpr milliseconds kQuick{4000};
// TestHostOptions gives a transfer 4 s in all.
constexpr milliseconds kStalled{4000 + 4000};

CannedResponse Sound() { return {200, {{"Expires", kPast}}, kScript}; }

struct FaultCase {
  const char* name;
  CannedResponse response;
  // Served at /next when set, for faults that lead there.
  bool serve_next = false;
  CannedResponse next{};
  std::string expected = "DIRECT";
  milliseconds bound = kQuick;
};

class HttpFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.Route("/pac", Sound());
    OpenFreshHost();
    ASSERT_EQ(Describe(ResolveTimed(host_.get(), kUrl).answer), kSoundAnswer);
  }

  // A new host on a state folder of its own, without a script.
  void OpenFreshHost() {
    if (host_) host_->Shutdown();
    host_ = OpenTestHost(
        TestHostOptions(state_.Join("host-" + std::to_string(++hosts_)), server_.Url("/pac")));
    ASSERT_TRUE(host_);
  }

  void Run(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    OpenFreshHost();
    server_.Route("/pac", c.response);
    if (c.serve_next) server_.Route("/next", c.next);
    TimedAnswer faulty = ResolveTimed(host_.get(), kUrl);
    EXPECT_EQ(Describe(faulty.answer), c.expected);
    EXPECT_LT(faulty.took, c.bound) << "answered past its bound";
    // A body that came, however cut, is a script the host keeps for its minute; without
    // one the next request tries the server again.
    if (c.expected != "DIRECT") return;
    server_.Route("/pac", Sound());
    EXPECT_EQ(Describe(ResolveTimed(host_.get(), kUrl).answer), kSoundAnswer)
        << "the same host, once the server behaves";
  }

  static CannedResponse With(CannedResponse response, void (*change)(CannedResponse*)) {
    change(&response);
    return response;
  }

  HttpTestServer server_;
  ScratchFolder state_{"http-fault"};
  int hosts_ = 0;
  std::unique_ptr<Host> host_;
};

TEST_F(HttpFaultTest, StalledServersTimeOut) {
  FaultCase cases[] = {
      {"no answer at all", With(Sound(), [](CannedResponse* r) { r->delay_ms = 60000; })},
      {"the body stops half way", With(Sound(),
                                       [](CannedResponse* r) {
                                         r->content_length =
                                             static_cast<long>(r->body.size()) + 1000;
                                         r->hold_open_ms = 60000;
                                       })},
  };
  for (FaultCase& c : cases) {
    c.bound = kStalled;
    Run(c);
  }
}

TEST_F(HttpFaultTest, ResetConnectionsFail) {
  const std::string big_body = kScript + std::string(kTail) + std::string(100 << 10, 'x');
  const FaultCase cases[] = {
      {"reset before the response",
       With(Sound(), [](CannedResponse* r) { r->reset_after_bytes = 0; })},
      {"reset in the headers", With(Sound(), [](CannedResponse* r) { r->reset_after_bytes = 20; })},
      {"reset in the body", {200, {{"Expires", kPast}}, big_body, -1, 0, -1, 0, 50 << 10}},
  };
  for (const FaultCase& c : cases) Run(c);
}

TEST_F(HttpFaultTest, WrongContentLengths) {
  const std::string commented = kScript + std::string(kTail) + std::string(200, 'x');
  const long code_length = static_cast<long>(std::strlen(kScript));
  auto declaring = [&](long length) {
    CannedResponse response{200, {{"Expires", kPast}}, commented};
    response.content_length = length;
    return response;
  };
  auto header = [&](const char* value) {
    CannedResponse response{200, {{"Expires", kPast}, {"Content-Length", value}}, commented};
    response.content_length = -2;
    return response;
  };
  const FaultCase cases[] = {
      // A shorter length ends the body there; the rest of the stream is not the body.
      {"shorter, inside the comment", declaring(code_length + 10), false, {}, kSoundAnswer},
      {"shorter, inside the code", declaring(code_length / 2), false, {}, "(no answer)"},
      {"longer than the body", declaring(static_cast<long>(commented.size()) + 5000)},
      {"larger than any body", header("99999999999999999999")},
      {"negative", header("-5")},
      {"not a number", header("twelve")},
      {"two that disagree",
       {200,
        {{"Expires", kPast}, {"Content-Length", "10"}},
        commented,
        -1,
        0,
        static_cast<long>(commented.size())}},
  };
  for (const FaultCase& c : cases) Run(c);
}

TEST_F(HttpFaultTest, RedirectLoopsAndForbiddenRedirectsFail) {
  const FaultCase cases[] = {
      {"to itself", {302, {{"Location", "/pac"}}, ""}},
      {"between two", {302, {{"Location", "/next"}}, ""}, true, {302, {{"Location", "/pac"}}, ""}},
      {"to a local file", {302, {{"Location", "file:///etc/hostname"}}, ""}},
      {"to an unknown scheme", {302, {{"Location", "gopher://x/"}}, ""}},
  };
  for (const FaultCase& c : cases) Run(c);
}

TEST_F(HttpFaultTest, HugeBodiesAreCutAtTheSizeLimitWithoutBeingHeld) {
  const int64_t before = static_cast<int64_t>(ResidentBytes());
  const uint64_t two_gb = uint64_t{2} << 30;
  const FaultCase cases[] = {
      {"2 GB, declared",
       With(Sound(), [](CannedResponse* r) { r->streamed_body_bytes = uint64_t{2} << 30; })},
      {"2 GB, undeclared", With(Sound(),
                                [](CannedResponse* r) {
                                  r->streamed_body_bytes = uint64_t{2} << 30;
                                  r->content_length = -2;
                                })},
  };
  for (const FaultCase& c : cases) Run(c);
  EXPECT_LT(static_cast<int64_t>(ResidentBytes()) - before, int64_t{256} << 20)
      << "a " << two_gb << "-byte body must never be held";
}

TEST_F(HttpFaultTest, InvalidExpiresStillAnswersAndDownloadsAgainLater) {
  const char* values[] = {
      "garbage",
      "0",
      "-1",
      "",
      "Sun, 06 Nov 1994 08:49:37",
      "Sun, 32 Foo 1994 99:99:99 GMT",
      "Sun, 06 Nov -2147483648 08:49:37 GMT",
      "Sunday, 99-Nov-99999999999999 99:99:99 GMT",
      "x",
  };
  // Past 255 characters after the weekday (trailing blanks would be trimmed as the header
  // arrives, so the rest is not blank).
  std::string long_value = "Sun, 06 Nov 2033 08:49:37 GMT " + std::string(300, 'x');
  std::vector<std::string> all(std::begin(values), std::end(values));
  all.push_back(long_value);
  for (const std::string& value : all) {
    SCOPED_TRACE(value.substr(0, 40));
    OpenFreshHost();
    server_.Route("/pac", {200, {{"Expires", value}}, kScript});
    const size_t before = server_.requests().size();
    EXPECT_EQ(Describe(ResolveTimed(host_.get(), kUrl).answer), kSoundAnswer);
    EXPECT_EQ(Describe(ResolveTimed(host_.get(), kUrl).answer), kSoundAnswer);
    EXPECT_EQ(server_.requests().size(), before + 1)
        << "an expiry that cannot be read lives the shortest lifetime, not none";
  }
}

}  // namespace
}  // namespace signpost
