#pragma once
// EmbeddedRoot: the HostRoot the embedded host gives the module. Each service is a host
// object registered under its interface identity; QueryInterface hands out references.
// ServiceFactory: HostFactory over a table of class identities.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class ServiceFactory final : public Component<ServiceFactory, HostFactory> {
 public:
  // Makes a new object of a class, with one reference, as its primary interface.
  using Maker = std::function<HResult(void** out)>;

  HResult Create(const Guid& class_id, void** out) override;
  void Register(const Guid& class_id, Maker maker);

 private:
  ~ServiceFactory() override = default;
  std::mutex mutex_;
  std::vector<std::pair<Guid, Maker>> makers_;
};

class EmbeddedRoot final : public Component<EmbeddedRoot, HostRoot> {
 public:
  // Answers the root itself, or a registered service.
  HResult QueryInterface(const Guid& iid, void** out) override;

  // Registers `service` (a pointer to the interface identified by iid).
  void AddService(const Guid& iid, Unknown* service);
  // Drops every service, so the references they hold on each other are released.
  void ClearServices();

 private:
  ~EmbeddedRoot() override = default;
  std::mutex mutex_;
  std::vector<std::pair<Guid, ComPtr<Unknown>>> services_;
};

}  // namespace signpost
