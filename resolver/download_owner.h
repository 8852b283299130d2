#pragma once
// DownloadOwner: what a ScriptDownload sees of the resolver it works for. The download's
// link to it is a back link (not counted): the resolver lets the download release its host
// objects before it goes away, and from then on the download calls it no more.

#include <cstdint>

#include "host/guid.h"
#include "host/status.h"

namespace signpost {

class DownloadOwner {
 public:
  // The resolver's own QueryInterface, for identities the download's sinks do not answer,
  // so that the host can reach the resolver through them.
  virtual HResult QueryResolver(const Guid& iid, void** out) = 0;
  // The transfer is about to be opened (the download-start log line).
  virtual void DownloadStarting() = 0;
  // The end of one download: the body (copied during the call) and its expiry, or a null
  // text when the transfer failed. The owner may release the download during the call.
  virtual void ScriptArrived(const char* text, int64_t expiry) = 0;
  // Seconds since 1970 (UTC), for the default expiry.
  virtual int64_t DownloadClock() = 0;

 protected:
  ~DownloadOwner() = default;
};

}  // namespace signpost
