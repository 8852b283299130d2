/*
 * Creates objects by class identity through makers held in a table. The constructor fills in the
 * value and property bag makers; Provide adds or replaces others. Create consults a class's
 * failure code first, then its maker, and counts what was made.
 */
#include "host/testing/fake_factory.h"

#include "host/host_classes.h"
#include "host/testing/fake_property_bag.h"
#include "host/testing/fake_value.h"

namespace signpost {

FakeFactory::FakeFactory() : TrackedObject("FakeFactory") {
  // The cast picks the interface before the type is lost in void**, since a caller reads the
  // pointer back as that interface.
  Provide(kClassHostValue, [](void** out) {
    *out = static_cast<HostValue*>(MakeCounted<FakeValue>().Detach());
    return S_OK;
  });
  Provide(kClassHostPropertyBag, [](void** out) {
    *out = static_cast<HostPropertyBag*>(MakeCounted<FakePropertyBag>().Detach());
    return S_OK;
  });
}

HResult FakeFactory::Create(const Guid& class_id, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  ClassEntry& entry = EntryFor(class_id);
  // Only a negative code blocks creation; a positive one set with Fail lets the maker run.
  if (Failed(entry.failure)) return entry.failure;
  if (!entry.maker) return E_FAIL;
  FakeObjectMaker maker = entry.maker;  // a maker may provide further classes
  HResult hr = maker(out);
  // Looked up again because a maker that provides a new class can grow the vector and leave the
  // earlier reference dangling.
  if (Succeeded(hr) && *out) ++EntryFor(class_id).created;
  return hr;
}

void FakeFactory::Provide(const Guid& class_id, FakeObjectMaker maker) {
  EntryFor(class_id).maker = std::move(maker);
}

void FakeFactory::Fail(const Guid& class_id, HResult code) { EntryFor(class_id).failure = code; }

void FakeFactory::Allow(const Guid& class_id) { EntryFor(class_id).failure = S_OK; }

// Searches by itself because EntryFor would add an entry for an unknown class.
int FakeFactory::CreatedCount(const Guid& class_id) const {
  for (const auto& entry : classes_) {
    if (entry.class_id == class_id) return entry.created;
  }
  return 0;
}

FakeFactory::ClassEntry& FakeFactory::EntryFor(const Guid& class_id) {
  for (auto& entry : classes_) {
    if (entry.class_id == class_id) return entry;
  }
  // The new entry has no maker and keeps the default S_OK and zero count. The returned reference
  // holds only until the next class is added.
  classes_.push_back({class_id, nullptr});
  return classes_.back();
}

}  // namespace signpost
