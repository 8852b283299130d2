/*
 * Pins the table position of each operation by calling raw entries by number and seeing which
 * override answers. SlotProbe writes the name and arguments of the operation it was reached
 * through into one string, and CallSlot reads the table straight from the object. The first test
 * walks entries 0 to 24 with a probe; the second uses an object that leaves the reserved
 * operations alone, to check the answers of the base class.
 */
#include "bridge/bridged_object.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

// Notes which operation ran, and with what, so that a call through a raw table entry shows
// which operation sits there.
class SlotProbe final : public BridgedObject {
 public:
  // Holds the latest operation only; the tests clear it before each call so that an old entry
  // cannot pass for a new one.
  std::string last;

  HResult RunKind1(const char* text, uint16_t short1) override {
    // `text` must not be null here, since a std::string cannot be built from a null pointer.
    return Note("RunKind1 " + std::string(text) + " " + std::to_string(short1));
  }
  HResult ReservedSlot1() override { return Note("ReservedSlot1"); }
  HResult ReservedSlot2() override { return Note("ReservedSlot2"); }
  HResult BeginClose() override { return Note("BeginClose"); }
  HResult RunKind2(int32_t long1, uint16_t short2, uint16_t short1) override {
    return Note("RunKind2 " + Numbers({long1, short2, short1}));
  }
  HResult RunKind9(int32_t long1, uint16_t short2, uint16_t short3, uint16_t short1,
                   int32_t long2) override {
    return Note("RunKind9 " + Numbers({long1, short2, short3, short1, long2}));
  }
  HResult RunKind3(int32_t long2) override { return Note("RunKind3 " + Numbers({long2})); }
  HResult ReservedSlot7() override { return Note("ReservedSlot7"); }
  HResult EndClose() override { return Note("EndClose"); }
  HResult RunKind4(const char* text, uint16_t short2, uint16_t short1, int32_t long2) override {
    return Note("RunKind4 " + std::string(text) + " " + Numbers({short2, short1, long2}));
  }
  HResult RunKind5() override { return Note("RunKind5"); }
  HResult RunKind6() override { return Note("RunKind6"); }
  HResult ReservedSlot12() override { return Note("ReservedSlot12"); }
  HResult ReservedSlot13() override { return Note("ReservedSlot13"); }
  HResult ReservedSlot14() override { return Note("ReservedSlot14"); }
  HResult ReservedSlot15() override { return Note("ReservedSlot15"); }
  HResult ReservedSlot16() override { return Note("ReservedSlot16"); }
  HResult ReservedSlot17() override { return Note("ReservedSlot17"); }
  HResult ReservedSlot18() override { return Note("ReservedSlot18"); }
  HResult ReservedSlot19() override { return Note("ReservedSlot19"); }
  HResult ReservedSlot20() override { return Note("ReservedSlot20"); }
  HResult ReservedSlot21() override { return Note("ReservedSlot21"); }
  HResult ReservedSlot22() override { return Note("ReservedSlot22"); }
  HResult ReservedSlot23() override { return Note("ReservedSlot23"); }
  HResult RunKind8(int32_t long3) override { return Note("RunKind8 " + Numbers({long3})); }

