/*
 * Forwards the module's C entry points to the C++ functions that do the work, supplying the
 * default parts and the shared folder table where needed.
 */
#include "module/exports.h"

#include "module/default_resolver_parts.h"
#include "module/live_objects.h"
#include "module/module_folder_table.h"
#include "module/module_resolver.h"
#include "support/move_replacing.h"

SIGNPOST_EXPORT int32_t CanUnload() { return signpost::CanUnloadModule(); }

SIGNPOST_EXPORT int32_t CreateResolver(signpost::PluginComponent** component) {
  return signpost::CreateModuleResolver(signpost::DefaultResolverParts(), component);
}

SIGNPOST_EXPORT int32_t SetFolders(const char* list) {
  return signpost::ModuleFolderTable().SetFolders(list);
}

SIGNPOST_EXPORT int32_t MoveReplacing(const char* source, const char* destination) {
  // The namespace must be spelled out: a bare MoveReplacing would name this function and recurse
  // without end.
  return signpost::MoveReplacing(source, destination);
}
