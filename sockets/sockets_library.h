#pragma once
// SocketsLibrary: the process-wide sockets compatibility library, loaded at run time.
//
// The module never links a sockets library. On first use it loads libsignpost-sockets.so.1
// (else libsignpost-sockets.so), looks up all 47 classic entry points by name, refuses the
// library unless every one is present, and calls through the addresses it found.
//
// One instance serves the whole process. Every user brackets its use with AcquireSockets() and
// ReleaseSockets(); the instance lives while at least one acquisition is held, so one user's
// release never pulls the library from under another. The first acquisition loads the library
// and runs start-up (WSAStartup, version 1.1); the last release runs WSACleanup and unloads it.
// A later acquisition loads and starts it again.
//
// Threads: the process-wide functions may be called from any thread. Lookups on different
// threads run at the same time; acquisition and release wait for lookups in flight.

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/status.h"
#include "platform/dynamic_library.h"

namespace signpost {

// Takes one acquisition of the process-wide instance, creating, loading and starting it when
// none exists. S_OK also when the library could not be loaded: the instance then exists but is
// not ready, and the name operations fail without calling into a library. E_OUTOFMEMORY when
// the instance cannot be allocated (no acquisition is taken then).
HResult AcquireSockets();

// Gives back one acquisition. The last one runs WSACleanup (when start-up succeeded), unloads
// the library and frees the instance. A release without a matching acquisition does nothing.
// Always S_OK.
HResult ReleaseSockets();

// Takes one acquisition, as AcquireSockets() does (the caller gives it back with
// ReleaseSockets()), and reports in *version_agreed whether the library agreed on version 1.1.
// Answers AcquireSockets()'s failure, E_FAIL when the operating-system version cannot be read,
// else S_OK. *version_agreed is cleared first.
HResult SocketsStartup(bool* version_agreed);

// This machine's host name into buffer (size bytes, terminator included) through the library's
// gethostname. E_FAIL when the library is not ready, the arguments are unusable or the call
// fails; S_OK otherwise. The caller holds an acquisition.
HResult GetLocalHostName(char* buffer, int32_t size);

// Resolves name through the library's gethostbyname. *entry receives the entry the library gave
// (null when it gave none or was not called). S_OK when the entry exists and has an address
// list, else E_HOST_NOT_FOUND; not ready or a null name also give E_HOST_NOT_FOUND with no
// entry. The entry belongs to the library and stays valid only on the calling thread until its
// next lookup, and only while the caller holds an acquisition: copy what is needed at once.
HResult LookupHostByName(const char* name, const struct hostent** entry);

// Every address of name, both families, as ';'-separated texts with IPv6 first, through the
// library's optional signpost_getaddrlist; a library without it answers from gethostbyname
// (that entry's addresses, of its one family). S_OK with *list set; E_HOST_NOT_FOUND (and
// *list empty) when the name does not resolve, the library is not ready, the name is null
// or the list is longer than kMaxAddressListBytes. The caller holds an acquisition.
HResult LookupAddressList(const char* name, std::string* list);

// The loaded library and its entry points. Used through the process-wide functions above; not
// guarded itself.
class SocketsLibrary {
 public:
  static constexpr size_t kEntryPointCount = 47;
  // The entry point names, in lookup order.
  static const char* const kEntryPointNames[kEntryPointCount];
  // Looked up besides the 47 but not required: a library without it is still ready.
  static constexpr char kAddressListName[] = "signpost_getaddrlist";
  // The longest address list LookupAddressList takes from the library.
  static constexpr size_t kMaxAddressListBytes = size_t{64} << 10;

  SocketsLibrary() = default;
  SocketsLibrary(const SocketsLibrary&) = delete;
  SocketsLibrary& operator=(const SocketsLibrary&) = delete;

  // Loads the library and looks up every entry point; answers whether it is ready. A library
  // already loaded and ready is kept; one that is not ready is unloaded and loaded again.
  bool Load();
  // Sets ready when all entry points were found; otherwise unloads the library again.
  void VerifyEntryPoints();
  // Unloads the library; not ready afterwards.
  void Unload();
  // WSAStartup with version 1.1: true when the library agreed on exactly 1.1. Another agreed
  // version is given back with WSACleanup at once. Notes the highest version's major number.
  bool StartVersion11();
  // WSACleanup, when StartVersion11() gave true and no cleanup has followed yet.
  void Cleanup();

  bool ready() const { return ready_; }
  bool version_agreed() const { return version_agreed_; }
  uint8_t HighestMajorVersion() const { return highest_major_version_; }

  // Calls into the library; the caller has checked ready().
  int CallGetHostName(char* buffer, size_t size) const;
  const struct hostent* CallGetHostByName(const char* name) const;
  bool has_address_list() const { return address_list_ != nullptr; }
  // Only when has_address_list(); the library's answer (0 on success, errno set otherwise).
  int CallGetAddressList(const char* name, char* out, size_t size) const;

 private:
  void ClearEntryPoints();

  bool ready_ = false;
  DynamicLibrary module_;
  uint8_t highest_major_version_ = 0;
  bool version_agreed_ = false;
  void* entry_points_[kEntryPointCount] = {};
  void* address_list_ = nullptr;
};

}  // namespace signpost
