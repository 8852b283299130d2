#pragma once
// Component<Derived, Interfaces...>: writes QueryInterface, AddRef and Release once for an
// object that derives from several interfaces and shares one atomic count among them.
//
//   class PollTimerCallback final : public Component<PollTimerCallback, HostCallback> {
//     void* FindInterface(const Guid& iid) {
//       return MatchInterface(iid, As<HostCallback>(HostCallback::kIid),
//                                  As<HostCallback>(kUnknownIid));
//     }
//     ...
//   };
//
// FindInterface lists the answered identities in the order they are tested. A new object
// starts with a count of 0; its creator takes the first reference. The last Release deletes
// the object, so the derived destructor runs the object's teardown. Destructors of
// derived classes should be private or protected so that only Release deletes.

#include <atomic>
#include <cstdint>

#include "host/unknown.h"

namespace signpost {

// One entry of an identity table: the identity and the interface it answers with.
template <class Iface>
struct As {
  explicit constexpr As(const Guid& id) : iid(id) {}
  const Guid& iid;
};

template <class Derived, class... Interfaces>
class Component : public Interfaces... {
 public:
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_NOINTERFACE;
    *out = static_cast<Derived*>(this)->FindInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The first entry whose identity equals iid gives the answer; null when none does.
  template <class... Ifaces>
  void* MatchInterface(const Guid& iid, As<Ifaces>... entries) {
    void* found = nullptr;
    ((void)(found == nullptr && entries.iid == iid
                ? (found = static_cast<Ifaces*>(static_cast<Derived*>(this)), true)
                : false),
     ...);
    return found;
  }

 private:
  std::atomic<uint32_t> count_{0};
};

}  // namespace signpost
