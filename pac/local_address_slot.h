#pragma once
// LocalAddressSlot: this machine's dotted IPv4 address as myIpAddress first found it. Filled
// at most once for the life of the process and never refreshed. It holds only what the
// machine answered: an address a host fixes is that host's own (EngineOwner::
// FixedLocalAddressForNatives) and never lands here. Guarded, as evaluations may run on
// several threads.

#include <mutex>
#include <optional>
#include <string>

namespace signpost {

class LocalAddressSlot {
 public:
  static LocalAddressSlot& Instance();

  std::optional<std::string> Get() const;
  // Keeps address when the slot is still empty; a filled slot keeps its first text.
  void Fill(const std::string& address);
  // Nothing in the module empties the slot; tests start from an empty one.
  void ClearForTesting();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> address_;
};

}  // namespace signpost
