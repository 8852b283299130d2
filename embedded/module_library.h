#pragma once
// ModuleLibrary: the signpost module loaded at run time, and its two entry points.

#include <cstdint>
#include <string>

#include "host/resolver_interfaces.h"
#include "platform/dynamic_library.h"

namespace signpost {

class ModuleLibrary {
 public:
  ModuleLibrary() = default;
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // Loads the module; false with a reason when it or an entry point is missing.
  bool Load(const std::string& path, std::string* error);
  // A new resolver with one reference, or a failure status.
  HResult CreateResolver(PluginComponent** out) const;
  // S_OK when the module holds no live resolver.
  HResult CanUnload() const;

 private:
  DynamicLibrary library_;
  // The entry points' own types: a call through any other type is undefined.
  int32_t (*create_)(PluginComponent** out) = nullptr;
  int32_t (*can_unload_)() = nullptr;
};

}  // namespace signpost
