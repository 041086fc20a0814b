/*
 * Pins the edge cases of the path and filter conversions, which need neither a panel nor a running
 * interpreter.
 */
#include <gtest/gtest.h>

#include "ShellAction.h"

namespace {

TEST(ShellConvert, RemoveSlashTakesOneBackslash) {
  EXPECT_EQ(RemoveSlash(L"a\\\\"), L"a\\");
  EXPECT_EQ(RemoveSlash(L"a/"), L"a/");
  EXPECT_EQ(RemoveSlash(L""), L"");
  EXPECT_EQ(CheckValidFolder(L"/no/such"), 1);
}

TEST(ShellConvert, PatternExtensions) {
  using V = std::vector<std::string>;
  EXPECT_EQ(shellaction::PatternExtensions("*.jpg;*.png"), (V{"jpg", "png"}));
  EXPECT_EQ(shellaction::PatternExtensions("*.*"), (V{""}));
  EXPECT_EQ(shellaction::PatternExtensions("jpg"), (V{"jpg"}));
  // Dots inside an extension go too, so a double extension becomes one word.
  EXPECT_EQ(shellaction::PatternExtensions("*.tar.gz"), (V{"targz"}));
}

}  // namespace
