/*
 * Keeps a string's attributed text in step with its style records and interpolates a value along
 * its keyframes. Text edits change _attrString first and are then reported through Edited. The
 * font, face, border and shadow applies store their record, turn it into text attributes, and put
 * these both in _attributes, for text inserted later, and on the text already there. The scale
 * factor is read only while a font is being made, so it has to be set before the font apply that
 * should use it. Keyframes are separate from the text and cause no edit notice.
 */
#include "JexTextStorage.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/PlatformString.h"
#include "support/DebugLog.h"

using vxdraw::VxAttributeName;
using vxdraw::VxRange;

namespace {
// One 255th, rounded: byte 128 becomes about 0.502.
constexpr float kByteToUnit = 0.003921569f;
}  // namespace

bool JexTextOfWideString(const wchar_t* text, std::u16string& out) {
  if (!text) return false;
  // The cast below reads wchar_t as UTF-32, so a platform with 16-bit wide characters must fail to
  // build here.
  static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters are UTF-32");
  return vxdraw::Utf16OfUtf32(reinterpret_cast<const char32_t*>(text), std::wcslen(text), out);
}

std::shared_ptr<JexTextStorage> JexTextStorage::Create() {
  auto storage = std::make_shared<JexTextStorage>();
  storage->InitUIAttributes();
  return storage;
}

std::shared_ptr<JexTextStorage> JexTextStorage::Create(float scale) {
  auto storage = std::make_shared<JexTextStorage>();
  // Set before InitUIAttributes, whose font apply multiplies by it: scale 2 turns the starting
  // height 24 into size 48.
  storage->fHiHDScaleFactor = scale;
  storage->InitUIAttributes();
  return storage;
}

std::shared_ptr<JexTextStorage> JexTextStorage::CreateWithAttributedString(const vxdraw::VxAttributedString& text) {
  auto storage = Create();
  storage->_attrString.Insert(text, 0);
  return storage;
}

const std::u16string& JexTextStorage::String() const { return _attrString.String(); }

vxdraw::VxAttributes JexTextStorage::AttributesAt(size_t index, VxRange* effective) const {
  return _attrString.AttributesAt(index, effective);
}

bool JexTextStorage::ReplaceCharacters(VxRange range, const std::u16string& text) {
  if (!_attrString.Replace(range, text)) return false;
  // The range is the one before the edit, and the last argument is the change in length: 3 units
  // replaced by 5 give +2. Both sizes are made signed first, so a deletion gives a negative
  // number.
  Edited(kEditedCharacters, range, static_cast<long>(text.size()) - static_cast<long>(range.length));
  return true;
}

bool JexTextStorage::SetAttributes(const vxdraw::VxAttributes& attributes, VxRange range) {
  if (!_attrString.SetAttributes(attributes, range)) return false;
  Edited(kEditedAttributes, range, 0);
  return true;
}

bool JexTextStorage::InsertString(const std::u16string& text, size_t index) {
  return InsertAttributedString(vxdraw::VxAttributedString(text, _attributes), index);
}

void JexTextStorage::AddLayoutManager(const std::shared_ptr<vxdraw::VxLayoutManager>& manager) {
  // (No manager to switch or add.)
  if (!manager) return;
  // Switched off before the base class attaches the manager, so it is never attached with
  // background layout still on.
  manager->SetBackgroundLayoutEnabled(false);
  VxTextStorage::AddLayoutManager(manager);
}

// COLORREF holds red in its low byte, so 0x0000FF gives (1, 0, 0). With bShown false the colour
// stays and only its alpha becomes 0.
vxdraw::VxColorRef JexTextStorage::ColorOf(COLORREF color, BYTE alpha, bool bShown) const {
  const uint32_t c = static_cast<uint32_t>(color);
  return vxdraw::MakeCalibratedColor(static_cast<float>(c & 0xFF) * kByteToUnit,
                                     static_cast<float>((c >> 8) & 0xFF) * kByteToUnit,
                                     static_cast<float>((c >> 16) & 0xFF) * kByteToUnit,
                                     bShown ? static_cast<float>(alpha) * kByteToUnit : 0.0f);
}

