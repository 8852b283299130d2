#include "resolver/file_disk_copy_store.h"

#include <utility>

#include "host/com_ptr.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "host/setting_keys.h"
#include "platform/file_system.h"
#include "resolver/disk_index.h"
#include "resolver/disk_names.h"
#include "support/folder_table.h"

namespace signpost {
namespace {

// The value under key; null when the key is not set or the store cannot be read.
ComPtr<HostValue> ReadSetting(HostSettings* settings, const char* key) {
  ComPtr<HostValue> value;
  if (!settings || settings->Read(key, value.Put()) != S_OK) return nullptr;
  return value;
}

void SetText(HostValue* value, const std::string& text) {
  (void)value->SetText(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// The longest URL line a copy records.
constexpr size_t kMaxSourceLineBytes = 8192;

// A URL that fits on the copy's first line.
bool IsRecordableUrl(const char* url) {
  if (!url || !*url) return false;
  const std::string text = url;
  return text.size() + sizeof FileDiskCopyStore::kSourceLinePrefix < kMaxSourceLineBytes &&
         text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

FileDiskCopyStore::FileDiskCopyStore(const FolderTable* folders, size_t max_script_bytes)
    : folders_(folders), max_script_bytes_(max_script_bytes) {}

HResult FileDiskCopyStore::PrepareDiskNames(HostSettings* settings, uint32_t identity,
                                            int64_t* expiry) {
  file_name_.reset();
  path_.reset();
  if (!folder_) folder_ = CacheFolder(settings);
  file_name_ = DiskFileName(identity);
  ComPtr<HostValue> index = ReadSetting(settings, kDiskIndexSetting);
  if (index) {
    std::optional<int64_t> stored = LookupDiskIndex(index->Text(), file_name_->c_str());
    if (stored && expiry) *expiry = *stored;
  }
  if (!folder_) return E_FAIL;
  path_ = DiskPath(*folder_, *file_name_);
  return S_OK;
}

// The setting when it is set, even to an empty text (which means no folder); otherwise
// the module's cache folder.
std::optional<std::string> FileDiskCopyStore::CacheFolder(HostSettings* settings) const {
  std::string folder;
  if (ComPtr<HostValue> value = ReadSetting(settings, kCacheFolderSetting)) {
    folder = value->Text() ? value->Text() : "";
  } else if (const char* known =
                 folders_ ? folders_->GetWellKnownFolder(FolderTable::kCacheFolder) : nullptr) {
    folder = known;
  }
  if (folder.empty()) return std::nullopt;
  return folder;
}

bool FileDiskCopyStore::ReadDiskCopy(std::string* text, std::string* url) {
  if (!path_ || !text || !url) return false;
  std::string bytes;
  const size_t limit = max_script_bytes_ ? max_script_bytes_ : kMaxScriptBytes;
  // The limit is the script's; the line that records its URL comes on top.
  if (!file_system::ReadWholeFile(path_->c_str(), limit + kMaxSourceLineBytes, &bytes)) {
    return false;
  }
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  url->clear();
  const size_t prefix = sizeof kSourceLinePrefix - 1;
  const size_t end = bytes.find('\n');
  if (bytes.compare(0, prefix, kSourceLinePrefix) == 0 && end != std::string::npos) {
    *url = bytes.substr(prefix, end - prefix);
    bytes.erase(0, end + 1);
  }
  if (bytes.size() > limit) return false;
  *text = std::move(bytes);
  return true;
}

void FileDiskCopyStore::WriteBack(HostRoot* root, HostSettings* settings,
                                  const DiskCopyContent& content) {
  if (!path_ || !content.script || !IsRecordableUrl(content.source_url)) return;
  // Another process on the same state folder writes its copy and index whole, before or
  // after this one, never in between.
  ScopedSettingsLock lock(settings);
  if (lock.failed()) return;
  // The copy, the last URL and the index are written one by one. Until the last of them,
  // the index holds the copy as expired, so that a process stopped in between (a crash, a
  // kill) downloads again after a restart instead of serving the copy under another
  // script's URL or expiry.
  if (settings) WriteIndex(root, settings, 0);
  // A copy that cannot be written (a full or read-only folder) keeps that expiry: its
  // entry must not vouch for the older file that may still stand at the path.
  const std::string copy =
      std::string(kSourceLinePrefix) + content.source_url + "\n" + content.script;
  const bool written = file_system::WriteFileAtomically(path_->c_str(), copy);
  if (!settings) return;
  if (content.current_url) {
    ComPtr<HostValue> url;
    if (Succeeded(CreateHostObject(root, kClassHostValue, &url))) {
      SetText(url.Get(), content.current_url);
      (void)settings->Write(kLastScriptUrlSetting, url.Get());
    }
  }
  if (written) WriteIndex(root, settings, content.expiry);
}

void FileDiskCopyStore::WriteIndex(HostRoot* root, HostSettings* settings, int64_t expiry) {
  ComPtr<HostValue> index = ReadSetting(settings, kDiskIndexSetting);
  const std::string rebuilt = RebuildDiskIndex(file_name_->c_str(), expiry, folder_->c_str(),
                                               index ? index->Text() : nullptr);
  if (!index && Failed(CreateHostObject(root, kClassHostValue, &index))) return;
  SetText(index.Get(), rebuilt);
  (void)settings->Write(kDiskIndexSetting, index.Get());
}

void FileDiskCopyStore::ForgetDiskNames() {
  path_.reset();
  file_name_.reset();
  folder_.reset();
}

}  // namespace signpost
