/*
 * Keeps one optional address for the whole process behind a mutex; the first Fill wins.
 */
#include "pac/local_address_slot.h"

namespace signpost {

LocalAddressSlot& LocalAddressSlot::Instance() {
  // Never deleted, so it stays usable while the process shuts down.
  static LocalAddressSlot* slot = new LocalAddressSlot();
  return *slot;
}

std::optional<std::string> LocalAddressSlot::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

void LocalAddressSlot::Fill(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!address_) address_ = address;
}

void LocalAddressSlot::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  address_.reset();
}

}  // namespace signpost
