#pragma once
// RecordingEngineOwner: an EngineOwner for tests and tools that stands where the resolver
// stands. It builds engine hosts, records each evaluation's result and error and every
// alert, destroys the host in EvaluationDone as the resolver does, and serves the DNS natives
// from the process's sockets library (the fake one in tests that link signpost_fake_sockets),
// acquired on the first name operation and released when the owner is destroyed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/status.h"
#include "pac/engine_owner.h"
#include "pac/script_error.h"

namespace signpost {

class RecordingEngineOwner : public EngineOwner {
 public:
  RecordingEngineOwner() = default;
  ~RecordingEngineOwner();
  RecordingEngineOwner(const RecordingEngineOwner&) = delete;
  RecordingEngineOwner& operator=(const RecordingEngineOwner&) = delete;

  // Builds an engine host owned by this and evaluates text; answers Evaluate's status. A
  // host that answered E_ENGINE_NOT_READY is destroyed here.
  HResult Evaluate(const std::string& text);
  // As Evaluate, through ScriptEngineHost::EvaluateRequest.
  HResult EvaluateRequest(const std::string& script, const std::string& url,
                          const std::string& host);

  // Evaluates setProxyResult(String(expression)) and gives the captured text; "<none>" when
  // nothing was captured and "<failed>" when the evaluation failed.
  std::string Capture(const std::string& expression);

  // One entry per EvaluationDone, in order: the result text, or none.
  const std::vector<std::optional<std::string>>& results() const { return results_; }
  // One entry per EvaluationDone, in order: the engine's error, or none.
  const std::vector<std::optional<ScriptError>>& errors() const { return errors_; }
  // One entry per alert, in order: "request host|text".
  const std::vector<std::string>& alerts() const { return alerts_; }

  void EvaluationDone(ScriptEngineHost* engine, const char* result) override;
  HResult GetLocalHostNameForNatives(char* buffer, int32_t size) override;
  HResult LookupHostForNatives(const char* name, const struct hostent** entry) override;
  HResult LookupAddressListForNatives(const char* name, std::string* list) override;
  void OnAlert(ScriptEngineHost* engine, const char* text) override;
  std::optional<std::string> FixedLocalAddressForNatives() override { return fixed_address_; }

  // What FixedLocalAddressForNatives answers from here on, as a host's MyIpAddress setting.
  void FixLocalAddress(std::optional<std::string> address) { fixed_address_ = std::move(address); }

 private:
  HResult AcquireOnce();

  bool sockets_acquired_ = false;
  std::vector<std::optional<std::string>> results_;
  std::vector<std::optional<ScriptError>> errors_;
  std::vector<std::string> alerts_;
  std::optional<std::string> fixed_address_;
};

}  // namespace signpost
