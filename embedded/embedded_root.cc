/*
 * Keeps two tables keyed by Guid, makers of new objects and shared service objects, each under its
 * owner's mutex. Lookups scan the whole vector or stop at the first match, and registering never
 * checks for duplicates.
 */
#include "embedded/embedded_root.h"

namespace signpost {

HResult ServiceFactory::Create(const Guid& class_id, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  Maker maker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, make] : makers_) {
      // The scan runs on after a match, so the last maker registered for a class wins.
      if (id == class_id) maker = make;
    }
  }
  // Run outside the lock, so that a maker may call back into this factory.
  return maker ? maker(out) : E_NOINTERFACE;
}

void ServiceFactory::Register(const Guid& class_id, Maker maker) {
  std::lock_guard<std::mutex> lock(mutex_);
  makers_.emplace_back(class_id, std::move(maker));
}

HResult EmbeddedRoot::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_NOINTERFACE;
  if (Succeeded(Component::QueryInterface(iid, out))) return S_OK;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, service] : services_) {
    if (id == iid) {
      service->AddRef();
      *out = service.Get();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void EmbeddedRoot::AddService(const Guid& iid, Unknown* service) {
  std::lock_guard<std::mutex> lock(mutex_);
  services_.emplace_back(iid, ComPtr<Unknown>(service));
}

void EmbeddedRoot::ClearServices() {
  // Declared outside the locked block, so that the table's references are dropped after the mutex
  // is released.
  decltype(services_) services;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    services.swap(services_);
  }
}

}  // namespace signpost
