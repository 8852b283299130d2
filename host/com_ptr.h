#pragma once
// ComPtr<T>: the one owner of a counted reference. Copying adds a reference, destruction
// releases it. Raw pointers in this code base are back links whose lifetime is documented
// where they are stored.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "host/unknown.h"

namespace signpost {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  // Takes over the reference of a pointer to a derived interface or class.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference that the caller already holds (no AddRef).
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the reference now; the pointer becomes null.
  void Reset() {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }
  // Hands the reference to the caller without releasing it.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // For out-parameters: releases what is held and gives the address to fill.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Typed identity query: fills *out with U's interface of this object.
  template <class U>
  HResult As(ComPtr<U>* out) const {
    if (!p_) return E_NOINTERFACE;
    return p_->QueryInterface(U::kIid, out->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}
template <class T>
bool operator!=(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() != nullptr;
}

// A new counted object holding its first reference: MakeCounted<T>(args...) in place of
// ComPtr<T>(new T(args...)).
template <class T, class... Args>
ComPtr<T> MakeCounted(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// Queries `from` for U's interface.
template <class U, class T>
ComPtr<U> QueryAs(T* from) {
  ComPtr<U> out;
  if (from) (void)from->QueryInterface(U::kIid, out.PutVoid());
  return out;
}

}  // namespace signpost
