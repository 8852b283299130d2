// GNOME's proxy settings, org.gnome.system.proxy, through GSettings. The schema is looked up
// first: GSettings aborts the process for a schema or key that is not installed. GIO is
// loaded here, on the first read; where it cannot be, GNOME has no settings to give.

#include <memory>

#include "embedded/desktop_proxy.h"

#ifdef SIGNPOST_HAVE_GIO
#include "embedded/gio_library.h"
#endif

namespace signpost {

#ifdef SIGNPOST_HAVE_GIO
namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";

// The deleter carries the function table because g_object_unref is reachable only through it.
// unique_ptr does not call it for a null pointer.
struct Unref {
  const GioFunctions* gio;
  void operator()(gpointer object) const { gio->object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

// GSettings returns a newly allocated string, so it is copied and then freed. The caller must know
// that the key exists.
std::string Text(const GioFunctions& gio, GSettings* settings, const char* key) {
  gchar* value = gio.settings_get_string(settings, key);
  std::string text = value ? value : "";
  gio.free(value);
  return text;
}

// A child schema's host and port as "host:port"; empty when either is not set.
bool HasChild(const GioFunctions& gio, GSettingsSchema* schema, const char* child) {
  gchar** children = gio.settings_schema_list_children(schema);
  bool found = children && gio.strv_contains(children, child);
  gio.strfreev(children);
  return found;
}

// Checks the child's name and then both keys before it reads a value, since GSettings would abort
// on one that is not declared.
std::string HostAndPort(const GioFunctions& gio, GSettings* parent, GSettingsSchema* schema,
                        const char* child) {
  if (!HasChild(gio, schema, child)) return "";
  SettingsPtr settings(gio.settings_get_child(parent, child), Unref{&gio});
  GSettingsSchema* child_schema = nullptr;
  // g_object_get hands back a reference of its own to the schema, released below once the keys are
  // checked. The final null ends the variadic list.
  gio.object_get(settings.get(), "settings-schema", &child_schema, nullptr);
  bool usable = child_schema && gio.settings_schema_has_key(child_schema, "host") &&
                gio.settings_schema_has_key(child_schema, "port");
  if (child_schema) gio.settings_schema_unref(child_schema);
  if (!usable) return "";
  std::string host = Text(gio, settings.get(), "host");
  int port = gio.settings_get_int(settings.get(), "port");
  // A port outside 1 to 65535 counts as not set.
  if (host.empty() || port <= 0 || port > 65535) return "";
  // An IPv6 address needs brackets before its port.
  if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
  // For example, "web.corp" with 3128 gives "web.corp:3128", and "::1" with 1080 gives
  // "[::1]:1080".
  return host + ":" + std::to_string(port);
}

std::vector<std::string> Strings(const GioFunctions& gio, GSettings* settings, const char* key) {
  std::vector<std::string> out;
  gchar** values = gio.settings_get_strv(settings, key);
  // The array ends with a null pointer; the strings are copied because the array is freed next.
  for (gchar** value = values; value && *value; ++value) out.emplace_back(*value);
  gio.strfreev(values);
  return out;
}

}  // namespace

// Every early return hands back a default DesktopProxy, with no source named.
DesktopProxy ReadGnomeProxySettings() {
  DesktopProxy desktop;
  const GioFunctions* loaded = LoadGio();
  if (!loaded) return desktop;
  const GioFunctions& gio = *loaded;
  GSettingsSchemaSource* source = gio.settings_schema_source_get_default();
  // TRUE searches the parent sources as well. The reference this returns must be released on each
  // path below.
  GSettingsSchema* schema =
      source ? gio.settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return desktop;
  // Both keys are read below without another check.
  bool has_keys = gio.settings_schema_has_key(schema, "mode") &&
                  gio.settings_schema_has_key(schema, "autoconfig-url");
  if (!has_keys) {
    gio.settings_schema_unref(schema);
    return desktop;
  }
  // The two nulls select the default backend and the path fixed in the schema.
  SettingsPtr settings(gio.settings_new_full(schema, nullptr, nullptr), Unref{&gio});
  desktop.source = std::string("GNOME (") + kSchema + ")";
  // Whether someone chose the mode, or it is still the schema's default.
  GVariant* user_mode = gio.settings_get_user_value(settings.get(), "mode");
  const bool mode_chosen = user_mode != nullptr;
  if (user_mode) gio.variant_unref(user_mode);
  std::string mode = Text(gio, settings.get(), "mode");
  if (mode == "auto") {
    desktop.script_url = Text(gio, settings.get(), "autoconfig-url");
    // "auto" without a script address means that the script has to be discovered.
    desktop.mode =
        desktop.script_url.empty() ? DesktopProxy::Mode::kDiscover : DesktopProxy::Mode::kScript;
  } else if (mode == "manual") {
    desktop.mode = DesktopProxy::Mode::kManual;
    desktop.manual.http = HostAndPort(gio, settings.get(), schema, "http");
    desktop.manual.https = HostAndPort(gio, settings.get(), schema, "https");
    desktop.manual.ftp = HostAndPort(gio, settings.get(), schema, "ftp");
    desktop.manual.socks = HostAndPort(gio, settings.get(), schema, "socks");
    // This key is checked on its own because a schema without it is still usable; the bypass list
    // then stays empty.
    if (gio.settings_schema_has_key(schema, "ignore-hosts")) {
      desktop.manual.bypass = Strings(gio, settings.get(), "ignore-hosts");
    }
  } else if (mode == "none" && mode_chosen) {
    // "none" is also the schema's default, so it counts as a wish for direct connections only when
    // the user set it. Otherwise the mode stays unset.
    desktop.mode = DesktopProxy::Mode::kDirect;
  }
  // Held until here because the manual branch still asks the schema about children and keys.
  gio.settings_schema_unref(schema);
  return desktop;
}

#else

// Built without GIO, the reader gives the same default result as when the library cannot be
// loaded.
DesktopProxy ReadGnomeProxySettings() { return {}; }

#endif

}  // namespace signpost
