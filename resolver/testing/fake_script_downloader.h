#pragma once
// FakeScriptDownloader: a ScriptDownloader that starts nothing. It records the URLs it was
// asked for and lets the test play the download's end through Deliver, as the real download's
// events would call ScriptArrived.

#include <cstdint>
#include <string>
#include <vector>

#include "resolver/script_downloader.h"

namespace signpost {

class FakeScriptDownloader;
class DownloadOwner;

struct FakeDownloadScript {
  // What StartDownload answers: S_OK, or the code of a refused request object or URL.
  HResult start_result = S_OK;
  std::vector<std::string> urls;
  int release_calls = 0;
  // The downloader of the live resolver; null once it is destroyed.
  FakeScriptDownloader* live = nullptr;
};

class FakeScriptDownloader final : public ScriptDownloader {
 public:
  FakeScriptDownloader(DownloadOwner* owner, FakeDownloadScript* script);
  ~FakeScriptDownloader() override;

  HResult StartDownload(HostRoot* root, const char* url) override;
  void ReleaseDownload() override;

  bool running() const { return running_; }
  // Ends the running download with the body (text) or as a failed connection (null).
  // Fails the test when no download runs.
  void Deliver(const char* text, int64_t expiry);

 private:
  DownloadOwner* owner_;  // back link: the resolver owns this downloader
  FakeDownloadScript* script_;
  bool running_ = false;
};

}  // namespace signpost
