#pragma once
// signpost::Host: the embedded host and its public API.
//
// A Host loads the signpost module (libsignpost.so), gives it real services (a settings
// file and disk copies in a state folder, timers, HTTP transfers, the adapter list, DHCP
// and DNS for discovery) and answers "which proxy for this URL?" with the PAC result.
// Every method is safe to call from any thread; callbacks run on the host's own thread
// and must not block it.
//
//   signpost::HostOptions options;
//   options.pac_url = "http://wpad.example.com/proxy.pac";
//   std::string error;
//   auto host = signpost::Host::Open(options, &error);
//   if (!host) { fprintf(stderr, "%s\n", error.c_str()); return 1; }
//   signpost::Answer answer = host->Resolve("https://example.com/");
//   if (answer.status == signpost::AnswerStatus::kAnswered) puts(answer.proxy.c_str());

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signpost/export.h"

namespace signpost {

struct HostOptions {
  // The module; empty: signpost/libsignpost.so beside libsignpost-host.so (the installed
  // layout), else beside the running program or in the build tree's module/ folder.
  std::string module_path;
  // Settings and disk copies; empty: $XDG_STATE_HOME/signpost or ~/.local/state/signpost.
  std::string state_dir;
  // The PAC script URL (http, https or file). Empty: the settings file's, else discovery.
  std::string pac_url;
  // A test run that leaves the state folder's script state alone: the last URL, the disk
  // index and the failure tick start empty and live in memory only, and disk copies go to a
  // private temporary folder removed at shutdown. The settings file is still read for the
  // other settings but never written, and a missing state folder is not created.
  bool state_in_memory = false;
  // Fetches the script now: the disk copy is not used and a failed discovery not waited
  // out (a script that arrives is still kept as the disk copy).
  bool refresh = false;
  // "wpad" (DHCP, DNS, then the system) or "system"; empty: the settings file's.
  std::string discovery;
  // An IPv4 address: what myIpAddress and myIpAddressEx answer; an IPv6 address: what
  // myIpAddressEx answers (myIpAddress then finds this machine's). Empty: this machine's.
  std::string my_ip;
  // Log lines go here when set (standard error, a file).
  FILE* log_stream = nullptr;
  // And to this observer when set (called on the host's thread).
  std::function<void(const std::string&)> log_observer;
  // Limits of the script's own download.
  int64_t connect_timeout_ms = 10000;
  int64_t transfer_timeout_ms = 30000;
  int64_t max_script_bytes = 1 << 20;
  // Scripts see https URLs as scheme, host and port only, and other URLs without user info
  // and fragment, as browsers do; set this to hand them the whole URL.
  bool pass_full_urls = false;
  // Quiet time after a burst of network-change notices before the module hears of it.
  uint32_t network_change_debounce_ms = 1000;
  // Engine threads that run scripts side by side, each request on whichever is free (answers
  // to ResolveAsync may then come in another order than the requests). -1: one per two cores,
  // two to eight, started as work needs them; 0: every script runs on the host's own thread.
  int engine_threads = -1;
  // Where the engine threads evaluate: "process" runs each in a sandboxed worker process
  // (signpost-engine-worker, beside the module), so that a script's fault or runaway costs
  // its own answer only; "thread" in this process. Empty: the settings file's
  // EngineIsolation, else "process".
  std::string engine_isolation;
  // Bounds of one evaluation of the script; a script past one fails that request only. -1:
  // the settings file's, else the defaults (5000 ms; 64 MiB of engine heap per engine
  // thread, at least 16, which in a worker process bounds all of the script's memory; 256
  // MiB of growth of the process's resident size, for evaluations in this process only).
  // 0 turns the time or the growth bound off. Each Host keeps its own.
  int64_t evaluation_time_limit_ms = -1;
  int64_t evaluation_heap_limit_mib = -1;
  int64_t evaluation_memory_growth_limit_mib = -1;
  // The process ends right after Shutdown (as the signpost tool does): Shutdown kills the
  // idle engine worker processes without waiting the millisecond or two each takes to end,
  // and the system reaps them when the process exits (a worker stopped in the middle of an
  // evaluation is still waited for).
  bool exits_after_shutdown = false;
};

enum class AnswerStatus {
  kAnswered,  // proxy holds the PAC result
  kNoAnswer,  // the script ran but gave no result (it failed or returned nothing)
  kFailed,    // no network adapter or cache folder, or the host shut down first
};

// Where an answer came from.
enum class ScriptSource {
  kNone,      // no script: the answer is the system's "DIRECT", and no_script says why
  kScript,    // a script downloaded in this run
  kDiskCopy,  // the network's disk copy of the script, from an earlier run
  kFile,      // a script read from a file URL in this run
  kDesktop,   // no script: the desktop's proxy settings ("no proxy", or proxies set by hand)
};

struct Answer {
  AnswerStatus status = AnswerStatus::kFailed;
  std::string proxy;
  // kFailed: why the request could not be served. kNoAnswer: the script's error when it
  // failed, on one line, "line 7: ReferenceError: x is not defined" (without "line N: "
  // when it points at no line of the script); empty when it ran and returned nothing.
  std::string error;
  // For answers the resolver gave (kAnswered, kNoAnswer): where the script came from.
  ScriptSource source = ScriptSource::kNone;
  // The script's URL, or the URL whose download failed; empty when none is known.
  std::string script_url;
  // kNone: why there is no script, on one line ("connection refused", "HTTP status 404",
  // "discovery found no script URL").
  std::string no_script;
};

// One request of Host::ResolveAllAsync: as the arguments of ResolveAsync.
struct ResolveRequest {
  std::string url;
  std::string host;
  std::function<void(Answer)> done;
};

enum class AcquisitionEvent {
  kStarted,         // a refresh began
  kLocationFound,   // a script URL is known and its download started
  kLocationFailed,  // discovery found no script URL
};

class SIGNPOST_EXPORT Host {
 public:
  // Opens a host; null with a one-line reason when the module or state folder is unusable.
  static std::unique_ptr<Host> Open(const HostOptions& options, std::string* error);
  ~Host();  // Shuts down.
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Answers for url; `host` overrides the host name taken from the URL. The script gets the
  // URL and its host as a browser hands them over (lower case, punycode, dotted quads, https
  // and wss cut to their origin unless pass_full_urls); a text that is no such URL is
  // answered kFailed with "not a URL (reason): url".
  Answer Resolve(const std::string& url, const std::string& host = "");
  // As Resolve, but returns at once; `done` runs later on the host's thread (at once, on
  // the caller's thread, for a text that is no URL).
  void ResolveAsync(const std::string& url, const std::string& host,
                    std::function<void(Answer)> done);
  // As ResolveAsync for each request, in their order, all handed to the host's thread at
  // once: a caller with many requests in hand pays one wake-up of that thread, not one each.
  // The host's thread takes the whole batch in one go, so batches of a few hundred keep its
  // timers and transfers going between them.
  void ResolveAllAsync(std::vector<ResolveRequest> requests);
  // Reports acquisition events on the host's thread; replaces an earlier listener.
  void SetAcquisitionListener(std::function<void(AcquisitionEvent)> listener);
  // Tears the resolver down (writing its disk copy) and stops the host's thread.
  // Requests still waiting are answered kFailed. Idempotent.
  void Shutdown();

  // The host a script is given for a URL, in the canonical form browsers give it ("" when
  // it is not a URL with a host): HostOfUrl("HTTP://B%C3%BCcher.Example/") is
  // "xn--bcher-kva.example", of "http://0x7f000001/" "127.0.0.1", of "http://[::1]/" "::1".
  static std::string HostOfUrl(const std::string& url);
  // A PAC result as the proxy URLs libproxy-style callers take, in the script's order:
  // "PROXY p:8080; SOCKS5 s:1080; DIRECT" gives http://p:8080, socks5://s:1080, direct://.
  // PROXY and HTTP give http://, HTTPS https://, SOCKS and SOCKS4 socks4://, SOCKS5
  // socks5://; keywords in any case. Entries of another kind or without an address are
  // left out, and repeats after the first; with nothing left the list is {"direct://"}.
  static std::vector<std::string> ProxyUrlsOf(const std::string& result);

  class Impl;

 private:
  explicit Host(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace signpost
