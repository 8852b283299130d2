/*
 * Takes the factory through making its built-in classes, failing and allowing one of them again,
 * and making a class whose maker the test provides.
 */
#include "host/testing/fake_factory.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/host_classes.h"
#include "host/testing/fake_value.h"

namespace signpost {
namespace {

TEST(FakeFactoryTest, MakesValuesAndBagsAndFailsPerClass) {
  auto factory = MakeCounted<FakeFactory>();
  ComPtr<HostValue> value;
  ASSERT_EQ(factory->Create(kClassHostValue, value.PutVoid()), S_OK);
  ASSERT_TRUE(value);
  ComPtr<HostPropertyBag> bag;
  ASSERT_EQ(factory->Create(kClassHostPropertyBag, bag.PutVoid()), S_OK);
  // The length counts the terminator, so one letter takes 2.
  value->SetText("v", 2);
  EXPECT_EQ(bag->Set("name", value.Get()), S_OK);
  ComPtr<HostValue> got;
  EXPECT_EQ(bag->Get("name", got.Put()), S_OK);
  // Compares pointers, not texts: the bag must hand back the very object it was given.
  EXPECT_EQ(got.Get(), value.Get());
  EXPECT_EQ(bag->Count(), 1);

  factory->Fail(kClassHostValue);
  EXPECT_EQ(factory->Create(kClassHostValue, value.PutVoid()), E_OUTOFMEMORY);
  EXPECT_FALSE(value);
  EXPECT_EQ(factory->Create(kClassHostPropertyBag, bag.PutVoid()), S_OK) << "other classes work";
  factory->Allow(kClassHostValue);
  EXPECT_EQ(factory->Create(kClassHostValue, value.PutVoid()), S_OK);
  // The first creation and the one after Allow make 2; the failed one between them is not counted.
  EXPECT_EQ(factory->CreatedCount(kClassHostValue), 2);

  // Starts non-null so that the later null check proves that Create cleared it.
  void* unknown = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->Create(kClassHostWorker, &unknown), E_FAIL) << "no maker provided";
  EXPECT_EQ(unknown, nullptr);
  factory->Provide(kClassHostWorker, [](void** out) {
    *out = FakeValue::Make("stand-in").Detach();
    return S_OK;
  });
  // The factory does not check what a maker produces. This one makes a value under the worker's
  // class, so the result must be received as a HostValue.
  ComPtr<HostValue> stand_in;
  EXPECT_EQ(factory->Create(kClassHostWorker, stand_in.PutVoid()), S_OK);
  EXPECT_STREQ(stand_in->Text(), "stand-in");
}

}  // namespace
}  // namespace signpost
