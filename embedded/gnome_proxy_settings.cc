// GNOME's proxy settings, org.gnome.system.proxy, through GSettings. The schema is looked up
// first: GSettings aborts the process for a schema or key that is not installed.

#include <memory>

#include "embedded/desktop_proxy.h"

#ifdef SIGNPOST_HAVE_GIO
#include <gio/gio.h>
#endif

namespace signpost {

#ifdef SIGNPOST_HAVE_GIO
namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

std::string Text(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// A child schema's host and port as "host:port"; empty when either is not set.
bool HasChild(GSettingsSchema* schema, const char* child) {
  gchar** children = g_settings_schema_list_children(schema);
  bool found = children && g_strv_contains(children, child);
  g_strfreev(children);
  return found;
}

std::string HostAndPort(GSettings* parent, GSettingsSchema* schema, const char* child) {
  if (!HasChild(schema, child)) return "";
  SettingsPtr settings(g_settings_get_child(parent, child));
  GSettingsSchema* child_schema = nullptr;
  g_object_get(settings.get(), "settings-schema", &child_schema, nullptr);
  bool usable = child_schema && g_settings_schema_has_key(child_schema, "host") &&
                g_settings_schema_has_key(child_schema, "port");
  if (child_schema) g_settings_schema_unref(child_schema);
  if (!usable) return "";
  std::string host = Text(settings.get(), "host");
  int port = g_settings_get_int(settings.get(), "port");
  if (host.empty() || port <= 0 || port > 65535) return "";
  // An IPv6 address needs brackets before its port.
  if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

std::vector<std::string> Strings(GSettings* settings, const char* key) {
  std::vector<std::string> out;
  gchar** values = g_settings_get_strv(settings, key);
  for (gchar** value = values; value && *value; ++value) out.emplace_back(*value);
  g_strfreev(values);
  return out;
}

}  // namespace

DesktopProxy ReadGnomeProxySettings() {
  DesktopProxy desktop;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return desktop;
  bool has_keys = g_settings_schema_has_key(schema, "mode") &&
                  g_settings_schema_has_key(schema, "autoconfig-url");
  if (!has_keys) {
    g_settings_schema_unref(schema);
    return desktop;
  }
  SettingsPtr settings(g_settings_new_full(schema, nullptr, nullptr));
  desktop.source = std::string("GNOME (") + kSchema + ")";
  // Whether someone chose the mode, or it is still the schema's default.
  GVariant* user_mode = g_settings_get_user_value(settings.get(), "mode");
  const bool mode_chosen = user_mode != nullptr;
  if (user_mode) g_variant_unref(user_mode);
  std::string mode = Text(settings.get(), "mode");
  if (mode == "auto") {
    desktop.script_url = Text(settings.get(), "autoconfig-url");
    desktop.mode =
        desktop.script_url.empty() ? DesktopProxy::Mode::kDiscover : DesktopProxy::Mode::kScript;
  } else if (mode == "manual") {
    desktop.mode = DesktopProxy::Mode::kManual;
    desktop.manual.http = HostAndPort(settings.get(), schema, "http");
    desktop.manual.https = HostAndPort(settings.get(), schema, "https");
    desktop.manual.ftp = HostAndPort(settings.get(), schema, "ftp");
    desktop.manual.socks = HostAndPort(settings.get(), schema, "socks");
    if (g_settings_schema_has_key(schema, "ignore-hosts")) {
      desktop.manual.bypass = Strings(settings.get(), "ignore-hosts");
    }
  } else if (mode == "none" && mode_chosen) {
    desktop.mode = DesktopProxy::Mode::kDirect;
  }
  g_settings_schema_unref(schema);
  return desktop;
}

#else

DesktopProxy ReadGnomeProxySettings() { return {}; }

#endif

}  // namespace signpost
