#include "pac/self_hosted_cache.h"

#include <dlfcn.h>
#include <elf.h>
#include <js/AllocPolicy.h>
#include <js/BuildId.h>
#include <js/Initialization.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/file_system.h"

namespace signpost {
namespace {

constexpr char kMagic[8] = {'S', 'P', 'E', 'N', 'G', 'S', 'H', '2'};
// A compiled self-hosted library is a few hundred KiB; anything far larger is not one.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

// FNV-1a over 8-byte words (then the last bytes one by one): a worker checks the whole file
// as it starts, and a byte at a time took a third of a millisecond of that.
uint64_t Checksum(const uint8_t* data, size_t size) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t hash = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 29;
  }
  for (; i < size; ++i) hash = (hash ^ data[i]) * kPrime;
  return hash;
}

void AppendNumber(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

bool ReadNumber(std::string_view* in, uint64_t* value) {
  if (in->size() < 8) return false;
  *value = 0;
  for (int i = 0; i < 8; ++i) *value |= uint64_t{static_cast<uint8_t>((*in)[i])} << (8 * i);
  in->remove_prefix(8);
  return true;
}

// The GNU build id note of the loaded engine library, as hex.
int FindEngineBuildId(struct dl_phdr_info* info, size_t, void* out) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libmozjs")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
    const char* end = note + header.p_memsz;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
      const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const char* name = note + sizeof(ElfW(Nhdr));
      const auto* desc = reinterpret_cast<const uint8_t*>(name + ((entry->n_namesz + 3) & ~3u));
      if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        auto* hex = static_cast<std::string*>(out);
        char digits[3];
        for (uint32_t j = 0; j < entry->n_descsz; ++j) {
          std::snprintf(digits, sizeof digits, "%02x", desc[j]);
          hex->append(digits);
        }
        return 1;
      }
      note = reinterpret_cast<const char*>(desc) + ((entry->n_descsz + 3) & ~3u);
    }
  }
  return 0;
}

bool EngineBuildIdOp(JS::BuildIdCharVector* id) {
  const std::string& own = SelfHostedCache::EngineBuildId();
  const std::string text = "signpost-engine:" + (own.empty() ? std::string("unknown") : own);
  return id->append(text.data(), text.size());
}

}  // namespace

SelfHostedCache& SelfHostedCache::Instance() {
  static SelfHostedCache* cache = [] {
    JS::SetProcessBuildIdOp(&EngineBuildIdOp);
    return new SelfHostedCache();
  }();
  return *cache;
}

const std::string& SelfHostedCache::EngineBuildId() {
  static const std::string id = [] {
    std::string hex;
    dl_iterate_phdr(&FindEngineBuildId, &hex);
    return hex;
  }();
  return id;
}

void SelfHostedCache::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

bool SelfHostedCache::InitContext(JSContext* cx) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes_->empty() && !loaded_) LoadFileLocked();
  if (!bytes_->empty()) {
    if (JS::InitSelfHostedCode(cx, JS::SelfHostedCache(bytes_->data(), bytes_->size())))
      return true;
    // Kept bytes the engine refuses: the caller makes a fresh context, which parses.
    bytes_->clear();
    return false;
  }
  if (!JS::InitSelfHostedCode(cx, nullptr, [](JSContext* context, JS::SelfHostedCache data) {
        return KeepWritten(context, data.data(), data.size());
      })) {
    return false;
  }
  StoreFileLocked();
  return true;
}

// The engine's writer: called with the lock held, from inside InitContext.
bool SelfHostedCache::KeepWritten(JSContext*, const uint8_t* data, size_t size) {
  Instance().bytes_->assign(data, data + size);
  return true;
}

std::string SelfHostedCache::FilePathLocked() const {
  if (folder_.empty() || EngineBuildId().empty()) return std::string();
  return folder_ + "/" + kFileName;
}

std::string SelfHostedCache::ShippedFilePath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&EngineBuildIdOp), &info) == 0 || !info.dli_fname) return {};
  std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
  if (!resolved) return {};
  std::string path = resolved.get();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1) + kFileName;
}

bool SelfHostedCache::ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (path.empty() || EngineBuildId().empty()) return false;
  std::string file;
  if (!file_system::ReadWholeFile(path.c_str(), kMaxFileBytes, &file)) return false;
  return Decode(file, EngineBuildId(), bytes);
}

// The folder's file (written by an earlier process), else the one installed beside the
// library that holds this code.
void SelfHostedCache::LoadFileLocked() {
  loaded_ = true;
  if (!ReadFile(FilePathLocked(), bytes_)) ReadFile(ShippedFilePath(), bytes_);
}

void SelfHostedCache::StoreFileLocked() {
  const std::string path = FilePathLocked();
  if (path.empty() || bytes_->empty()) return;
  // A reader sees the old file or the whole new one; a file torn anyway (a disk fault) fails
  // its checksum.
  (void)file_system::WriteFileAtomically(path.c_str(), Encode(EngineBuildId(), *bytes_));
}

std::string SelfHostedCache::Encode(const std::string& build_id,
                                    const std::vector<uint8_t>& bytes) {
  std::string file(kMagic, sizeof kMagic);
  AppendNumber(&file, build_id.size());
  file += build_id;
  AppendNumber(&file, bytes.size());
  AppendNumber(&file, Checksum(bytes.data(), bytes.size()));
  file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return file;
}

bool SelfHostedCache::Decode(const std::string& file, const std::string& build_id,
                             std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::string_view in(file);
  uint64_t id_size = 0, size = 0, checksum = 0;
  if (in.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return false;
  in.remove_prefix(sizeof kMagic);
  if (!ReadNumber(&in, &id_size) || id_size != build_id.size() || in.size() < id_size) return false;
  if (in.substr(0, id_size) != build_id) return false;
  in.remove_prefix(id_size);
  if (!ReadNumber(&in, &size) || !ReadNumber(&in, &checksum) || size == 0 || in.size() != size) {
    return false;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(in.data());
  if (Checksum(data, in.size()) != checksum) return false;
  bytes->assign(data, data + in.size());
  return true;
}

}  // namespace signpost
