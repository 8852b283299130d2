#include "embedded/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "embedded/host_value.h"
#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace signpost {
namespace {

constexpr size_t kMaxSettingsBytes = 1 << 20;

enum class ReadResult { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

// The file's bytes, read without blocking: nothing at the path, something that is not a
// regular file (a folder, a FIFO, a device), a file larger than the limit, or a failure
// with its reason.
ReadResult ReadSettingsBytes(const std::string& path, std::string* bytes, std::string* why) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.IsValid()) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *why = strerror(errno);
    return ReadResult::kFailed;
  }
  ReadResult result = ReadResult::kRead;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) {
    *why = strerror(errno);
    result = ReadResult::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadResult::kNotRegular;
  }
  char chunk[16384];
  while (result == ReadResult::kRead) {
    const ssize_t got = read(fd.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = strerror(errno);
      result = ReadResult::kFailed;
    } else if (got == 0) {
      break;
    } else if (bytes->size() + static_cast<size_t>(got) > kMaxSettingsBytes) {
      result = ReadResult::kTooLarge;
    } else {
      bytes->append(chunk, static_cast<size_t>(got));
    }
  }
  return result;
}

}  // namespace

bool SettingsFile::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

SettingsFile::SettingsFile(std::string path, int lock_wait_ms)
    : path_(std::move(path)), lock_wait_ms_(lock_wait_ms) {}

SettingsFile::~SettingsFile() = default;

std::optional<SettingsFile::Stamp> SettingsFile::CurrentStamp() const {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool SettingsFile::Load(std::string* problem) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  values_.clear();
  return LoadLocked(problem);
}

// Reads the file into values_, with this process's pending changes on top. A file that
// cannot be used leaves the values as they were.
bool SettingsFile::LoadLocked(std::string* problem) {
  loaded_ = CurrentStamp();
  std::string bytes;
  std::string why;
  const ReadResult read = ReadSettingsBytes(path_, &bytes, &why);
  readable_ = read != ReadResult::kFailed;
  blocked_ = read == ReadResult::kNotRegular;
  if (read == ReadResult::kFailed || read == ReadResult::kMissing || blocked_) {
    if (read != ReadResult::kFailed) values_.clear();
    ApplyPending(&values_);
    if (read == ReadResult::kFailed && problem) *problem = "cannot read " + path_ + ": " + why;
    if (blocked_ && problem) {
      *problem = path_ +
                 " is not a regular file; settings are neither read from it nor "
                 "written to it";
    }
    return read == ReadResult::kMissing;
  }
  if (read == ReadResult::kTooLarge) {
    keep_corrupt_copy_ = true;
    ApplyPending(&values_);
    if (problem) {
      *problem = path_ + " is larger than " + std::to_string(kMaxSettingsBytes) +
                 " bytes; starting with empty settings";
    }
    return false;
  }
  readable_ = true;
  nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    keep_corrupt_copy_ = !bytes.empty();
    ApplyPending(&values_);
    if (problem) *problem = path_ + " is not a settings file; starting with empty settings";
    return !keep_corrupt_copy_;
  }
  std::map<std::string, std::string> values;
  bool all_texts = true;
  for (auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      values[key] = value.get<std::string>();
    } else {
      all_texts = false;
    }
  }
  ApplyPending(&values);
  values_ = std::move(values);
  if (all_texts) return true;
  // The texts serve; the other values would vanish with the first write, so the file as it
  // stands goes aside first.
  keep_corrupt_copy_ = true;
  if (problem) {
    *problem = path_ + " holds values that are not texts; the file is kept as " + path_ +
               ".corrupt when settings are next written";
  }
  return false;
}

void SettingsFile::ApplyPending(std::map<std::string, std::string>* values) const {
  for (const auto& [key, value] : pending_) {
    if (value) {
      (*values)[key] = *value;
    } else {
      values->erase(key);
    }
  }
}

void SettingsFile::ReloadIfChanged() {
  const std::optional<Stamp> now = CurrentStamp();
  if (now == loaded_) return;
  (void)LoadLocked(nullptr);
}

