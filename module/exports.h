#pragma once
// The module functions that a host finds by name in libsignpost.so.

#include <cstdint>

#define SIGNPOST_EXPORT extern "C" __attribute__((visibility("default")))

// S_OK when the module holds no live resolver and may be unloaded, else E_FAIL.
SIGNPOST_EXPORT int32_t CanUnload();
