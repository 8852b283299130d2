#pragma once
// FakeDiskCopyStore: a DiskCopyStore in memory. The test-owned script says what the disk
// holds and records every write-back with what it was given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resolver/disk_copy_store.h"

namespace signpost {

struct FakeDiskCopyScript {
  struct WriteBack {
    std::optional<std::string> script;
    int64_t expiry;
    std::optional<std::string> source_url;
    std::optional<std::string> current_url;
    bool with_settings;
  };

  HResult names_result = S_OK;
  // The expiry the disk index holds for the network; none when it lists no copy.
  std::optional<int64_t> stored_expiry;
  // The disk copy's text; none when there is no readable file. The URL it records (empty:
  // a copy that records none).
  std::optional<std::string> disk_text;
  std::string disk_url = "http://disk/proxy.pac";

  uint32_t prepared_identity = 0;
  bool has_names = false;
  int prepare_calls = 0;
  int read_calls = 0;
  int forget_calls = 0;
  // Write-backs that found names and a script (the others do nothing, as on disk).
  std::vector<WriteBack> write_backs;
  int write_back_calls = 0;
};

class FakeDiskCopyStore final : public DiskCopyStore {
 public:
  explicit FakeDiskCopyStore(FakeDiskCopyScript* script) : script_(script) {}

  HResult PrepareDiskNames(HostSettings* settings, uint32_t identity, int64_t* expiry) override;
  bool ReadDiskCopy(std::string* text, std::string* url) override;
  void WriteBack(HostRoot* root, HostSettings* settings, const DiskCopyContent& content) override;
  void ForgetDiskNames() override;

 private:
  FakeDiskCopyScript* script_;
};

}  // namespace signpost
