/*
 * Drives TransferDownloader::StartDownload against a fake host and fake transfers, and checks the
 * request it builds, the stream that gets started and what is left behind when a step is refused.
 * The fakes record what was created and the owner records what it was told, so a test scripts its
 * refusals first, starts the download and then reads the records. The fixture serves the starts
 * that succeed; the refusal table builds a new set of fakes for each row.
 */
#include "resolver/transfer_downloader.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "host/host_classes.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_transfers.h"
#include "resolver/testing/recording_download_owner.h"

namespace signpost {
namespace {

constexpr char kClient[] = "Resolver";
constexpr char kUrl[] = "http://proxy.example/proxy.pac";

class TransferDownloaderTest : public ::testing::Test {
 protected:
  FakeHost host_;
  // Takes host_, so host_ must stay declared above it. downloader_ comes last and is therefore
  // destroyed first, while the owner it points to still exists.
  FakeTransfers transfers_{host_};
  RecordingDownloadOwner owner_;
  TransferDownloader downloader_{&owner_, kClient};
};

TEST_F(TransferDownloaderTest, BuildsTheRequestAndStartsTheDownload) {
  EXPECT_EQ(downloader_.StartDownload(host_.root(), kUrl), S_OK);
  FakeTransferRequest* request = transfers_.last_request();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->url(), kUrl);
  EXPECT_EQ(request->HeaderCount(), 1);
  EXPECT_EQ(request->HeaderText("Accept"), "application/x-ns-proxy-autoconfig, */*");
  ASSERT_NE(downloader_.download(), nullptr);
  ASSERT_NE(transfers_.last_stream(), nullptr);
  EXPECT_EQ(transfers_.last_stream()->bound_request(), request);
  EXPECT_TRUE(transfers_.last_stream()->started());
  EXPECT_EQ(owner_.starts(), 1);
}

TEST_F(TransferDownloaderTest, KeepsOneDownloadAcrossStartsUntilReleased) {
  ASSERT_EQ(downloader_.StartDownload(host_.root(), kUrl), S_OK);
  ScriptDownload* first = downloader_.download();
  FakeTransferStream* first_stream = transfers_.last_stream();
  ASSERT_EQ(downloader_.StartDownload(host_.root(), kUrl), S_OK);
  EXPECT_EQ(downloader_.download(), first);
  // The second start keeps the same download object but cancels the stream of the first, so the
  // earlier transfer does not run on beside the new one.
  EXPECT_TRUE(first_stream->cancelled());
  downloader_.ReleaseDownload();
  EXPECT_EQ(downloader_.download(), nullptr);
  EXPECT_TRUE(transfers_.last_stream()->cancelled());
  downloader_.ReleaseDownload();  // nothing held: nothing happens
}

TEST_F(TransferDownloaderTest, ADownloadThatCannotStartStillCountsAsStarted) {
  // The request was built; the download's own start result is not looked at.
  transfers_.Refuse(TransferRefusal::kFindProvider);
  EXPECT_EQ(downloader_.StartDownload(host_.root(), kUrl), S_OK);
  EXPECT_NE(downloader_.download(), nullptr);
  EXPECT_EQ(transfers_.stream_count(), 0u);
}

TEST(TransferDownloaderRefusalTest, TheFirstRefusalStopsTheAttemptAndReleasesEverything) {
  // The counts show where StartDownload stopped: when the value cannot be created, request and bag
  // are already made (1, 1) and value stays 0. Both URL rows reach 1, 1, 1, so a bad URL is
  // noticed only after all three exist.
  struct Case {
    const char* step;
    std::optional<Guid> refused_service;
    std::optional<Guid> failed_class;
    bool refuse_url;
    const char* url;
    HResult expected;
    // How many of request, bag and value were made before the attempt stopped.
    int made_request, made_bag, made_value;
  } cases[] = {
      {"factory", HostFactory::kIid, std::nullopt, false, kUrl, E_NOINTERFACE, 0, 0, 0},
      {"request", std::nullopt, kClassTransferRequest, false, kUrl, E_OUTOFMEMORY, 0, 0, 0},
      {"bag", std::nullopt, kClassHostPropertyBag, false, kUrl, E_OUTOFMEMORY, 1, 0, 0},
      {"value", std::nullopt, kClassHostValue, false, kUrl, E_OUTOFMEMORY, 1, 1, 0},
      {"url refused", std::nullopt, std::nullopt, true, kUrl, E_FAIL, 1, 1, 1},
      {"no url", std::nullopt, std::nullopt, false, nullptr, E_FAIL, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // New fakes for each row keep refusals and creation counts from carrying over.
    FakeHost host;
    FakeTransfers transfers(host);
    RecordingDownloadOwner owner;
    TransferDownloader downloader(&owner, kClient);
    if (c.refused_service) host.Refuse(*c.refused_service);
    if (c.failed_class) host.factory().Fail(*c.failed_class);
    if (c.refuse_url) transfers.Refuse(TransferRefusal::kSetUrl);
    EXPECT_EQ(downloader.StartDownload(host.root(), c.url), c.expected);
    EXPECT_EQ(host.factory().CreatedCount(kClassTransferRequest), c.made_request);
    EXPECT_EQ(host.factory().CreatedCount(kClassHostPropertyBag), c.made_bag);
    EXPECT_EQ(host.factory().CreatedCount(kClassHostValue), c.made_value);
    // A refusal here leaves no download object, unlike a stream that cannot start, which leaves
    // one held.
    EXPECT_EQ(downloader.download(), nullptr);
    EXPECT_EQ(owner.starts(), 0);
    EXPECT_TRUE(owner.arrivals().empty());
  }
}

TEST(TransferDownloaderRootTest, NoRootNoDownload) {
  RecordingDownloadOwner owner;
  TransferDownloader downloader(&owner, kClient);
  // A null root gives E_FAIL, not the E_NOINTERFACE of a host that refuses the factory.
  EXPECT_EQ(downloader.StartDownload(nullptr, kUrl), E_FAIL);
  EXPECT_EQ(downloader.download(), nullptr);
}

}  // namespace
}  // namespace signpost
