/*
 * Runs transfers on a libuv loop: network ones through libcurl's multi socket interface, local
 * ones from a one-shot timer. libcurl names the descriptors and the deadline to watch through
 * OnSocket and OnTimer; libuv reports back through OnPoll and OnTimeout, and both enter Act, which
 * lets libcurl work and then collects what finished. Finish and OnFileTimer build the outcome,
 * take the transfer out of the shared map, free it and run its callback last. Nothing here locks,
 * so calls belong on the loop thread.
 */
#include "embedded/curl_driver.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "support/file_url.h"

namespace signpost {

// State of one fetch, owned by the driver's map from a successful start until Remove. Both start
// paths fill it by position, so a new or moved field has to be matched in Start and StartLocal.
struct CurlDriver::Transfer {
  CurlDriver* driver;  // back link; the driver outlives its transfers
  uint64_t id;
  // Null for a transfer served from the file timer; Remove tells the two kinds apart by this and
  // file_timer.
  CURL* easy;
  curl_slist* headers;
  Done done;
  std::string body;
  bool too_large = false;
  // A file URL is read by the driver itself, from this timer's callback; no easy handle.
  uv_timer_t* file_timer = nullptr;
  std::string file_url;
  // libcurl writes its message here while the easy handle lives, so the handle must be cleaned up
  // before the transfer is deleted.
  char error[CURL_ERROR_SIZE] = "";
  std::string url;
  // Why a transfer failed before it began, reported from the file timer instead of a read.
  std::string failure;
};

// The poll handle must stay the first member: CloseAndFree frees the handle's address, which is
// then also the address of the whole Socket from calloc.
struct CurlDriver::Socket {
  uv_poll_t poll;
  CurlDriver* driver;  // back link
  curl_socket_t fd;
};

namespace {

// Why a transfer failed, in a person's words: a refused or unreachable connection by its
// system error ("connection refused"), else curl's own detailed message.
std::string FailureText(const CurlFunctions& curl, CURL* easy, CURLcode code, const char* detail) {
  long os_error = 0;
  if (code == CURLE_COULDNT_CONNECT &&
      curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
    std::string text = strerror(static_cast<int>(os_error));
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold.
    if (!text.empty()) text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
    return text;
  }
  std::string text = detail && *detail ? detail : curl.easy_strerror(code);
  // "Could not resolve host: x" reads as the rest of a sentence; "SSL ..." keeps its case.
  if (text.size() > 1 && isupper(static_cast<unsigned char>(text[0])) &&
      islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// uv_close finishes on a later loop turn and libuv uses the handle until then, so the memory is
// freed in the close callback. The handle must come from calloc or malloc, and the loop must run
// once more for the memory to be given back.
void CloseAndFree(uv_handle_t* handle) {
  uv_close(handle, [](uv_handle_t* h) { free(h); });
}

bool IsSuccessStatus(const char* scheme, long code) {
  if (scheme && strcasecmp(scheme, "file") == 0) return true;
  return code >= 200 && code <= 299;
}

// Builds the date from fixed English names, because strftime would follow the process locale. For
// example tm_wday 0, tm_mday 2, tm_mon 0 and tm_year 100 at midnight give "Sun, 02 Jan 2000
// 00:00:00 GMT".
std::string HttpDateNow() {
  time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
           utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
           utc.tm_sec);
  return text;
}

// RFC 9112 section 6.3: Content-Length fields whose values differ (repeated, or as a list)
// leave the body's end unknown, and a client must discard such a response. The transfer
// takes one of them, so what it read may be a cut or a smuggled script.
bool HasConflictingLength(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string first;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    size_t start = 0;
    // Walks the comma-separated items, comparing them as text. "10, 10" followed by a second field
    // "10" agrees; "10" followed by "12" conflicts, and so does "010" after "10". The <= lets an
    // empty item after a last comma be seen, so "10," conflicts too.
    while (start <= value.size()) {
      size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      std::string item = value.substr(start, end - start);
      item.erase(0, item.find_first_not_of(" \t"));
      item.erase(item.find_last_not_of(" \t") + 1);
      if (first.empty()) first = item;
      if (item != first) return true;
      start = end + 1;
    }
  }
  return false;
}

// Reads a local script without blocking on it: a FIFO, a device or a folder is refused, and
// no more than `limit` bytes are ever read.
bool ReadLocalFile(const std::string& path, int64_t limit, std::string* body, std::string* why) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. The type is checked on the open descriptor, so the file
  // checked is the file read even if the path is replaced meanwhile.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.IsValid()) {
    *why = path + ": " + strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd.Get(), &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *why = path + ": not a regular file";
    ok = false;
  }
  char chunk[16384];
  while (ok) {
    const ssize_t got = read(fd.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) *why = path + ": " + strerror(errno);
      ok = got == 0;
      break;
    }
    // Checked before appending, so the body never grows past the limit. With a limit of 1048576,
    // 64 full chunks of 16384 bytes fit exactly, and one more byte fails the read.
    if (static_cast<int64_t>(body->size()) + got > limit) {
      *why = "body larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    body->append(chunk, static_cast<size_t>(got));
  }
  return ok;
}

}  // namespace

