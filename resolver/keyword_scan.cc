#include "resolver/keyword_scan.h"

#include <string_view>

namespace signpost {
namespace {

// Whether the line names a keyword outside a comment. Only the first keyword found in the
// fixed order is looked at, wherever the others stand.
bool LineNamesKeyword(std::string_view line) {
  for (const char* keyword : kScanKeywords) {
    size_t at = line.find(keyword);
    if (at == std::string_view::npos) continue;
    size_t marker = line.find(kCommentMarker);
    return marker == std::string_view::npos || at < marker;
  }
  return false;
}

}  // namespace

bool ScanKeywords(const char* script) {
  if (!script) return true;
  std::string_view rest(script);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    if (LineNamesKeyword(rest.substr(0, end))) return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace signpost
