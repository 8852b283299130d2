#include "platform/hardware_address.h"

#include <net/if.h>

#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "platform/linux/discovery/resolv_conf.h"

namespace signpost {
namespace {

// sysfs attributes report a size of one page whatever they hold.
constexpr size_t kAttributeLimit = 4096;

// A name that stays one entry below /sys/class/net.
bool IsPlainInterfaceName(const char* name) {
  size_t length = strnlen(name, IFNAMSIZ);
  if (length == 0 || length >= IFNAMSIZ) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

}  // namespace

bool ReadHardwareAddress(const char* interface_name, uint8_t address[kHardwareAddressSize]) {
  if (!interface_name || !address || !IsPlainInterfaceName(interface_name)) return false;
  std::string path = std::string("/sys/class/net/") + interface_name + "/address";
  std::string text;
  if (!file_system::ReadWholeFile(path.c_str(), kAttributeLimit, &text)) return false;
  return ParseHardwareAddressText(text, address);
}

}  // namespace signpost