// A failed timer setup leaves timer_ null, which makes Start answer 0 from then on.
CurlDriver::CurlDriver(uv_loop_t* loop, TransferLimits limits) : loop_(loop), limits_(limits) {
  timer_ = static_cast<uv_timer_t*>(calloc(1, sizeof(uv_timer_t)));
  if (!timer_ || uv_timer_init(loop_, timer_) != 0) {
    free(timer_);
    timer_ = nullptr;
    return;
  }
  timer_->data = this;
}

// Sets up libcurl once; later calls return at the first line. After a failure multi_ stays null,
// so the next network transfer tries again.
bool CurlDriver::StartCurl(std::string* why) {
  if (multi_) return true;
  curl_ = LoadCurl(why);
  if (!curl_) return false;
  multi_ = curl_->multi_init();
  if (!multi_) {
    *why = "no transfer handle";
    return false;
  }
  curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlDriver::OnSocket);
  curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlDriver::OnTimer);
  curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  return true;
}

// Callbacks are not run. The timer is closed last because removing handles and cleaning up the
// multi handle can still call OnTimer, which uses it.
CurlDriver::~CurlDriver() {
  auto transfers = std::move(transfers_);
  for (auto& [id, transfer] : transfers) Remove(transfer);
  if (multi_) curl_->multi_cleanup(multi_);
  if (timer_) {
    uv_timer_stop(timer_);
    CloseAndFree(reinterpret_cast<uv_handle_t*>(timer_));
  }
}

uint64_t CurlDriver::Start(const std::string& url, const std::vector<std::string>& headers,
                           Done done) {
  if (!timer_) return 0;
  // The scheme is matched without regard to case, so "FILE:" also goes to the local path and never
  // reaches libcurl.
  if (strncasecmp(url.c_str(), "file:", 5) == 0) return StartLocal(url, "", std::move(done));
  std::string why;
  if (!StartCurl(&why)) {
    // Reported through the callback rather than as 0, so the caller and the failure observer learn
    // the reason.
    return StartLocal(url, "libcurl cannot be used: " + why, std::move(done));
  }
  CURL* easy = curl_->easy_init();
  if (!easy) return 0;
  auto* transfer = new Transfer{this, next_id_, easy, nullptr, std::move(done), {}, false, nullptr,
                                {},   {},       url,  {}};
  for (const auto& line : headers)
    transfer->headers = curl_->slist_append(transfer->headers, line.c_str());
  curl_->easy_setopt(easy, CURLOPT_URL, url.c_str());
  // CollectFinished gets from libcurl only the easy handle; this pointer leads back to the
  // transfer.
  curl_->easy_setopt(easy, CURLOPT_PRIVATE, transfer);
  curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlDriver::OnBody);
  curl_->easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
  // Keeps libcurl from using signals for its timeouts, since signal handling is shared by the
  // whole process.
  curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may never lead to a local file.
  curl_->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_->easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits_.max_redirects));
  curl_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits_.connect_timeout_ms));
  curl_->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_timeout_ms));
  // Lets libcurl refuse a body whose declared length is over the limit; OnBody counts the bytes
  // that arrive, which also covers a response that declares none.
  curl_->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits_.max_body_bytes));
  // The script's own download never goes through a proxy, whatever http_proxy says.
  curl_->easy_setopt(easy, CURLOPT_PROXY, "");
  curl_->easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_->easy_setopt(easy, CURLOPT_USERAGENT, "signpost/0.1");
  // An empty string offers every encoding libcurl was built with. OnBody receives decoded data, so
  // the size limit applies to the unpacked body.
  curl_->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Adding the handle makes libcurl ask for a timeout through OnTimer, and that timer firing on
  // the loop starts the work. On failure the transfer is not yet in the map, so it is taken apart
  // here, and the id is not used up.
  if (curl_->multi_add_handle(multi_, easy) != CURLM_OK) {
    curl_->slist_free_all(transfer->headers);
    curl_->easy_cleanup(easy);
    delete transfer;
    return 0;
  }
  transfers_[transfer->id] = transfer;
  return next_id_++;
}

