#pragma once
// The host's general services as the module calls them. Unless an operation says otherwise,
// every call comes from the host's one thread (the thread that calls into the module), and
// results that carry objects hand the caller one counted reference.

#include <cstdint>

#include "host/host_callback.h"
#include "host/unknown.h"

namespace signpost {

class HostValue;

// The root the host gives to Initialize; QueryInterface yields every other service
// (HostLog may be refused; HostSettings, HostTimer, HostFactory, HostNetwork,
// HostAdapterList and HostTransferDirectory are answered by a complete host).
class HostRoot : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xC6FB4417, 0x568C, 0x1BE2, {0xD1, 0x5E, 0xA3, 0x23, 0xE5, 0xC0, 0x8C, 0x7F}};

 protected:
  ~HostRoot() = default;
};

// Creates host objects by class identity (host/host_classes.h).
class HostFactory : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x190E671B, 0x3239, 0x9DB1, {0x99, 0xB9, 0x20, 0x04, 0x39, 0x73, 0x35, 0xA3}};
  // Slot 3. A new object of the class with one reference, stored as its primary
  // interface in *out. A non-negative answer is success; on failure *out is null.
  virtual HResult Create(const Guid& class_id, void** out) = 0;

 protected:
  ~HostFactory() = default;
};

// A byte text owned by the host. Lengths given to SetText count the terminator.
class HostValue : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xC9DED785, 0xCA5F, 0xE437, {0xEF, 0x36, 0x60, 0x81, 0xE7, 0x7D, 0xEB, 0x05}};
  // Slot 3. Empties the value.
  virtual HResult Clear() = 0;
  // Slot 4. Replaces the text with `length` bytes, the last of which is the terminator
  // (a text is kept up to its first zero byte).
  virtual HResult SetText(const char* bytes, uint32_t length) = 0;
  // Slot 5. Appends `length` raw bytes (which may hold zero bytes).
  virtual HResult AppendBytes(const char* bytes, uint32_t length) = 0;
  // Slot 6. The length in bytes, without the terminator.
  virtual int32_t Length() = 0;
  // Slot 7. The bytes, always zero-terminated; valid while the value lives unchanged.
  virtual const char* Text() = 0;

 protected:
  ~HostValue() = default;
};

// Named values; the bag keeps a counted reference on each value it holds. Names match
// without regard to ASCII case.
class HostPropertyBag : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x88283139, 0x26B4, 0x7697, {0x2F, 0xC8, 0x5D, 0x78, 0x68, 0xB8, 0x97, 0x62}};
  // Slot 3. The value under the name: S_OK and a reference, or S_OK with null when absent.
  virtual HResult Get(const char* name, HostValue** value) = 0;
  // Slot 4. Removes the name; S_OK whether or not it was there.
  virtual HResult Remove(const char* name) = 0;
  // Slot 5. The number of names held.
  virtual int32_t Count() = 0;
  // Slot 6. The name at an index (insertion order) into a new value, or E_FAIL.
  virtual HResult NameAt(int32_t index, HostValue** name) = 0;
  // Slots 7 to 10. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot7() { return E_FAIL; }
  virtual HResult ReservedSlot8() { return E_FAIL; }
  virtual HResult ReservedSlot9() { return E_FAIL; }
  virtual HResult ReservedSlot10() { return E_FAIL; }
  // Slot 11. Keeps the value under the name, replacing an earlier one.
  virtual HResult Set(const char* name, HostValue* value) = 0;

 protected:
  ~HostPropertyBag() = default;
};

// The host's persistent settings store: text values under keys.
class HostSettings : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xD558A1B5, 0x0FFE, 0x4C4D, {0x3C, 0xFD, 0x8B, 0xFE, 0x25, 0x7F, 0x2F, 0x56}};
  // Slot 3. 0 with a value, or 0 with null when the key is not set; a negative answer when
  // the store cannot be read.
  virtual HResult Read(const char* key, HostValue** value) = 0;
  // Slot 4. Stores the value under the key (a null value removes the key).
  virtual HResult Write(const char* key, HostValue* value) = 0;

 protected:
  ~HostSettings() = default;
};

// Offered by a settings store that other processes share (QueryInterface on the store):
// holds every other writer off between Lock and Unlock, so that a read-modify-write of
// several keys, and the files they describe, is seen whole. Calls nest; each Lock that
// answers S_OK is matched by one Unlock. A store without it has no other writers.
class HostSettingsLock : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x6B1E07C2, 0x52D4, 0x4F0A, {0x9E, 0x3B, 0x71, 0xC8, 0x0D, 0x25, 0xA6, 0x4E}};
  // Slot 3. S_OK once the lock is held; a failure when it cannot be had in reasonable time.
  virtual HResult Lock() = 0;
  // Slot 4.
  virtual HResult Unlock() = 0;

 protected:
  ~HostSettingsLock() = default;
};

// Holds a store's lock for a scope, when the store offers one.
class ScopedSettingsLock {
 public:
  explicit ScopedSettingsLock(HostSettings* settings) {
    void* lock = nullptr;
    if (settings && settings->QueryInterface(HostSettingsLock::kIid, &lock) == S_OK && lock) {
      lock_ = static_cast<HostSettingsLock*>(lock);
      if (lock_->Lock() != S_OK) {
        lock_->Release();
        lock_ = nullptr;
        failed_ = true;
      }
    }
  }
  ~ScopedSettingsLock() {
    if (!lock_) return;
    (void)lock_->Unlock();
    lock_->Release();
  }
  ScopedSettingsLock(const ScopedSettingsLock&) = delete;
  ScopedSettingsLock& operator=(const ScopedSettingsLock&) = delete;
  // The store offers a lock and it could not be had: its other writers are not held off.
  bool failed() const { return failed_; }

 private:
  HostSettingsLock* lock_ = nullptr;
  bool failed_ = false;
};

// Log levels, facilities and line counts the module passes to HostLog::Write.
constexpr int32_t kLogLevelDebug = 7;
constexpr int32_t kLogFacilityResolver = 0;
constexpr int32_t kLogOneLine = 1;

class HostLog : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x99E09611, 0xF45B, 0x7FE5, {0x17, 0xDD, 0xBE, 0x75, 0x5B, 0x38, 0xEE, 0x19}};
  // Slot 3. Writes one line of at most 2047 bytes; `reserved` must be 0.
  virtual HResult Write(int32_t level, int32_t facility, int32_t lines, const char* text,
                        int32_t reserved) = 0;

 protected:
  ~HostLog() = default;
};

// Timer ids are never 0 and never reused while armed; pointer-sized.
using HostTimerId = uintptr_t;

class HostTimer : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x00025A5A, 0x2597, 0xC8DA, {0xE9, 0xD2, 0xB1, 0x89, 0xB0, 0xAF, 0xE0, 0x9C}};
  // Slot 3. Calls callback->Invoke() once, after `milliseconds`, on the host's thread;
  // the timer holds a reference on the callback until then. Answers the id, 0 for none.
  virtual HostTimerId Arm(HostCallback* callback, uint32_t milliseconds) = 0;
  // Slot 4. The uptime tick in milliseconds (CLOCK_BOOTTIME), never wrapping.
  virtual int64_t UptimeTick() = 0;
  // Slot 5. Cancels an armed timer and drops its reference; S_OK, or E_FAIL when the id
  // is not armed (already fired or cancelled).
  virtual HResult Cancel(HostTimerId id) = 0;

 protected:
  ~HostTimer() = default;
};

}  // namespace signpost
