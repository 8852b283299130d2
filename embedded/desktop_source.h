#pragma once
// Where the embedded host's script comes from: --pac (the host's options), signpost's own
// settings, then the desktop's proxy settings, which may also say "no proxy" or name proxies
// by hand instead of a script.

#include <string>

#include "embedded/desktop_proxy.h"
#include "embedded/log_writer.h"
#include "embedded/settings_file.h"

namespace signpost {

// Decides the script's source and logs it (when log is set). When the desktop names the
// script, it becomes the configured URL (an override, never written to the file). Answers the
// desktop's settings when they say kDirect or kManual: the host then answers from them
// without a script; otherwise a DesktopProxy with mode kUnset.
DesktopProxy ApplyDesktopProxySettings(bool pac_given, SettingsFile* settings, LogWriter* log);

}  // namespace signpost
