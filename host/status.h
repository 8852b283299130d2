#pragma once
// Status codes in the COM HRESULT layout: 0 is success, a negative value a failure.

#include <cstdint>

namespace signpost {

using HResult = int32_t;

constexpr HResult MakeStatus(uint32_t bits) { return static_cast<HResult>(bits); }

constexpr HResult S_OK = 0;
constexpr HResult E_FAIL = MakeStatus(0x80004005u);
constexpr HResult E_NOINTERFACE = MakeStatus(0x80004002u);
constexpr HResult E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
constexpr HResult OLE_E_BLANK = MakeStatus(0x80040007u);
constexpr HResult OLE_E_CANT_GETMONIKER = MakeStatus(0x80040009u);
// The request was queued; its answer arrives later through the result sink.
constexpr HResult E_RESOLVE_PENDING = MakeStatus(0x8004004Eu);
// A host name that does not resolve.
constexpr HResult E_HOST_NOT_FOUND = MakeStatus(0x80040FC4u);

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

}  // namespace signpost
