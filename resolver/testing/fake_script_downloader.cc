/*
 * Records download requests and lets a test end them by hand. StartDownload marks a download as
 * running, Deliver requires that mark, and ReleaseDownload clears it.
 */
#include "resolver/testing/fake_script_downloader.h"

#include "gtest/gtest.h"
#include "resolver/download_owner.h"

namespace signpost {

FakeScriptDownloader::FakeScriptDownloader(DownloadOwner* owner, FakeDownloadScript* script)
    : owner_(owner), script_(script) {
  script_->live = this;
}

FakeScriptDownloader::~FakeScriptDownloader() { script_->live = nullptr; }

HResult FakeScriptDownloader::StartDownload(HostRoot* root, const char* url) {
  EXPECT_NE(root, nullptr) << "a download needs the host root";
  script_->urls.push_back(url ? url : "<null>");
  // The URL is already recorded, so refused attempts show up in urls too.
  if (script_->start_result != S_OK) return script_->start_result;
  running_ = true;
  return S_OK;
}

void FakeScriptDownloader::ReleaseDownload() {
  ++script_->release_calls;
  running_ = false;
}

void FakeScriptDownloader::Deliver(const char* text, int64_t expiry) {
  ASSERT_TRUE(running_) << "no download is running";
  // Delivery leaves running_ set; it is the owner's ReleaseDownload that clears it.
  owner_->ScriptArrived(text, expiry);
}

}  // namespace signpost