void JexTextStorage::ApplyFontAttribute(const tagFontStyle* pStyle) {
  // Here and in the other apply and keyframe methods a null record is not
  // read or written through: nothing changes.
  if (!pStyle) return;
  // Stored before a font is found, so the record changes even when no font can be made.
  fontStyle = *pStyle;
  // Truncated toward zero; a size no integer holds is the default size.
  const float scaled = fontStyle.height * fHiHDScaleFactor;
  // The range is tested before the cast because converting a float that int cannot hold is
  // undefined. NaN fails the test as well and gives 0. Height 13 at scale 1.25 is 16.25 and
  // becomes 16.
  const double size = std::fabs(scaled) < 2147483648.0f ? static_cast<double>(static_cast<int>(scaled)) : 0.0;
  // A name that fills the whole array has no terminator, so the count stops at LF_FACESIZE and is
  // passed along with the characters.
  size_t units = 0;
  while (units < LF_FACESIZE && fontStyle.faceName[units] != 0) ++units;
  vxsys::PlatformStringRef name =
      vxsys::PlatformString::FromUtf32(reinterpret_cast<const char32_t*>(fontStyle.faceName), units);
  vxdraw::VxFontRef font = name ? vxdraw::VxFont::FontWithName(name->Utf8(), size) : nullptr;
  if (!font) {
    const std::wstring shown(fontStyle.faceName, units);
    dprintf(L"%s: Create NSFont[%ls, %f] fail", "-[JexTextStorage applyFontAttribute:]", shown.c_str(), size);
    font = vxdraw::VxFont::FontWithName("Helvetica", size);
  }
  unsigned traits = 0;
  if (fontStyle.italic) traits |= vxdraw::VxFont::kItalicTrait;
  if (fontStyle.bold) traits |= vxdraw::VxFont::kBoldTrait;
  font = vxdraw::VxFont::ConvertFontToHaveTrait(font, traits);
  // The text and _attributes keep their former font in this case.
  if (!font) return;  // no face installed at all
  _attributes[VxAttributeName::Font] = font;
  BeginEditing();
  SetFont(font);
  EndEditing();
}

void JexTextStorage::ApplyFaceAttribute(const tagFaceAttr* pAttr) {
  if (!pAttr) return;
  faceAttr = *pAttr;
  // A disabled face still sets a foreground colour, with alpha 0, whereas a disabled border or
  // shadow has its attributes removed.
  vxdraw::VxColorRef colour = ColorOf(faceAttr.color1, faceAttr.alpha, faceAttr.enable != 0);
  _attributes[VxAttributeName::ForegroundColor] = colour;
  BeginEditing();
  AddAttribute(VxAttributeName::ForegroundColor, colour, VxRange{0, Length()});
  EndEditing();
}

void JexTextStorage::ApplyBorderAttribute(const tagBorderAttr* pAttr) {
  if (!pAttr) return;
  borderAttr = *pAttr;
  const VxRange whole{0, Length()};
  if (borderAttr.enable) {
    vxdraw::VxColorRef colour = ColorOf(borderAttr.color1, borderAttr.alpha, true);
    // Stored with the sign turned: size 3 becomes -3.0.
    const double width = -static_cast<float>(borderAttr.size);
    _attributes[VxAttributeName::StrokeColor] = colour;
    _attributes[VxAttributeName::StrokeWidth] = width;
    BeginEditing();
    AddAttribute(VxAttributeName::StrokeColor, colour, whole);
    AddAttribute(VxAttributeName::StrokeWidth, width, whole);
    EndEditing();
  } else {
    // Erased here as well as from the text, or later insertions would bring the outline back.
    _attributes.erase(VxAttributeName::StrokeColor);
    _attributes.erase(VxAttributeName::StrokeWidth);
    BeginEditing();
    RemoveAttribute(VxAttributeName::StrokeColor, whole);
    RemoveAttribute(VxAttributeName::StrokeWidth, whole);
    EndEditing();
  }
}

