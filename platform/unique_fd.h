#pragma once
// UniqueFd: owns one file descriptor and closes it when it goes away.

#include <unistd.h>

namespace signpost {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded; a failed close after writes means
  // the data may not have reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }
  // Closes what is held and takes fd in its place.
  void Reset(int fd = -1) {
    (void)Close();
    fd_ = fd;
  }
  // Hands the descriptor to the caller, who closes it from now on.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace signpost
