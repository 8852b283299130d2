/*
 * Runs scripts through newly built engine hosts and keeps what they report back. An evaluation
 * starts in one of the two evaluating methods and ends in EvaluationDone, which appends to the
 * result and error lists together, so equal indexes belong to the same evaluation. EvaluationDone
 * also deletes the host, so the evaluating methods go by the status alone afterwards. The name
 * operations share one sockets acquisition, tracked by a flag that the destructor reads.
 */
#include "pac/testing/recording_engine_owner.h"

#include "pac/script_engine_host.h"
#include "sockets/sockets_library.h"

namespace signpost {

RecordingEngineOwner::~RecordingEngineOwner() {
  if (sockets_acquired_) (void)ReleaseSockets();
}

HResult RecordingEngineOwner::Evaluate(const std::string& text) {
  auto* engine = new ScriptEngineHost(this);
  HResult hr = engine->Evaluate(text.c_str());
  // With any other status the host belongs to EvaluationDone, and a delete here would free it
  // twice.
  if (hr == E_ENGINE_NOT_READY) delete engine;
  return hr;
}

HResult RecordingEngineOwner::EvaluateRequest(const std::string& script, const std::string& url,
                                              const std::string& host) {
  auto* engine = new ScriptEngineHost(this);
  HResult hr = engine->EvaluateRequest(script.c_str(), url.c_str(), host.c_str());
  if (hr == E_ENGINE_NOT_READY) delete engine;
  return hr;
}

std::string RecordingEngineOwner::Capture(const std::string& expression) {
  size_t before = results_.size();
  HResult hr = Evaluate("setProxyResult(String(" + expression + "));");
  if (hr != S_OK) return "<failed>";
  // Exactly one new entry must have appeared: with 3 results before, the size must now be 4.
  if (results_.size() != before + 1 || !results_.back()) return "<none>";
  return *results_.back();
}

void RecordingEngineOwner::EvaluationDone(ScriptEngineHost* engine, const char* result) {
  results_.push_back(result ? std::optional<std::string>(result) : std::nullopt);
  // The error is copied out of the engine, because the engine is gone after the delete below.
  errors_.push_back(engine->error() ? std::optional<ScriptError>(*engine->error()) : std::nullopt);
  delete engine;
}

HResult RecordingEngineOwner::AcquireOnce() {
  if (sockets_acquired_) return S_OK;
  HResult hr = AcquireSockets();
  if (Failed(hr)) return hr;
  // Set only on success, so a failed acquisition is tried again by the next call and is not
  // released by the destructor.
  sockets_acquired_ = true;
  return S_OK;
}

HResult RecordingEngineOwner::GetLocalHostNameForNatives(char* buffer, int32_t size) {
  HResult hr = AcquireOnce();
  if (Failed(hr)) return hr;
  return GetLocalHostName(buffer, size);
}

HResult RecordingEngineOwner::LookupHostForNatives(const char* name, const hostent** entry) {
  *entry = nullptr;
  HResult hr = AcquireOnce();
  if (Failed(hr)) return hr;
  return LookupHostByName(name, entry);
}

HResult RecordingEngineOwner::LookupAddressListForNatives(const char* name, std::string* list) {
  list->clear();
  HResult hr = AcquireOnce();
  if (Failed(hr)) return hr;
  return LookupAddressList(name, list);
}

void RecordingEngineOwner::OnAlert(ScriptEngineHost* engine, const char* text) {
  alerts_.push_back(std::string(engine->request_host()) + "|" + text);
}

}  // namespace signpost
