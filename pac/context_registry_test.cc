#include "pac/context_registry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace signpost {
namespace {

// The registry only compares pointers; these stand for contexts and hosts.
template <class T>
T* Fake(uintptr_t n) {
  return reinterpret_cast<T*>(n * 16);
}

TEST(ContextRegistryTest, PutReplacesAndRemoveTakesOnlyItsOwnEntry) {
  ContextRegistry& registry = ContextRegistry::Instance();
  JSContext* cx = Fake<JSContext>(1);
  ScriptEngineHost* first = Fake<ScriptEngineHost>(2);
  ScriptEngineHost* second = Fake<ScriptEngineHost>(3);
  size_t before = registry.Size();

  registry.Put(cx, first);
  EXPECT_EQ(registry.Lookup(cx), first);
  registry.Put(cx, second);
  EXPECT_EQ(registry.Lookup(cx), second);
  EXPECT_EQ(registry.Size(), before + 1);

  // A host destroyed after a later evaluation took over the context leaves that entry.
  registry.Remove(cx, first);
  EXPECT_EQ(registry.Lookup(cx), second);
  registry.Remove(cx, second);
  EXPECT_EQ(registry.Lookup(cx), nullptr);
  EXPECT_EQ(registry.Size(), before);
  EXPECT_EQ(registry.Lookup(Fake<JSContext>(4)), nullptr);
}

}  // namespace
}  // namespace signpost
