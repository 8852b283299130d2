// KDE's proxy settings: the [Proxy Settings] group of kioslaverc.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "embedded/desktop_proxy.h"

namespace signpost {
namespace {

// Whatever lies past this size in the file is not read.
constexpr size_t kMaxFileBytes = 1 << 20;

// Dropping "\r" lets files with CRLF line ends parse like the rest; text of blanks alone gives an
// empty string.
std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// KDE writes a manual proxy as "http://host port" (older versions "http://host:port");
// the answer wants "host:port".
std::string HostAndPort(const std::string& value) {
  std::string text = Trimmed(value);
  size_t scheme = text.find("://");
  if (scheme != std::string::npos) text.erase(0, scheme + 3);
  size_t space = text.find_first_of(" \t");
  if (space != std::string::npos) {
    std::string port = Trimmed(text.substr(space));
    text = text.substr(0, space);
    if (!port.empty() && port != "0") text += ":" + port;
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  // A proxy's user name and password are not part of a PAC answer.
  size_t at = text.rfind('@');
  // Cutting at the last '@' removes a password that itself contains one: "user:p@ss@proxy:8080"
  // leaves "proxy:8080".
  if (at != std::string::npos) text.erase(0, at + 1);
  // A blank or slash still inside, as in "proxy:8080/path", means this is no plain host and port,
  // so the result is empty.
  return text.find_first_of(" \t/") == std::string::npos ? text : "";
}

// ProxyType=4 keeps the names of environment variables in place of the proxies.
std::string FromEnvironment(const std::string& name) {
  // An empty name and an unset variable both come out as an empty string.
  const char* value = name.empty() ? nullptr : getenv(name.c_str());
  return value ? value : "";
}

std::vector<std::string> CommaList(const std::string& value) {
  std::vector<std::string> out;
  std::stringstream in(value);
  for (std::string item; std::getline(in, item, ',');) {
    item = Trimmed(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

// Keys count only inside the group and match case-sensitively; when one is repeated, the last line
// wins.
DesktopProxy ParseKioslaverc(const std::string& text, const std::string& source) {
  std::stringstream in(text);
  bool in_group = false;
  std::string type, script, http, https, ftp, socks, bypass;
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Proxy Settings]";
      continue;
    }
    // Splitting at the first '=' keeps a script URL whole when its query has more of them.
    size_t equals = line.find('=');
    if (!in_group || equals == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, equals));
    // "key[$e]" marks a value with environment variables; the value itself is the same.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, "[$e]") == 0) key.resize(key.size() - 4);
    std::string value = Trimmed(line.substr(equals + 1));
    if (key == "ProxyType") type = value;
    if (key == "Proxy Config Script") script = value;
    if (key == "httpProxy") http = value;
    if (key == "httpsProxy") https = value;
    if (key == "ftpProxy") ftp = value;
    if (key == "socksProxy") socks = value;
    if (key == "NoProxyFor") bypass = value;
  }
  DesktopProxy desktop;
  desktop.source = "KDE (" + source + ")";
  if (type == "0") {
    desktop.mode = DesktopProxy::Mode::kDirect;
  } else if (type == "1") {
    desktop.mode = DesktopProxy::Mode::kManual;
    // Matched by position: HTTP, HTTPS, FTP, SOCKS, then the bypass list.
    desktop.manual = {HostAndPort(http), HostAndPort(https), HostAndPort(ftp), HostAndPort(socks),
                      CommaList(bypass)};
  } else if (type == "4") {
    desktop.mode = DesktopProxy::Mode::kManual;
    desktop.manual = {HostAndPort(FromEnvironment(http)), HostAndPort(FromEnvironment(https)),
                      HostAndPort(FromEnvironment(ftp)), HostAndPort(FromEnvironment(socks)),
                      CommaList(FromEnvironment(bypass))};
  } else if (type == "2" && !script.empty()) {
    desktop.mode = DesktopProxy::Mode::kScript;
    desktop.script_url = script;
  } else if (type == "3" || type == "2") {
    // Type 2 reaches this branch only when its script is empty. An absent or unlisted type matches
    // no branch and leaves the mode as DesktopProxy initializes it.
    desktop.mode = DesktopProxy::Mode::kDiscover;
  }
  return desktop;
}

// An XDG_CONFIG_HOME that doesn't start with '/' is passed over in favour of HOME. With neither
// usable, or a file that can't be opened, the result is a default DesktopProxy.
DesktopProxy ReadKdeProxySettings() {
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  std::string folder = config && *config == '/' ? config
                       : home && *home          ? std::string(home) + "/.config"
                                                : "";
  if (folder.empty()) return {};
  const std::string path = folder + "/kioslaverc";
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text(kMaxFileBytes, '\0');
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  // The buffer starts at full size, filled with zeros; cutting it to the count actually read keeps
  // that padding out of the parser.
  text.resize(static_cast<size_t>(file.gcount()));
  return ParseKioslaverc(text, path);
}

}  // namespace signpost
