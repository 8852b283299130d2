#pragma once
// ScriptDownloader: starts the download of a PAC script for the resolver. The real one
// builds a transfer request through the host's factory and hands it to the resolver's
// ScriptDownload (made on first use, kept across downloads), whose events end in exactly
// one ProxyResolver::ScriptArrived on the host's thread. Calls come on the host's thread.

#include <cstddef>

#include "host/host_services.h"

namespace signpost {

class ScriptDownloader {
 public:
  virtual ~ScriptDownloader() = default;

  // Builds the request for `url` and starts the download. S_OK once the request was built
  // and handed to the download (whose own start result is not looked at); the host's code
  // when it refused a request object or the URL, in which case nothing runs and no
  // ScriptArrived follows.
  virtual HResult StartDownload(HostRoot* root, const char* url) = 0;
  // Lets the download release its host objects and drops it; nothing arrives afterwards.
  // Safe to call with no download.
  virtual void ReleaseDownload() = 0;
  // The largest script a download takes, from the resolver's MaxScriptBytes setting.
  virtual void SetScriptSizeLimit(size_t /*bytes*/) {}
};

}  // namespace signpost
