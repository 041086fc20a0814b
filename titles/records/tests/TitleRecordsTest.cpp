// Stored images and starting values of the title records.
#include <gtest/gtest.h>

#include <cstring>

#include "titles/TitleRecords.h"

namespace {

// Views a record as raw bytes so that a test can check offsets and padding; the pointer is good
// while the record lives.
template <class T>
const unsigned char* Bytes(const T& value) {
  return reinterpret_cast<const unsigned char*>(&value);
}

TEST(TitleRecords, StringAttrImage) {
  tagStringAttr attr{};
  attr.startX = 1.0f;
  const unsigned char* p = Bytes(attr);
  // 1.0f is 0x3F800000, stored low byte first, so the image is tied to a little-endian machine.
  const unsigned char head[] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(0, std::memcmp(p, head, 4));
  // The three padding gaps: after pathID, after bEnableDepth and after opacity.
  for (size_t reserved : {1065u, 1066u, 1067u, 2097u, 2098u, 2099u, 2105u, 2106u, 2107u}) {
    EXPECT_EQ(0, p[reserved]) << reserved;
  }
  // The defaults write the named fields; a padding byte is left as it was.
  std::memset(&attr, 0xAB, sizeof(attr));
  SetDefaultStringAttr(&attr);
  EXPECT_STREQ("PATH_NOEFFECT", attr.pathID);
  // With 0xAB in place beforehand, a zero in the last byte shows that the array was cleared to its
  // end and not just terminated.
  EXPECT_EQ(0, attr.pathID[MAX_PATH - 1]);
  EXPECT_EQ(0, attr.maskFile[0]);
  EXPECT_EQ(0, attr.maskFile[MAX_PATH - 1]);
  // pathID covers 41 to 1064, so 1065 is the first padding byte behind it.
  EXPECT_EQ(0xAB, Bytes(attr)[1065]);
  EXPECT_EQ(255, attr.opacity);
  EXPECT_FLOAT_EQ(1000000000.0f, attr.widthLimit);
}

TEST(TitleRecords, TitleAttrStartsWithTheReferenceCanvas) {
  // Declared without braces on purpose of the check: the values can come from the member
  // initialisers alone.
  tagTitleAttr attr;
  EXPECT_EQ(320, attr.canvasWidth);
  EXPECT_EQ(240, attr.canvasHeight);
  EXPECT_EQ(1280, attr.stride);
  EXPECT_EQ(0, attr.displayMask.left);
  EXPECT_EQ(0, attr.displayMask.top);
  EXPECT_EQ(320, attr.displayMask.right);
  EXPECT_EQ(240, attr.displayMask.bottom);
  EXPECT_EQ(30.0f, attr.fFrameRate);
  EXPECT_EQ(TITLE_MEDIUM_QUALITY, attr.quality);
  EXPECT_EQ(1, attr.useCharBuffer);
  EXPECT_EQ(0, attr.ViewBufferRect.right);
}

TEST(TitleRecords, FontDefaultsClearTheWholeName) {
  tagFontStyle style{};
  // Fills all 64 units, so a default that wrote just "Arial" and a terminator would leave an x to
  // be found.
  for (wchar_t& unit : style.faceName) unit = L'x';
  SetDefaultFontStyle(&style);
  EXPECT_EQ(0, std::wmemcmp(L"Arial", style.faceName, 5));
  for (int i = 5; i < LF_FACESIZE; ++i) EXPECT_EQ(0, style.faceName[i]) << i;
  EXPECT_EQ(24.0f, style.height);
  EXPECT_EQ(4000, style.maxInternalLeading);
}

TEST(TitleRecords, EaseOrdering) {
  tagTitleEase a{}, b{};
  a.fProgress = 0.25f;
  b.fProgress = 0.5f;
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
  b.fProgress = __builtin_nanf("");
  // A comparison with NaN is false, and operator< negates a >=, so both directions answer true.
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < a);
}

}  // namespace
