#pragma once
// The WPAD name walk (draft-ietf-wrec-wpad-01): candidate host names made of the label
// "wpad", a dot and ever shorter suffixes of the machine's DNS name. The walk stops before
// the remaining suffix consists only of registry labels, so that no candidate such as
// wpad.com or wpad.co.uk names a host outside the organisation's own domain (the WPAD
// devolution attack).
//
//   const char* cursor = machine_name;
//   while ((cursor = NextCandidateSuffix(cursor)) != nullptr) Lookup(CandidateName(cursor));
//
// Pure text functions: no allocation beyond the returned string, no locale, any thread.

#include <string>

namespace signpost {

// True when every label of `suffix` is listed: equal, letter case ignored, to a top-level
// label or to a second-level label of a multi-label public suffix (discovery/suffix_labels.h).
// One '.' is skipped before each label; an empty label (a doubled or trailing dot) counts as
// listed, and so does a null suffix.
bool IsListedSuffix(const char* suffix);

// The suffix of the next candidate, a pointer into `cursor`'s text: the text after its first
// '.', stepped over one more '.' when the dot is doubled. Null when the walk ends: `cursor`
// is null or has no '.', or the text after the dot is a listed suffix. The first call takes
// the machine name, every later one the previous result.
const char* NextCandidateSuffix(const char* cursor);

// The candidate host name for a suffix: "wpad." followed by the suffix.
std::string CandidateName(const char* suffix);

}  // namespace signpost
