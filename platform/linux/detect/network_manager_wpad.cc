#include "platform/linux/detect/network_manager_wpad.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/detect/proxy_url.h"

namespace signpost {
namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
constexpr char kManagerInterface[] = "org.freedesktop.NetworkManager";
constexpr char kActiveInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kDhcp4Interface[] = "org.freedesktop.NetworkManager.DHCP4Config";
constexpr char kWpadOption[] = "wpad";
// Each call's wait for an answer; detection runs on a worker, but must end.
constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;
// A machine has a handful of active connections; more is not a state worth reading.
constexpr size_t kMaxActiveConnections = 32;

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The system bus, or the bus the variable names; null when there is none to ask.
Bus OpenBus() {
  const char* address = secure_getenv(kNetworkManagerBusVariable);
  if (address != nullptr && *address == '\0') return nullptr;
  sd_bus* raw = nullptr;
  if (address == nullptr ? sd_bus_open_system(&raw) < 0 : sd_bus_new(&raw) < 0) return nullptr;
  Bus bus(raw);
  if (address != nullptr && (sd_bus_set_address(raw, address) < 0 ||
                             sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)) {
    return nullptr;
  }
  if (sd_bus_set_method_call_timeout(raw, kCallTimeoutMicroseconds) < 0) return nullptr;
  return bus;
}

// NetworkManager's property `name` of `interface` at `path`, read as far as the inside of
// its variant, which must hold `contents`. Null when the call fails or the value is of
// another type. The service is not started for the call.
Message GetProperty(sd_bus* bus, const char* path, const char* interface, const char* name,
                    const char* contents) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus, &call, kService, path, "org.freedesktop.DBus.Properties",
                                     "Get") < 0) {
    return nullptr;
  }
  Message request(call);
  if (sd_bus_message_set_auto_start(call, 0) < 0 ||
      sd_bus_message_append(call, "ss", interface, name) < 0) {
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* answer = nullptr;
  const int called = sd_bus_call(bus, call, 0, &error, &answer);
  sd_bus_error_free(&error);
  if (called < 0) return nullptr;
  Message reply(answer);
  if (sd_bus_message_enter_container(answer, 'v', contents) <= 0) return nullptr;
  return reply;
}

// An object path property; empty when missing or "/" (NetworkManager's "none").
std::string ObjectPath(sd_bus* bus, const char* path, const char* interface, const char* name) {
  Message reply = GetProperty(bus, path, interface, name, "o");
  const char* value = nullptr;
  if (!reply || sd_bus_message_read(reply.get(), "o", &value) <= 0 || value == nullptr ||
      std::strcmp(value, "/") == 0) {
    return {};
  }
  return value;
}

// The primary connection first, then the other active connections in NetworkManager's
// order.
std::vector<std::string> ActiveConnections(sd_bus* bus) {
  std::vector<std::string> paths;
  std::string primary = ObjectPath(bus, kManagerPath, kManagerInterface, "PrimaryConnection");
  if (!primary.empty()) paths.push_back(primary);
  Message reply = GetProperty(bus, kManagerPath, kManagerInterface, "ActiveConnections", "ao");
  if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "o") <= 0) return paths;
  const char* path = nullptr;
  while (paths.size() < kMaxActiveConnections && sd_bus_message_read(reply.get(), "o", &path) > 0 &&
         path != nullptr) {
    if (path != primary) paths.emplace_back(path);
  }
  return paths;
}

// The string value of the "wpad" entry of a DHCP4Config's Options (a{sv}); empty without
// one or when it is not a string.
std::string WpadOption(sd_bus* bus, const std::string& config) {
  Message reply = GetProperty(bus, config.c_str(), kDhcp4Interface, "Options", "a{sv}");
  sd_bus_message* options = reply.get();
  if (!options || sd_bus_message_enter_container(options, 'a', "{sv}") <= 0) return {};
  while (sd_bus_message_enter_container(options, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(options, "s", &key) <= 0 || key == nullptr) return {};
    if (std::strcmp(key, kWpadOption) == 0) {
      const char* value = nullptr;
      if (sd_bus_message_enter_container(options, 'v', "s") <= 0 ||
          sd_bus_message_read(options, "s", &value) <= 0 || value == nullptr) {
        return {};
      }
      return value;
    }
    if (sd_bus_message_skip(options, "v") < 0 || sd_bus_message_exit_container(options) < 0) {
      return {};
    }
  }
  return {};
}

}  // namespace

std::string NetworkManagerWpadUrl() {
  Bus bus = OpenBus();
  if (!bus) return {};
  for (const std::string& connection : ActiveConnections(bus.get())) {
    const std::string config =
        ObjectPath(bus.get(), connection.c_str(), kActiveInterface, "Dhcp4Config");
    if (config.empty()) continue;
    std::string url = WpadOption(bus.get(), config);
    if (!url.empty() && IsWellFormedProxyUrl(url)) return url;
  }
  return {};
}

}  // namespace signpost
