#pragma once
// The resolver's interfaces as a host sees them, and the host callbacks it calls.
// The host makes every call on its one thread; answers through ResultSink may come during
// the call that asked (S_OK) or later (E_RESOLVE_PENDING).

#include <cstdint>

#include "host/host_services.h"
#include "host/unknown.h"

namespace signpost {

// The generic component interface of the host framework; the resolver's primary interface,
// and one that host transfer connections answer too.
class PluginComponent : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x80C1EEA6, 0x998A, 0x0E7C, {0x33, 0x57, 0xDA, 0x13, 0xA9, 0xA3, 0x49, 0x9F}};
  // Slot 3. Five numbers describing the component.
  virtual HResult GetInfo(uint32_t* kind, uint32_t* version_major, uint32_t* version_minor,
                          uint32_t* build, uint32_t* capabilities) = 0;
  // Slot 4. Binds the component to its host.
  virtual HResult Initialize(HostRoot* root) = 0;

 protected:
  ~PluginComponent() = default;
};

class ResolverDescription : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x5AD6433F, 0x5336, 0x2D51, {0x31, 0xC0, 0x2E, 0xB9, 0x20, 0x15, 0xD8, 0x9C}};
  // Slot 3. A new property bag describing the resolver.
  virtual HResult Describe(HostPropertyBag** bag) = 0;

 protected:
  ~ResolverDescription() = default;
};

// Receives one request's answer.
class ResultSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xCBB5B17B, 0x2F0B, 0xCBA0, {0xA6, 0xA0, 0xB6, 0x56, 0xD9, 0xB5, 0x74, 0xDD}};
  // Slot 3. status is 0; text is the PAC result, or null when the script gave none.
  // The text is valid only during the call.
  virtual HResult OnResult(HResult status, const char* text) = 0;

 protected:
  ~ResultSink() = default;
};

// Optional on a ResultSink: why the script gave no answer. When an evaluation fails, the
// resolver asks the request's sink for this interface and, where it is answered, calls it
// once just before OnResult (on the same thread). Sinks without it see nothing new.
class ScriptErrorSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x75C2F36E, 0x81EA, 0x4EC6, {0xA0, 0x0A, 0x8D, 0xA9, 0x6F, 0x24, 0xC8, 0xB0}};
  // Slot 3. message: the engine's error on one line ("ReferenceError: x is not defined");
  // line: the line of the PAC script it points at (the first is 1), 0 when it lies in none
  // (the script was stopped by a bound, or has no FindProxyForURL). The text is valid only
  // during the call.
  virtual HResult OnScriptError(const char* message, int32_t line) = 0;

 protected:
  ~ScriptErrorSink() = default;
};

// Where an answer comes from, as AnswerOriginSink hears it: a script (downloaded by this
// resolver, or its network's disk copy), or why there is none and the answer is "DIRECT".
enum AnswerOrigin : int32_t {
  kAnswerFromDownload = 1,       // the script this resolver downloaded
  kAnswerFromDiskCopy = 2,       // the network's disk copy of the script
  kNoScriptUnknown = 16,         // no script, and no acquisition said why
  kNoScriptNoLocation = 17,      // discovery found no script URL
  kNoScriptHeldOff = 18,         // discovery failed less than 12 hours ago; not tried again yet
  kNoScriptDownloadFailed = 19,  // the script's download failed
  kNoScriptTimedOut = 20,        // the acquisition passed its deadline
};

// Optional on a ResultSink: where its answer comes from. The resolver asks the request's
// sink for this interface and, where it is answered, calls it once before OnResult (on the
// same thread), when it decides how to answer the request.
class AnswerOriginSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x3F6B2A91, 0x7C44, 0x4E0B, {0x9A, 0x1D, 0x52, 0xE8, 0x07, 0xC3, 0x6B, 0x14}};
  // Slot 3. origin: an AnswerOrigin. script_url: the URL the script came from, or whose
  // download failed; null when none is known. The text is valid only during the call.
  virtual HResult OnAnswerOrigin(int32_t origin, const char* script_url) = 0;

 protected:
  ~AnswerOriginSink() = default;
};

// Told about script acquisition.
class ResolverListener : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x1871874C, 0x60B3, 0x8AA3, {0x79, 0xCF, 0x44, 0xEB, 0xE4, 0x77, 0xC6, 0xA6}};
  // Slot 3. A refresh began (download of the configured URL or discovery).
  virtual HResult OnAcquisitionStarted() = 0;
  // Slot 4. S_OK when a script URL is known and its download started, E_FAIL when
  // discovery found none.
  virtual HResult OnLocationResult(HResult code) = 0;

 protected:
  ~ResolverListener() = default;
};

class ResolverService : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x37085F48, 0xB66C, 0x44D9, {0xA3, 0x55, 0x48, 0x49, 0x78, 0x9E, 0xBB, 0xAD}};
  // Slot 3. Binds the resolver to its host: S_OK, or E_FAIL without settings or timer.
  virtual HResult Initialize(HostRoot* root) = 0;
  // Slot 4. Registers a listener (counted reference).
  virtual HResult AddListener(ResolverListener* listener) = 0;
  // Slot 5. Drops the first registration of the listener; E_LISTENER_NOT_FOUND if none.
  virtual HResult RemoveListener(ResolverListener* listener) = 0;
  // Slot 6. Drops the oldest queued request of the sink without answering it; S_OK.
  virtual HResult CancelRequest(ResultSink* sink) = 0;
  // Slot 7. Tears the resolver down; queued requests are dropped unanswered.
  virtual HResult Shutdown() = 0;
  // Slot 8. S_OK when answered already, E_RESOLVE_PENDING when queued, E_FAIL when the
  // network identity or disk folder could not be set up (the sink is never called).
  virtual HResult ResolveProxy(ResultSink* sink, const char* url, const char* host) = 0;
  // Slot 9. As ResolveProxy, but answered "DIRECT" without evaluation when the script names
  // none of the streaming schemes outside comments.
  virtual HResult ResolveProxyGated(ResultSink* sink, const char* url, const char* host) = 0;

 protected:
  ~ResolverService() = default;
};

// The one call a host may make on any thread, even while its own thread is inside an
// evaluation: for a host that is about to shut the resolver down.
class ResolverStop : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x9E3B61C2, 0x47D5, 0x4A0F, {0x8C, 0x21, 0x5D, 0xB4, 0x0E, 0x97, 0x3A, 0x6F}};
  // Slot 3. Ends the evaluation running on the host's thread now, as a bound would (it gives
  // no answer), and every later one there as it begins; S_OK. Any thread, with a reference
  // the host took on its own thread. Scripts on engine threads end at Shutdown.
  virtual HResult StopEvaluations() = 0;

 protected:
  ~ResolverStop() = default;
};

}  // namespace signpost
