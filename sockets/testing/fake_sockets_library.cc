// The fake sockets library: WSAStartup, WSACleanup, gethostbyname and gethostname answer from
// what the test set through the control table; the other WSA functions are the real library's
// stubs and the BSD functions the C library's, as in the real one.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sockets_library/host_entry.h"
#include "platform/sockets_compat.h"
#include "sockets/testing/fake_sockets_control_table.h"

namespace {

struct Answer {
  int family = AF_INET;
  std::vector<uint8_t> addresses;  // packed, 4 or 16 bytes each
  size_t count = 0;
};

struct FakeState {
  std::mutex mutex;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> lookups;
  int total_lookups = 0;
  std::optional<std::string> local_host_name;
  int startup_result = 0;
  uint16_t version = 0;
  uint16_t high_version = 0;
  int startups = 0;
  int cleanups = 0;
  int host_name_calls = 0;
};

FakeState& State() {
  static FakeState state;
  return state;
}

void ResetLocked(FakeState& state) {
  state.answers.clear();
  state.lookups.clear();
  state.total_lookups = 0;
  state.local_host_name = "fakehost";
  state.startup_result = 0;
  state.version = MakeWsaVersion(1, 1);
  state.high_version = MakeWsaVersion(2, 2);
  state.startups = 0;
  state.cleanups = 0;
  state.host_name_calls = 0;
}

// Brings a fresh state into its defaults before the first call of any kind.
FakeState& Locked(std::unique_lock<std::mutex>* lock) {
  static std::once_flag once;
  FakeState& state = State();
  std::call_once(once, [&state] { ResetLocked(state); });
  *lock = std::unique_lock<std::mutex>(state.mutex);
  return state;
}

Answer ParseAnswer(int family, const char* const* texts, size_t count) {
  Answer answer;
  answer.family = family;
  size_t length = family == AF_INET ? 4 : 16;
  answer.addresses.resize(length * count);
  answer.count = count;
  for (size_t i = 0; i < count; ++i) {
    if (!texts[i] || inet_pton(family, texts[i], &answer.addresses[i * length]) != 1) {
      std::fprintf(stderr, "fake sockets: '%s' is no address of its family\n",
                   texts[i] ? texts[i] : "(null)");
      std::abort();
    }
  }
  return answer;
}

void Reset() {
  std::unique_lock<std::mutex> lock;
  ResetLocked(Locked(&lock));
}

void SetAnswers(const char* name, int family, const char* const* addresses, size_t count) {
  Answer answer = ParseAnswer(family, addresses, count);
  std::unique_lock<std::mutex> lock;
  Locked(&lock).answers[name] = std::move(answer);
}

void SetNotFound(const char* name) {
  std::unique_lock<std::mutex> lock;
  Locked(&lock).answers.erase(name);
}

void SetLocalHostName(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  state.local_host_name = name ? std::optional<std::string>(name) : std::nullopt;
}

void SetStartupAnswer(int result, uint16_t version, uint16_t high_version) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  state.startup_result = result;
  state.version = version;
  state.high_version = high_version;
}

int LookupCount(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  auto it = state.lookups.find(name);
  return it == state.lookups.end() ? 0 : it->second;
}

template <int FakeState::*Field>
int Count() {
  std::unique_lock<std::mutex> lock;
  return Locked(&lock).*Field;
}

const FakeSocketsControlTable kControl = {
    Reset,
    SetAnswers,
    SetNotFound,
    SetLocalHostName,
    SetStartupAnswer,
    LookupCount,
    Count<&FakeState::total_lookups>,
    Count<&FakeState::startups>,
    Count<&FakeState::cleanups>,
    Count<&FakeState::host_name_calls>,
};

hostent* LookUp(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.lookups[name];
  ++state.total_lookups;
  auto it = state.answers.find(name);
  if (it == state.answers.end()) return nullptr;
  static thread_local signpost::HostEntryBuffer buffer;
  const Answer& answer = it->second;
  return buffer.Fill(name, answer.family, answer.addresses.data(), answer.count);
}

}  // namespace

extern "C" {

SIGNPOST_SOCKETS_EXPORT const FakeSocketsControlTable* FakeSocketsControl() { return &kControl; }

int WSAStartup(uint16_t, WsaData* data) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.startups;
  if (state.startup_result != 0) return state.startup_result;
  std::memset(data, 0, sizeof(*data));
  data->version = state.version;
  data->high_version = state.high_version;
  std::strcpy(data->description, "signpost fake sockets");
  return 0;
}

#ifndef SIGNPOST_FAKE_SOCKETS_WITHOUT_WSACLEANUP
int WSACleanup() {
  std::unique_lock<std::mutex> lock;
  ++Locked(&lock).cleanups;
  return 0;
}
#endif

SIGNPOST_SOCKETS_EXPORT hostent* gethostbyname(const char* name) {
  if (!name) return nullptr;
  try {
    hostent* entry = LookUp(name);
    if (!entry) h_errno = HOST_NOT_FOUND;
    return entry;
  } catch (...) {
    h_errno = NO_RECOVERY;
    return nullptr;
  }
}

SIGNPOST_SOCKETS_EXPORT int gethostname(char* buffer, size_t size) noexcept {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.host_name_calls;
  if (!state.local_host_name) {
    errno = EFAULT;
    return -1;
  }
  const std::string& name = *state.local_host_name;
  if (!buffer || name.size() >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

}  // extern "C"
