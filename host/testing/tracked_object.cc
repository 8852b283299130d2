/*
 * Keeps one process-wide list of live objects, keyed by serial and guarded by one mutex. A caller
 * notes NextTrackedSerial first and later passes it to LiveTrackedObjects, which then leaves out
 * objects made earlier.
 */
#include "host/testing/tracked_object.h"

#include <map>
#include <mutex>

namespace signpost {
namespace {

// Fakes may be made and released on worker threads as well as the test's own.
struct Registry {
  std::mutex mutex;
  uint64_t next_serial = 1;
  std::map<uint64_t, std::string> live;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: objects may outlive main
  return *registry;
}

}  // namespace

TrackedObject::TrackedObject(std::string kind) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  // Serials only grow and are not reused after an object dies, so a larger one means a later
  // object.
  serial_ = registry.next_serial++;
  registry.live.emplace(serial_, std::move(kind));
}

TrackedObject::~TrackedObject() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.live.erase(serial_);
}

uint64_t NextTrackedSerial() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  // Reads the number without using it up.
  return registry.next_serial;
}

std::vector<std::string> LiveTrackedObjects(uint64_t since) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  std::vector<std::string> names;
  // The map is sorted by serial: with 3, 5 and 8 alive and since 4, the loop starts at 5 and lists
  // 5 and 8.
  for (auto it = registry.live.lower_bound(since); it != registry.live.end(); ++it) {
    names.push_back(it->second + " #" + std::to_string(it->first));
  }
  return names;
}

}  // namespace signpost
