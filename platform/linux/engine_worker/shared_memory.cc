/*
 * Owns one shared, writable mapping and can make the memory file behind it. Create makes an
 * anonymous file, fixes its size, maps it and hands the descriptor over; Map attaches to a
 * descriptor that is already open, as a second process would. Moving transfers the mapping and
 * leaves the source empty.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace signpost {
namespace {

constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

std::string Reason(const char* step) { return std::string(step) + ": " + strerror(errno); }

}  // namespace

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMemory::Reset() {
  if (data_) (void)munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool SharedMemory::Create(size_t size, UniqueFd* file, std::string* error) {
  UniqueFd made(memfd_create("signpost-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!made.IsValid()) {
    *error = Reason("memfd_create");
    return false;
  }
  if (ftruncate(made.Get(), static_cast<off_t>(size)) != 0) {
    *error = Reason("ftruncate");
    return false;
  }
  // Seals go on after ftruncate: a new memfd has length 0, and F_SEAL_GROW would refuse to size
  // it.
  if (fcntl(made.Get(), F_ADD_SEALS, kSizeSeals) != 0) {
    *error = Reason("F_ADD_SEALS");
    return false;
  }
  if (!Map(made.Get(), size, error)) return false;
  *file = std::move(made);
  return true;
}

bool SharedMemory::Map(int file, size_t size, std::string* error) {
  // Drops an earlier mapping first, so a failed mmap leaves the object empty, not on its old
  // memory.
  Reset();
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (data == MAP_FAILED) {
    *error = Reason("mmap");
    return false;
  }
  data_ = data;
  size_ = size;
  return true;
}

}  // namespace signpost