void JexTextStorage::ApplyShadowAttribute(const tagShadowAttr* pAttr) {
  if (!pAttr) return;
  shadowAttr = *pAttr;
  const VxRange whole{0, Length()};
  if (shadowAttr.enableFace) {
    // A new shadow object for each apply, so one already held by earlier attributes is not
    // altered.
    auto shadow = std::make_shared<vxdraw::VxShadow>();
    shadow->blurRadius = static_cast<double>(shadowAttr.blurRadius);
    shadow->color = ColorOf(shadowAttr.color1, shadowAttr.alpha, true);
    shadow->offsetX = shadowAttr.offsetX;
    // Only the vertical offset changes sign: a record with 3.0 for both gives (3.0, -3.0).
    shadow->offsetY = -shadowAttr.offsetY;
    vxdraw::VxShadowRef shared = shadow;
    _attributes[VxAttributeName::Shadow] = shared;
    BeginEditing();
    AddAttribute(VxAttributeName::Shadow, shared, whole);
    EndEditing();
  } else {
    _attributes.erase(VxAttributeName::Shadow);
    BeginEditing();
    RemoveAttribute(VxAttributeName::Shadow, whole);
    EndEditing();
  }
}

// Only the record is stored, with no attribute and no edit notice. The engine reads charWidthScale
// when it measures or draws, so a change shows from the next such call.
void JexTextStorage::ApplyCharAttribute(const tagCharAttr* pAttr) {
  if (pAttr) charAttr = *pAttr;
}

void JexTextStorage::ApplyStringAttribute(const tagStringAttr* pAttr) {
  if (pAttr) stringAttr = *pAttr;
}

void JexTextStorage::ApplyParagraphAttribute(const tagParagraphAttr* pAttr) {
  if (pAttr) paragraphAttr = *pAttr;
}

void JexTextStorage::UpdateHiHDScaleFactor(float scale) {
  // Zero, negative values and NaN fail this test and leave the former factor.
  if (scale > 0) fHiHDScaleFactor = scale;
}

void SetStartingAttributes(tagFontStyle& font, tagFaceAttr& face, tagBorderAttr& border, tagShadowAttr& shadow,
                           tagCharAttr& character) {
  font = tagFontStyle{};
  face = tagFaceAttr{};
  border = tagBorderAttr{};
  shadow = tagShadowAttr{};
  character = tagCharAttr{};
  static const wchar_t kFace[] = L"Helvetica";
  // Copies the nine letters without a terminator; the zeroed record above supplies it.
  std::wmemcpy(font.faceName, kFace, sizeof(kFace) / sizeof(wchar_t) - 1);
  font.height = 24.0f;
  face.enable = 1;
  face.color1 = face.color2 = 0xFFFFFF;
  face.alpha = 255;
  border.enable = 1;
  border.size = 3;
  border.color1 = border.color2 = 0x0000FF;
  border.alpha = 255;
  shadow.enableFace = 1;
  shadow.alpha = 128;
  shadow.blurRadius = 3;
  shadow.offsetX = shadow.offsetY = 3.0f;
  character.charWidthScale = 1.0f;
}

