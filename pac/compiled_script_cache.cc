/*
 * Compiles script bytes to stencils, runs them, and keeps recent ones in a small array ordered by
 * use. Get scans the array, compiles on a miss, and moves the entry it used to the front.
 */
#include "pac/compiled_script_cache.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>
#include <jsapi.h>

#include <memory>
#include <new>
#include <utility>

#include "pac/script_text.h"

namespace signpost {

RefPtr<JS::Stencil> CompileScript(JSContext* cx, const JS::ReadOnlyCompileOptions& options,
                                  const char* text, size_t length) {
  if (IsValidUtf8(text, length)) {
    // Borrowed leaves text with the caller, so it has to stay alive until the compile returns.
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text, length, JS::SourceOwnership::Borrowed)) return nullptr;
    return JS::CompileGlobalScriptToStencil(cx, options, source);
  }
  // Latin-1 needs one char16_t for each byte, so length serves both buffers.
  std::unique_ptr<char16_t[]> chars(new (std::nothrow) char16_t[length]);
  if (!chars) return nullptr;
  InflateLatin1(text, length, chars.get());
  JS::SourceText<char16_t> source;
  if (!source.init(cx, chars.get(), length, JS::SourceOwnership::Borrowed)) return nullptr;
  return JS::CompileGlobalScriptToStencil(cx, options, source);
}

bool RunCompiledScript(JSContext* cx, const JS::ReadOnlyCompileOptions& options,
                       JS::Stencil* stencil) {
  JS::InstantiateOptions instantiate(options);
  JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, instantiate, stencil));
  if (!script) return false;
  JS::RootedValue ignored(cx);
  return JS_ExecuteScript(cx, script, &ignored);
}

RefPtr<JS::Stencil> CompiledScriptCache::Get(JSContext* cx,
                                             const JS::ReadOnlyCompileOptions& options,
                                             const char* text, size_t length) {
  size_t found = 0;
  // The stencil test comes first, so an unused entry cannot match an empty script. Options are not
  // compared: a hit returns the form compiled with the earlier call's options.
  while (found < kEntries &&
         !(entries_[found].stencil &&
           entries_[found].text.compare(0, std::string::npos, text, length) == 0)) {
    ++found;
  }
  if (found == kEntries) {
    RefPtr<JS::Stencil> stencil = CompileScript(cx, options, text, length);
    if (!stencil) return nullptr;
    found = kEntries - 1;
    Entry& entry = entries_[found];
    try {
      entry.text.assign(text, length);
    } catch (const std::bad_alloc&) {
      // The entry is emptied so that the old stencil is never paired with other text, and the
      // caller still gets its script, uncached.
      entry = Entry();
      return stencil;
    }
    entry.stencil = std::move(stencil);
  }
  // With A, B cached, a new C overwrites B and is swapped forward, giving C, A.
  for (size_t i = found; i > 0; --i) std::swap(entries_[i], entries_[i - 1]);
  return entries_[0].stencil;
}

void CompiledScriptCache::Clear() {
  for (Entry& entry : entries_) entry = Entry();
}

}  // namespace signpost
