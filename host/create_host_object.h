#pragma once
// QueryHostService and CreateHostObject: the one pair of routines through which the module
// gets what the host offers. QueryHostService asks the root for one of its services (log,
// settings, timer, network, adapter list, transfer directory, factory); CreateHostObject
// makes host objects (values, property bags, transfer requests, workers), asking the root
// for its HostFactory for this one call only, so no factory reference outlives the creation.

#include "host/com_ptr.h"
#include "host/host_services.h"

namespace signpost {

// The root's service T into *out (one reference). E_FAIL without a root, or when the root
// answers success without an object; otherwise the root's answer, a non-negative one
// meaning success. *out is null on failure.
template <class T>
HResult QueryHostService(HostRoot* root, ComPtr<T>* out) {
  *out = nullptr;
  if (!root) return E_FAIL;
  HResult hr = root->QueryInterface(T::kIid, out->PutVoid());
  if (Failed(hr)) {
    *out = nullptr;
    return hr;
  }
  return *out ? hr : E_FAIL;
}

// A new object of `class_id` into *out as interface T (one reference). E_FAIL without a
// root; otherwise the factory's answer, a non-negative one meaning success. *out is null
// on failure.
template <class T>
HResult CreateHostObject(HostRoot* root, const Guid& class_id, ComPtr<T>* out) {
  *out = nullptr;
  ComPtr<HostFactory> factory;
  HResult hr = QueryHostService(root, &factory);
  if (Failed(hr)) return hr;
  hr = factory->Create(class_id, out->PutVoid());
  if (Failed(hr)) {
    *out = nullptr;
    return hr;
  }
  return *out ? hr : E_FAIL;
}

}  // namespace signpost
