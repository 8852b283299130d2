#pragma once
// FakeFactory: a HostFactory that makes FakeValue and FakePropertyBag objects, and any
// other class a test (or a later fake) provides a maker for. Each class can be made to fail.

#include <functional>
#include <vector>

#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

// Makes one object with one reference into *out (its primary interface); answers as
// HostFactory::Create does.
using FakeObjectMaker = std::function<HResult(void** out)>;

class FakeFactory final : public Component<FakeFactory, HostFactory>, private TrackedObject {
 public:
  FakeFactory();

  // A class without a maker answers E_FAIL, as a class the host does not know.
  HResult Create(const Guid& class_id, void** out) override;

  // Replaces the maker of a class.
  void Provide(const Guid& class_id, FakeObjectMaker maker);
  // Creating the class answers `code` (and null) until Allow.
  void Fail(const Guid& class_id, HResult code = E_OUTOFMEMORY);
  void Allow(const Guid& class_id);
  // Successful creations of the class so far.
  int CreatedCount(const Guid& class_id) const;

 private:
  struct ClassEntry {
    Guid class_id;
    FakeObjectMaker maker;
    HResult failure = S_OK;
    int created = 0;
  };

  ~FakeFactory() override = default;

  ClassEntry& EntryFor(const Guid& class_id);

  std::vector<ClassEntry> classes_;
};

}  // namespace signpost
