/*
 * Checks ScriptDownload against a fake host whose stream is stepped by hand: Connect, SendHeaders,
 * SendChunk and SendEnd play the host's callbacks in the order a real transfer would bring them. A
 * recording owner notes starts and arrivals, which the tests compare with the reads the stream was
 * asked for. Tests on the fixture share its host and download, while those that need their own
 * refusals, clock or size limit build a separate set, one per table row where there is a table.
 */
#include "resolver/script_download.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_transfers.h"
#include "host/testing/fake_value.h"
#include "resolver/testing/recording_download_owner.h"

namespace signpost {
namespace {

constexpr char kClient[] = "Resolver";
constexpr char kUrl[] = "http://wpad.example/wpad.dat";

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result; when
// creation fails the caller gets null.
ComPtr<HostTransferRequest> MakeRequest(HostRoot* root, const char* url = kUrl) {
  ComPtr<HostTransferRequest> request;
  EXPECT_EQ(CreateHostObject(root, kClassTransferRequest, &request), S_OK);
  if (request) {
    EXPECT_EQ(request->SetUrl(url), S_OK);
  }
  return request;
}

class ScriptDownloadTest : public ::testing::Test {
 protected:
  // The download holds a plain pointer to owner_, so that link is cut before the fixture's members
  // go. The null check serves the test that drops the download itself.
  void TearDown() override {
    if (download_) download_->ReleaseHostObjects();
    download_ = nullptr;
  }

  // Starts the download and connects its transfer; the stream it subscribed to.
  FakeTransferStream* StartConnected() {
    // The temporary request lives until the end of this statement; the download holds its own
    // reference from then on.
    EXPECT_EQ(download_->Start(MakeRequest(host_.root()).Get()), S_OK);
    FakeTransferStream* stream = transfers_.last_stream();
    // Callers assert on the null, so a missing stream ends the test instead of crashing it.
    if (!stream) return nullptr;
    EXPECT_EQ(stream->Connect(), S_OK);
    EXPECT_TRUE(stream->subscribed());
    return stream;
  }

