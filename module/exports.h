#pragma once
// The module functions that a host finds by name in libsignpost.so.

#include <cstdint>

#include "host/resolver_interfaces.h"

#define SIGNPOST_EXPORT extern "C" __attribute__((visibility("default")))

// S_OK when the module holds no live resolver and may be unloaded, else E_FAIL.
SIGNPOST_EXPORT int32_t CanUnload();

// A new resolver with one reference, as its PluginComponent interface, into *component:
// S_OK, or E_OUTOFMEMORY with *component null. The host then calls Initialize with its root.
SIGNPOST_EXPORT int32_t CreateResolver(signpost::PluginComponent** component);

// Fills the module's folder table from list: zero-terminated "name=folder" texts ended by
// an empty text (two zero bytes in a row). Texts without '=' and empty folders are passed
// over; a name given again replaces its folder. A null list changes nothing. Always S_OK.
// Must not run while a resolver looks a folder up.
SIGNPOST_EXPORT int32_t SetFolders(const char* list);

// Moves the file or folder source to destination (same file system), first removing an
// empty folder standing there; anything else at destination is never replaced. S_OK, or
// E_FAIL (also for a null path or a missing source).
SIGNPOST_EXPORT int32_t MoveReplacing(const char* source, const char* destination);
