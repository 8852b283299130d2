#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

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

void* OpenBesideModule(const char* name) {
  std::string folder = FolderOfThisModule();
  if (folder.empty()) return nullptr;
  return dlopen((folder + name).c_str(), kOpenFlags);
}

}  // namespace

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool DynamicLibrary::Open(const char* name) {
  Close();
  if (!name || !name[0]) return false;
  handle_ = dlopen(name, kOpenFlags);
  if (!handle_ && !std::strchr(name, '/')) handle_ = OpenBesideModule(name);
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
