#include "module/exports.h"

#include "module/live_objects.h"

SIGNPOST_EXPORT int32_t CanUnload() { return signpost::CanUnloadModule(); }
