#pragma once
// DesktopProxy: what the desktop's proxy settings (GNOME, KDE) say, as the embedded host
// uses it when signpost's own settings name no script.

#include <string>
#include <vector>

namespace signpost {

// Proxies set by hand, each "host:port" or empty, and the hosts that bypass them.
struct ManualProxies {
  std::string http;
  std::string https;
  std::string ftp;
  std::string socks;
  // Host names ("example.com", "*.example.com", ".example.com"), addresses and IPv4
  // prefixes ("10.0.0.0/8") that go direct.
  std::vector<std::string> bypass;

  // The PAC-style answer for a URL: DIRECT for a bypassed host, else the proxy of the URL's
  // scheme (PROXY), else the SOCKS proxy (SOCKS5), else DIRECT.
  std::string AnswerFor(const std::string& url, const std::string& host) const;
};

struct DesktopProxy {
  enum class Mode {
    kUnset,     // the desktop says nothing; signpost decides alone
    kScript,    // script_url is the PAC script
    kDiscover,  // find the script by discovery
    kDirect,    // no proxy: every answer is DIRECT
    kManual,    // proxies set by hand: manual
  };
  Mode mode = Mode::kUnset;
  std::string script_url;
  ManualProxies manual;
  // Who said it, for the log: "GNOME (org.gnome.system.proxy)", "KDE (/home/u/.config/kioslaverc)".
  std::string source;
};

// Reads GNOME's settings through GIO when the org.gnome.system.proxy schema is installed.
// A mode nobody has set (the schema's default "none") counts as unset, so that an untouched
// desktop does not turn discovery off.
DesktopProxy ReadGnomeProxySettings();

// Reads KDE's [Proxy Settings] from kioslaverc in $XDG_CONFIG_HOME (else ~/.config):
// ProxyType 0 no proxy, 1 proxies set by hand, 2 the script in "Proxy Config Script", 3
// discovery, 4 proxies named by the environment variables that the keys name.
DesktopProxy ReadKdeProxySettings();
// The same from a kioslaverc's text; `source` names the file.
DesktopProxy ParseKioslaverc(const std::string& text, const std::string& source);

// The desktop's settings: KDE's first in a KDE session (XDG_CURRENT_DESKTOP), else GNOME's
// first; the first that says something wins.
DesktopProxy ReadDesktopProxySettings();

}  // namespace signpost
