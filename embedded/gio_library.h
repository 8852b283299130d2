#pragma once
// GIO, loaded the first time the desktop's GNOME proxy settings are read: a run that never
// reads them (a script named on the command line or in the settings) never maps GIO, GLib
// and GObject. Only GIO's headers are used at build time; this table holds the functions.

#include <gio/gio.h>

namespace signpost {

// The GIO, GObject and GLib functions the GNOME settings reader calls; g_object_get is
// called through a pointer of its own variadic type.
struct GioFunctions {
  decltype(&g_free) free;
  decltype(&g_strfreev) strfreev;
  decltype(&g_strv_contains) strv_contains;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_object_get) object_get;
  decltype(&g_object_unref) object_unref;
  decltype(&g_settings_schema_source_get_default) settings_schema_source_get_default;
  decltype(&g_settings_schema_source_lookup) settings_schema_source_lookup;
  decltype(&g_settings_schema_has_key) settings_schema_has_key;
  decltype(&g_settings_schema_list_children) settings_schema_list_children;
  decltype(&g_settings_schema_unref) settings_schema_unref;
  decltype(&g_settings_new_full) settings_new_full;
  decltype(&g_settings_get_child) settings_get_child;
  decltype(&g_settings_get_user_value) settings_get_user_value;
  decltype(&g_settings_get_string) settings_get_string;
  decltype(&g_settings_get_int) settings_get_int;
  decltype(&g_settings_get_strv) settings_get_strv;
};

// libgio-2.0.so.0's functions, loaded once per process on the first call (from any thread)
// and kept loaded until the process ends; null when it cannot be loaded or lacks one.
const GioFunctions* LoadGio();

}  // namespace signpost
