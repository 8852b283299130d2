#pragma once
// SettingsFile: the host's settings store, a JSON object of text values in one file that
// several processes may share (every host on the same state folder).
//
// Every write takes the folder's lock (flock on "<file>.lock"), reads the file as it is now,
// sets the keys this process changed onto it and replaces the file atomically (temporary
// file, fsync, rename), mode 0600; so one process never reverts what another wrote, nor a
// hand edit made while a host runs. Reads answer from the file as it was last read, and read
// it again first when it has been replaced or changed since. The lock is offered to the
// module too (HostSettingsLock), which holds it around its own read-modify-writes of
// several keys and the disk copy they describe.
//
// The file is opened without blocking and read only when it is a regular file, and at most
// 1 MiB of it: a FIFO, a device or a folder at its path reads as empty settings and is never
// written over, and a file that is larger or is not a JSON object of texts is kept aside as
// "<name>.corrupt" before the first write replaces it, so nothing a person wrote is lost
// silently and nothing hangs.

#include <sys/types.h>

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/host_services.h"
#include "platform/unique_fd.h"

namespace signpost {

class SettingsFile final : public Component<SettingsFile, HostSettings, HostSettingsLock> {
 public:
  // How long a write waits for another process to let the lock go before it fails.
  static constexpr int kLockWaitMs = 10'000;

  explicit SettingsFile(std::string path, int lock_wait_ms = kLockWaitMs);

  HResult Read(const char* key, HostValue** value) override;
  // E_FAIL when the file cannot be written or the lock cannot be had in kLockWaitMs; the
  // value is kept and goes to the file with the next write that succeeds.
  HResult Write(const char* key, HostValue* value) override;

  // HostSettingsLock. Nests; Unlock without a Lock answers E_FAIL.
  HResult Lock() override;
  HResult Unlock() override;

  // Answers `value` for `key` in place of the file's value, without writing it.
  void SetOverride(const std::string& key, const std::string& value);
  // From now on the file is never written and its lock never taken: writes change the
  // values in memory only. The `forgotten` keys read as this process wrote them, never as
  // the file has them, so that they start unset.
  void KeepInMemory(const std::vector<std::string>& forgotten);

  // Reads the file; false with a reason when it exists but cannot be used. A reason that
  // begins "cannot read" means the host should not go on with it.
  bool Load(std::string* problem);
  const std::string& path() const { return path_; }
  std::string lock_path() const { return path_ + ".lock"; }

 private:
  // What tells one version of the file from the next.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const Stamp& other) const;
  };

  ~SettingsFile() override;
  bool LoadLocked(std::string* problem);
  void ReloadIfChanged();
  void ApplyPending(std::map<std::string, std::string>* values) const;
  bool Save();
  std::optional<Stamp> CurrentStamp() const;

  std::string path_;
  // Guards everything below; recursive because Write takes the lock that a caller of Lock
  // may hold already.
  std::recursive_mutex mutex_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> overrides_;
  // Keys this process changed that the file does not hold yet (none: removed).
  std::map<std::string, std::optional<std::string>> pending_;
  std::optional<Stamp> loaded_;
  bool readable_ = true;
  // Something that is not a regular file stands at the path: it is left alone.
  bool blocked_ = false;
  bool keep_corrupt_copy_ = false;
  int lock_wait_ms_;
  UniqueFd lock_fd_;
  int lock_depth_ = 0;
  bool in_memory_ = false;
  std::set<std::string> forgotten_;
};

// The text of the setting under key, as Read gives it; empty when there is none.
std::string SettingText(SettingsFile* settings, const char* key);

}  // namespace signpost
