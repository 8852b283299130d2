#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

namespace signpost {
namespace {

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;  // keeps the library's names to itself

const char kAnchor = 0;  // an address inside the object that holds this code

}  // namespace

std::string FolderOfThisModule() {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(&kAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return "";
  std::string path;
  if (map && map->l_name && map->l_name[0]) {
    path = map->l_name;
  } else {  // the main program has no name in its link map
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return "";
    path.assign(buffer, static_cast<size_t>(length));
  }
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

namespace {

void* OpenBesideModule(const char* name, int flags) {
  std::string folder = FolderOfThisModule();
  if (folder.empty()) return nullptr;
  return dlopen((folder + name).c_str(), flags);
}

}  // namespace

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Open(const char* name, Residence residence) {
  Close();
  error_.clear();
  if (!name || !name[0]) {
    error_ = "no library named";
    return false;
  }
  const int flags = kOpenFlags | (residence == Residence::kKeptLoaded ? RTLD_NODELETE : 0);
  handle_ = dlopen(name, flags);
  if (handle_) return true;
  // The loader's own search says most about why; the lookup beside this code comes second.
  const char* why = dlerror();
  error_ = why ? why : "cannot be loaded";
  if (!std::strchr(name, '/')) handle_ = OpenBesideModule(name, flags);
  if (handle_) error_.clear();
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (!handle_) return;
  (void)dlclose(handle_);  // nothing to do about a failure on the way out
  handle_ = nullptr;
}

}  // namespace signpost