  // The order of these members matters: each is built from earlier ones, and download_, declared
  // last, is destroyed first, while the owner and host it points to still exist.
  FakeHost host_;
  FakeTransfers transfers_{host_};
  RecordingDownloadOwner owner_;
  ComPtr<ScriptDownload> download_ = MakeCounted<ScriptDownload>(&owner_, host_.root(), kClient);
};

TEST_F(ScriptDownloadTest, StartOpensTheTransferForTheRequest) {
  ComPtr<HostTransferRequest> request = MakeRequest(host_.root());
  EXPECT_EQ(download_->Start(request.Get()), S_OK);
  EXPECT_EQ(owner_.starts(), 1);
  ASSERT_EQ(transfers_.provider_queries().size(), 1u);
  const FakeProviderQuery& query = transfers_.provider_queries()[0];
  EXPECT_EQ(query.client, kClient);
  EXPECT_EQ(query.product, ScriptDownload::kProviderProduct);
  EXPECT_EQ(query.protocol, ScriptDownload::kProviderProtocol);
  EXPECT_EQ(query.version, ScriptDownload::kProviderVersion);
  EXPECT_EQ(transfers_.initialized_roots(), std::vector<HostRoot*>{host_.root()});
  FakeTransferStream* stream = transfers_.last_stream();
  ASSERT_NE(stream, nullptr);
  // Compares addresses: the stream must be bound to the very request object passed in.
  EXPECT_EQ(static_cast<HostTransferRequest*>(stream->bound_request()), request.Get());
  EXPECT_TRUE(stream->started());
  // Start returns before the connection is answered, so the owner has heard of no arrival yet.
  EXPECT_TRUE(stream->connect_pending());
  EXPECT_TRUE(owner_.arrivals().empty());
}

// The rows follow the order of the steps inside Start, each letting the earlier steps succeed and
// refusing the next one. The last row shows that the starter's own code is passed on unchanged.
TEST(ScriptDownloadStartTest, EachRefusalAnswersItsCodeAndReportsNothing) {
  struct Case {
    const char* step;
    std::optional<TransferRefusal> refusal;  // none: the root refuses the directory
    HResult expected;
  } cases[] = {
      {"directory", std::nullopt, E_NO_TRANSFER_DIRECTORY},
      {"provider", TransferRefusal::kFindProvider, E_FAIL},
      {"connection", TransferRefusal::kConnection, E_TRANSFER_REFUSED},
      {"component", TransferRefusal::kPluginComponent, E_TRANSFER_REFUSED},
      {"initialize", TransferRefusal::kInitialize, E_TRANSFER_REFUSED},
      {"channel", TransferRefusal::kChannelProvider, E_TRANSFER_REFUSED},
      {"stream", TransferRefusal::kStream, E_TRANSFER_REFUSED},
      {"starter", TransferRefusal::kStarter, E_TRANSFER_REFUSED},
      {"binder", TransferRefusal::kBinder, E_TRANSFER_REFUSED},
      {"bind", TransferRefusal::kBind, E_TRANSFER_REFUSED},
      {"token", TransferRefusal::kStartToken, E_FAIL},
      {"start", TransferRefusal::kStart, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A new host for each row keeps one refusal from reaching the next.
    FakeHost host;
    FakeTransfers transfers(host);
    RecordingDownloadOwner owner;
    if (c.refusal) {
      transfers.Refuse(*c.refusal);
    } else {
      host.Refuse(HostTransferDirectory::kIid);
    }
    auto download = MakeCounted<ScriptDownload>(&owner, host.root(), kClient);
    EXPECT_EQ(download->Start(MakeRequest(host.root()).Get()), c.expected);
    // One start is counted even when the directory is refused, since the owner is told before the
    // first lookup.
    EXPECT_EQ(owner.starts(), 1);
    EXPECT_TRUE(owner.arrivals().empty());
    download->ReleaseHostObjects();
  }
}

TEST_F(ScriptDownloadTest, ConnectSubscribesTheDataSink) {
  FakeTransferStream* stream = StartConnected();
  ASSERT_NE(stream, nullptr);
  // Written as a number, so a change to the mask or to either event flag fails here.
  EXPECT_EQ(stream->event_mask(), 5u);
  // The cast picks the data sink base, whose address can differ from that of the connect sink in
  // the same object.
  EXPECT_EQ(stream->data_sink(), static_cast<DownloadDataSink*>(download_.Get()));
  EXPECT_TRUE(owner_.arrivals().empty());
}

TEST_F(ScriptDownloadTest, FailedConnectReportsNoScript) {
  ASSERT_EQ(download_->Start(MakeRequest(host_.root()).Get()), S_OK);
  FakeTransferStream* stream = transfers_.last_stream();
  ASSERT_NE(stream, nullptr);
  // A false connect reaches OnConnect with flag 0. That still answers S_OK to the host; the
  // failure shows only in the arrival's missing text and expiry 0.
  EXPECT_EQ(stream->Connect(false), S_OK);
  EXPECT_FALSE(stream->subscribed());
  ASSERT_EQ(owner_.arrivals().size(), 1u);
  EXPECT_EQ(owner_.arrivals()[0].text, std::nullopt);
  EXPECT_EQ(owner_.arrivals()[0].expiry, 0);
}

// Each row sends one set of headers and checks both results of OnHeaders: the size of the first
// read and the expiry. Without an Expires header the script lives 86400 seconds; with one, the
// lifetime is held between a minute and a week. In the row with both headers the date lies 30
// seconds ahead and is raised to 60.
TEST(ScriptDownloadHeadersTest, ContentLengthSizesTheFirstReadAndExpiresDatesTheScript) {
  constexpr int64_t kNow = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
  constexpr int64_t kMinute = kNow + 60;
  constexpr int64_t kWeek = kNow + 7 * 86400;
  struct Case {
    const char* name;
    FakeHeaders headers;
    // "many" reads as 0 and so falls back to 1024, "  42 bytes" stops at the blank after 42, and
    // -7 goes to the stream unchanged.
    int32_t first_read;
    int64_t expiry;
    const char* url = kUrl;
  } cases[] = {
      {"neither header", {}, 1024, kNow + 86400},
      {"length", {{"Content-Length", "5000"}}, 5000, kNow + 86400},
      {"length 0", {{"content-length", "0"}}, 1024, kNow + 86400},
      {"length not a number", {{"Content-Length", "many"}}, 1024, kNow + 86400},
      {"length with blanks and tail", {{"Content-Length", "  42 bytes"}}, 42, kNow + 86400},
      {"negative length", {{"Content-Length", "-7"}}, -7, kNow + 86400},
      {"expires within bounds", {{"Expires", "Tue, 14 Nov 2023 23:13:20 GMT"}}, 1024, kNow + 3600},
      // A date in the past, or none that can be read, lives the shortest lifetime; a date
      // far ahead the longest.
      {"expires in the past", {{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 1024, kMinute},
      {"expires -1", {{"Expires", "-1"}}, 1024, kMinute},
      {"expires unreadable", {{"Expires", "tomorrow"}}, 1024, kMinute},
      {"expires empty", {{"Expires", ""}}, 1024, kMinute},
      {"expires in 9999", {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}}, 1024, kWeek},
      {"both",
       {{"Expires", "Tuesday, 14-Nov-23 22:13:50 GMT"}, {"Content-Length", "12"}},
       12,
       kMinute},
      // A file is read again at the next acquisition: its date stands as given.
      {"file URL",
       {{"Expires", "Tue, 14 Nov 2023 22:13:20 GMT"}},
       1024,
       kNow,
       "file:///etc/proxy.pac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    FakeTransfers transfers(host);
    RecordingDownloadOwner owner;
    // Must be set before the headers are sent, because the expiry is worked out from the owner's
    // clock at that moment.
    owner.SetNow(kNow);
    auto download = MakeCounted<ScriptDownload>(&owner, host.root(), kClient);
    ASSERT_EQ(download->Start(MakeRequest(host.root(), c.url).Get()), S_OK);
    FakeTransferStream* stream = transfers.last_stream();
    ASSERT_EQ(stream->Connect(), S_OK);
    EXPECT_EQ(stream->SendHeaders(c.headers), S_OK);
    // Compares the whole list, so a second read issued by the headers would fail too.
    EXPECT_EQ(stream->reads(), std::vector<int32_t>{c.first_read});
    EXPECT_EQ(download->expiry(), c.expiry);
    download->ReleaseHostObjects();
  }
}

// Covers two ways to fail: a bad status, then a good status whose response is refused. The first
// failure leaves the transfer running, so the second call gets as far as asking for the response.
TEST_F(ScriptDownloadTest, FailedHeadersReadNothing) {
  FakeTransferStream* stream = StartConnected();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->SendHeaders({{"Content-Length", "10"}}, E_FAIL), E_FAIL);
  transfers_.Refuse(TransferRefusal::kResponse);
  EXPECT_EQ(stream->SendHeaders({{"Content-Length", "10"}}), E_FAIL);
  EXPECT_TRUE(stream->reads().empty());
  EXPECT_TRUE(owner_.arrivals().empty());
}

// Chunks holding a zero byte are built with an explicit length, because a string made from the
// bare literal would stop at that byte. The last chunk of such a row must not appear in the text,
// although it holds no zero byte itself.
TEST_F(ScriptDownloadTest, TheBodyEndsAtItsFirstZeroByte) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    const char* text;
  } cases[] = {
      {"no zero byte", {"function F", "", "(u, h) {}"}, "function F(u, h) {}"},
      {"zero byte inside a chunk",
       {"function F(u, h) { return 'A'; }", std::string("\0tail", 5),
        "function F(u, h) { return 'B'; }"},
       "function F(u, h) { return 'A'; }"},
      {"chunk that starts with one",
       {"function F(u, h) ", std::string("\0{ return 'A'; }", 16), "{ return 'B'; }"},
       "function F(u, h) "},
  };
  // All rows use the fixture's one download, so each pass also shows that Start clears the body
  // and the ended mark left by the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.SetNow(100);
    FakeTransferStream* stream = StartConnected();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->SendHeaders({}), S_OK);
    for (const std::string& chunk : c.chunks) EXPECT_EQ(stream->SendChunk(chunk), S_OK);
    EXPECT_TRUE(owner_.arrivals().empty());
    EXPECT_EQ(stream->SendEnd(), S_OK);
    ASSERT_EQ(owner_.arrivals().size(), 1u);
    EXPECT_EQ(owner_.arrivals()[0].text, c.text);
    EXPECT_EQ(owner_.arrivals()[0].expiry, 100 + 86400);
    // The headers cause one read and each chunk another, including the empty chunk and those after
    // the zero byte: three chunks give four reads.
    EXPECT_EQ(stream->reads().size(), c.chunks.size() + 1) << "every chunk is answered";
    // The next row again expects exactly one arrival.
    owner_.ClearArrivals();
  }
}