// A file is read on the loop, like a transfer's end, never during Start; a transfer that
// cannot begin (`failure` says why) fails there too, like one that began.
uint64_t CurlDriver::StartLocal(const std::string& url, std::string failure, Done done) {
  auto* timer = static_cast<uv_timer_t*>(calloc(1, sizeof(uv_timer_t)));
  if (!timer || uv_timer_init(loop_, timer) != 0) {
    free(timer);
    return 0;
  }
  auto* transfer = new Transfer{
      this, next_id_, nullptr, nullptr, std::move(done), {}, false, nullptr, url, {}, url, {}};
  transfer->file_timer = timer;
  transfer->failure = std::move(failure);
  timer->data = transfer;
  // A zero delay and no repeat: the callback fires once, from the loop, after the caller has
  // received the id.
  uv_timer_start(timer, &CurlDriver::OnFileTimer, 0, 0);
  transfers_[transfer->id] = transfer;
  return next_id_++;
}

void CurlDriver::OnFileTimer(uv_timer_t* timer) {
  auto* transfer = static_cast<Transfer*>(timer->data);
  CurlDriver* driver = transfer->driver;
  TransferOutcome outcome;
  outcome.effective_url = transfer->file_url;
  std::optional<std::string> path;
  if (!transfer->failure.empty()) {
    outcome.error = transfer->failure;
  } else if (!(path = LocalPathOfFileUrl(transfer->file_url))) {
    outcome.error = "not a local file URL: " + transfer->file_url;
  } else if (ReadLocalFile(*path, driver->limits_.max_body_bytes, &outcome.body, &outcome.error)) {
    outcome.ok = true;
    outcome.status_code = 200;
    // A local file has no caching lifetime: the next acquisition reads it again.
    outcome.headers.emplace_back("Expires", HttpDateNow());
  }
  // A read that failed midway may have left part of the file in the body; it is dropped so a cut
  // script is not handed on.
  if (!outcome.ok) outcome.body.clear();
  if (!outcome.ok && driver->failure_observer_)
    driver->failure_observer_(transfer->url, outcome.error);
  // The callback is moved out because Remove deletes the transfer. It runs last, when the id is
  // already gone from the map, so it can start another transfer, and a Cancel of this id does
  // nothing.
  Done done = std::move(transfer->done);
  driver->transfers_.erase(transfer->id);
  driver->Remove(transfer);
  done(std::move(outcome));
}

// An unknown or already finished id is ignored, so callers need not track whether the callback has
// run.
void CurlDriver::Cancel(uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  Transfer* transfer = it->second;
  transfers_.erase(it);
  Remove(transfer);
}

// Frees a transfer of either kind; the caller takes it out of the map first. The easy handle
// leaves the multi handle before its cleanup, and the header list is freed only afterwards because
// libcurl does not copy it.
void CurlDriver::Remove(Transfer* transfer) {
  if (transfer->easy) {
    curl_->multi_remove_handle(multi_, transfer->easy);
    curl_->easy_cleanup(transfer->easy);
  }
  if (transfer->file_timer) {
    uv_timer_stop(transfer->file_timer);
    CloseAndFree(reinterpret_cast<uv_handle_t*>(transfer->file_timer));
  }
  if (transfer->headers) curl_->slist_free_all(transfer->headers);
  delete transfer;
}

