#pragma once
// UrlListReader: the URL list of -f, one URL a line, from a file or standard input. A
// UTF-8 byte-order mark before the first line, CRLF line ends, blank lines, spaces around a
// URL and lines starting with # are all fine. A line longer than kMaxLineBytes is reported
// by its number and skipped, never held whole in memory.

#include <cstddef>
#include <string>

namespace signpost {

class UrlListReader {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  struct Line {
    int number = 0;   // from 1
    std::string url;  // trimmed; empty when too_long
    bool too_long = false;
  };

  UrlListReader() = default;
  ~UrlListReader();
  UrlListReader(const UrlListReader&) = delete;
  UrlListReader& operator=(const UrlListReader&) = delete;

  // Opens `path` ("-": standard input); false with the reason ("Is a directory").
  bool Open(const std::string& path, std::string* error);
  // The next line that holds a URL (or is too long); false at the end or on a read error,
  // which error() then tells.
  bool Next(Line* line);
  const std::string& error() const { return error_; }
  // Whether Next can answer without reading more (a whole line is in hand, or the list has
  // ended): a caller that holds work back while more lines come sends it on when not.
  bool HasLineBuffered() const;

 private:
  // The next byte; -1 at the end or on an error.
  int Get();

  int fd_ = -1;
  bool owned_ = false;
  char buffer_[65536];
  size_t size_ = 0;
  size_t at_ = 0;
  bool ended_ = false;
  int number_ = 0;
  std::string error_;
};

}  // namespace signpost
