#pragma once
// SharedMemory: memory that this process maps together with another one.
//
// Create makes it as a memory file sealed at its size: the other process, handed the file,
// can write the bytes but never shrink the file under this one's mapping (which would make
// this side's next read fault). Map maps such a file that the process which made it handed
// over: a process that trusts its maker (it looks at neither size nor seals, which a
// sandboxed process may not be allowed to ask for).

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace signpost {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { Reset(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;

  // size bytes of zeros, mapped; *file is the memory file to hand over (close-on-exec).
  bool Create(size_t size, UniqueFd* file, std::string* error);
  // Maps size bytes of file, made by Create.
  bool Map(int file, size_t size, std::string* error);
  void Reset();

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace signpost
