// The fake sockets library: WSAStartup, WSACleanup, gethostbyname, gethostname and
// signpost_getaddrlist answer from what the test set through the control table; the other WSA
// functions are the real library's stubs and the BSD functions the C library's, as in the real
// one.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/sockets_library/host_entry.h"
#include "platform/sockets_compat.h"
#include "sockets/testing/fake_sockets_control_table.h"

namespace {

// One family's addresses laid end to end, so address i starts at byte i * 4 or i * 16, and
// addresses.size() equals count times that length.
struct Answer {
  int family = AF_INET;
  std::vector<uint8_t> addresses;  // packed, 4 or 16 bytes each
  size_t count = 0;
};

// A name's answers, one per family.
struct Answers {
  // Unset and empty differ: an IPv4 answer with count 0 still makes LookUp choose IPv4, even when
  // the name has IPv6 addresses.
  std::optional<Answer> ipv4;
  std::optional<Answer> ipv6;
};

// Everything the control functions set and the entry points read. The mutex guards all of it, and
// both held lookups and WaitForHeldLookup wait on held_changed with that mutex.
struct FakeState {
  std::mutex mutex;
  // Lookups of held names wait here until the test releases them.
  std::condition_variable held_changed;
  std::set<std::string> held;
  // How many lookups of each name are blocked on a hold right now.
  std::map<std::string, int> waiting;
  std::map<std::string, Answers> answers;
  std::map<std::string, int> lookups;
  std::map<std::string, int> list_lookups;
  int total_lookups = 0;
  // Unset makes gethostname fail.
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

// The caller holds the mutex, or is the call_once in Locked. The waiting counts are left alone on
// purpose: each lookup woken here still takes its own 1 away. Were a count of 1 cleared to 0, it
// would end at -1, the next held lookup would raise it only to 0, and WaitForHeldLookup would not
// return.
void ResetLocked(FakeState& state) {
  state.held.clear();
  state.held_changed.notify_all();
  state.answers.clear();
  state.lookups.clear();
  state.list_lookups.clear();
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
  // Threads that arrive during the first call wait until the defaults are in place, which is why
  // ResetLocked may run here before the mutex is taken.
  std::call_once(once, [&state] { ResetLocked(state); });
  *lock = std::unique_lock<std::mutex>(state.mutex);
  // Use the reference only while the caller's lock is held.
  return state;
}

// Packs the texts into one block: two IPv6 texts give 32 bytes, the second written at offset 16. A
// null text or one inet_pton refuses ends the process, so a typing error in a test cannot pass for
// a missing name.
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

// Parses before taking the lock, then replaces the given family alone; the name's other family
// stays as it was.
void SetAnswers(const char* name, int family, const char* const* addresses, size_t count) {
  Answer answer = ParseAnswer(family, addresses, count);
  std::unique_lock<std::mutex> lock;
  Answers& answers = Locked(&lock).answers[name];
  (family == AF_INET ? answers.ipv4 : answers.ipv6) = std::move(answer);
}

void SetNotFound(const char* name) {
  std::unique_lock<std::mutex> lock;
  // Drops both families at once but keeps the name's counts and any hold on it.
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

// The member pointer picks the map, so one body serves both per-name counters in kControl. It uses
// find rather than operator[], so asking about an unknown name answers 0 without adding an entry.
template <std::map<std::string, int> FakeState::*Counts>
int CountOf(const char* name) {
  std::unique_lock<std::mutex> lock;
  const std::map<std::string, int>& counts = Locked(&lock).*Counts;
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

template <int FakeState::*Field>
int Count() {
  std::unique_lock<std::mutex> lock;
  return Locked(&lock).*Field;
}

void Hold(const char* name) {
  std::unique_lock<std::mutex> lock;
  Locked(&lock).held.insert(name);
}

void ReleaseHeld() {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  state.held.clear();
  state.held_changed.notify_all();
}

void WaitForHeldLookup(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  const std::string key = name;
  // The wait gives up the mutex while it blocks, which lets the awaited lookup get in and count
  // itself. It returns at once if such a lookup is already waiting.
  state.held_changed.wait(lock, [&] { return state.waiting[key] > 0; });
}

// A lookup of a held name stands here, as one a slow server keeps waiting, until released.
void WaitWhileHeld(FakeState& state, std::unique_lock<std::mutex>& lock, const std::string& name) {
  if (state.held.count(name) == 0) return;
  ++state.waiting[name];
  // Wakes WaitForHeldLookup. It has to be notify_all, because held lookups share this condition
  // variable and a single wake-up could go to one of them instead.
  state.held_changed.notify_all();
  state.held_changed.wait(lock, [&] { return state.held.count(name) == 0; });
  --state.waiting[name];
}

// Filled by position, so the order must match FakeSocketsControlTable. Several neighbours have the
// same type, and swapping those would still compile.
const FakeSocketsControlTable kControl = {
    Reset,
    SetAnswers,
    SetNotFound,
    SetLocalHostName,
    SetStartupAnswer,
    CountOf<&FakeState::lookups>,
    Count<&FakeState::total_lookups>,
    Count<&FakeState::startups>,
    Count<&FakeState::cleanups>,
    Count<&FakeState::host_name_calls>,
    CountOf<&FakeState::list_lookups>,
    Hold,
    ReleaseHeld,
    WaitForHeldLookup,
};

// Counts the call before any hold, so a test sees a blocked lookup in the counts already.
hostent* LookUp(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.lookups[name];
  ++state.total_lookups;
  WaitWhileHeld(state, lock, name);
  // Searched after the hold, not before: the mutex was free during the wait, so answers may have
  // been replaced or erased, and an iterator from before could be invalid.
  auto it = state.answers.find(name);
  if (it == state.answers.end()) return nullptr;
  // As gethostbyname does, an IPv4 answer wherever there is one.
  const std::optional<Answer>& answer = it->second.ipv4 ? it->second.ipv4 : it->second.ipv6;
  if (!answer) return nullptr;
  // Per thread, because the entry is used after the lock is gone and lookups on other threads must
  // not overwrite it.
  static thread_local signpost::HostEntryBuffer buffer;
  return buffer.Fill(name, answer->family, answer->addresses.data(), answer->count);
}

#ifndef SIGNPOST_FAKE_SOCKETS_WITHOUT_ADDRESS_LIST
void AppendTexts(const std::optional<Answer>& answer, std::string* out) {
  if (!answer) return;
  size_t length = answer->family == AF_INET ? 4 : 16;
  char text[INET6_ADDRSTRLEN];
  for (size_t i = 0; i < answer->count; ++i) {
    if (!inet_ntop(answer->family, &answer->addresses[i * length], text, sizeof text)) continue;
    if (!out->empty()) out->push_back(';');
    out->append(text);
  }
}

// Both families of name, IPv6 first, as the real library's list.
std::string AddressList(const char* name) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  // Kept apart from lookups, and holds do not apply to this path.
  ++state.list_lookups[name];
  std::string text;
  auto it = state.answers.find(name);
  if (it == state.answers.end()) return text;
  AppendTexts(it->second.ipv6, &text);
  AppendTexts(it->second.ipv4, &text);
  return text;
}
#endif

}  // namespace

extern "C" {

SIGNPOST_SOCKETS_EXPORT const FakeSocketsControlTable* FakeSocketsControl() { return &kControl; }

int WSAStartup(uint16_t, WsaData* data) {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.startups;
  // A failing start is still counted, and data is left untouched.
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
  // Building strings and map entries can throw, and an exception must not reach callers that
  // expect a C function.
  try {
    hostent* entry = LookUp(name);
    if (!entry) h_errno = HOST_NOT_FOUND;
    return entry;
  } catch (...) {
    h_errno = NO_RECOVERY;
    return nullptr;
  }
}

#ifndef SIGNPOST_FAKE_SOCKETS_WITHOUT_ADDRESS_LIST
int signpost_getaddrlist(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) {
    errno = EINVAL;
    return -1;
  }
  out[0] = '\0';
  try {
    std::string text = AddressList(name);
    if (text.empty() || text.size() >= size) {
      errno = text.empty() ? ENOENT : ERANGE;
      return -1;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}
#endif

SIGNPOST_SOCKETS_EXPORT int gethostname(char* buffer, size_t size) noexcept {
  std::unique_lock<std::mutex> lock;
  FakeState& state = Locked(&lock);
  ++state.host_name_calls;
  if (!state.local_host_name) {
    errno = EFAULT;
    return -1;
  }
  const std::string& name = *state.local_host_name;
  // "fakehost" has 8 characters, so a size of 8 fails and 9 is enough.
  if (!buffer || name.size() >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

}  // extern "C"
