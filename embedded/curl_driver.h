#pragma once
// CurlDriver: runs libcurl transfers on the host loop through the multi interface.
// Each transfer fetches one URL completely (bounded by time and size) and then reports
// once, on the loop thread, with the outcome. A file: URL is read by the driver itself,
// without blocking: only a regular file, and no more than the body size limit. libcurl is
// loaded and set up by the first transfer that needs it, never for file URLs alone.

#include <curl/curl.h>
#include <uv.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "embedded/curl_library.h"

namespace signpost {

struct TransferLimits {
  int64_t connect_timeout_ms = 10000;
  int64_t total_timeout_ms = 30000;
  int64_t max_body_bytes = 1 << 20;
  int32_t max_redirects = 10;
};

struct TransferOutcome {
  bool ok = false;          // a complete 2xx body (or a readable file URL)
  int32_t status_code = 0;  // HTTP status, 200 for a file URL
  std::string error;        // why it failed, for the log
  std::string effective_url;
  std::string body;
  // Headers of the final response, in order: name and value.
  std::vector<std::pair<std::string, std::string>> headers;
};

class CurlDriver {
 public:
  using Done = std::function<void(TransferOutcome&&)>;

  CurlDriver(uv_loop_t* loop, TransferLimits limits);
  ~CurlDriver();  // Abandons running transfers without reporting. Loop thread only.
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  const TransferLimits& limits() const { return limits_; }

  // Starts fetching url with the request headers ("Name: value" lines). Answers a transfer
  // id (never 0), or 0 when the transfer cannot start. `done` runs later on the loop.
  uint64_t Start(const std::string& url, const std::vector<std::string>& headers, Done done);
  // Abandons a running transfer; its `done` never runs.
  void Cancel(uint64_t id);
  // Told, on the loop, each URL whose transfer failed and why, before its `done` runs.
  void SetFailureObserver(
      std::function<void(const std::string& url, const std::string& why)> observer) {
    failure_observer_ = std::move(observer);
  }

 private:
  struct Transfer;
  struct Socket;
  static int OnSocket(CURL* easy, curl_socket_t fd, int what, void* driver, void* socket);
  static int OnTimer(CURLM* multi, long timeout_ms, void* driver);
  static void OnPoll(uv_poll_t* poll, int status, int events);
  static void OnTimeout(uv_timer_t* timer);
  static size_t OnBody(char* data, size_t size, size_t count, void* transfer);
  static void OnFileTimer(uv_timer_t* timer);
  bool StartCurl(std::string* why);
  uint64_t StartLocal(const std::string& url, std::string failure, Done done);
  void Act(curl_socket_t fd, int events);
  void CollectFinished();
  void Finish(Transfer* transfer, CURLcode code);
  void Remove(Transfer* transfer);

  uv_loop_t* loop_;
  TransferLimits limits_;
  const CurlFunctions* curl_ = nullptr;  // set with multi_ by the first network transfer
  CURLM* multi_ = nullptr;
  uv_timer_t* timer_ = nullptr;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Transfer*> transfers_;
  std::function<void(const std::string&, const std::string&)> failure_observer_;
};

}  // namespace signpost
