// The control functions of fake_sockets.h, linked into the test executable. They load the fake
// library by its path as the process starts, before any code asks for the sockets library by
// name, and forward to its control table.

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dynamic_library.h"
#include "sockets/testing/fake_sockets.h"
#include "sockets/testing/fake_sockets_control_table.h"

#ifndef SIGNPOST_FAKE_SOCKETS_PATH
#error "SIGNPOST_FAKE_SOCKETS_PATH names the fake sockets library to load"
#endif

namespace {

// Opens the fake by its path and asks its one exported function for the control table. A failure
// at either step ends the process, since no control function could work without the table.
const FakeSocketsControlTable* LoadFake() {
  // Static, so that the library object outlives this call: the returned table lies inside the
  // loaded library.
  static signpost::DynamicLibrary library;
  if (!library.Open(SIGNPOST_FAKE_SOCKETS_PATH)) {
    std::fprintf(stderr, "fake sockets: cannot load %s\n", SIGNPOST_FAKE_SOCKETS_PATH);
    std::abort();
  }
  auto control = reinterpret_cast<FakeSocketsControlFunction>(
      library.Symbol(SIGNPOST_FAKE_SOCKETS_CONTROL_SYMBOL));
  if (!control) {
    std::fprintf(stderr, "fake sockets: %s has no control table\n", SIGNPOST_FAKE_SOCKETS_PATH);
    std::abort();
  }
  return control();
}

// Loads on first use and then hands out the same table. The function-local static makes the load
// happen once, even when several threads, or a static initializer and the constructor below, ask
// for it.
const FakeSocketsControlTable& Control() {
  static const FakeSocketsControlTable* table = LoadFake();
  return *table;
}

// Runs before main(), so the fake is in the process by the time a test makes the module look for
// the sockets library by name. Only the loading matters here, so the result is dropped.
__attribute__((constructor)) void LoadFakeAtStart() { (void)Control(); }

}  // namespace

extern "C" {

void FakeSocketsReset(void) { Control().reset(); }

void FakeSocketsSetAnswers(const char* name, const char* const* addresses, size_t count) {
  Control().set_answers(name, AF_INET, addresses, count);
}

void FakeSocketsSetIpv6Answers(const char* name, const char* const* addresses, size_t count) {
  // The platform's own AF_INET6, which the library passes on to inet_pton; it is not the
  // kFamilyIPv6 number of address_text.h.
  Control().set_answers(name, AF_INET6, addresses, count);
}

void FakeSocketsSetNotFound(const char* name) { Control().set_not_found(name); }

void FakeSocketsSetLocalHostName(const char* name) { Control().set_local_host_name(name); }

void FakeSocketsSetStartupAnswer(int result, uint16_t version, uint16_t high_version) {
  Control().set_startup_answer(result, version, high_version);
}

int FakeSocketsLookupCount(const char* name) { return Control().lookup_count(name); }

int FakeSocketsTotalLookups(void) { return Control().total_lookups(); }

int FakeSocketsStartupCount(void) { return Control().startup_count(); }

int FakeSocketsCleanupCount(void) { return Control().cleanup_count(); }

int FakeSocketsHostNameCount(void) { return Control().host_name_count(); }

int FakeSocketsAddressListCount(const char* name) { return Control().address_list_count(name); }

void FakeSocketsHoldName(const char* name) { Control().hold(name); }

void FakeSocketsReleaseHeldNames(void) { Control().release_held(); }

void FakeSocketsWaitForHeldLookup(const char* name) { Control().wait_for_held_lookup(name); }

}  // extern "C"
