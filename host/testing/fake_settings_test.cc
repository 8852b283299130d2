/*
 * Takes the settings store through an unset key, a set key, a failing key, and a write followed by
 * removal.
 */
#include "host/testing/fake_settings.h"

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/testing/fake_value.h"

namespace signpost {
namespace {

TEST(FakeSettingsTest, ReadsWritesAndFailsOnDemand) {
  auto settings = MakeCounted<FakeSettings>();
  ComPtr<HostValue> value;
  EXPECT_EQ(settings->Read("missing", value.Put()), S_OK);
  EXPECT_FALSE(value);

  settings->Set("key", "text");
  ASSERT_EQ(settings->Read("key", value.Put()), S_OK);
  ASSERT_TRUE(value);
  EXPECT_STREQ(value->Text(), "text");

  settings->FailReads("key");
  // The failure wins over the stored text, and the value from the earlier read is replaced by
  // null.
  EXPECT_EQ(settings->Read("key", value.Put()), E_FAIL);
  EXPECT_FALSE(value);
  // One good read and one failed read of "key"; the read of "missing" counts under its own name.
  EXPECT_EQ(settings->ReadCount("key"), 2);

  EXPECT_EQ(settings->Write("other", FakeValue::Make("written").Get()), S_OK);
  EXPECT_EQ(settings->Get("other"), "written");
  EXPECT_EQ(settings->Write("other", nullptr), S_OK);
  EXPECT_EQ(settings->Get("other"), std::nullopt);
  EXPECT_EQ(settings->WriteCount("other"), 2);
}

}  // namespace
}  // namespace signpost
