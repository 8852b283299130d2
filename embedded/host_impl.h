#pragma once
// Host::Impl: the embedded host's parts, assembled on its loop thread.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "embedded/adapter_list.h"
#include "embedded/curl_driver.h"
#include "embedded/desktop_proxy.h"
#include "embedded/embedded_root.h"
#include "embedded/engine_workers.h"
#include "embedded/host_loop.h"
#include "embedded/log_writer.h"
#include "embedded/manual_reset_event.h"
#include "embedded/module_library.h"
#include "embedded/mutex_lock.h"
#include "embedded/network_service.h"
#include "embedded/settings_file.h"
#include "embedded/timer_service.h"
#include "embedded/transfer_objects.h"
#include "embedded/worker_pool.h"
#include "host/resolver_interfaces.h"
#include "signpost/host.h"

namespace signpost {

class Host::Impl {
 public:
  explicit Impl(const HostOptions& options) : options_(options) {}
  ~Impl();

  bool Open(std::string* error);
  void ResolveAsync(const std::string& url, const std::string& host,
                    std::function<void(Answer)> done);
  void ResolveAllAsync(std::vector<ResolveRequest> requests);
  Answer Resolve(const std::string& url, const std::string& host);
  void SetAcquisitionListener(std::function<void(AcquisitionEvent)> listener);
  // Any thread, the host's own callbacks too.
  void Shutdown();
  // Destroys impl: at once, or, from one of the host's callbacks, on the loop thread after
  // the callback has returned and the loop has ended.
  static void Destroy(std::unique_ptr<Impl> impl);

 private:
  bool PrepareStateFolder(std::string* error);
  bool LoadSettings(std::string* error);
  void StartWorkerAhead(const std::string& module_folder);
  bool StartOnLoop(std::string* error);
  void RegisterServices();
  void RegisterClasses();
  void StopOnLoop();
  void StopEvaluations();
  void RemoveTemporaryCache();
  // A request as the script is to see it, once its URL has been read on the caller's thread.
  struct Prepared {
    std::string seen;  // the URL as handed to the script
    std::string name;  // the host name the script sees
    std::function<void(Answer)> done;
  };
  // Reads the request's URL; false when it was answered already (not a URL, or the
  // desktop's proxy settings answer it).
  bool Prepare(const std::string& url, const std::string& host, std::function<void(Answer)> done,
               Prepared* prepared);
  // Loop thread: hands the request to the resolver.
  void ResolveOnLoop(Prepared& request);
  // Why there is no script, for an answer whose origin (an AnswerOrigin) says there is none.
  std::string NoScriptText(int32_t origin, const std::string& url) const;

  HostOptions options_;
  std::string state_dir_;
  std::string cache_dir_;
  std::string settings_problem_;  // what Load said of a settings file it could read
  bool temporary_cache_ = false;  // cache_dir_ is the run's own, removed at shutdown
  ModuleLibrary module_;
  HostLoop loop_;
  std::mutex shutdown_mutex_;
  std::atomic<bool> open_{false};

  // Loop thread only, from here on.
  ComPtr<EmbeddedRoot> root_;
  ComPtr<SettingsFile> settings_;
  ComPtr<LogWriter> log_;
  ComPtr<TimerService> timers_;
  ComPtr<AdapterList> adapters_;
  ComPtr<NetworkService> network_;
  ComPtr<ServiceFactory> factory_;
  ComPtr<WorkerPool> workers_;
  ComPtr<EngineWorkers> engine_workers_;
  std::unique_ptr<CurlDriver> curl_;
  ComPtr<TransferDirectory> transfers_;
  ComPtr<ResolverService> resolver_;
  // Set on the loop thread while the host opens and released by StopOnLoop; the shutdown
  // that closes the host calls it first, from whichever thread that is.
  ComPtr<ResolverStop> stopper_;
  ComPtr<ResolverListener> listener_;
  std::function<void(AcquisitionEvent)> on_acquisition_;
  // Set on the loop thread before Open returns: the desktop's "no proxy" or proxies set by
  // hand, which answer every request without a script.
  DesktopProxy desktop_answers_;
  // The last failure of each URL transferred, for answers without a script.
  static constexpr size_t kRememberedTransferFailures = 16;
  std::map<std::string, std::string> transfer_failures_;
};

}  // namespace signpost