 private:
  HResult Note(std::string what) {
    last = std::move(what);
    // Differs from both S_OK and E_FAIL, so getting it back shows that the probe's own override
    // answered and that the result survives the raw call.
    return 7;
  }
  static std::string Numbers(std::initializer_list<int32_t> values) {
    std::string text;
    // The separator goes in only once there is text before it: -21, 12, 11 becomes "-21 12 11".
    // The uint16_t arguments widen to int32_t without loss, which is why the braced lists accept
    // them.
    for (int32_t value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
  }
};

// Calls entry `slot` of the object's table of virtual operations, bypassing C++ dispatch
// by name, the way code that only knows the positions does.
template <class... Args>
HResult CallSlot(BridgedObject* object, int slot, Args... args) {
  using Operation = HResult (*)(BridgedObject*, Args...);
  // Without virtual bases, the object starts with the pointer to its table, so its first word is
  // read as an array of entries. This holds for the Itanium C++ ABI and not for each platform.
  void** table = *reinterpret_cast<void***>(object);
  // The object goes first, in the place of the hidden `this`. The other parameter types are
  // deduced from the arguments, so callers must pass exactly the types the operation declares.
  return reinterpret_cast<Operation>(table[slot])(object, args...);
}

TEST(BridgedObjectTest, OperationsSitAtTheirSlots) {
  SlotProbe probe;
  BridgedObject* object = &probe;
  // Typed constants, because a bare 11 would make CallSlot deduce int where the operation takes
  // uint16_t. The values all differ, so a swapped pair shows, and the negative one shows that the
  // sign is kept.
  const uint16_t s1 = 11, s2 = 12, s3 = 13;
  const int32_t l1 = -21, l2 = 22, l3 = 23;
  struct Case {
    int slot;
    std::function<HResult()> call;
    std::string expected;
  } cases[] = {
      {0, [&] { return CallSlot(object, 0, "t", s1); }, "RunKind1 t 11"},
      {3, [&] { return CallSlot(object, 3); }, "BeginClose"},
      {4, [&] { return CallSlot(object, 4, l1, s2, s1); }, "RunKind2 -21 12 11"},
      {5, [&] { return CallSlot(object, 5, l1, s2, s3, s1, l2); }, "RunKind9 -21 12 13 11 22"},
      {6, [&] { return CallSlot(object, 6, l2); }, "RunKind3 22"},
      {8, [&] { return CallSlot(object, 8); }, "EndClose"},
      {9, [&] { return CallSlot(object, 9, "u", s2, s1, l2); }, "RunKind4 u 12 11 22"},
      {10, [&] { return CallSlot(object, 10); }, "RunKind5"},
      {11, [&] { return CallSlot(object, 11); }, "RunKind6"},
      {24, [&] { return CallSlot(object, 24, l3); }, "RunKind8 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    probe.last.clear();
    EXPECT_EQ(c.call(), 7);
    EXPECT_EQ(probe.last, c.expected);
  }
  // These 15 entries and the 10 above cover 0 to 24 without a gap. The destructor entries after
  // them are left out, as calling one would end the probe.
  for (int slot : {1, 2, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    probe.last.clear();
    EXPECT_EQ(CallSlot(object, slot), 7);
    EXPECT_EQ(probe.last, "ReservedSlot" + std::to_string(slot));
  }
}

TEST(BridgedObjectTest, ReservedOperationsAnswerFailure) {
  // Overrides just the pure operations and lets them succeed, so a reserved entry that had moved
  // onto a neighbour would answer S_OK: entry 2 sits next to BeginClose, entry 23 next to
  // RunKind8.
  struct Minimal final : BridgedObject {
    HResult RunKind1(const char*, uint16_t) override { return S_OK; }
    HResult BeginClose() override { return S_OK; }
    HResult RunKind2(int32_t, uint16_t, uint16_t) override { return S_OK; }
    HResult RunKind9(int32_t, uint16_t, uint16_t, uint16_t, int32_t) override { return S_OK; }
    HResult RunKind3(int32_t) override { return S_OK; }
    HResult EndClose() override { return S_OK; }
    HResult RunKind4(const char*, uint16_t, uint16_t, int32_t) override { return S_OK; }
    HResult RunKind5() override { return S_OK; }
    HResult RunKind6() override { return S_OK; }
    HResult RunKind8(int32_t) override { return S_OK; }
  } minimal;
  BridgedObject* object = &minimal;
  // Takes the single entries and both ends of the run from 12 to 23.
  for (int slot : {1, 2, 7, 12, 23}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(CallSlot(object, slot), E_FAIL);
  }
}

}  // namespace
}  // namespace signpost
