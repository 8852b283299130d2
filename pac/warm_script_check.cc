/*
 * Has the engine parse a PAC script and a checker written in JavaScript walk its syntax tree, then
 * turns the checker's answer into a verdict. CheckWarmScript calls Check, which builds a separate
 * realm, evaluates kChecker to a function, calls it with the script's text and the native names,
 * and reads the answer's fields through ReadNames and ReadString. Within the checker, the names of
 * a scope are declared before its statements are visited, since each reference is judged by the
 * scope that holds its name. Bindings used as computed properties are judged after the whole walk,
 * because a later write may make one non-numeric. An engine failure on the way ends as a verdict
 * that is not warm.
 */
#include "pac/warm_script_check.h"

#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/RootingAPI.h>
#include <js/SourceText.h>
#include <js/ValueArray.h>
#include <jsapi.h>

#include <cstring>

#include "pac/engine_text.h"
#include "pac/native_table.h"

namespace signpost {
namespace {

// The checker, run in its own realm with the engine's parser (Reflect.parse). It is given
// the script's text and the natives' names and answers {why, globals, lexicals}: why is
// null when the script may run warm.
constexpr char kChecker[] = R"js(
(function (text, natives) {
  "use strict";
  var ast;
  try { ast = Reflect.parse(text); } catch (e) { return { why: "it does not parse" }; }
  var nativeNames = new Set(natives);
  var standard = new Set(["undefined", "NaN", "Infinity", "isNaN", "isFinite", "parseInt",
    "parseFloat", "encodeURIComponent", "decodeURIComponent", "encodeURI", "decodeURI",
    "escape", "unescape", "Math", "JSON", "String", "Number", "Boolean", "Date", "Array",
    "Error", "TypeError", "RangeError", "SyntaxError", "ReferenceError"]);
  // What a function may read of Object: its readers of names and own properties, and its
  // prototype's methods (hasOwnProperty.call and the like). Nothing there tells a frozen
  // object from another.
  var objectMembers = new Set(["keys", "values", "entries", "hasOwn", "getOwnPropertyNames",
    "prototype"]);
  var forbiddenMembers = new Set(["constructor", "__proto__", "__defineGetter__",
    "__defineSetter__", "__lookupGetter__", "__lookupSetter__", "caller", "callee",
    "compile", "eval"]);
  var why = null;
  function fail(reason) { if (why === null) why = reason; }

  // A scope: its names (name -> binding), its function (null at the top level), its parent.
  function Scope(parent, fn) { this.names = new Map(); this.parent = parent; this.fn = fn; }
  function Binding() { this.numeric = true; }
  var program = new Scope(null, null);
  var globals = [], lexicals = [];
  var counters = [];            // [binding, node] of computed properties read by a counter
  var top = { date: false, chance: false, calls: false, functions: false, declared: false };
  var clockInFunctions = false;
  var topFunctionNames = new Set();

  function declare(scope, name) {
    if (!scope.names.has(name)) scope.names.set(name, new Binding());
    return scope.names.get(name);
  }
  function functionScope(scope) {
    while (scope.parent && !scope.isFunctionBody) scope = scope.parent;
    return scope;
  }
  function lookup(scope, name) {
    for (var s = scope; s; s = s.parent) if (s.names.has(name)) return s;
    return null;
  }
  function patternNames(pattern, out) {
    if (pattern.type === "Identifier") { out.push(pattern.name); return true; }
    return false;
  }

  // var and function declarations of one function body (or of the top level), hoisted.
  function hoist(node, scope) {
    if (!node || typeof node !== "object") return;
    if (Array.isArray(node)) { node.forEach(function (n) { hoist(n, scope); }); return; }
    switch (node.type) {
      case "FunctionDeclaration":
        if (node.id) {
          declare(scope, node.id.name).numeric = false;
          if (!scope.fn) { globals.push(node.id.name); topFunctionNames.add(node.id.name); }
        }
        return;
      case "FunctionExpression": case "ArrowFunctionExpression":
      case "ClassStatement": case "ClassExpression":
        return;
      case "VariableDeclaration":
        if (node.kind === "var") {
          node.declarations.forEach(function (d) {
            var names = [];
            if (!patternNames(d.id, names)) { fail("a destructuring declaration"); return; }
            names.forEach(function (name) {
              var b = declare(scope, name);
              if (d.init && !isNumber(d.init)) b.numeric = false;
              if (!scope.fn && globals.indexOf(name) < 0) globals.push(name);
            });
          });
        }
        break;
    }
    for (var key in node) {
      if (key === "type" || key === "loc") continue;
      var child = node[key];
      if (child && typeof child === "object") hoist(child, scope);
    }
  }
  function isNumber(node) {
    return node.type === "Literal" && typeof node.value === "number" ||
      node.type === "UnaryExpression" && node.operator === "-" && isNumber(node.argument);
  }

  // let and const of one block.
  function declareLexicals(statements, scope) {
    statements.forEach(function (s) {
      if (s.type === "VariableDeclaration" && s.kind !== "var") {
        s.declarations.forEach(function (d) {
          var names = [];
          if (!patternNames(d.id, names)) { fail("a destructuring declaration"); return; }
          names.forEach(function (name) {
            var b = declare(scope, name);
            b.numeric = d.init ? isNumber(d.init) : s.kind === "let";
            if (scope === program) lexicals.push(name);
          });
        });
      } else if (s.type === "ClassStatement") {
        fail("a class");
      }
    });
  }

  function enterFunction(node, scope) {
    if (node.generator || node.async) fail("a generator or async function");
    if (node.rest || (node.defaults && node.defaults.length)) fail("rest or default parameters");
    if (!scope.fn) top.functions = top.functions || node.type !== "FunctionDeclaration";
    var inner = new Scope(scope, node);
    inner.isFunctionBody = true;
    if (node.type === "FunctionExpression" && node.id) declare(inner, node.id.name).numeric = false;
    if (node.type !== "ArrowFunctionExpression") declare(inner, "arguments").numeric = false;
    node.params.forEach(function (p) {
      if (p.type !== "Identifier") { fail("a destructuring parameter"); visit(p, inner); return; }
      declare(inner, p.name).numeric = false;
    });
    if (node.body.type === "BlockStatement") {
      hoist(node.body.body, inner);
      declareLexicals(node.body.body, inner);
      node.body.body.forEach(function (s) { visit(s, inner); });
    } else {
      visit(node.body, inner);
    }
  }

  // The binding a function may write: one of its own.
  function writeTarget(target, scope, numericWrite) {
    if (!scope.fn) {
      if (target.type === "Identifier") {
        var s = lookup(scope, target.name);
        if (s && !numericWrite) s.names.get(target.name).numeric = false;
      } else {
        visit(target, scope);
      }
      return;
    }
    if (target.type !== "Identifier") { fail("a function writes a property"); return; }
    var found = lookup(scope, target.name);
    if (!found || found.fn !== scope.fn) { fail("a function writes " + target.name + ", which is not its own"); return; }
    if (!numericWrite) found.names.get(target.name).numeric = false;
  }

  function reference(name, scope) {
    var found = lookup(scope, name);
    if (name === "eval" || name === "Function") { fail("eval or Function"); return; }
    if (!scope.fn) {
      if (name === "Date") top.date = true;
      if (nativeNames.has(name)) top.calls = true;
      if (topFunctionNames.has(name) && found === program) top.declared = true;
      return;
    }
    if (found) {
      if (found.fn === scope.fn) return;
      if (found === program) return;
      fail(found.fn ? "a function reads a variable of the function around it" : "a function reads a block variable of the top level");
      return;
    }
    if (nativeNames.has(name)) return;
    if (standard.has(name)) { if (name === "Date") clockInFunctions = true; return; }
    fail("a function reads " + name);
  }

  function member(node, scope) {
    if (scope.fn && node.object.type === "Identifier" && node.object.name === "Object" &&
        !lookup(scope, "Object")) {
      if (node.computed || !objectMembers.has(node.property.name)) fail("a function reads Object");
      return;
    }
    visit(node.object, scope);
    var p = node.property;
    if (!node.computed) {
      if (p.name === "random") { if (scope.fn) clockInFunctions = true; else top.chance = true; }
      if (scope.fn && forbiddenMembers.has(p.name)) fail("a function reads ." + p.name);
      return;
    }
    if (!scope.fn) { visit(p, scope); return; }
    if (p.type === "Literal" && typeof p.value === "number") return;
    if (p.type === "Literal" && typeof p.value === "string") {
      if (forbiddenMembers.has(p.value)) fail("a function reads ." + p.value);
      return;
    }
    if (p.type === "Identifier") {
      var found = lookup(scope, p.name);
      if (found && found.fn === scope.fn) { counters.push(found.names.get(p.name)); return; }
    }
    fail("a function reads a property by a computed name");
  }

  function blockScope(statements, scope) {
    var inner = new Scope(scope, scope.fn);
    declareLexicals(statements, inner);
    statements.forEach(function (s) { visit(s, inner); });
  }

  // The walk goes on past the first reason: whether the top level reads the clock is
  // wanted of every script (a snapshot of its top level needs it too).
  function visit(node, scope) {
    if (!node) return;
    switch (node.type) {
      case "Program":
        hoist(node.body, scope); declareLexicals(node.body, scope);
        node.body.forEach(function (s) { visit(s, scope); }); return;
      case "EmptyStatement": case "DebuggerStatement": case "BreakStatement":
      case "ContinueStatement": case "Literal":
        return;
      case "ThisExpression":
        if (scope.fn) fail("a function reads this");
        return;
      case "Identifier": reference(node.name, scope); return;
      case "ExpressionStatement": visit(node.expression, scope); return;
      case "BlockStatement": blockScope(node.body, scope); return;
      case "IfStatement": case "ConditionalExpression":
        visit(node.test, scope); visit(node.consequent, scope); visit(node.alternate, scope); return;
      case "WhileStatement": case "DoWhileStatement":
        visit(node.test, scope); visit(node.body, scope); return;
      case "ForStatement": {
        var forScope = new Scope(scope, scope.fn);
        if (node.init && node.init.type === "VariableDeclaration") declareLexicals([node.init], forScope);
        visit(node.init, forScope); visit(node.test, forScope); visit(node.update, forScope);
        visit(node.body, forScope); return;
      }
      case "ForInStatement": case "ForOfStatement": {
        var loopScope = new Scope(scope, scope.fn);
        visit(node.right, scope);
        if (node.left.type === "VariableDeclaration") {
          declareLexicals([node.left], loopScope);
          node.left.declarations.forEach(function (d) {
            var names = [];
            if (!patternNames(d.id, names)) { fail("a destructuring declaration"); return; }
            var s = lookup(loopScope, d.id.name);
            if (s) s.names.get(d.id.name).numeric = false;
            if (d.init) visit(d.init, loopScope);
          });
        } else {
          writeTarget(node.left, loopScope, false);
        }
        visit(node.body, loopScope); return;
      }
      case "ReturnStatement": case "ThrowStatement": visit(node.argument, scope); return;
      case "LabeledStatement": visit(node.body, scope); return;
      case "SwitchStatement": {
        visit(node.discriminant, scope);
        var cases = new Scope(scope, scope.fn);
        var all = [];
        node.cases.forEach(function (c) { all = all.concat(c.consequent); });
        declareLexicals(all, cases);
        node.cases.forEach(function (c) { visit(c.test, cases); c.consequent.forEach(function (s) { visit(s, cases); }); });
        return;
      }
      case "VariableDeclaration":
        node.declarations.forEach(function (d) {
          if (d.id.type !== "Identifier") { fail("a destructuring declaration"); return; }
          if (d.init) visit(d.init, scope);
        });
        return;
      case "FunctionDeclaration": case "FunctionExpression": case "ArrowFunctionExpression":
        enterFunction(node, scope); return;
      case "ArrayExpression":
        node.elements.forEach(function (e) { visit(e, scope); }); return;
      case "SpreadExpression": visit(node.expression, scope); return;
      case "ObjectExpression":
        node.properties.forEach(function (p) {
          var plain = p.type === "Property" && p.kind === "init" &&
                      (p.key.type === "Identifier" || p.key.type === "Literal");
          if (scope.fn && !plain) { fail("an object literal with accessors or computed names"); return; }
          if (p.type === "Property") {
            if (p.kind !== "init") top.functions = true;
            if (p.key.type === "ComputedName") visit(p.key.name, scope);
            visit(p.value, scope);
          } else if (p.type === "PrototypeMutation") {
            visit(p.value, scope);
          } else if (p.type === "SpreadExpression") {
            visit(p.expression, scope);
          } else {
            fail("a " + p.type);
          }
        });
        return;
      case "TemplateLiteral": node.elements.forEach(function (e) { visit(e, scope); }); return;
      case "SequenceExpression": node.expressions.forEach(function (e) { visit(e, scope); }); return;
      case "UnaryExpression":
        if (node.operator === "delete" && scope.fn) { fail("a function deletes"); return; }
        visit(node.argument, scope); return;
      case "BinaryExpression": case "LogicalExpression":
        visit(node.left, scope); visit(node.right, scope); return;
      case "AssignmentExpression":
        writeTarget(node.left, scope,
                    (node.operator === "=" || node.operator === "+=" || node.operator === "-=") &&
                    isNumber(node.right));
        if (node.operator !== "=" && node.left.type === "Identifier") reference(node.left.name, scope);
        visit(node.right, scope); return;
      case "UpdateExpression":
        writeTarget(node.argument, scope, true);
        if (node.argument.type === "Identifier") reference(node.argument.name, scope);
        return;
      case "CallExpression": case "NewExpression":
        if (!scope.fn) top.calls = true;
        // RegExp only to make one: its legacy statics (RegExp.$1, lastMatch) keep the last
        // match of any request.
        if (!(scope.fn && node.callee.type === "Identifier" && node.callee.name === "RegExp" &&
              !lookup(scope, "RegExp"))) {
          visit(node.callee, scope);
        }
        node.arguments.forEach(function (a) { visit(a, scope); }); return;
      case "MemberExpression": member(node, scope); return;
      case "OptionalExpression": visit(node.expression, scope); return;
      case "OptionalMemberExpression": member(node, scope); return;
      case "OptionalCallExpression":
        visit(node.callee, scope); node.arguments.forEach(function (a) { visit(a, scope); }); return;
      case "WithStatement": fail("with"); return;
      case "TryStatement":
        if (scope.fn) { fail("a function catches errors"); return; }
        visit(node.block, scope);
        if (node.handler) {
          var catchScope = new Scope(scope, null);
          if (node.handler.param && node.handler.param.type === "Identifier") declare(catchScope, node.handler.param.name);
          visit(node.handler.body, catchScope);
        }
        visit(node.finalizer, scope); return;
      default:
        fail("a " + node.type);
    }
  }

  visit(ast, program);
  counters.forEach(function (b) { if (!b.numeric) fail("a function reads a property by a computed name"); });
  var timeless = !(top.date || top.chance ||
                   (clockInFunctions && (top.calls || top.functions || top.declared)));
  if (why === null && (top.date || top.chance)) why = "the top level reads the clock or the random source";
  if (why === null && !timeless)
    why = "a function reads the clock or the random source and the top level runs code";
  return { why: why, globals: globals, lexicals: lexicals, timeless: timeless };
})
)js";

// The global keeps a pointer to its class, so the class has static storage and outlives any realm
// made from it. JSCLASS_GLOBAL_FLAGS reserves the slots the engine needs in a global object, and
// the default class ops supply the hooks a global uses to resolve standard names.
constexpr JSClass kCheckerGlobalClass = {"WarmScriptChecker",
                                         JSCLASS_GLOBAL_FLAGS,
                                         &JS::DefaultGlobalClassOps,
                                         nullptr,
                                         nullptr,
                                         nullptr};

// Writes to out only on success. A value that is not a string gives false without raising an
// exception, so false does not imply that one is pending. The callers differ in what they make of
// it: ReadNames gives up, while Check goes on without the text of the reason.
bool ReadString(JSContext* cx, JS::HandleValue value, std::string* out) {
  if (!value.isString()) return false;
  JS::RootedString string(cx, value.toString());
  // The encoded text lives only as long as this local, so the assignment below copies it into the
  // caller's string. The copy ends at the first NUL, a character no JavaScript identifier can
  // contain.
  EngineText text;
  if (!text.Encode(cx, string)) return false;
  *out = text.c_str();
  return true;
}

// Appends the strings of one array property of the answer to names, in the checker's order. On
// failure the names read so far stay in the vector, so a caller must discard it, which
// CheckWarmScript does by replacing the whole verdict.
bool ReadNames(JSContext* cx, JS::HandleObject answer, const char* field,
               std::vector<std::string>* names) {
  JS::RootedValue value(cx);
  // A missing field is no engine error: it reads as undefined, which isObject rejects, as it does
  // null. Testing this first keeps toObject below within its precondition.
  if (!JS_GetProperty(cx, answer, field, &value) || !value.isObject()) return false;
  JS::RootedObject array(cx, &value.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    // Rooted because reading and encoding an element may allocate, and a collection may then move
    // or free whatever no root holds.
    JS::RootedValue element(cx);
    std::string name;
    if (!JS_GetElement(cx, array, i, &element) || !ReadString(cx, element, &name)) return false;
    // Names can repeat. The checker skips a var name it already has but pushes each function
    // declaration, so "var a; function a() {}" yields a twice, while the same two in the other
    // order yield it once.
    names->push_back(std::move(name));
  }
  return true;
}

// The result tells whether the check ran, not whether the script passed. A rejected script returns
// true with warm still false and a reason filled in; false means that the engine failed or the
// answer had an unexpected shape, and the verdict may then be half filled.
bool Check(JSContext* cx, const char* text, size_t length, WarmScriptVerdict* verdict) {
  JS::RealmOptions options;
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kCheckerGlobalClass, nullptr,
                                                 JS::DontFireOnNewGlobalHook, options));
  if (!global) return false;
  // Objects made from here on belong to the checker's realm, and the destructor goes back to the
  // caller's realm on each of the returns below. The root for the global is declared earlier, so
  // it outlasts the stay in the realm.
  JSAutoRealm entered(cx, global);
  // The order matters: JS_InitReflectParse puts parse on the Reflect object that the standard
  // classes bring. Going on without it would mislead, because the checker catches whatever
  // Reflect.parse throws, a missing function included, and would answer "it does not parse" for
  // every script.
  if (!JS::InitRealmStandardClasses(cx) || !JS_InitReflectParse(cx, global)) return false;
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("warm-script-check", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  // Borrowed means that the engine neither frees the buffer nor takes it over, which a constant
  // array needs. The length leaves out the terminating NUL, which would otherwise be a stray
  // character in the source.
  if (!source.init(cx, kChecker, std::strlen(kChecker), JS::SourceOwnership::Borrowed)) {
    return false;
  }
  JS::RootedValue checker(cx);
  // The value of the evaluation is the function itself, because kChecker is one parenthesised
  // function expression. Without the parentheses it would read as a function declaration with no
  // name, which is a syntax error. Nothing of the checker's body has run yet.
  if (!JS::Evaluate(cx, compile, source, &checker) || !checker.isObject()) return false;
  // An array of the checker's own realm, which the checker turns into a Set. A name in it may be
  // used by the script's functions without being declared; another undeclared name must be among
  // the checker's standard names, or the script is rejected.
  JS::RootedObject names(cx, JS::NewArrayObject(cx, 0));
  if (!names) return false;
  const JSFunctionSpec* table = PacNativeTable();
  // The table carries no length; an entry with a null name ends it. Taking the names from the
  // table means that a native added there is known to the checker without a second list to
  // maintain.
  for (uint32_t i = 0; table[i].name.string(); ++i) {
    JSString* name = JS_NewStringCopyZ(cx, table[i].name.string());
    if (!name) return false;
    // The raw string pointer is rooted here before anything else can allocate. JS_SetElement may
    // collect, so the pointer must not be used unrooted across it.
    JS::RootedValue value(cx, JS::StringValue(name));
    if (!JS_SetElement(cx, names, i, value)) return false;
  }
  JS::RootedValueArray<2> args(cx);
  // Made after the argument array is rooted and stored in it before the next allocation, so the
  // raw pointer is not held across a collection.
  JSString* script = NewEngineString(cx, text, length);
  if (!script) return false;
  // The positions match the checker's parameters, text and then natives. The script goes in as a
  // string value, so its code is parsed into a tree and not evaluated.
  args[0].setString(script);
  args[1].setObject(*names);
  JS::RootedValue answer(cx);
  // The checker catches only errors of the parse, so an error during the walk arrives here as a
  // failed call. One example is a tree nested so deeply that visit, which calls itself for each
  // level, exhausts the stack. Such a script gets no verdict of its own and is reported as a check
  // that could not run.
  if (!JS_CallFunctionValue(cx, nullptr, checker, args, &answer) || !answer.isObject()) {
    return false;
  }
  JS::RootedObject fields(cx, &answer.toObject());
  JS::RootedValue why(cx);
  JS::RootedValue timeless(cx);
  // Both fields are read before why is judged, because timeless matters for a rejected script too.
  // An absent property arrives as undefined and is not a failure here.
  if (!JS_GetProperty(cx, fields, "why", &why) ||
      !JS_GetProperty(cx, fields, "timeless", &timeless)) {
    return false;
  }
  // Set apart from warm: "var n = 0; function f() { n++; }" is not warm, since f writes a variable
  // of the top level, yet it is timeless. A lone function declaration that reads Date keeps
  // timeless true, but adding a top-level call "f();" makes it false, as the call could carry the
  // clock into the state. A script that does not parse has no timeless field, and isTrue makes
  // that false.
  verdict->timeless = timeless.isTrue();
  // Only an exact null lets the script through. An undefined or otherwise unexpected value counts
  // as a rejection, so a broken answer cannot make a script warm.
  if (!why.isNull()) {
    // The checker keeps the first reason it meets. For the n++ script above, the result is "not
    // warm: a function writes n, which is not its own".
    verdict->reason = "not warm: ";
    std::string reason;
    // If the text cannot be read, the prefix stands alone and the script remains rejected.
    if (ReadString(cx, why, &reason)) verdict->reason += reason;
    // True although the script was refused: false would make CheckWarmScript replace the verdict
    // and lose both the reason and timeless.
    return true;
  }
  // Reached only by accepted scripts, so a rejected one leaves both lists empty. For "var a = 1;
  // let b; function F() {}" globals becomes a, F and lexicals becomes b. A var inside a top-level
  // block or loop counts as a global because it is hoisted, while a let there belongs to the block
  // and is left out.
  if (!ReadNames(cx, fields, "globals", &verdict->globals) ||
      !ReadNames(cx, fields, "lexicals", &verdict->lexicals)) {
    return false;
  }
  // Set last, so that no failing path above can leave a verdict that says warm.
  verdict->warm = true;
  return true;
}

}  // namespace

// Gives a usable verdict in every case, with failures folded into "not warm", so a caller need not
// tell an engine error from a refusal. The reason is empty exactly when warm is true.
WarmScriptVerdict CheckWarmScript(JSContext* cx, const char* text, size_t length) {
  WarmScriptVerdict verdict;
  if (!Check(cx, text, length, &verdict)) {
    // A failed engine call may leave its exception pending on the context, where the caller's next
    // use of the engine could take it for its own. By now Check has returned, so the context is
    // back in the realm it came from.
    JS_ClearPendingException(cx);
    // Starts afresh because Check may have stopped midway, for instance with timeless already true
    // and some of the globals appended. The reset makes timeless false as well, so a script whose
    // check broke off is not offered for a snapshot.
    verdict = WarmScriptVerdict();
    verdict.reason = "not warm: the check could not run";
  }
  return verdict;
}

}  // namespace signpost
