/*
 * Runs the signpost binary through the shell for tests and captures what it leaves behind. Shell
 * writes the input to a file, runs the command with both output streams redirected to files, then
 * reads those back with the exit status. These files live in the scratch folder that the
 * constructor makes and the destructor removes.
 */
#include "tests/tool_runner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace signpost {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
  // the file closed before the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ToolRunner::ToolPath() { return SIGNPOST_TOOL_PATH; }

ToolRunner::ToolRunner() {
  // A writable array, because mkdtemp fills in the X's in place.
  char pattern[] = "/tmp/signpost-cli-XXXXXX";
  dir_ = mkdtemp(pattern);
  work_dir_ = dir_;
}

ToolRunner::~ToolRunner() { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

std::string ToolRunner::File(const std::string& name, const std::string& text) const {
  const std::string path = dir_ + "/" + name;
  WriteFile(path, text);
  return path;
}

ToolRun ToolRunner::Shell(const std::string& command, const std::string& input) const {
  const std::string out = dir_ + "/.out", err = dir_ + "/.err", in = dir_ + "/.in";
  WriteFile(in, input);
  std::string line = command;
  // Nine characters are matched but only eight cut, which keeps the space: "signpost --version"
  // becomes the tool's path plus " --version".
  if (line.compare(0, 9, "signpost ") == 0) line = std::string(SIGNPOST_TOOL_PATH) + line.substr(8);
  const std::string full = "cd '" + work_dir_ + "' && export XDG_STATE_HOME='" + dir_ +
                           "/xdg' HOME='" + dir_ + "' TMPDIR='" + dir_ + "' && " + line + " <'" +
                           in + "' >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(full.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

std::string ListFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return "";
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string full = path + "/" + name;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      std::string inner = ListFolder(full);
      // Header and contents form one string, so sorting cannot part a folder from its files.
      names.push_back(name + "/\n" + inner);
    } else {
      names.push_back(name + " " + std::to_string(st.st_size) + "\n");
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += name;
  return listing;
}

}  // namespace signpost
