#pragma once
// HttpTestServer: a small HTTP/1.1 server on 127.0.0.1 for tests. Each route answers with a
// canned response; requests are recorded. One connection at a time, closed after the
// response, on a thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace signpost {

struct CannedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Send only this many body bytes, then close (a server that dies mid-body); -1: all.
  long cut_body_after = -1;
  // Wait this long before answering (a stalled server). This wait and hold_open_ms end
  // early when the client hangs up.
  int delay_ms = 0;
  // Declare a Content-Length (the body's own size when -1; nothing when -2).
  long content_length = -1;
  // Send this many filler bytes in place of `body`, made while sending, so that a huge body
  // is never held in memory.
  uint64_t streamed_body_bytes = 0;
  // Reset the connection (TCP RST) once this many bytes of the response, head included, are
  // sent; -1: close normally.
  long reset_after_bytes = -1;
  // Keep the connection open this long after sending before closing (a body that stalls).
  int hold_open_ms = 0;
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  bool Start();
  void Stop();

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

  void Route(const std::string& path, CannedResponse response);
  // Paths requested so far, in order.
  std::vector<std::string> requests() const;
  // The raw text of the last request.
  std::string last_request() const;

 private:
  void Serve();
  void Answer(int fd);
  // Waits up to ms; false when the client hung up or the server is stopping.
  bool Wait(int fd, int ms);

  UniqueFd listen_fd_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::vector<std::string> requests_;
  std::string last_request_;
};

}  // namespace signpost
