#pragma once
// The one symbol the fake sockets library exports for its control: a table of functions, so
// that the control functions of fake_sockets.h, which live in the test executable, can forward
// to the library without sharing its names.

#include <cstddef>
#include <cstdint>

extern "C" {

struct FakeSocketsControlTable {
  void (*reset)();
  void (*set_answers)(const char* name, int family, const char* const* addresses, size_t count);
  void (*set_not_found)(const char* name);
  void (*set_local_host_name)(const char* name);
  void (*set_startup_answer)(int result, uint16_t version, uint16_t high_version);
  int (*lookup_count)(const char* name);
  int (*total_lookups)();
  int (*startup_count)();
  int (*cleanup_count)();
  int (*host_name_count)();
  int (*address_list_count)(const char* name);
  void (*hold)(const char* name);
  void (*release_held)();
  void (*wait_for_held_lookup)(const char* name);
};

#define SIGNPOST_FAKE_SOCKETS_CONTROL_SYMBOL "FakeSocketsControl"
using FakeSocketsControlFunction = const FakeSocketsControlTable* (*)();

}  // extern "C"
