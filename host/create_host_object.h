#pragma once
// CreateHostObject: the one routine through which the module makes host objects (values,
// property bags, transfer requests, workers). It asks the root for its HostFactory for this
// one call only, so no factory reference outlives the creation.

#include "host/com_ptr.h"
#include "host/host_services.h"

namespace signpost {

// A new object of `class_id` into *out as interface T (one reference). E_FAIL without a
// root; otherwise the factory's answer, a non-negative one meaning success. *out is null
// on failure.
template <class T>
HResult CreateHostObject(HostRoot* root, const Guid& class_id, ComPtr<T>* out) {
  *out = nullptr;
  if (!root) return E_FAIL;
  ComPtr<HostFactory> factory;
  HResult hr = root->QueryInterface(HostFactory::kIid, factory.PutVoid());
  if (Failed(hr)) return hr;
  if (!factory) return E_FAIL;
  hr = factory->Create(class_id, out->PutVoid());
  if (Failed(hr)) {
    *out = nullptr;
    return hr;
  }
  return *out ? hr : E_FAIL;
}

}  // namespace signpost