// A length of 0 still leads to a read, and the end then delivers an empty text instead of the
// missing one that marks a failure.
TEST_F(ScriptDownloadTest, EndWithoutChunksDeliversAnEmptyScript) {
  FakeTransferStream* stream = StartConnected();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->SendHeaders({{"Content-Length", "0"}}), S_OK);
  EXPECT_EQ(stream->SendEnd(), S_OK);
  ASSERT_EQ(owner_.arrivals().size(), 1u);
  EXPECT_EQ(owner_.arrivals()[0].text, "");
}

TEST_F(ScriptDownloadTest, TheOwnerMayReleaseTheDownloadWhenTheScriptArrives) {
  FakeTransferStream* stream = StartConnected();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->SendHeaders({}), S_OK);
  ASSERT_EQ(stream->SendChunk("script"), S_OK);
  // Drops the fixture's reference while OnData is still on the stack; the download survives until
  // that call returns because OnData holds a reference of its own.
  owner_.OnArrival([this] {
    download_->ReleaseHostObjects();
    download_ = nullptr;
  });
  EXPECT_EQ(stream->SendEnd(), S_OK);
  ASSERT_EQ(owner_.arrivals().size(), 1u);
  EXPECT_EQ(owner_.arrivals()[0].text, "script");
  EXPECT_EQ(download_, nullptr);
  EXPECT_FALSE(stream->cancelled()) << "a finished transfer needs no cancel";
}

