#pragma once
// EngineOwner: what a ScriptEngineHost needs from whoever runs the evaluation (the resolver):
// where the result goes, the name operations behind the DNS natives, and where alert's
// texts go.

#include <cstdint>
#include <optional>
#include <string>

#include "host/status.h"

struct hostent;

namespace signpost {

class ScriptEngineHost;

class EngineOwner {
 public:
  // Called exactly once from inside engine->Evaluate(), on the evaluating thread, after the
  // script has run, whether or not it succeeded. `result` is the answer (the string
  // FindProxyForURL returned, through setProxyResult in a call script), or null when the
  // script failed or gave none; it lives only for this call. The owner takes over `engine` and is
  // expected to destroy it here; Evaluate touches nothing of it after this call returns.
  virtual void EvaluationDone(ScriptEngineHost* engine, const char* result) = 0;

  // This machine's host name into buffer (size bytes, terminator included); S_OK on success.
  // Called by myIpAddress on the evaluating thread.
  virtual HResult GetLocalHostNameForNatives(char* buffer, int32_t size) = 0;

  // Resolves name; S_OK with *entry set when it resolves, E_HOST_NOT_FOUND (or another
  // failure) otherwise. The entry must stay valid on the calling thread until its next
  // lookup; callers copy what they need at once. Called by the DNS natives.
  virtual HResult LookupHostForNatives(const char* name, const struct hostent** entry) = 0;

  // Every address of name, both families, ';'-separated with IPv6 first: S_OK with *list
  // set, E_HOST_NOT_FOUND (or another failure) otherwise. Called by the IPv6-aware natives
  // on the evaluating thread. An owner that does not resolve lists leaves them unresolvable.
  virtual HResult LookupAddressListForNatives(const char* /*name*/, std::string* /*list*/) {
    return E_HOST_NOT_FOUND;
  }

  // The dotted IPv4 address that myIpAddress and myIpAddressEx answer for this owner's
  // host, when the host fixed one (its MyIpAddress setting); none lets them find this
  // machine's own. Each owner answers for itself: one host's choice never reaches another.
  virtual std::optional<std::string> FixedLocalAddressForNatives() { return std::nullopt; }

  // The script called alert(text) during engine's evaluation, on the evaluating thread; text
  // is one line and lives only for this call. Nothing the owner does here reaches the
  // script or changes its result. An owner that keeps no log ignores it.
  virtual void OnAlert(ScriptEngineHost* /*engine*/, const char* /*text*/) {}

 protected:
  ~EngineOwner() = default;
};

}  // namespace signpost
