#pragma once
// PathHolder: the one path text that path objects share; what the path means is the
// deriving type's business.

#include <string>

namespace signpost {

class PathHolder {
 public:
  const std::string& Path() const { return path_; }

 protected:
  PathHolder() = default;
  ~PathHolder() = default;

  std::string path_;
};

}  // namespace signpost
