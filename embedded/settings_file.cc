#include "embedded/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "embedded/host_value.h"
#include "platform/file_system.h"

namespace signpost {
namespace {

constexpr size_t kMaxSettingsBytes = 1 << 20;

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

bool SettingsFile::Load(std::string* problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    readable_ = errno == ENOENT;
    if (!readable_ && problem) *problem = std::string("cannot read ") + path_ + ": " + strerror(errno);
    return readable_;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  nlohmann::json doc = bytes.size() > kMaxSettingsBytes
                           ? nlohmann::json()
                           : nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    keep_corrupt_copy_ = !bytes.empty();
    if (problem) *problem = path_ + " is not a settings file; starting with empty settings";
    return !keep_corrupt_copy_;
  }
  bool all_texts = true;
  for (auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      values_[key] = value.get<std::string>();
    } else {
      all_texts = false;
    }
  }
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

void SettingsFile::SetOverride(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_[key] = value;
}

HResult SettingsFile::Read(const char* key, HostValue** value) {
  if (!key || !value) return E_FAIL;
  *value = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto overridden = overrides_.find(key);
  if (overridden != overrides_.end()) {
    *value = HostValueImpl::Make(overridden->second).Detach();
    return S_OK;
  }
  if (!readable_) return E_FAIL;
  auto it = values_.find(key);
  if (it != values_.end()) *value = HostValueImpl::Make(it->second).Detach();
  return S_OK;
}

HResult SettingsFile::Write(const char* key, HostValue* value) {
  if (!key) return E_FAIL;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  // A write that changes nothing costs no file write (teardown rewrites what it keeps).
  const bool unchanged = value ? it != values_.end() && it->second == value->Text()
                               : it == values_.end();
  if (unchanged && !unsaved_ && !keep_corrupt_copy_) return S_OK;
  if (value) {
    values_[key] = value->Text();
  } else {
    values_.erase(key);
  }
  unsaved_ = !Save();
  return unsaved_ ? E_FAIL : S_OK;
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
  std::string temp = path_ + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path_.c_str()) == 0) {
    // What a writer killed before its rename left beside the file.
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
    (void)file_system::RemoveStaleTemporaries(folder.c_str(), path_.substr(slash + 1) + ".tmp-");
    return readable_ = true;
  }
  (void)unlink(temp.c_str());
  return false;
}

}  // namespace signpost
