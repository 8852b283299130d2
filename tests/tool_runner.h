#pragma once
// ToolRunner: runs the signpost tool as a person would, in a scratch folder of its own
// that is also the tool's $XDG_STATE_HOME and $HOME, so no run touches the real ones.

#include <string>

namespace signpost {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

class ToolRunner {
 public:
  ToolRunner();
  ~ToolRunner();  // removes the scratch folder
  ToolRunner(const ToolRunner&) = delete;
  ToolRunner& operator=(const ToolRunner&) = delete;

  // Runs `command` through the shell with `input` on standard input; "signpost" at its
  // start is the tool under test.
  ToolRun Shell(const std::string& command, const std::string& input = "") const;
  // The tool under test.
  static std::string ToolPath();
  // Runs the tool with `args` (shell words).
  ToolRun Tool(const std::string& args, const std::string& input = "") const {
    return Shell("signpost " + args, input);
  }

  // Runs commands in `folder` instead of the scratch folder.
  void SetWorkingFolder(const std::string& folder) { work_dir_ = folder; }

  const std::string& dir() const { return dir_; }
  // The tool's default state folder under the scratch folder.
  std::string state_dir() const { return dir_ + "/xdg/signpost"; }
  // A file in the scratch folder with `text`; its path.
  std::string File(const std::string& name, const std::string& text) const;

 private:
  std::string dir_;
  std::string work_dir_;
};

// The state folder's files, "name size" a line, sorted; "" when it does not exist.
std::string ListFolder(const std::string& path);

}  // namespace signpost
