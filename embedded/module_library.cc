#include "embedded/module_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace signpost {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace

ModuleLibrary::~ModuleLibrary() {
  // Loaded with RTLD_NODELETE: the engine's per-thread state may outlive this object.
  if (handle_) dlclose(handle_);
}

std::string ModuleLibrary::DefaultPath() {
  std::string folder = ProgramFolder();
  for (const char* relative : {"/libsignpost.so", "/../module/libsignpost.so",
                               "/../lib/signpost/libsignpost.so"}) {
    std::string candidate = folder + relative;
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return folder + "/libsignpost.so";
}

bool ModuleLibrary::Load(const std::string& path, std::string* error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    if (error) *error = "cannot load the signpost module " + path + ": " + dlerror();
    return false;
  }
  create_ = reinterpret_cast<int32_t (*)(PluginComponent**)>(dlsym(handle_, "CreateResolver"));
  can_unload_ = reinterpret_cast<int32_t (*)()>(dlsym(handle_, "CanUnload"));
  if (!create_ || !can_unload_) {
    if (error) *error = path + " is not a signpost module (CreateResolver or CanUnload missing)";
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

HResult ModuleLibrary::CreateResolver(PluginComponent** out) const {
  if (!create_ || !out) return E_FAIL;
  PluginComponent* component = nullptr;
  HResult hr = create_(&component);
  *out = Succeeded(hr) ? component : nullptr;
  return hr;
}

HResult ModuleLibrary::CanUnload() const { return can_unload_ ? can_unload_() : S_OK; }

}  // namespace signpost
