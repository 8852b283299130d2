/*
 * Opens GIO at run time and fills a table of function pointers that callers use instead of linking
 * to the library. The table is handed out only when the library opened and every function was
 * found. The outcome of the first attempt is kept, so a failure is not tried again.
 */
#include "embedded/gio_library.h"

#include "platform/dynamic_library.h"

namespace signpost {
namespace {

// GLib and GObject come with GIO, which depends on them: their functions are found
// through GIO's handle.
bool BindAll(const DynamicLibrary& library, GioFunctions* f) {
  // The chain stops at the first function that is missing and leaves the later pointers null, so
  // the table must not be used after false.
  return library.Bind("g_free", &f->free) && library.Bind("g_strfreev", &f->strfreev) &&
         library.Bind("g_strv_contains", &f->strv_contains) &&
         library.Bind("g_variant_unref", &f->variant_unref) &&
         library.Bind("g_object_get", &f->object_get) &&
         library.Bind("g_object_unref", &f->object_unref) &&
         library.Bind("g_settings_schema_source_get_default",
                      &f->settings_schema_source_get_default) &&
         library.Bind("g_settings_schema_source_lookup", &f->settings_schema_source_lookup) &&
         library.Bind("g_settings_schema_has_key", &f->settings_schema_has_key) &&
         library.Bind("g_settings_schema_list_children", &f->settings_schema_list_children) &&
         library.Bind("g_settings_schema_unref", &f->settings_schema_unref) &&
         library.Bind("g_settings_new_full", &f->settings_new_full) &&
         library.Bind("g_settings_get_child", &f->settings_get_child) &&
         library.Bind("g_settings_get_user_value", &f->settings_get_user_value) &&
         library.Bind("g_settings_get_string", &f->settings_get_string) &&
         library.Bind("g_settings_get_int", &f->settings_get_int) &&
         library.Bind("g_settings_get_strv", &f->settings_get_strv);
}

struct LoadedGio {
  DynamicLibrary library;
  GioFunctions functions{};
  bool ok = false;
};

}  // namespace

// The static's initialiser runs once even when several threads arrive together; the others wait
// for it to finish.
const GioFunctions* LoadGio() {
  // Never destroyed: GLib cannot be unloaded, and its threads may outlive static objects.
  static LoadedGio* const gio = [] {
    auto* loaded = new LoadedGio;
    // Binding needs an open handle, so the order of the two operands matters.
    loaded->ok = loaded->library.Open("libgio-2.0.so.0", DynamicLibrary::Residence::kKeptLoaded) &&
                 BindAll(loaded->library, &loaded->functions);
    return loaded;
  }();
  // The table is never freed, so callers may keep the pointer.
  return gio->ok ? &gio->functions : nullptr;
}

}  // namespace signpost