TEST_F(ScriptDownloadTest, ReleasingMidTransferCancelsItAndSilencesTheOwner) {
  FakeTransferStream* stream = StartConnected();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->SendHeaders({}), S_OK);
  // Stands for the reference a host may keep to the sink after the owner has let go.
  ComPtr<DownloadDataSink> late(static_cast<DownloadDataSink*>(download_.Get()));
  download_->ReleaseHostObjects();
  EXPECT_TRUE(stream->cancelled());
  EXPECT_FALSE(stream->subscribed());
  // A host that still calls in after the release reaches no owner.
  EXPECT_EQ(late->OnData(0, FakeValue::Make("late").Get()), S_OK);
  EXPECT_EQ(late->OnData(1, nullptr), S_OK);
  // Flag 0 would report a failed connect if the transfer were still marked as running.
  EXPECT_EQ(static_cast<DownloadConnectSink*>(download_.Get())->OnConnect(0), S_OK);
  EXPECT_TRUE(owner_.arrivals().empty());
  // The one read comes from the headers; the late chunk asked for no more.
  EXPECT_EQ(stream->reads().size(), 1u);
}

TEST_F(ScriptDownloadTest, StartingAgainAbandonsTheRunningTransferAndItsBody) {
  FakeTransferStream* first = StartConnected();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->SendHeaders({}), S_OK);
  // Had the old body been kept, the final text would read "old new".
  ASSERT_EQ(first->SendChunk("old "), S_OK);
  FakeTransferStream* second = StartConnected();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  EXPECT_TRUE(first->cancelled());
  ASSERT_EQ(second->SendHeaders({}), S_OK);
  ASSERT_EQ(second->SendChunk("new"), S_OK);
  ASSERT_EQ(second->SendEnd(), S_OK);
  ASSERT_EQ(owner_.arrivals().size(), 1u);
  EXPECT_EQ(owner_.arrivals()[0].text, "new");
  EXPECT_EQ(owner_.starts(), 2);
}

