/*
 * Opens the module, looks up its two entry points and forwards calls to them. Load must succeed
 * before CreateResolver can work; until then the pointers are null, CreateResolver fails and
 * CanUnload answers S_OK.
 */
#include "embedded/module_library.h"

namespace signpost {

bool ModuleLibrary::Load(const std::string& path, std::string* error) {
  // Cleared first, so a Load that fails never leaves pointers from an earlier one.
  create_ = nullptr;
  can_unload_ = nullptr;
  // Kept loaded: the engine's per-thread state may outlive this object.
  if (!library_.Open(path.c_str(), DynamicLibrary::Residence::kKeptLoaded)) {
    std::string why = library_.error();
    // The loader names the file first; say it once.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    if (error) *error = "cannot load the signpost module " + path + ": " + why;
    return false;
  }
  create_ = reinterpret_cast<int32_t (*)(PluginComponent**)>(library_.Symbol("CreateResolver"));
  can_unload_ = reinterpret_cast<int32_t (*)()>(library_.Symbol("CanUnload"));
  if (!create_ || !can_unload_) {
    if (error) *error = path + " is not a signpost module (CreateResolver or CanUnload missing)";
    library_.Close();
    create_ = nullptr;
    can_unload_ = nullptr;
    return false;
  }
  return true;
}

HResult ModuleLibrary::CreateResolver(PluginComponent** out) const {
  if (!create_ || !out) return E_FAIL;
  PluginComponent* component = nullptr;
  // The result goes to a local first, so a failing entry point leaves the caller with null,
  // whatever it stored.
  HResult hr = create_(&component);
  *out = Succeeded(hr) ? component : nullptr;
  return hr;
}

HResult ModuleLibrary::CanUnload() const { return can_unload_ ? can_unload_() : S_OK; }

}  // namespace signpost
