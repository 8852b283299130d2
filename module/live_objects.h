#pragma once
// The module's count of live resolvers; CanUnload answers from it.

#include <cstdint>

namespace signpost {

// Raised when a resolver is constructed, lowered when it is destroyed.
void NoteObjectCreated();
void NoteObjectDestroyed();
int32_t LiveObjectCount();

// S_OK when no resolver lives (count 0 or less), else E_FAIL.
int32_t CanUnloadModule();

}  // namespace signpost
