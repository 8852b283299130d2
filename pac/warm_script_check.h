#pragma once
// Whether a PAC script may answer every request from one global object that ran its top
// level once ("warm"), instead of a fresh global per request, without any request seeing
// what another did.
//
// The check reads the script's syntax tree (the engine's own parser, in a realm of its own)
// and accepts only scripts whose functions cannot write anything that outlives a call:
//   - an assignment, ++/-- or for-in/of target is a variable of the function itself; no
//     property is ever assigned or deleted, in no function;
//   - a function names only its own variables, the script's top-level declarations, the
//     PAC natives and a few standard globals (Math, JSON, String, Number, Boolean, Date,
//     Array, the Error constructors, parseInt and the like; RegExp only to make one, and of
//     Object only keys, values, entries, hasOwn, getOwnPropertyNames and prototype), never
//     a variable of an enclosing function, `this`, `Reflect`, `eval` or `Function`;
//   - no property named constructor, __proto__, caller, callee, compile, eval or the
//     __define/__lookup accessors; a computed property only by a number literal or a
//     counter (a variable only ever set to numbers, ++ or --);
//   - no try (a call must not swallow the error that a frozen object raises), with, class,
//     generator, async function, getter or setter, tagged template or `new.target`;
//   - the top level reads neither the clock nor the random source (its values would be the
//     first request's), and when some function does, the top level calls nothing.
// What the top level builds is then frozen (warm_realm.h), so a method that would change it
// throws, and the request is answered from a fresh global instead.
//
// Internal to pac/: it includes SpiderMonkey.

#include <cstddef>
#include <string>
#include <vector>

struct JSContext;

namespace signpost {

struct WarmScriptVerdict {
  bool warm = false;
  // The top level's state does not depend on when it ran: it reads neither the clock nor
  // the random source, directly or through the script's functions. A snapshot of it may
  // answer later requests.
  bool timeless = false;
  // Why not, for the benchmarks' notes and the tests.
  std::string reason;
  // The script's top-level var and function names, and its top-level let and const names.
  std::vector<std::string> globals;
  std::vector<std::string> lexicals;
};

// Reads the script in a realm made for the purpose; runs none of it.
WarmScriptVerdict CheckWarmScript(JSContext* cx, const char* text, size_t length);

}  // namespace signpost
