#pragma once
// LocalAddressSlot: this machine's dotted IPv4 address as myIpAddress first found it, or as
// the host fixed it. Filled at most once for the life of the process and never refreshed.
// Guarded, as evaluations may run on several threads.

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
  // Fill, by the host: the address then stands for the machine in myIpAddressEx too.
  void Fix(const std::string& address);
  // The address the host fixed, if it did.
  std::optional<std::string> Fixed() const;
  // Nothing in the module empties the slot; tests start from an empty one.
  void ClearForTesting();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> address_;
  bool fixed_ = false;
};

}  // namespace signpost
