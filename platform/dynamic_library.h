#pragma once
// DynamicLibrary: one shared library loaded at run time, closed when the object goes away.

#include <string>
#include <utility>

namespace signpost {

// The folder, with its trailing '/', of the program or shared library that holds this code
// (libsignpost.so inside the module); empty when it cannot be told.
std::string FolderOfThisModule();

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Close(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept
      : handle_(other.handle_), error_(std::move(other.error_)) {
    other.handle_ = nullptr;
  }
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // What happens to the library's code when it is closed.
  enum class Residence {
    kUnloadedOnClose,
    // Stays mapped until the process ends (RTLD_NODELETE): for a library whose per-thread
    // state may be torn down after the object that loaded it is gone.
    kKeptLoaded,
  };

  // Loads name with every symbol bound at once, closing any library held before. A path is
  // loaded as it stands. A bare file name is first searched as the loader searches (a library
  // of that name already in the process, LD_LIBRARY_PATH, the caller's RUNPATH, the system
  // folders), then looked for beside the program or library that holds this code: the loader
  // reads RUNPATH $ORIGIN from whoever calls it, and a dlopen interposer (a sanitizer runtime)
  // becomes that caller. False when it cannot be loaded, with the loader's reason in error().
  bool Open(const char* name, Residence residence = Residence::kUnloadedOnClose);
  // The address of an exported symbol of the library or of the libraries it depends on; null
  // when there is none or no library is open.
  void* Symbol(const char* name) const;
  // Sets *slot to the exported function `name`, as Symbol finds it; false (and *slot null)
  // when there is none.
  template <typename Function>
  bool Bind(const char* name, Function* slot) const {
    *slot = reinterpret_cast<Function>(Symbol(name));
    return *slot != nullptr;
  }
  // Gives the library back; nothing when none is open.
  void Close();

  bool IsOpen() const { return handle_ != nullptr; }
  // Why the last Open failed, as the loader tells it; empty after one that succeeded.
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;  // null is the failure value
  std::string error_;
};

}  // namespace signpost
