#pragma once
// Control of the fake sockets library for tests.
//
// The fake is a shared library named like the real one (SONAME libsignpost-sockets.so.1) that
// exports the same 47 entry points and signpost_getaddrlist, and answers lookups from a table
// the test fills. Link a test with the CMake target `signpost_fake_sockets`: the fake is then
// loaded into the process before main() runs, and the module's load of
// libsignpost-sockets.so.1 finds it there by that name. The target
// `signpost_fake_sockets_incomplete` brings a variant that lacks WSACleanup, which the module
// must refuse; `signpost_fake_sockets_without_address_list` one that lacks only the optional
// signpost_getaddrlist. A test links one of the three.
//
// The fake is loaded without joining the process-wide lookup scope, so it never stands in for
// the C library's own gethostbyname or gethostname for other code in the test.
// Every function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" {

// Forgets every answer and count. Afterwards: no name resolves, the local host name is
// "fakehost", and WSAStartup agrees on version 1.1 with 2.2 as the highest.
void FakeSocketsReset(void);
// name's IPv4 addresses (dotted texts), in this order, replacing its earlier IPv4 answer;
// count 0 gives an entry whose address list is empty. gethostbyname(name) answers an IPv4
// entry with them. Names are compared exactly, letter case included. A text that is no IPv4
// address aborts.
void FakeSocketsSetAnswers(const char* name, const char* const* addresses, size_t count);
// As FakeSocketsSetAnswers, with IPv6 texts, replacing name's IPv6 answer. gethostbyname
// answers them (an entry whose address length is 16) only when name has no IPv4 answer.
void FakeSocketsSetIpv6Answers(const char* name, const char* const* addresses, size_t count);
// signpost_getaddrlist(name) answers both families' texts, IPv6 first, ';'-separated, in the
// canonical form inet_ntop writes; ENOENT when the name has no address of either family.
// gethostbyname(name) gives no entry and the list fails: the same as never setting the name.
void FakeSocketsSetNotFound(const char* name);
// gethostname answers name; null makes it fail.
void FakeSocketsSetLocalHostName(const char* name);
// WSAStartup answers result and, when result is 0, reports version and high_version
// (major number in the low byte).
void FakeSocketsSetStartupAnswer(int result, uint16_t version, uint16_t high_version);

// Calls of gethostbyname with exactly this name, and with any name.
int FakeSocketsLookupCount(const char* name);
int FakeSocketsTotalLookups(void);
int FakeSocketsStartupCount(void);
int FakeSocketsCleanupCount(void);
int FakeSocketsHostNameCount(void);
// Calls of signpost_getaddrlist with exactly this name (not counted as lookups above).
int FakeSocketsAddressListCount(const char* name);

// gethostbyname(name) waits, as a lookup that a slow server holds, until
// FakeSocketsReleaseHeldNames (or FakeSocketsReset) lets every held lookup go on. Counted as
// it starts.
void FakeSocketsHoldName(const char* name);
void FakeSocketsReleaseHeldNames(void);
// Blocks until a lookup of name is waiting on its hold.
void FakeSocketsWaitForHeldLookup(const char* name);

}  // extern "C"

inline void FakeSocketsSetAnswers(const char* name, std::initializer_list<const char*> list) {
  FakeSocketsSetAnswers(name, list.begin(), list.size());
}
inline void FakeSocketsSetIpv6Answers(const char* name, std::initializer_list<const char*> list) {
  FakeSocketsSetIpv6Answers(name, list.begin(), list.size());
}
