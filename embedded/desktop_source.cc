#include "embedded/desktop_source.h"

#include <cstdlib>

#include "embedded/host_value.h"
#include "embedded/open_options.h"
#include "host/setting_keys.h"

namespace signpost {
namespace {

constexpr int32_t kInfo = 6;

std::string ConfiguredUrl(SettingsFile* settings) {
  return SettingText(settings, kConfiguredScriptUrlSetting);
}

void Log(LogWriter* log, const std::string& line) {
  if (log) log->Line(kInfo, line);
}

DesktopProxy ReadDesktop() {
  const char* desktop = getenv("XDG_CURRENT_DESKTOP");
  const bool kde_first = desktop && std::string(desktop).find("KDE") != std::string::npos;
  DesktopProxy first = kde_first ? ReadKdeProxySettings() : ReadGnomeProxySettings();
  if (first.mode != DesktopProxy::Mode::kUnset) return first;
  return kde_first ? ReadGnomeProxySettings() : ReadKdeProxySettings();
}

}  // namespace

DesktopProxy ApplyDesktopProxySettings(bool pac_given, SettingsFile* settings, LogWriter* log) {
  if (pac_given) {
    Log(log, "script source: --pac " + ConfiguredUrl(settings));
    return {};
  }
  std::string own = ConfiguredUrl(settings);
  if (!own.empty()) {
    Log(log, "script source: signpost's settings (" + settings->path() + "): " + own);
    return {};
  }
  DesktopProxy desktop = ReadDesktop();
  switch (desktop.mode) {
    case DesktopProxy::Mode::kUnset:
      Log(log, "script source: discovery (no script configured, no desktop proxy settings)");
      return {};
    case DesktopProxy::Mode::kScript:
      // Desktops take a file's path as the script's location too.
      if (desktop.script_url[0] == '/') {
        std::string url, why;
        if (PacUrlFromLocation(desktop.script_url, &url, &why)) desktop.script_url = url;
      }
      settings->SetOverride(kConfiguredScriptUrlSetting, desktop.script_url);
      Log(log, "script source: " + desktop.source + ": " + desktop.script_url);
      return {};
    case DesktopProxy::Mode::kDiscover:
      Log(log, "script source: discovery, as " + desktop.source + " asks");
      return {};
    case DesktopProxy::Mode::kDirect:
      Log(log, "no script: " + desktop.source + " says no proxy; every answer is DIRECT");
      return desktop;
    case DesktopProxy::Mode::kManual:
      Log(log, "no script: " + desktop.source + " names proxies by hand (http " +
                   (desktop.manual.http.empty() ? "-" : desktop.manual.http) + ", https " +
                   (desktop.manual.https.empty() ? "-" : desktop.manual.https) + ", socks " +
                   (desktop.manual.socks.empty() ? "-" : desktop.manual.socks) + ")");
      return desktop;
  }
  return {};
}

}  // namespace signpost
