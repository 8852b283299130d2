/*
 * Splits a file or standard input into numbered lines and hands out those that may hold a URL.
 * Open sets fd_, then Next builds each line from single bytes it gets from Get, which refills
 * buffer_ once it is used up. HasLineBuffered scans only the unread part of that buffer and never
 * reads.
 */
#include "tool/url_list_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace signpost {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

}  // namespace

UrlListReader::~UrlListReader() {
  if (owned_ && fd_ >= 0) close(fd_);
}

bool UrlListReader::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = strerror(errno);
      return false;
    }
    // Set before the folder check, so the destructor also closes a descriptor refused there.
    // Standard input is never closed.
    owned_ = true;
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = strerror(EISDIR);
    return false;
  }
  return true;
}

// Blank lines and comments do not count: Next reads on past them.
bool UrlListReader::HasLineBuffered() const {
  if (ended_) return true;
  std::string_view rest(buffer_ + at_, size_ - at_);
  for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    const size_t first = rest.substr(0, end).find_first_not_of(" \t\r");
    if (first != std::string_view::npos && rest[first] != '#') return true;
  }
  return false;
}

int UrlListReader::Get() {
  if (at_ == size_) {
    if (ended_) return -1;
    ssize_t n;
    do {
      n = read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) error_ = strerror(errno);
      ended_ = true;
      return -1;
    }
    size_ = static_cast<size_t>(n);
    at_ = 0;
  }
  // The cast makes byte 0xFF come back as 255, not as the -1 that means the end.
  return static_cast<unsigned char>(buffer_[at_++]);
}

bool UrlListReader::Next(Line* line) {
  for (;;) {
    std::string text;
    bool too_long = false;
    int c = Get();
    // A final newline therefore adds no empty line, while a last line without one is still handed
    // out.
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = Get()) {
      // Counts bytes before trimming: 65536 are kept, one more marks the line. The rest is still
      // read, so the next call starts on a fresh line.
      if (text.size() < kMaxLineBytes) {
        text += static_cast<char>(c);
      } else {
        too_long = true;
      }
    }
    ++number_;
    if (number_ == 1 && text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
    if (too_long) {
      *line = {number_, "", true};
      return true;
    }
    std::string url = Trimmed(text);
    if (url.empty() || url[0] == '#') continue;
    *line = {number_, url, false};
    return true;
  }
}

}  // namespace signpost
