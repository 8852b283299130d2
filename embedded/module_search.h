#pragma once
// Finding the signpost module and making sure it can run: where libsignpost.so is looked for
// when no path is given, and the sockets library it loads at run time, without which every
// name lookup of a PAC script would quietly come back empty.

#include <string>
#include <vector>

#include "embedded/module_library.h"

namespace signpost {

// Where the module is looked for, in order: signpost/ beside the library holding this code
// (the installed layout, ${libdir}/signpost/), module/ beside that library's folder (the build
// tree), then beside the running program, its ../module and its installed ../${libdir}/signpost.
std::vector<std::string> ModuleCandidates();

// The folder of the module that LoadModule(path) tries first: path's, or that of the first
// candidate there is; empty when there is none, or when path is a bare name (which the
// loader looks for along the library path, not in the current folder).
std::string FirstModuleFolder(const std::string& path);

// Loads the module from `path`, or from the first candidate that loads when `path` is empty,
// and checks that its sockets library can be loaded. False with one line naming every path
// tried and why each failed.
bool LoadModule(const std::string& path, ModuleLibrary* module, std::string* error);

// Whether the sockets library that the module at module_path loads by name is there, as the
// module would look for it: the library path first, then the module's own folder.
bool CheckSocketsLibrary(const std::string& module_path, std::string* error);

}  // namespace signpost
