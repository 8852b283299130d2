#pragma once
// Status codes in the COM HRESULT layout: 0 is success, a negative value a failure.

#include <cstdint>

namespace signpost {

using HResult = int32_t;

constexpr HResult MakeStatus(uint32_t bits) { return static_cast<HResult>(bits); }

constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;  // success, answering no
constexpr HResult E_FAIL = MakeStatus(0x80004005u);
constexpr HResult E_NOINTERFACE = MakeStatus(0x80004002u);
constexpr HResult E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
constexpr HResult OLE_E_BLANK = MakeStatus(0x80040007u);
constexpr HResult OLE_E_CANT_GETMONIKER = MakeStatus(0x80040009u);
// Two codes stand for several things each. Code names the meaning, never the raw value.
// OLE_E_CANT_GETMONIKER:
constexpr HResult E_NO_TRANSFER_DIRECTORY = OLE_E_CANT_GETMONIKER;    // the host offers none
constexpr HResult E_AUTHENTICATION_DECLINED = OLE_E_CANT_GETMONIKER;  // no credentials given
constexpr HResult E_LISTENER_NOT_FOUND = OLE_E_CANT_GETMONIKER;  // RemoveListener: not registered
// OLE_E_BLANK:
constexpr HResult E_TRANSFER_REFUSED = OLE_E_BLANK;  // a step of the transfer chain refused
constexpr HResult E_ENGINE_NOT_READY = OLE_E_BLANK;  // the script engine could not be set up
// The request was queued; its answer arrives later through the result sink.
constexpr HResult E_RESOLVE_PENDING = MakeStatus(0x8004004Eu);
// A host name that does not resolve.
constexpr HResult E_HOST_NOT_FOUND = MakeStatus(0x80040FC4u);

// Success is tested with Succeeded and Failed. A call whose contract makes 0 its one
// success is compared with S_OK instead, and only then: a yes-or-no question
// (IsSignalled, IsCurrentThread) and a host answer that must be exactly 0 before the module
// goes on (settings reads, the transfer chain), since a host may answer a positive code
// where it means "no".
constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

}  // namespace signpost