size_t CurlDriver::OnBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes >
      static_cast<size_t>(transfer->driver->limits_.max_body_bytes)) {
    // Finish reads this flag to report the size limit, as the bare write error would not say why.
    transfer->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// libcurl calls this when its interest in a descriptor changes. socket_data is null until
// multi_assign has attached a Socket to the descriptor, and is that Socket on later calls.
int CurlDriver::OnSocket(CURL*, curl_socket_t fd, int what, void* context, void* socket_data) {
  auto* driver = static_cast<CurlDriver*>(context);
  auto* socket = static_cast<Socket*>(socket_data);
  if (what == CURL_POLL_REMOVE) {
    if (socket) {
      // Polling has to stop before this returns, since libcurl may close the descriptor
      // afterwards.
      uv_poll_stop(&socket->poll);
      driver->curl_->multi_assign(driver->multi_, fd, nullptr);
      CloseAndFree(reinterpret_cast<uv_handle_t*>(socket));
    }
    return 0;
  }
  if (!socket) {
    socket = static_cast<Socket*>(calloc(1, sizeof(Socket)));
    if (!socket) return -1;
    socket->driver = driver;
    socket->fd = fd;
    if (uv_poll_init_socket(driver->loop_, &socket->poll, fd) != 0) {
      free(socket);
      return -1;
    }
    socket->poll.data = socket;
    driver->curl_->multi_assign(driver->multi_, fd, socket);
  }
  int events = 0;
  // The two directions are separate bits, so CURL_POLL_INOUT sets both. Calling uv_poll_start on a
  // handle already polling just replaces its event mask.
  if (what & CURL_POLL_IN) events |= UV_READABLE;
  if (what & CURL_POLL_OUT) events |= UV_WRITABLE;
  uv_poll_start(&socket->poll, events, &CurlDriver::OnPoll);
  return 0;
}

// Keeps the single timer on libcurl's latest deadline: a negative value cancels it, any other
// replaces it. A value of 0 still waits for the loop, which matters because libcurl must not be
// re-entered from its own callback.
int CurlDriver::OnTimer(CURLM*, long timeout_ms, void* context) {
  auto* driver = static_cast<CurlDriver*>(context);
  if (timeout_ms < 0) {
    uv_timer_stop(driver->timer_);
  } else {
    uv_timer_start(driver->timer_, &CurlDriver::OnTimeout, static_cast<uint64_t>(timeout_ms), 0);
  }
  return 0;
}

void CurlDriver::OnPoll(uv_poll_t* poll, int status, int events) {
  auto* socket = static_cast<Socket*>(poll->data);
  int flags = 0;
  // On a poll error libuv gives no events, so the error flag is what makes libcurl look at the
  // socket and fail or retry the connection.
  if (status < 0) flags = CURL_CSELECT_ERR;
  if (events & UV_READABLE) flags |= CURL_CSELECT_IN;
  if (events & UV_WRITABLE) flags |= CURL_CSELECT_OUT;
  socket->driver->Act(socket->fd, flags);
}

void CurlDriver::OnTimeout(uv_timer_t* timer) {
  static_cast<CurlDriver*>(timer->data)->Act(CURL_SOCKET_TIMEOUT, 0);
}

// The one way into libcurl's work. OnSocket, OnTimer and OnBody may run inside
// multi_socket_action; finished transfers are collected only after it returns, so callbacks that
// start or cancel transfers do not run within it.
void CurlDriver::Act(curl_socket_t fd, int events) {
  int running = 0;
  curl_->multi_socket_action(multi_, fd, events, &running);
  CollectFinished();
}

void CurlDriver::CollectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_->multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE,
                        reinterpret_cast<char**>(&transfer));
    // The result code is passed by value because the message stops being valid once Finish removes
    // the easy handle.
    if (transfer) Finish(transfer, message->data.result);
  }
}

void CurlDriver::Finish(Transfer* transfer, CURLcode code) {
  TransferOutcome outcome;
  long status = 0;
  char* scheme = nullptr;
  char* effective = nullptr;
  // Whatever is taken from the easy handle, here and in the header loop below, must be copied
  // before Remove, which frees the strings it points to.
  curl_->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  curl_->easy_getinfo(transfer->easy, CURLINFO_SCHEME, &scheme);
  curl_->easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
  outcome.status_code =
      scheme && strcasecmp(scheme, "file") == 0 ? 200 : static_cast<int32_t>(status);
  if (effective) outcome.effective_url = effective;
  outcome.ok = code == CURLE_OK && IsSuccessStatus(scheme, status);
  // Comes before the general case: a body stopped by OnBody also carries a write error code, and
  // the size message is the useful one.
  if (transfer->too_large || code == CURLE_FILESIZE_EXCEEDED) {
    outcome.error = "body larger than " + std::to_string(limits_.max_body_bytes) + " bytes";
  } else if (code != CURLE_OK) {
    outcome.error = FailureText(*curl_, transfer->easy, code, transfer->error);
  } else if (!outcome.ok) {
    outcome.error = "HTTP status " + std::to_string(status);
  }
  curl_header* prev = nullptr;
  // Request -1 means the last one, so after redirects only the final response's headers are
  // collected.
  while (curl_header* h = curl_->easy_nextheader(transfer->easy, CURLH_HEADER, -1, prev)) {
    outcome.headers.emplace_back(h->name, h->value);
    prev = h;
  }
  // Checked only on success, so an earlier error keeps its message, and before the observer, so
  // that this failure is reported too.
  if (outcome.ok && HasConflictingLength(outcome.headers)) {
    outcome.ok = false;
    outcome.error = "conflicting Content-Length headers";
  }
  if (!outcome.ok && failure_observer_) failure_observer_(transfer->url, outcome.error);
  outcome.body = std::move(transfer->body);
  // Same order as in OnFileTimer: the transfer is out of the map and freed before the callback
  // runs.
  Done done = std::move(transfer->done);
  transfers_.erase(transfer->id);
  Remove(transfer);
  done(std::move(outcome));
}

}  // namespace signpost
