#include "discovery/dns_candidates.h"

#include <libpsl.h>

#include <cstring>
#include <memory>
#include <string>

namespace signpost {
namespace {

struct PslFree {
  void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newest list on the machine: Debian's publicsuffix file when it is newer than the one
// built into libpsl. Null when neither can be had.
const psl_ctx_t* PublicSuffixList() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

// The suffix as libpsl compares it: one leading dot (a doubled dot in the machine name) and
// any trailing dots (an absolute name) dropped, ASCII letters lowered.
std::string NormalizedSuffix(const char* suffix) {
  if (*suffix == '.') ++suffix;
  std::string text(suffix);
  while (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool IsListedSuffix(const char* suffix) {
  if (suffix == nullptr) return true;
  const std::string text = NormalizedSuffix(suffix);
  // Nothing left adds no name that anyone could register.
  if (text.empty() || text.front() == '.') return true;
  const psl_ctx_t* list = PublicSuffixList();
  // Without a list no suffix can be told safe to ask.
  if (list == nullptr) return true;
  return psl_is_public_suffix2(list, text.c_str(), PSL_TYPE_ANY) != 0;
}

const char* NextCandidateSuffix(const char* cursor) {
  if (cursor == nullptr) return nullptr;
  const char* dot = std::strchr(cursor, '.');
  if (dot == nullptr) return nullptr;
  const char* suffix = dot + 1;
  if (IsListedSuffix(suffix)) return nullptr;
  return *suffix == '.' ? suffix + 1 : suffix;
}

std::string CandidateName(const char* suffix) {
  std::string name = "wpad.";
  if (suffix != nullptr) name += suffix;
  return name;
}

}  // namespace signpost