// Both Create functions call this while the text is still empty, so the applies take effect
// through _attributes, which InsertString later uses.
void JexTextStorage::InitUIAttributes() {
  SetStartingAttributes(fontStyle, faceAttr, borderAttr, shadowAttr, charAttr);
  stringAttr = tagStringAttr{};
  paragraphAttr = tagParagraphAttr{};

  // Each apply takes a copy: the record it is given is the one it stores.
  const tagFontStyle font = fontStyle;
  const tagFaceAttr face = faceAttr;
  const tagBorderAttr border = borderAttr;
  const tagShadowAttr shadow = shadowAttr;
  const tagCharAttr character = charAttr;
  const tagStringAttr string = stringAttr;
  const tagParagraphAttr paragraph = paragraphAttr;
  ApplyFontAttribute(&font);
  ApplyFaceAttribute(&face);
  ApplyBorderAttribute(&border);
  ApplyShadowAttribute(&shadow);
  ApplyCharAttribute(&character);
  ApplyStringAttribute(&string);
  ApplyParagraphAttribute(&paragraph);
}

void JexTextStorage::AddKeyFrameValue(const tagPathAttr* pAttr, float keyTime) {
  if (!pAttr) return;
  tagKeyFrame frame{};
  frame.keyTime = keyTime;
  frame.pathAttr.pathPercent = pAttr->pathPercent;
  _keyFrames.push_back(frame);
}

// Expects keyframes added in ascending time, as the search halves them in stored order. Without
// keyframes pAttr is left alone, so the caller's preset stands: GetCharBuffer presets 1.0 and gets
// alpha 255.
void JexTextStorage::GetKeyFrameValue(tagPathAttr* pAttr, float keyTime) const {
  const size_t count = _keyFrames.size();
  if (!pAttr || count == 0) return;
  if (count == 1) {
    pAttr->pathPercent = _keyFrames[0].pathAttr.pathPercent;
    return;
  }
  // The first keyframe whose time is not less than keyTime, by halving in
  // the stored order.
  size_t first = 0, span = count;
  // Frames before first have tested as earlier than keyTime, and those from first + span on as not
  // earlier. With times 0 and 1 and keyTime 0.25, frame 1 is not earlier, frame 0 is, and first
  // ends at 1.
  while (span > 0) {
    const size_t half = span / 2;
    if (_keyFrames[first + half].keyTime < keyTime) {
      first += half + 1;
      span -= half + 1;
    } else {
      span = half;
    }
  }
  if (first == 0) {
    pAttr->pathPercent = _keyFrames[0].pathAttr.pathPercent;
    return;
  }
  // Past the last keyframe no later one follows to interpolate toward (it
  // would be read past the array): the last keyframe's value holds.
  if (first == count) {
    pAttr->pathPercent = _keyFrames[count - 1].pathAttr.pathPercent;
    return;
  }
  const tagKeyFrame& a = _keyFrames[first - 1];
  const tagKeyFrame& b = _keyFrames[first];
  // The search leaves a earlier than keyTime and b not earlier, so ordinary times never divide by
  // zero, even with duplicates. Values 0 at time 0 and 1 at time 1 give 0.25 at 0.25. Where
  // several frames share the exact time asked for, the first stored one decides.
  const float share = (keyTime - a.keyTime) / (b.keyTime - a.keyTime);
  pAttr->pathPercent = a.pathAttr.pathPercent + (b.pathAttr.pathPercent - a.pathAttr.pathPercent) * share;
}

// Times are compared exactly, so a time that was recomputed with different rounding matches
// nothing. The remaining frames keep their order.
void JexTextStorage::DeleteKeyFrameAtKeyTime(float keyTime) {
  std::vector<tagKeyFrame> kept;
  kept.reserve(_keyFrames.size());
  for (const tagKeyFrame& frame : _keyFrames) {
    if (!(frame.keyTime == keyTime)) kept.push_back(frame);
  }
  _keyFrames.swap(kept);
}

void JexTextStorage::ClearAllKeyFrames() { _keyFrames.clear(); }

// The pointer leads into the vector itself: adding, deleting or clearing keyframes can invalidate
// it, so it should not be kept across those calls.
const tagKeyFrame* JexTextStorage::KeyFrameAtIndex(size_t index) const {
  return index < _keyFrames.size() ? &_keyFrames[index] : nullptr;
}
