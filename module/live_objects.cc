#include "module/live_objects.h"

#include <atomic>

#include "host/status.h"

namespace signpost {
namespace {
// Atomic because embedders may own hosts on several threads at once.
std::atomic<int32_t> live_objects{0};
}  // namespace

void NoteObjectCreated() { live_objects.fetch_add(1); }
void NoteObjectDestroyed() { live_objects.fetch_sub(1); }
int32_t LiveObjectCount() { return live_objects.load(); }
int32_t CanUnloadModule() { return LiveObjectCount() <= 0 ? S_OK : E_FAIL; }

}  // namespace signpost
