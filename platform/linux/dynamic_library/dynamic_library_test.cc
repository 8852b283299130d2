#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <utility>

namespace signpost {
namespace {

TEST(DynamicLibraryTest, FindsSymbolsOfAnOpenLibraryOnly) {
  DynamicLibrary library;
  EXPECT_EQ(library.Symbol("strlen"), nullptr);
  ASSERT_TRUE(library.Open("libc.so.6"));
  EXPECT_NE(library.Symbol("strlen"), nullptr);
  EXPECT_EQ(library.Symbol("no_such_symbol_in_libc"), nullptr);
  EXPECT_EQ(library.Symbol(nullptr), nullptr);
  library.Close();
  EXPECT_FALSE(library.IsOpen());
  EXPECT_EQ(library.Symbol("strlen"), nullptr);
  library.Close();
}

TEST(DynamicLibraryTest, FailedOpenLeavesNothingHeld) {
  DynamicLibrary library;
  ASSERT_TRUE(library.Open("libc.so.6"));
  EXPECT_FALSE(library.Open("libno-such-library.so.7"));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_FALSE(library.Open(nullptr));
}

TEST(DynamicLibraryTest, FindsABareNameBesideTheProgram) {
  DynamicLibrary library;
  ASSERT_TRUE(library.Open("libsignpost_dl_probe.so"));
  auto answer = reinterpret_cast<int (*)()>(library.Symbol("SignpostProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // A path is taken as it stands, never looked up beside the program.
  EXPECT_FALSE(library.Open("no_such_folder/libsignpost_dl_probe.so"));
  EXPECT_FALSE(library.Open(""));
}

TEST(DynamicLibraryTest, MoveHandsTheLibraryOver) {
  DynamicLibrary first;
  ASSERT_TRUE(first.Open("libc.so.6"));
  DynamicLibrary second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_NE(second.Symbol("strlen"), nullptr);
  DynamicLibrary third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(third.IsOpen());
}

}  // namespace
}  // namespace signpost
