/*
 * A single background thread accepts loopback connections one after another, reads each request up
 * to its blank line, records it and answers with the response registered for its path, shaped by
 * the delays, cuts and resets that response asks for. Start binds the socket and launches the
 * thread; Stop raises stopping_ and joins it. Routes and recorded requests are shared with the
 * calling threads under mutex_.
 */
#include "embedded/testing/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace signpost {
namespace {

bool SendAll(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a send to a client that has gone into an error return instead of a
    // SIGPIPE that would kill the test process.
    ssize_t n = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Sends bytes as part of a response that is to be reset once `limit` bytes are out (no limit
// when negative); false when the response ends here.
bool SendPart(int fd, const char* bytes, size_t size, long limit, uint64_t* sent) {
  // With limit 100, 80 bytes already sent and a part of 50, only 20 go out. A part that ends
  // exactly on the limit counts as cut too, so nothing follows it.
  bool cut = limit >= 0 && *sent + size >= static_cast<uint64_t>(limit);
  size_t take = cut ? static_cast<size_t>(static_cast<uint64_t>(limit) - *sent) : size;
  if (!SendAll(fd, bytes, take)) return false;
  *sent += take;
  return !cut;
}

// The next close sends a reset instead of ending the stream in order.
void ResetOnClose(int fd) {
  linger abort{1, 0};
  (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

HttpTestServer::HttpTestServer() = default;
HttpTestServer::~HttpTestServer() { Stop(); }

bool HttpTestServer::Start() {
  listen_fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listen_fd_.IsValid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so the system picks a free one and getsockname reads it back for Url.
  if (bind(listen_fd_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_.Get(), 16) != 0 ||
      getsockname(listen_fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    listen_fd_.Reset();
    return false;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void HttpTestServer::Stop() {
  if (!listen_fd_.IsValid()) return;
  stopping_ = true;
  // The join comes before the listening socket is closed, because Serve keeps polling that socket
  // until it sees stopping_.
  thread_.join();
  listen_fd_.Reset();
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Route(const std::string& path, CannedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(response);
}

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string HttpTestServer::last_request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_request_;
}

void HttpTestServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listen_fd_.Get(), POLLIN, 0};
    // The 50 ms limit bounds how long an idle server takes to notice stopping_.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const UniqueFd fd(accept4(listen_fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.IsValid()) continue;
    Answer(fd.Get());
  }
}

void HttpTestServer::Answer(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 2000) <= 0) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // For "GET /a HTTP/1.1" the first space is at 3, so start is 4 and the next space at 6 gives
  // "/a". A query string stays part of the path and must be in the route's key as well.
  size_t start = request.find(' ') + 1;
  std::string path = request.substr(start, request.find(' ', start) - start);
  CannedResponse response{404, {}, "not found\n"};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(path);
    last_request_ = request;
    auto it = routes_.find(path);
    // The response is copied so that the waits and sends below run without the lock, and Route can
    // replace the entry meanwhile.
    if (it != routes_.end()) response = it->second;
  }
  if (!Wait(fd, response.delay_ms)) return;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                     "\r\nConnection: close\r\n";
  const uint64_t body_size =
      response.streamed_body_bytes ? response.streamed_body_bytes : response.body.size();
  if (response.content_length >= 0) {
    head += "Content-Length: " + std::to_string(response.content_length) + "\r\n";
  } else if (response.content_length == -1) {
    head += "Content-Length: " + std::to_string(body_size) + "\r\n";
  }
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  uint64_t sent = 0;
  const long reset = response.reset_after_bytes;
  // Set before the first send, so that whichever return ends the response, closing the socket
  // resets it.
  if (reset >= 0) ResetOnClose(fd);
  if (!SendPart(fd, head.data(), head.size(), reset, &sent)) return;
  uint64_t body_left = body_size;
  // The head still declares the uncut size by default: a 10-byte body cut after 4 goes out under
  // Content-Length 10.
  if (response.cut_body_after >= 0) {
    body_left = std::min<uint64_t>(body_left, static_cast<uint64_t>(response.cut_body_after));
  }
  if (response.streamed_body_bytes) {
    const std::string filler(64 * 1024, ' ');
    while (body_left > 0 && !stopping_) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(body_left, filler.size()));
      if (!SendPart(fd, filler.data(), take, reset, &sent)) return;
      body_left -= take;
    }
  } else if (!SendPart(fd, response.body.data(), static_cast<size_t>(body_left), reset, &sent)) {
    return;
  }
  (void)Wait(fd, response.hold_open_ms);
}

bool HttpTestServer::Wait(int fd, int ms) {
  // Time passes in slices of about 10 ms so that a stop or a hang-up ends the wait early. Peeking
  // tells a closed connection from unread data without consuming it; with data pending poll
  // returns at once, so the sleep keeps the loop from spinning.
  for (int waited = 0; waited < ms; waited += 10) {
    if (stopping_) return false;
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 10) <= 0) continue;
    char byte;
    if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;  // hung up
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace signpost
