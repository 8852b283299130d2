/*
 * Answers each query in a fixed order: count it, apply refusals, try the offered services, then
 * fall back on the root's own interfaces. The three lists are searched linearly by identity.
 */
#include "host/testing/fake_root.h"

#include <algorithm>

namespace signpost {

HResult FakeRoot::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_NOINTERFACE;
  *out = nullptr;
  // Counted before any answer is chosen, so refused and unknown identities count as well; a null
  // out pointer has already returned uncounted.
  auto counted = std::find_if(queries_.begin(), queries_.end(),
                              [&](const auto& entry) { return entry.first == iid; });
  if (counted == queries_.end()) {
    queries_.emplace_back(iid, 1);
  } else {
    ++counted->second;
  }
  // Checked ahead of both services and the base class, so a test can refuse even the root's own
  // identities.
  if (std::find(refused_.begin(), refused_.end(), iid) != refused_.end()) return E_NOINTERFACE;
  for (const auto& [offered, service] : services_) {
    if (offered == iid) return service->QueryInterface(iid, out);
  }
  return Component::QueryInterface(iid, out);
}

void FakeRoot::Offer(const Guid& iid, Unknown* service) {
  for (auto& [offered, held] : services_) {
    if (offered == iid) {
      held = ComPtr<Unknown>(service);
      return;
    }
  }
  services_.emplace_back(iid, ComPtr<Unknown>(service));
}

void FakeRoot::Refuse(const Guid& iid) {
  // Listed once at most, and one Answer lifts the refusal however often Refuse was called.
  if (std::find(refused_.begin(), refused_.end(), iid) == refused_.end()) refused_.push_back(iid);
}

void FakeRoot::Answer(const Guid& iid) {
  refused_.erase(std::remove(refused_.begin(), refused_.end(), iid), refused_.end());
}

int FakeRoot::QueryCount(const Guid& iid) const {
  for (const auto& [queried, count] : queries_) {
    if (queried == iid) return count;
  }
  return 0;
}

}  // namespace signpost
