#pragma once
// The engine's bounds as the host's settings give them (host/setting_keys.h): each setting
// that holds a decimal count replaces its field of `base`; a missing setting, or one that is
// not a count, leaves the field as it was. So a host that sets no limits keeps the defaults,
// or whatever its embedder set through SetEngineLimits.

#include "host/host_services.h"
#include "pac/engine_limits.h"

namespace signpost {

EngineLimits ReadEngineLimits(HostSettings* settings, const EngineLimits& base);

}  // namespace signpost
