#pragma once
// DiskCopyStore: the resolver's copy of the PAC script on disk, one per network, and the
// disk index in the settings that remembers each copy's expiry. It keeps the disk folder,
// file name and path of the network now attached. Calls come on the host's thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_services.h"

namespace signpost {

// What WriteBack stores: the resolver's script, its expiry, the URL it came from (recorded
// in the copy) and the last URL. Null texts are missing.
struct DiskCopyContent {
  const char* script;
  int64_t expiry;
  const char* source_url;
  const char* current_url;
};

class DiskCopyStore {
 public:
  virtual ~DiskCopyStore() = default;

  // Setup step 2: the folder (the cache-folder setting, else the module's cache folder),
  // the file name for `identity` and the path. When the disk index lists that file, its
  // stored expiry goes to *expiry; otherwise *expiry is left alone. E_FAIL without a folder.
  virtual HResult PrepareDiskNames(HostSettings* settings, uint32_t identity, int64_t* expiry) = 0;
  // The disk copy's text into *text and the URL it came from into *url (empty for a copy
  // that records none); false when there is no path or the file cannot be read (not an
  // error: the resolver then downloads the last URL).
  virtual bool ReadDiskCopy(std::string* text, std::string* url) = 0;
  // Writes the copy with its URL, the disk index (through `settings`, which may be null) and
  // the last script URL, all under the settings' lock when the store offers one. Does nothing
  // at all without a path, a script or a source URL that can be recorded.
  virtual void WriteBack(HostRoot* root, HostSettings* settings,
                         const DiskCopyContent& content) = 0;
  // Forgets the disk path, file name and folder, so the next PrepareDiskNames reads the
  // cache folder again (network change, teardown).
  virtual void ForgetDiskNames() = 0;
  // The largest copy ReadDiskCopy takes, from the resolver's MaxScriptBytes setting.
  virtual void SetScriptSizeLimit(size_t /*bytes*/) {}
};

}  // namespace signpost
