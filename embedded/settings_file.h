#pragma once
// SettingsFile: the host's settings store, a JSON object of text values in one file.
// Every write replaces the file atomically (temporary file, fsync, rename), mode 0600.
// A file that is not a JSON object of texts is kept aside as "<name>.corrupt" before the
// first write replaces it, so nothing a person wrote is lost silently.

#include <map>
#include <mutex>
#include <string>

#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class SettingsFile final : public Component<SettingsFile, HostSettings> {
 public:
  explicit SettingsFile(std::string path);

  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostSettings>(kUnknownIid),
                          As<HostSettings>(HostSettings::kIid));
  }
  HResult Read(const char* key, HostValue** value) override;
  HResult Write(const char* key, HostValue* value) override;

  // Answers `value` for `key` in place of the file's value, without writing it.
  void SetOverride(const std::string& key, const std::string& value);

  // Reads the file; false with a reason when it exists but cannot be used.
  bool Load(std::string* problem);
  const std::string& path() const { return path_; }

 private:
  ~SettingsFile() override = default;
  bool Save();

  std::string path_;
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> overrides_;
  // The last save failed: the file is behind values_.
  bool unsaved_ = false;
  bool readable_ = true;
  bool keep_corrupt_copy_ = false;
};

}  // namespace signpost
