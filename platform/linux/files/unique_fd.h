#pragma once
// UniqueFd: owns one file descriptor and closes it when it goes away.

#include <unistd.h>

namespace signpost {
namespace file_system {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded; a failed close after writes means
  // the data may not have reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }
  void Reset() { (void)Close(); }

 private:
  int fd_;
};

}  // namespace file_system
}  // namespace signpost
