/*
 * Checks identity comparison, query answers and reference counting with two small components that
 * share the same interfaces, one of which keeps the second hidden. The count has no getter, so
 * tests read it from what AddRef returns and undo that probe with Release. Destruction is seen
 * through a flag owned by the test, which must outlive the object.
 */
#include "host/component.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"

namespace signpost {
namespace {

class First : public Unknown {
 public:
  static constexpr Guid kIid = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
  virtual int Which() = 0;
};
class Second : public Unknown {
 public:
  static constexpr Guid kIid = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
  virtual int Other() = 0;
};
constexpr Guid kStranger = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

class TwoFaced final : public Component<TwoFaced, First, Second> {
 public:
  explicit TwoFaced(bool* destroyed) : destroyed_(destroyed) {}
  int Which() override { return 1; }
  int Other() override { return 2; }

 private:
  // Private, so a test cannot delete the object directly; it runs when the last Release executes
  // delete this.
  ~TwoFaced() override { *destroyed_ = true; }
  bool* destroyed_;
};

// Implements Second for callers that hold it, but never answers a query for it.
class Reserved final : public Component<Reserved, First, Hidden<Second>> {
 public:
  int Which() override { return 3; }
  int Other() override { return 4; }

 private:
  ~Reserved() override = default;
};

TEST(GuidTest, ComparesAllFourWords) {
  Guid a = First::kIid;
  EXPECT_EQ(a, First::kIid);
  for (int byte = 0; byte < 16; ++byte) {
    Guid b = a;
    // Flips the top bit of one byte at a time, so a comparison that skipped a word would fail;
    // byte 5, for example, lies in the second word.
    reinterpret_cast<uint8_t*>(&b)[byte] ^= 0x80;
    EXPECT_NE(a, b) << "byte " << byte;
  }
}

TEST(ComponentTest, AHiddenInterfaceIsNeverAnswered) {
  auto object = MakeCounted<Reserved>();
  Second* held = object.Get();
  EXPECT_EQ(held->Other(), 4);
  // Starts non-null so that the later null check proves the refused query cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(held->QueryInterface(Second::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(held->QueryInterface(kUnknownIid, &out), S_OK);
  EXPECT_EQ(out, static_cast<First*>(object.Get()));
  // Returns the query's reference through First, the type whose address out holds.
  static_cast<First*>(out)->Release();
  ComPtr<First> first;
  ASSERT_EQ(object.As(&first), S_OK);
  EXPECT_EQ(first->Which(), 3);
}

TEST(ComponentTest, FreshObjectCountsFromZeroAndLastReleaseDestroys) {
  bool destroyed = false;
  auto* object = new TwoFaced(&destroyed);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(ComponentTest, QueryInterfaceAnswersInTableOrder) {
  bool destroyed = false;
  auto object = MakeCounted<TwoFaced>(&destroyed);
  Second* second = object.Get();

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(second->QueryInterface(kStranger, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->AddRef(), 2u) << "a refused query leaves the count alone";
  object->Release();

  ASSERT_EQ(second->QueryInterface(kUnknownIid, &out), S_OK);
  EXPECT_EQ(out, static_cast<First*>(object.Get())) << "universal identity gives the primary";
  // One reference from MakeCounted, one from the query and this probe make 3.
  EXPECT_EQ(object->AddRef(), 3u);
  object->Release();
  static_cast<First*>(out)->Release();

  ComPtr<Second> via_query;
  ASSERT_EQ(ComPtr<First>(object.Get()).As(&via_query), S_OK);
  EXPECT_EQ(via_query->Other(), 2);
  EXPECT_EQ(via_query.Get(), second);
  via_query = nullptr;
  object = nullptr;
  EXPECT_TRUE(destroyed);
}

TEST(ComPtrTest, CopiesCountAndAdoptDoesNot) {
  bool destroyed = false;
  auto* raw = new TwoFaced(&destroyed);
  // Raises the count from 0 to 1; Adopt takes over this reference.
  raw->AddRef();
  {
    auto adopted = ComPtr<First>::Adopt(raw);
    ComPtr<First> copy = adopted;
    // Adopted holds 1, the copy makes 2 and the probe 3; an Adopt that counted would give 4.
    EXPECT_EQ(raw->AddRef(), 3u);
    raw->Release();
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace signpost
