#include "embedded/curl_library.h"

#include "platform/dynamic_library.h"

namespace signpost {
namespace {

constexpr char kCurlLibrary[] = "libcurl.so.4";

struct LoadedCurl {
  DynamicLibrary library;
  CurlFunctions functions{};
  bool ok = false;
  std::string error;
};

// Sets *slot to the named function; false (with the reason) when the library has none.
template <typename Function>
bool Bind(const DynamicLibrary& library, const char* name, Function* slot, std::string* error) {
  if (library.Bind(name, slot)) return true;
  *error = std::string(kCurlLibrary) + " has no " + name;
  return false;
}

bool BindAll(const DynamicLibrary& library, CurlFunctions* f, std::string* error) {
  return Bind(library, "curl_easy_init", &f->easy_init, error) &&
         Bind(library, "curl_easy_setopt", &f->easy_setopt, error) &&
         Bind(library, "curl_easy_getinfo", &f->easy_getinfo, error) &&
         Bind(library, "curl_easy_strerror", &f->easy_strerror, error) &&
         Bind(library, "curl_easy_nextheader", &f->easy_nextheader, error) &&
         Bind(library, "curl_easy_cleanup", &f->easy_cleanup, error) &&
         Bind(library, "curl_slist_append", &f->slist_append, error) &&
         Bind(library, "curl_slist_free_all", &f->slist_free_all, error) &&
         Bind(library, "curl_multi_init", &f->multi_init, error) &&
         Bind(library, "curl_multi_setopt", &f->multi_setopt, error) &&
         Bind(library, "curl_multi_add_handle", &f->multi_add_handle, error) &&
         Bind(library, "curl_multi_remove_handle", &f->multi_remove_handle, error) &&
         Bind(library, "curl_multi_assign", &f->multi_assign, error) &&
         Bind(library, "curl_multi_socket_action", &f->multi_socket_action, error) &&
         Bind(library, "curl_multi_info_read", &f->multi_info_read, error) &&
         Bind(library, "curl_multi_cleanup", &f->multi_cleanup, error);
}

void Load(LoadedCurl* curl) {
  if (!curl->library.Open(kCurlLibrary, DynamicLibrary::Residence::kKeptLoaded)) {
    curl->error = curl->library.error();
    return;
  }
  if (!BindAll(curl->library, &curl->functions, &curl->error)) return;
  // Set up once, before any handle exists; never cleaned up, as the library stays loaded.
  using GlobalInit = decltype(&curl_global_init);
  GlobalInit global_init = nullptr;
  if (!Bind(curl->library, "curl_global_init", &global_init, &curl->error)) return;
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    curl->error = std::string(kCurlLibrary) + " failed to initialise";
    return;
  }
  curl->ok = true;
}

}  // namespace

const CurlFunctions* LoadCurl(std::string* error) {
  // Never destroyed: transfers may still be cleaned up while static objects go away.
  static LoadedCurl* const curl = [] {
    auto* loaded = new LoadedCurl;
    Load(loaded);
    return loaded;
  }();
  if (!curl->ok) {
    if (error) *error = curl->error;
    return nullptr;
  }
  return &curl->functions;
}

}  // namespace signpost
