#pragma once
// Component<Derived, Interfaces...>: writes QueryInterface, AddRef and Release once for an
// object that derives from several interfaces and shares one atomic count among them.
//
//   class PollTimerCallback final : public Component<PollTimerCallback, HostCallback> {
//     ...
//   };
//
// The list is the object's answers: each listed interface answers its own identity, and the
// universal identity answers with the first one. An interface the object implements for a
// caller that holds it directly, but must never hand out through a query, is listed as
// Hidden<Interface>. An object whose answers change while it lives (a test double that
// refuses some of them on request) writes its own FindInterface and ends it with
// FindListedInterface.
//
// A new object starts with a count of 0; MakeCounted (com_ptr.h) takes the first
// reference. The last Release deletes the object, so the derived destructor runs the
// object's teardown. Destructors of derived classes should be private or protected so that
// only Release deletes.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "host/unknown.h"

namespace signpost {

// A base interface that the component's queries never answer.
template <class Iface>
struct Hidden : Iface {};

namespace component_internal {

template <class Iface>
struct IsHidden : std::false_type {};
template <class Iface>
struct IsHidden<Hidden<Iface>> : std::true_type {};

// The first listed interface that is not hidden: the one the universal identity answers.
template <class... Ifaces>
struct Primary {
  using type = void;
};
template <class First, class... Rest>
struct Primary<First, Rest...> {
  using type = std::conditional_t<IsHidden<First>::value, typename Primary<Rest...>::type, First>;
};

}  // namespace component_internal

template <class Derived, class... Interfaces>
class Component : public Interfaces... {
  using PrimaryInterface = typename component_internal::Primary<Interfaces...>::type;
  static_assert(!std::is_void_v<PrimaryInterface>, "a component answers at least one interface");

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

  // The interface that answers iid, as the list says; null when none does. A derived class
  // with answers of its own hides this with its own FindInterface.
  void* FindInterface(const Guid& iid) { return FindListedInterface(iid); }

 protected:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  void* FindListedInterface(const Guid& iid) {
    if (iid == kUnknownIid) return static_cast<PrimaryInterface*>(static_cast<Derived*>(this));
    void* found = nullptr;
    ((found = found ? found : Listed<Interfaces>(iid)), ...);
    return found;
  }

 private:
  template <class Iface>
  void* Listed(const Guid& iid) {
    if constexpr (component_internal::IsHidden<Iface>::value) {
      return nullptr;
    } else {
      return iid == Iface::kIid ? static_cast<Iface*>(static_cast<Derived*>(this)) : nullptr;
    }
  }

  std::atomic<uint32_t> count_{0};
};

}  // namespace signpost
