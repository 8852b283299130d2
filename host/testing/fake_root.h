#pragma once
// FakeRoot: the HostRoot of the fake host. QueryInterface answers the root's own identities
// with the root, and any offered service identity with that service's own answer, unless
// the test refuses the identity.

#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeRoot final : public Component<FakeRoot, HostRoot>, private TrackedObject {
 public:
  FakeRoot() : TrackedObject("FakeRoot") {}

  HResult QueryInterface(const Guid& iid, void** out) override;

  // Answers `iid` with `service` (which must answer it itself); replaces an earlier offer.
  void Offer(const Guid& iid, Unknown* service);
  // Refused identities answer E_NOINTERFACE, offered or not, until Answer.
  void Refuse(const Guid& iid);
  void Answer(const Guid& iid);
  // Queries for the identity so far, answered or not.
  int QueryCount(const Guid& iid) const;
  // Drops every offered service.
  void Withdraw() { services_.clear(); }

 private:
  ~FakeRoot() override = default;

  std::vector<std::pair<Guid, ComPtr<Unknown>>> services_;
  std::vector<Guid> refused_;
  std::vector<std::pair<Guid, int>> queries_;
};

}  // namespace signpost
