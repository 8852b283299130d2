#pragma once
// PacValue: one argument of a PAC native, taken out of the script engine so that the
// routines behind the natives can be written and tested without it.

#include <string>

namespace signpost {

struct PacValue {
  enum class Kind { kString, kNumber, kOther };
  Kind kind = Kind::kOther;
  // The 8-bit text of a string argument.
  std::string text;
  // The value of a number argument.
  double number = 0;
};

}  // namespace signpost
