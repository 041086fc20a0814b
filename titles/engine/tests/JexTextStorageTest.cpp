// The title text storage over the drawing layer's text system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>

#include "JexTextStorage.h"
#include "LogLines.h"
#include "support/DebugLog.h"

using vxdraw::VxAttributeName;
using vxdraw::VxAttributes;
using vxdraw::VxRange;

namespace {

// Checks that the storage turns the title records into text attributes, tells layout managers
// about edits and interpolates path key frames. Most tests take a record from the storage, change
// a field, apply it and read the attributes back, both from the typing attributes, which style
// later text, and from characters already present. This helper and ColourOf return null for a
// missing attribute, so a test has to check the pointer before using it where absence is possible.
vxdraw::VxFontRef FontOf(const VxAttributes& attributes) {
  auto it = attributes.find(VxAttributeName::Font);
  return it == attributes.end() ? nullptr : std::get<vxdraw::VxFontRef>(it->second);
}

vxdraw::VxColorRef ColourOf(const VxAttributes& attributes, VxAttributeName name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : std::get<vxdraw::VxColorRef>(it->second);
}

TEST(JexTextStorageTest, ScaleOfTheFont) {
  // The default size of 24 times the factor 2 gives 48.
  EXPECT_EQ(48, FontOf(JexTextStorage::Create(2.0f)->TypingAttributes())->PointSize());
  auto plain = JexTextStorage::Create();
  EXPECT_EQ(0.0f, plain->HiHDScaleFactor());
  // A factor of 0 means that none was set: the font keeps its default size instead of shrinking to
  // 24 x 0.
  EXPECT_EQ(vxdraw::VxFont::kDefaultSize, FontOf(plain->TypingAttributes())->PointSize());
  // 24 x 1.3 = 31.2 is truncated to 31.
  plain->UpdateHiHDScaleFactor(1.3f);
  // Zero and negative factors are ignored, so 1.3 survives both calls.
  plain->UpdateHiHDScaleFactor(0.0f);
  plain->UpdateHiHDScaleFactor(-2.0f);
  EXPECT_EQ(1.3f, plain->HiHDScaleFactor());
  tagFontStyle style = plain->fontStyleRecord();
  // Applying the storage's own unchanged style builds the font again, now with the new factor.
  plain->ApplyFontAttribute(&style);
  EXPECT_EQ(31, FontOf(plain->TypingAttributes())->PointSize());
}

TEST(JexTextStorageTest, StartingAttributes) {
  auto storage = JexTextStorage::Create(1.0f);
  const VxAttributes& typing = storage->TypingAttributes();
  vxdraw::VxFontRef font = FontOf(typing);
  ASSERT_TRUE(font);
  EXPECT_EQ("Liberation Sans", font->FamilyName());
  vxdraw::VxColorRef fill = ColourOf(typing, VxAttributeName::ForegroundColor);
  EXPECT_FLOAT_EQ(1.0f, fill->red);
  EXPECT_FLOAT_EQ(1.0f, fill->blue);
  EXPECT_FLOAT_EQ(1.0f, fill->alpha);
  vxdraw::VxColorRef stroke = ColourOf(typing, VxAttributeName::StrokeColor);
  EXPECT_FLOAT_EQ(1.0f, stroke->red);
  EXPECT_EQ(0.0f, stroke->green);
  // A border size is stored negated as the stroke width: 3 here, and 5 becomes -5 in the next
  // test.
  EXPECT_EQ(-3.0, std::get<double>(typing.at(VxAttributeName::StrokeWidth)));
  auto shadow = std::get<vxdraw::VxShadowRef>(typing.at(VxAttributeName::Shadow));
  // Colour bytes are scaled by roughly 1/255, so 128 gives an alpha of about 0.502.
  EXPECT_FLOAT_EQ(128 * 0.003921569f, shadow->color->alpha);
  EXPECT_EQ(0.0f, shadow->color->red);
  EXPECT_EQ(3.0, shadow->blurRadius);
  EXPECT_EQ(3.0, shadow->offsetX);
  EXPECT_EQ(-3.0, shadow->offsetY);
  EXPECT_EQ(1.0f, storage->charAttrRecord().charWidthScale);
  // The record keeps the requested face name although the font in use is Liberation Sans; the
  // substitute is not written back.
  EXPECT_EQ(0, std::wcscmp(L"Helvetica", storage->fontStyleRecord().faceName));
}

TEST(JexTextStorageTest, BorderAndFaceSwitches) {
  auto storage = JexTextStorage::Create(1.0f);
  ASSERT_TRUE(storage->InsertString(u"Title", 0));
  tagBorderAttr border = storage->borderAttrRecord();
  border.enable = 0;
  storage->ApplyBorderAttribute(&border);
  // Switching the border off removes both keys instead of storing a width of zero, from the typing
  // attributes as well as from existing text.
  EXPECT_EQ(0u, storage->TypingAttributes().count(VxAttributeName::StrokeColor));
  EXPECT_EQ(0u, storage->TypingAttributes().count(VxAttributeName::StrokeWidth));
  for (size_t i = 0; i < storage->Length(); ++i) {
    EXPECT_EQ(0u, storage->AttributesAt(i).count(VxAttributeName::StrokeColor));
    EXPECT_EQ(0u, storage->AttributesAt(i).count(VxAttributeName::StrokeWidth));
  }
  border.enable = 1;
  border.size = 5;
  storage->ApplyBorderAttribute(&border);
  // Index 4 is the last character of the word, which shows that the change reaches the end of the
  // text.
  EXPECT_EQ(-5.0, std::get<double>(storage->AttributesAt(4).at(VxAttributeName::StrokeWidth)));
  EXPECT_EQ(1u, storage->TypingAttributes().count(VxAttributeName::StrokeColor));

  tagFaceAttr face = storage->faceAttrRecord();
  face.enable = 0;
  face.color1 = 0xAB123456;  // red 0x56, green 0x34, blue 0x12; the top byte ignored
  storage->ApplyFaceAttribute(&face);
  vxdraw::VxColorRef fill = ColourOf(storage->AttributesAt(0), VxAttributeName::ForegroundColor);
  ASSERT_TRUE(fill);
  // A face that is switched off keeps its colour key and gets alpha 0, unlike border and shadow,
  // whose keys disappear.
  EXPECT_EQ(0.0f, fill->alpha);
  EXPECT_FLOAT_EQ(0x56 * 0.003921569f, fill->red);
  EXPECT_FLOAT_EQ(0x12 * 0.003921569f, fill->blue);
  // The record returns the colour as it was given, top byte included, even though the drawing
  // colour ignores that byte.
  EXPECT_EQ(0xAB123456u, storage->faceAttrRecord().color1);

  tagShadowAttr shadow = storage->shadowAttrRecord();
  shadow.enableFace = 0;
  storage->ApplyShadowAttribute(&shadow);
  EXPECT_EQ(0u, storage->AttributesAt(2).count(VxAttributeName::Shadow));
  EXPECT_EQ(0u, storage->TypingAttributes().count(VxAttributeName::Shadow));
}

TEST(JexTextStorageTest, UnknownFaceFallsBack) {
  LogLines log;
  const bool bWas = _check_reg.m_bEnable;
  // The expected line is written through the debug log, so its switch must be on. The old value is
  // put back before the checks, so that later tests find the setting unchanged.
  _check_reg.m_bEnable = true;
  auto storage = JexTextStorage::Create(1.0f);
  tagFontStyle style = storage->fontStyleRecord();
  // Clears the whole array first, so that nothing of the former name remains behind the shorter
  // one.
  std::memset(style.faceName, 0, sizeof(style.faceName));
  std::wcscpy(style.faceName, L"NoSuchFace");
  style.bold = 1;
  storage->ApplyFontAttribute(&style);
  _check_reg.m_bEnable = bWas;
  EXPECT_EQ(1, log.Count("-[JexTextStorage applyFontAttribute:]: Create NSFont[NoSuchFace, 24.000000] fail"));
  vxdraw::VxFontRef font = FontOf(storage->TypingAttributes());
  EXPECT_EQ("Liberation Sans", font->FamilyName());
  // The bold request is carried over to the substitute font.
  EXPECT_TRUE(font->IsBold());
  // A name of 64 units without terminator is read to the array's end.
  for (wchar_t& unit : style.faceName) unit = L'x';
  storage->ApplyFontAttribute(&style);
  EXPECT_EQ("Liberation Sans", FontOf(storage->TypingAttributes())->FamilyName());
  // An exact face is kept; its bold face is picked.
  std::memset(style.faceName, 0, sizeof(style.faceName));
  std::wcscpy(style.faceName, L"DejaVu Sans");
  storage->ApplyFontAttribute(&style);
  font = FontOf(storage->TypingAttributes());
  EXPECT_EQ("DejaVu Sans", font->FamilyName());
  EXPECT_TRUE(font->IsBold());
}

// Stands in for a real layout manager and keeps the mask and length change of each notice; the
// range is dropped.
class Recorder : public vxdraw::VxLayoutManager {
 public:
  void TextStorageEdited(vxdraw::VxTextStorage&, unsigned mask, VxRange range, long delta) override {
    told.push_back({mask, delta});
  }
  std::vector<std::pair<unsigned, long>> told;
};

TEST(JexTextStorageTest, InsertedTextAndEdits) {
  auto storage = JexTextStorage::Create(1.0f);
  auto recorder = std::make_shared<Recorder>();
  storage->AddLayoutManager(recorder);
  EXPECT_FALSE(recorder->BackgroundLayoutEnabled());
  ASSERT_TRUE(storage->InsertString(u"ab", 0));
  // One notice for the insertion: characters and attributes, 2 more units.
  ASSERT_EQ(1u, recorder->told.size());
  // The mask is a sum of 1 for attributes and 2 for characters. An insertion reports both,
  // restyling reports 1, and the replacement further down reports 2.
  EXPECT_EQ(3u, recorder->told[0].first);
  EXPECT_EQ(2, recorder->told[0].second);
  tagFaceAttr face = storage->faceAttrRecord();
  // Red is the low byte, so 0xFF is pure red and both blue and green must read 0 afterwards.
  face.color1 = 0xFF;
  storage->ApplyFaceAttribute(&face);
  EXPECT_EQ(1u, recorder->told.back().first);
  EXPECT_EQ(0, recorder->told.back().second);
  // Text inserted earlier is restyled; text inserted later takes the style.
  EXPECT_EQ(0.0f, ColourOf(storage->AttributesAt(0), VxAttributeName::ForegroundColor)->blue);
  ASSERT_TRUE(storage->InsertString(u"c", 2));
  EXPECT_EQ(0.0f, ColourOf(storage->AttributesAt(2), VxAttributeName::ForegroundColor)->green);
  ASSERT_TRUE(storage->ReplaceCharacters(VxRange{0, 3}, u"x"));
  EXPECT_EQ(2u, recorder->told.back().first);
  // Three units give way to one, hence a change of -2.
  EXPECT_EQ(-2, recorder->told.back().second);
  // Outside the text nothing changes.
  const size_t told = recorder->told.size();
  EXPECT_FALSE(storage->InsertString(u"y", 5));
  // Just one unit is left, so unit 1 lies past the end and the range is refused.
  EXPECT_FALSE(storage->ReplaceCharacters(VxRange{1, 1}, u"z"));
  EXPECT_EQ(told, recorder->told.size());
  EXPECT_EQ(u"x", storage->String());
  // Text that is not UTF-32 converts to nothing.
  std::u16string text = u"kept";
  // 0xD800 is half of a UTF-16 surrogate pair and no valid UTF-32 character by itself.
  const wchar_t bad[] = {L'a', wchar_t(0xD800), 0};
  EXPECT_FALSE(JexTextOfWideString(bad, text));
  EXPECT_TRUE(JexTextOfWideString(L"B\u00e9", text));
  EXPECT_EQ(u"B\u00e9", text);
}

TEST(JexTextStorageTest, KeyFrames) {
  auto storage = JexTextStorage::Create();
  tagPathAttr path{};
  path.pathPercent = 7.0f;
  storage->GetKeyFrameValue(&path, 0.5f);
  EXPECT_EQ(7.0f, path.pathPercent);  // none: nothing written
  std::strcpy(path.pathID, "PATH_WAVE");
  // Pairs of time and percent: a rise, a plateau and a fall.
  const float frames[][2] = {{0.0f, 0.0f}, {0.33f, 1.0f}, {0.66f, 1.0f}, {1.0f, 0.0f}};
  path.pathPercent = 0.25f;
  storage->AddKeyFrameValue(&path, 0.5f);
  storage->GetKeyFrameValue(&path, 9.0f);
  EXPECT_EQ(0.25f, path.pathPercent);  // one: its value at any time
  storage->ClearAllKeyFrames();
  for (const auto& frame : frames) {
    path.pathPercent = frame[1];
    storage->AddKeyFrameValue(&path, frame[0]);
  }
  ASSERT_EQ(4u, storage->GetKeyFrameCount());
  const tagKeyFrame* stored = storage->KeyFrameAtIndex(1);
  // The path name passed in is not kept with the frame; its field is stored as zeros.
  for (char c : stored->pathAttr.pathID) EXPECT_EQ(0, c);
  EXPECT_EQ(nullptr, storage->KeyFrameAtIndex(4));
  // Between frames the value is linear: 0.165 is halfway from 0 to 0.33, giving 0.5. Times before
  // the first or after the last frame take that frame's value.
  const float lookups[][2] = {{0.165f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}, {2.0f, 0.0f}, {0.33f, 1.0f}};
  for (const auto& lookup : lookups) {
    // A value that no frame can yield, so a lookup that writes nothing fails the check.
    path.pathPercent = 9.0f;
    storage->GetKeyFrameValue(&path, lookup[0]);
    EXPECT_NEAR(lookup[1], path.pathPercent, 1e-6) << lookup[0];
  }
  path.pathPercent = 0.5f;
  // A second frame at the same time is added beside the first, which makes five. Deleting at 0.5
  // matches no frame and changes nothing.
  storage->AddKeyFrameValue(&path, 0.33f);
  storage->DeleteKeyFrameAtKeyTime(0.5f);
  EXPECT_EQ(5u, storage->GetKeyFrameCount());
  storage->DeleteKeyFrameAtKeyTime(0.33f);
  // Deleting by time removes both frames at 0.33, so 5 becomes 3 and 0.66 moves up to index 1.
  EXPECT_EQ(3u, storage->GetKeyFrameCount());
  EXPECT_EQ(0.66f, storage->KeyFrameAtIndex(1)->keyTime);
  // Out of order: whatever the search finds, no fault.
  storage->ClearAllKeyFrames();
  for (float t : {0.9f, 0.1f, 0.5f, 0.1f}) {
    path.pathPercent = t;
    storage->AddKeyFrameValue(&path, t);
  }
  // NaN compares false with every number, so the search must also end when none of its comparisons
  // holds. No values are checked, just that the calls return.
  for (float t : {-1.0f, 0.1f, 0.3f, 0.7f, 2.0f, NAN}) storage->GetKeyFrameValue(&path, t);
}

}  // namespace