void SettingsFile::SetOverride(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  overrides_[key] = value;
}

void SettingsFile::KeepInMemory(const std::vector<std::string>& forgotten) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  in_memory_ = true;
  forgotten_.insert(forgotten.begin(), forgotten.end());
}

HResult SettingsFile::Read(const char* key, HostValue** value) {
  if (!key || !value) return E_FAIL;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto overridden = overrides_.find(key);
  if (overridden != overrides_.end()) {
    *value = HostValueImpl::Make(overridden->second).Detach();
    return S_OK;
  }
  if (forgotten_.count(key)) {
    auto written = pending_.find(key);
    if (written != pending_.end() && written->second) {
      *value = HostValueImpl::Make(*written->second).Detach();
    }
    return S_OK;
  }
  // A writer replaces the file by a rename, so what is read is one whole version of it.
  ReloadIfChanged();
  if (!readable_) return E_FAIL;
  auto it = values_.find(key);
  if (it != values_.end()) *value = HostValueImpl::Make(it->second).Detach();
  return S_OK;
}

HResult SettingsFile::Write(const char* key, HostValue* value) {
  if (!key) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::optional<std::string> text;
  if (value) text = std::string(value->Text() ? value->Text() : "");
  pending_[key] = text;
  if (in_memory_) {
    ApplyPending(&values_);
    return S_OK;
  }
  if (Failed(Lock())) {
    if (text)
      values_[key] = *text;
    else
      values_.erase(key);
    return E_FAIL;
  }
  // The file as it is now, with every change of this process on top.
  (void)LoadLocked(nullptr);
  // A file that cannot be read, or a FIFO, device or folder at the path, is never
  // replaced blindly.
  HResult hr = E_FAIL;
  if (readable_ && !blocked_ && Save()) {
    pending_.clear();
    hr = S_OK;
  }
  (void)Unlock();
  return hr;
}

HResult SettingsFile::Lock() {
  mutex_.lock();
  if (lock_depth_ > 0 || in_memory_) {
    ++lock_depth_;
    return S_OK;
  }
  const std::string path = lock_path();
  lock_fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  bool locked = false;
  if (lock_fd_.IsValid()) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
    // Polled rather than blocking, so that a process that never lets go costs a failed write
    // after a while, not a host that hangs.
    while (!(locked = flock(lock_fd_.Get(), LOCK_EX | LOCK_NB) == 0) &&
           (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!locked) {
    lock_fd_.Reset();
    mutex_.unlock();
    return E_FAIL;
  }
  lock_depth_ = 1;
  return S_OK;
}

HResult SettingsFile::Unlock() {
  if (!mutex_.try_lock()) return E_FAIL;  // held by another thread: not this caller's lock
  const bool held = lock_depth_ > 0;
  mutex_.unlock();
  if (!held) return E_FAIL;
  if (--lock_depth_ == 0 && lock_fd_.IsValid()) {
    (void)flock(lock_fd_.Get(), LOCK_UN);
    lock_fd_.Reset();
  }
  mutex_.unlock();  // the Lock's own hold
  return S_OK;
}

bool SettingsFile::Save() {
  if (keep_corrupt_copy_) {
    std::string aside = path_ + ".corrupt";
    if (rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return false;
    keep_corrupt_copy_ = false;
  }
  nlohmann::json doc = nlohmann::json::object();
  for (auto& [key, text] : values_) doc[key] = text;
  // Values are bytes; invalid UTF-8 is replaced rather than failing the whole file.
  std::string bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!file_system::WriteFileAtomically(path_.c_str(), bytes)) return false;
  loaded_ = CurrentStamp();
  // What writers of earlier versions, killed before their rename, left beside the file
  // under their own naming.
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
  (void)file_system::RemoveStaleTemporaries(folder.c_str(), path_.substr(slash + 1) + ".tmp-");
  return true;
}

std::string SettingText(SettingsFile* settings, const char* key) {
  ComPtr<HostValue> value;
  if (Failed(settings->Read(key, value.Put())) || !value || !value->Text()) return "";
  return value->Text();
}

}  // namespace signpost
