/*
 * Builds the list of places where the module may lie, loads the first that works, then probes for
 * the sockets library it needs. LoadModule drives the rest: a given path is the only one tried,
 * while an empty path walks ModuleCandidates. Reasons for failures are gathered along the way and
 * reach the caller only when nothing is left to try.
 */
#include "embedded/module_search.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace signpost {
namespace {

constexpr char kModuleName[] = "libsignpost.so";
constexpr const char* kSocketsNames[] = {"libsignpost-sockets.so.1", "libsignpost-sockets.so"};

// "/opt/a/lib.so" gives "/opt/a", "/lib.so" gives "/" and a bare "lib.so" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// /proc/self/exe is the program's resolved path already.
std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return FolderOf(std::string(path, static_cast<size_t>(n)));
}

// The folder of the shared library (or program) that this code was linked into.
std::string CodeFolder() {
  Dl_info info{};
  // dladdr finds the object that holds ModuleCandidates. A file name without a slash says nothing
  // about its folder, so the answer is empty and add skips those candidates.
  if (!dladdr(reinterpret_cast<void*>(&ModuleCandidates), &info) || !info.dli_fname ||
      !strchr(info.dli_fname, '/')) {
    return "";
  }
  std::string folder = FolderOf(info.dli_fname);
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) ? resolved : folder;
}

// dlerror's text without the path it starts with, which the caller names already.
std::string DlErrorAbout(const std::string& where) {
  // dlerror clears its message when read, so it is called once, straight after the failure.
  const char* text = dlerror();
  std::string why = text ? text : "unknown error";
  if (why.compare(0, where.size() + 2, where + ": ") == 0) why.erase(0, where.size() + 2);
  return why;
}

}  // namespace

std::vector<std::string> ModuleCandidates() {
  std::vector<std::string> candidates;
  // Skips an unknown folder and a path already listed: when code and program share /opt/app,
  // /opt/app/../module/libsignpost.so is kept once.
  auto add = [&candidates](const std::string& folder, const std::string& relative) {
    if (folder.empty()) return;
    std::string path = folder + relative + "/" + kModuleName;
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
      candidates.push_back(path);
    }
  };
  const std::string code = CodeFolder();
  add(code, "/signpost");
  add(code, "/../module");
  const std::string program = ProgramFolder();
  add(program, "");
  add(program, "/../module");
#ifdef SIGNPOST_INSTALL_LIBDIR
  // Only a relative setting can follow "/../": with "lib64" and a program in /opt/bin this adds
  // /opt/bin/../lib64/signpost/libsignpost.so.
  if (SIGNPOST_INSTALL_LIBDIR[0] != '/') add(program, "/../" SIGNPOST_INSTALL_LIBDIR "/signpost");
#endif
  add(program, "/../lib/signpost");
  return candidates;
}

std::string FirstModuleFolder(const std::string& path) {
  // A bare name is the loader's to find, along the library path: no folder of ours.
  if (!path.empty()) return path.find('/') == std::string::npos ? "" : FolderOf(path);
  for (const std::string& candidate : ModuleCandidates()) {
    if (access(candidate.c_str(), F_OK) == 0) return FolderOf(candidate);
  }
  return "";
}

bool LoadModule(const std::string& path, ModuleLibrary* module, std::string* error) {
  std::string loaded;
  if (!path.empty()) {
    if (!module->Load(path, error)) return false;
    loaded = path;
  } else {
    std::string tried;
    for (const std::string& candidate : ModuleCandidates()) {
      std::string why;
      // Asked first so that a missing file is reported with the system's reason, not the loader's.
      if (access(candidate.c_str(), F_OK) != 0) {
        why = candidate + ": " + strerror(errno);
      } else if (module->Load(candidate, &why)) {
        loaded = candidate;
        break;
      }
      // Load's own reason names the file.
      tried += (tried.empty() ? "" : "; ") + why;
    }
    if (loaded.empty()) {
      *error = "cannot find a loadable signpost module; tried " + tried;
      return false;
    }
  }
  return CheckSocketsLibrary(loaded, error);
}

bool CheckSocketsLibrary(const std::string& module_path, std::string* error) {
  const std::string folder = FolderOf(module_path);
  std::string tried;
  for (const char* name : kSocketsNames) {
    // For /opt/m/libsignpost.so the order is libsignpost-sockets.so.1 by bare name, the same in
    // /opt/m, then libsignpost-sockets.so in both places.
    for (const std::string& where : {std::string(name), folder + "/" + name}) {
      void* handle = dlopen(where.c_str(), RTLD_LAZY | RTLD_LOCAL);
      std::string why;
      // The handle is only a probe and is closed on either outcome; WSAStartup tells the wanted
      // library from another of the same name.
      if (handle && dlsym(handle, "WSAStartup")) {
        dlclose(handle);
        return true;
      }
      why = handle ? "not a sockets library (no WSAStartup)" : DlErrorAbout(where);
      if (handle) dlclose(handle);
      std::string label =
          where.find('/') == std::string::npos ? where + " on the library path" : where;
      tried += (tried.empty() ? "" : "; ") + label + ": " + why;
    }
  }
  *error = "cannot load the sockets library that the signpost module " + module_path +
           " needs for name lookups; tried " + tried;
  return false;
}

}  // namespace signpost
