// Font lookup, the title's fallback face and its measures under the
// machine's own fontconfig configuration (every other test sees the tree's
// own font set): whatever fonts the machine has, only what holds for any set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "CJexTitle2.h"
#include "platform/FontList.h"
#include "JexTextStorage.h"

using vxdraw::VxFont;
using vxdraw::VxFontRef;

namespace {

TEST(MachineFontsTest, LookupsAnswerSomeFace) {
  vxdraw::FontFamilies families;
  ASSERT_TRUE(vxdraw::ListFontFamilies(&families));
  ASSERT_FALSE(families.families.empty());
  for (const char* standard : {"Helvetica", "Arial"}) {
    SCOPED_TRACE(standard);
    VxFontRef font = VxFont::FontWithName(standard, 20);
    ASSERT_TRUE(font);
    EXPECT_EQ(20, font->PointSize());
    // A listed family, found again by its name, and its faces with traits
    // added stay in it.
    const auto& listed = families.families;
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), font->FamilyName()));
    ASSERT_TRUE(VxFont::FontWithName(font->FamilyName(), 20));
    EXPECT_EQ(font->FamilyName(), VxFont::FontWithName(font->FamilyName(), 20)->FamilyName());
    VxFontRef both = VxFont::ConvertFontToHaveTrait(font, VxFont::kBoldTrait | VxFont::kItalicTrait);
    ASSERT_TRUE(both);
    EXPECT_EQ(font->FamilyName(), both->FamilyName());
    EXPECT_EQ(20, both->PointSize());
    const double angle = both->ItalicAngle();
    EXPECT_TRUE(std::isfinite(angle) && std::fabs(angle) < 90) << angle;
  }
  EXPECT_FALSE(VxFont::FontWithName("NoSuchFace", 20));
}

TEST(MachineFontsTest, TitleFallsBackToTheStandardFace) {
  auto storage = JexTextStorage::Create(1.0f);
  tagFontStyle style = storage->fontStyleRecord();
  std::memset(style.faceName, 0, sizeof(style.faceName));
  std::wcscpy(style.faceName, L"NoSuchFace");
  style.bold = 1;
  storage->ApplyFontAttribute(&style);
  const vxdraw::VxAttributes& typing = storage->TypingAttributes();
  auto it = typing.find(vxdraw::VxAttributeName::Font);
  ASSERT_NE(typing.end(), it);
  VxFontRef font = std::get<VxFontRef>(it->second);
  ASSERT_TRUE(font);
  VxFontRef standard = VxFont::ConvertFontToHaveTrait(VxFont::FontWithName("Helvetica", 24), VxFont::kBoldTrait);
  EXPECT_EQ(standard->FamilyName(), font->FamilyName());
  EXPECT_EQ(standard->IsBold(), font->IsBold());
}

TEST(MachineFontsTest, ItalicBoxWidensWithinTheString) {
  CJex_Title2* title = static_cast<CJex_Title2*>(VxNewTitleHost());
  const INT s = title->AddNewString(1.0f);
  title->InsertText(s, 0, const_cast<LPWSTR>(L"AB"));
  tagFontStyle font{};
  title->GetCurrentFontStyle(s, 0, &font);
  font.italic = 1;
  title->SetUIFontStyle(&font);
  title->ChangeToUIFontAttr(s, 0, 0);
  const vxdraw::TextRect plain = title->getBoundingRectForGlyph(s, 0, 1);
  const vxdraw::TextRect slanted = title->getBoundingRectForAttributedGlyph(s, 0, 1);
  const vxdraw::TextRect used = title->getUsedRectForString(s);
  EXPECT_GT(plain.width, 0);
  EXPECT_GT(plain.height, 0);
  EXPECT_GE(slanted.width, plain.width);
  EXPECT_LE(slanted.x + slanted.width, used.x + used.width);
  VxReleaseTitleHost(title);
}

// The standard face at the origin, capitals and figures, face only: its
// ink starts below the canvas's first row and ends above its last, at two
// scales, whichever face the machine gives for it (the ascent of some
// stops short of their capitals' tops).
TEST(MachineFontsTest, TitleAtTheOriginLiesWholeInsideItsCanvas) {
  for (const int scale : {1, 4}) {
    SCOPED_TRACE(scale);
    CJex_Title2* title = static_cast<CJex_Title2*>(VxNewTitleHost());
    const int width = 320 * scale, height = 240 * scale;
    tagTitleAttr canvas;
    title->GetCurrentTitleAttr(&canvas);
    canvas.canvasWidth = width;
    canvas.canvasHeight = height;
    canvas.widthRatio = canvas.heightRatio = static_cast<float>(scale);
    title->SetUITitleAttr(&canvas);
    title->ChangeToUITitleAttr();
    tagFontStyle font{};
    tagFaceAttr face{};
    tagBorderAttr border{};
    tagShadowAttr shadow{};
    tagCharAttr chars{};
    SetStartingAttributes(font, face, border, shadow, chars);
    font.height = 48;
    face.enable = 1;
    face.color1 = 0xFFFFFF;
    face.alpha = 255;
    border.enable = 0;
    shadow.enableFace = 0;
    title->SetUIFontStyle(&font);
    title->SetUIFaceAttr(&face);
    title->SetUIBorderAttr(&border);
    title->SetUIShadowAttr(&shadow);
    const INT s = title->AddNewString(1.0f);
    title->InsertText(s, 0, const_cast<LPWSTR>(L"SUMMER 2026"));
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    ASSERT_EQ(S_OK, title->DrawTitleEffect(reinterpret_cast<PDWORD>(pixels.data()), 0));
    int top = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (pixels[size_t(y) * width + x] >> 24) {
          if (top < 0) top = y;
          bottom = y;
        }
    ASSERT_GE(top, 0);  // something drawn
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, height - 1);
    VxReleaseTitleHost(title);
  }
}

}  // namespace
