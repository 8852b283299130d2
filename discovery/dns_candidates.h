#pragma once
// The WPAD name walk (draft-ietf-wrec-wpad-01): candidate host names made of the label
// "wpad", a dot and ever shorter suffixes of the machine's DNS name. The walk stops before
// the remaining suffix is a public suffix (a registry's own domain), so that no candidate
// such as wpad.com or wpad.co.uk names a host outside the organisation's own domain (the
// WPAD devolution attack).
//
//   const char* cursor = machine_name;
//   while ((cursor = NextCandidateSuffix(cursor)) != nullptr) Lookup(CandidateName(cursor));
//
// Text functions over libpsl's list (loaded once): no locale, any thread.

#include <string>

namespace signpost {

// True when `suffix` is itself a public suffix, a domain under which a registry or a
// hosting service hands out names (libpsl, ICANN and private rules alike, with the implicit
// "*" rule for an unknown top-level domain): com, co.uk and github.io are, example.com and
// office.ibm.com are not. One leading '.' and any trailing dots are dropped first, letter
// case is ignored; what is then empty or starts with a '.' counts as listed, and so does a
// null suffix.
bool IsListedSuffix(const char* suffix);

// The suffix of the next candidate, a pointer into `cursor`'s text: the text after its first
// '.', stepped over one more '.' when the dot is doubled. Null when the walk ends: `cursor`
// is null or has no '.', or the text after the dot is a listed suffix. The first call takes
// the machine name, every later one the previous result.
const char* NextCandidateSuffix(const char* cursor);

// The candidate host name for a suffix: "wpad." followed by the suffix.
std::string CandidateName(const char* suffix);

}  // namespace signpost
