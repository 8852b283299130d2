#include "embedded/gio_library.h"

#include "platform/dynamic_library.h"

namespace signpost {
namespace {

template <typename Function>
bool Bind(const DynamicLibrary& library, const char* name, Function* slot) {
  *slot = reinterpret_cast<Function>(library.Symbol(name));
  return *slot != nullptr;
}

// GLib and GObject come with GIO, which depends on them: their functions are found
// through GIO's handle.
bool BindAll(const DynamicLibrary& library, GioFunctions* f) {
  return Bind(library, "g_free", &f->free) && Bind(library, "g_strfreev", &f->strfreev) &&
         Bind(library, "g_strv_contains", &f->strv_contains) &&
         Bind(library, "g_variant_unref", &f->variant_unref) &&
         Bind(library, "g_object_get", &f->object_get) &&
         Bind(library, "g_object_unref", &f->object_unref) &&
         Bind(library, "g_settings_schema_source_get_default",
              &f->settings_schema_source_get_default) &&
         Bind(library, "g_settings_schema_source_lookup", &f->settings_schema_source_lookup) &&
         Bind(library, "g_settings_schema_has_key", &f->settings_schema_has_key) &&
         Bind(library, "g_settings_schema_list_children", &f->settings_schema_list_children) &&
         Bind(library, "g_settings_schema_unref", &f->settings_schema_unref) &&
         Bind(library, "g_settings_new_full", &f->settings_new_full) &&
         Bind(library, "g_settings_get_child", &f->settings_get_child) &&
         Bind(library, "g_settings_get_user_value", &f->settings_get_user_value) &&
         Bind(library, "g_settings_get_string", &f->settings_get_string) &&
         Bind(library, "g_settings_get_int", &f->settings_get_int) &&
         Bind(library, "g_settings_get_strv", &f->settings_get_strv);
}

struct LoadedGio {
  DynamicLibrary library;
  GioFunctions functions{};
  bool ok = false;
};

}  // namespace

const GioFunctions* LoadGio() {
  // Never destroyed: GLib cannot be unloaded, and its threads may outlive static objects.
  static LoadedGio* const gio = [] {
    auto* loaded = new LoadedGio;
    loaded->ok = loaded->library.Open("libgio-2.0.so.0", DynamicLibrary::Residence::kKeptLoaded) &&
                 BindAll(loaded->library, &loaded->functions);
    return loaded;
  }();
  return gio->ok ? &gio->functions : nullptr;
}

}  // namespace signpost
