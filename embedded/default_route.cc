#include "embedded/default_route.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "platform/file_system.h"

namespace signpost {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT: unreachable, prohibit
constexpr size_t kTableLimit = 1 << 20;

bool ParseHex(const std::string& text, unsigned long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 16);
  return *end == '\0';
}

bool ParseDecimal(const std::string& text, unsigned long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

std::string DefaultRouteInterface(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  std::string chosen;
  unsigned long best = std::numeric_limits<unsigned long>::max();
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags_text, refcnt, use, metric_text, mask;
    if (!(fields >> name >> destination >> gateway >> flags_text >> refcnt >> use >> metric_text >>
          mask)) {
      continue;
    }
    unsigned long to = 0, netmask = 0, flags = 0, metric = 0;
    if (!ParseHex(destination, &to) || !ParseHex(mask, &netmask) || !ParseHex(flags_text, &flags) ||
        !ParseDecimal(metric_text, &metric)) {
      continue;
    }
    if (to != 0 || netmask != 0 || !(flags & kRouteUp) || (flags & kRouteReject)) continue;
    if (chosen.empty() || metric < best) {
      chosen = name;
      best = metric;
    }
  }
  return chosen;
}

std::string ReadDefaultRouteInterface(const std::string& path) {
  std::string table;
  if (!file_system::ReadWholeFile(path.c_str(), kTableLimit, &table)) return std::string();
  return DefaultRouteInterface(table);
}

}  // namespace signpost
