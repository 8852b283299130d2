#include "embedded/transfer_objects.h"

#include <cstdlib>
#include <fstream>
#include <future>

#include "embedded/host_value.h"
#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

// Walks a download the way the module does, and records what arrives.
class RecordingDownload final
    : public Component<RecordingDownload, DownloadDataSink, DownloadConnectSink> {
 public:
  HResult OnConnect(int32_t flag) override {
    connected = flag != 0;
    if (!connected) return Finish();
    return stream->Subscribe(this, kStreamEventHeaders | kStreamEventData);
  }
  HResult OnHeaders(HResult status) override {
    ComPtr<HostTransferResponse> response;
    if (Failed(status) || Failed(request->GetResponse(response.Put()))) return E_FAIL;
    ComPtr<HostValue> value;
    if (Succeeded(response->GetHeader("expires", value.Put())) && value) expires = value->Text();
    return stream->Read(7);
  }
  HResult OnData(int32_t flag, HostValue* buffer) override {
    if (flag != 0) return Finish();
    body.append(buffer->Text(), buffer->Length());
    ++chunks;
    return stream->Read(1024);
  }
  HResult OnProgress(uint32_t) override { return S_OK; }
  HResult OnAuthenticate(HostValue*) override { return E_AUTHENTICATION_DECLINED; }

  HResult Finish() {
    done.set_value();
    return S_OK;
  }

  ComPtr<HostTransferRequest> request;
  ComPtr<HostTransferStream> stream;
  std::promise<void> done;
  bool connected = false;
  std::string body, expires;
  int chunks = 0;

 private:
  ~RecordingDownload() override = default;
};

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(loop_.Start());
  }
  void TearDown() override {
    loop_.Call([&] { driver_.reset(); });
    loop_.Stop();
  }

  ComPtr<RecordingDownload> Fetch(const std::string& url, TransferLimits limits = {}) {
    auto download = MakeCounted<RecordingDownload>();
    auto done = download->done.get_future();
    loop_.Call([&] {
      if (!driver_) driver_ = std::make_unique<CurlDriver>(loop_.loop(), limits);
      ComPtr<HostTransferDirectory> directory =
          MakeCounted<TransferDirectory>(&loop_, driver_.get());
      auto* request = new TransferRequest;
      download->request = ComPtr<HostTransferRequest>(request);
      ASSERT_EQ(request->SetUrl(url.c_str()), S_OK);
      ComPtr<HostPropertyBag> headers = MakeCounted<PropertyBagImpl>();
      headers->Set("Accept", HostValueImpl::Make("application/x-ns-proxy-autoconfig").Get());
      request->SetHeaders(headers.Get());

      ComPtr<Unknown> provider, channel;
      ASSERT_EQ(directory->FindProvider("a", "b", "c", "d", 0, 0, provider.Put()), S_OK);
      auto connection = QueryAs<HostTransferConnection>(provider.Get());
      ASSERT_TRUE(connection);
      ASSERT_EQ(connection->GetChannelProvider(channel.Put()), S_OK);
      download->stream = QueryAs<HostTransferStream>(channel.Get());
      auto starter = QueryAs<HostTransferStarter>(channel.Get());
      auto binder = QueryAs<HostTransferBinder>(channel.Get());
      ASSERT_TRUE(download->stream && starter && binder);
      ASSERT_EQ(binder->Bind(request), S_OK);
      HostTransferToken token = 0;
      ASSERT_EQ(request->GetStartToken(&token), S_OK);
      ASSERT_EQ(starter->Start(token, download.Get()), S_OK);
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    loop_.Call([&] {
      download->stream = nullptr;
      download->request = nullptr;
    });
    return download;
  }

  HttpTestServer server_;
  HostLoop loop_;
  std::unique_ptr<CurlDriver> driver_;
};

TEST_F(TransferTest, DeliversTheBodyInReadSizedChunksWithItsHeaders) {
  server_.Route("/proxy.pac", {200,
                               {{"Expires", "Thu, 01 Dec 2033 16:00:00 GMT"}},
                               "function FindProxyForURL(u, h) { return 'DIRECT'; }"});
  auto download = Fetch(server_.Url("/proxy.pac"));
  EXPECT_TRUE(download->connected);
  EXPECT_EQ(download->body, "function FindProxyForURL(u, h) { return 'DIRECT'; }");
  EXPECT_EQ(download->expires, "Thu, 01 Dec 2033 16:00:00 GMT");
  EXPECT_EQ(download->chunks, 2) << "a first read of 7 bytes, then the rest";
  EXPECT_NE(server_.last_request().find("Accept: application/x-ns-proxy-autoconfig"),
            std::string::npos);
}

TEST_F(TransferTest, FailedTransfersNeverConnect) {
  CannedResponse cut{200, {}, std::string(4000, 'x')};
  cut.cut_body_after = 100;
  CannedResponse stalled{200, {}, "late"};
  stalled.delay_ms = 2000;
  server_.Route("/500", {500, {}, "oops"});
  server_.Route("/cut", cut);
  server_.Route("/stalled", stalled);
  server_.Route("/big", {200, {}, std::string(5000, 'x')});
  server_.Route("/to-file", {302, {{"Location", "file:///etc/hostname"}}, ""});
  server_.Route("/loop", {302, {{"Location", "/loop"}}, ""});
  TransferLimits limits;
  limits.total_timeout_ms = 500;
  limits.max_body_bytes = 4096;
  for (const char* path : {"/missing", "/500", "/cut", "/stalled", "/big", "/to-file", "/loop"}) {
    SCOPED_TRACE(path);
    auto download = Fetch(server_.Url(path), limits);
    EXPECT_FALSE(download->connected);
    EXPECT_EQ(download->body, "");
  }
}

TEST_F(TransferTest, ContentLengthsThatDisagreeFailTheTransfer) {
  const std::string body = "function FindProxyForURL(u, h) { return 'DIRECT'; } // tail";
  struct {
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    bool connects;
  } cases[] = {
      {"/repeated", {{"Content-Length", "10"}}, false},
      {"/listed", {{"Content-Length", "10, 20"}}, false},
      {"/same-twice", {{"Content-Length", std::to_string(body.size())}}, true},
      {"/same-listed",
       {{"Content-Length", std::to_string(body.size()) + " , " + std::to_string(body.size())}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The server declares the body's own length too, ahead of the headers above.
    server_.Route(c.path, {200, c.headers, body});
    auto download = Fetch(server_.Url(c.path));
    EXPECT_EQ(download->connected, c.connects);
    EXPECT_EQ(download->body, c.connects ? body : "");
  }
}

TEST_F(TransferTest, FollowsRedirectsAndIgnoresProxyVariables) {
  server_.Route("/old", {302, {{"Location", "/new"}}, ""});
  server_.Route("/new", {200, {}, "moved"});
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  auto download = Fetch(server_.Url("/old"));
  unsetenv("http_proxy");
  EXPECT_TRUE(download->connected);
  EXPECT_EQ(download->body, "moved");
}

TEST_F(TransferTest, ReadsFileUrls) {
  char path[] = "/tmp/signpost-transfer-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "from a file";
  auto download = Fetch(std::string("file://") + path);
  unlink(path);
  EXPECT_TRUE(download->connected);
  EXPECT_EQ(download->body, "from a file");
}

}  // namespace
}  // namespace signpost
