#include "embedded/module_library.h"

#include <dlfcn.h>

namespace signpost {

ModuleLibrary::~ModuleLibrary() {
  // Loaded with RTLD_NODELETE: the engine's per-thread state may outlive this object.
  if (handle_) dlclose(handle_);
}

bool ModuleLibrary::Load(const std::string& path, std::string* error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    std::string why = dlerror();
    // dlerror names the file first; say it once.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    if (error) *error = "cannot load the signpost module " + path + ": " + why;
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