// With a limit of 8, two chunks of four bytes fill the body exactly and are accepted. The ninth
// byte finds no room left, so the stream is cancelled and the owner gets an arrival without a
// text, with no end event needed.
TEST(ScriptDownloadLimitTest, ABodyPastTheLimitIsAFailedDownload) {
  FakeHost host;
  FakeTransfers transfers(host);
  RecordingDownloadOwner owner;
  auto download = MakeCounted<ScriptDownload>(&owner, host.root(), kClient, 8);
  ASSERT_EQ(download->Start(MakeRequest(host.root()).Get()), S_OK);
  FakeTransferStream* stream = transfers.last_stream();
  ASSERT_EQ(stream->Connect(), S_OK);
  ASSERT_EQ(stream->SendHeaders({}), S_OK);
  ASSERT_EQ(stream->SendChunk("1234"), S_OK);
  ASSERT_EQ(stream->SendChunk("5678"), S_OK);
  EXPECT_TRUE(owner.arrivals().empty()) << "exactly the limit is still good";
  ASSERT_EQ(stream->SendChunk("9"), S_OK);
  EXPECT_TRUE(stream->cancelled());
  ASSERT_EQ(owner.arrivals().size(), 1u);
  EXPECT_EQ(owner.arrivals()[0].text, std::nullopt);
  download->ReleaseHostObjects();
}

TEST_F(ScriptDownloadTest, QueryInterfacePassesOtherIdentitiesToTheResolver) {
  ComPtr<HostValue> resolver_side = FakeValue::Make("resolver");
  owner_.AnswerAs(HostValue::kIid, resolver_side.Get());
  auto* data = static_cast<DownloadDataSink*>(download_.Get());
  auto* connect = static_cast<DownloadConnectSink*>(download_.Get());
  // Both sinks must give the same pointer for the universal identity, as that is how callers tell
  // whether two interfaces belong to one object.
  EXPECT_EQ(QueryAs<Unknown>(connect).Get(), static_cast<Unknown*>(data));
  EXPECT_EQ(QueryAs<DownloadDataSink>(connect).Get(), data);
  EXPECT_EQ(QueryAs<DownloadConnectSink>(data).Get(), connect);
  EXPECT_EQ(QueryAs<HostValue>(data).Get(), resolver_side.Get());

  // Starts as a non-null value to prove that a refused query sets the pointer to null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(data->QueryInterface(HostTimer::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  download_->ReleaseHostObjects();
  out = reinterpret_cast<void*>(1);
  // The identity answered through the owner a moment ago is now refused, because the release cut
  // the link.
  EXPECT_EQ(data->QueryInterface(HostValue::kIid, &out), E_NOINTERFACE) << "owner forgotten";
  EXPECT_EQ(out, nullptr);
}

// Neither call needs a started transfer, as both answer a fixed code and look at no state.
TEST_F(ScriptDownloadTest, DeclinesCredentialsAndIgnoresProgress) {
  auto* data = static_cast<DownloadDataSink*>(download_.Get());
  EXPECT_EQ(data->OnProgress(10), S_OK);
  EXPECT_EQ(data->OnAuthenticate(nullptr), E_AUTHENTICATION_DECLINED);
}

}  // namespace
}  // namespace signpost
