// One string of a title: its attributed text, the seven style records that
// produced its attributes, the attributes newly inserted text receives, the
// scale factor of font sizes and the string's path keyframes. The drawing
// layer's text system lays it out and draws it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/KeyedArchiver.h"
#include "platform/TextSystem.h"
#include "titles/TitleRecords.h"

/* A stored path keyframe: its time and the path record (its pathID kept as
 * zeros). */
struct tagKeyFrame {
  FLOAT keyTime;
  tagPathAttr pathAttr;
};
static_assert(sizeof(tagKeyFrame) == 1032, "tagKeyFrame size");
static_assert(offsetof(tagKeyFrame, pathAttr) == 4, "tagKeyFrame::pathAttr");
static_assert(offsetof(tagKeyFrame, pathAttr) + offsetof(tagPathAttr, pathPercent) == 1028,
              "tagKeyFrame pathPercent");

class JexTextStorage : public vxdraw::VxTextStorage {
 public:
  // init: records defaulted and applied, fHiHDScaleFactor 0 (fonts at the
  // platform's default size).
  static std::shared_ptr<JexTextStorage> Create();
  // init: with the scale factor of font sizes.
  static std::shared_ptr<JexTextStorage> Create(float scale);
  // init, then the given text put in directly, without an edit notice.
  static std::shared_ptr<JexTextStorage> CreateWithAttributedString(const vxdraw::VxAttributedString& text);

  // The storage primitives, over the backing string. An edit outside the
  // text changes nothing and answers false.
  const std::u16string& String() const override;
  vxdraw::VxAttributes AttributesAt(size_t index, vxdraw::VxRange* effective = nullptr) const override;
  bool ReplaceCharacters(vxdraw::VxRange range, const std::u16string& text) override;
  bool SetAttributes(const vxdraw::VxAttributes& attributes, vxdraw::VxRange range) override;

  // Plain text inserted with the typing attributes.
  bool InsertString(const std::u16string& text, size_t index);
  // Background layout off: every layout happens on demand, on the caller's
  // thread.
  void AddLayoutManager(const std::shared_ptr<vxdraw::VxLayoutManager>& manager) override;

  void ApplyFontAttribute(const tagFontStyle* pStyle);
  void ApplyFaceAttribute(const tagFaceAttr* pAttr);
  void ApplyBorderAttribute(const tagBorderAttr* pAttr);
  void ApplyShadowAttribute(const tagShadowAttr* pAttr);
  void ApplyCharAttribute(const tagCharAttr* pAttr);
  void ApplyStringAttribute(const tagStringAttr* pAttr);
  void ApplyParagraphAttribute(const tagParagraphAttr* pAttr);
  // Values above 0 only; the font is remade at the next font apply.
  void UpdateHiHDScaleFactor(float scale);

  tagFontStyle fontStyleRecord() const { return fontStyle; }
  tagFaceAttr faceAttrRecord() const { return faceAttr; }
  tagBorderAttr borderAttrRecord() const { return borderAttr; }
  tagShadowAttr shadowAttrRecord() const { return shadowAttr; }
  tagCharAttr charAttrRecord() const { return charAttr; }
  tagStringAttr stringAttrRecord() const { return stringAttr; }
  tagParagraphAttr paragraphAttrRecord() const { return paragraphAttr; }
  float HiHDScaleFactor() const { return fHiHDScaleFactor; }
  // The attributes newly inserted text receives.
  const vxdraw::VxAttributes& TypingAttributes() const { return _attributes; }

  // Path keyframes: appended in the order given (not sorted, not replaced).
  void AddKeyFrameValue(const tagPathAttr* pAttr, float keyTime);
  // Writes pathPercent only; nothing without keyframes.
  void GetKeyFrameValue(tagPathAttr* pAttr, float keyTime) const;
  // Every keyframe at exactly that time.
  void DeleteKeyFrameAtKeyTime(float keyTime);
  void ClearAllKeyFrames();
  size_t GetKeyFrameCount() const { return _keyFrames.size(); }
  const tagKeyFrame* KeyFrameAtIndex(size_t index) const;

  // Saved titles (JexTextStorageCoding.cpp): the storage archived as a root
  // object, and the storage an archive's root object restores, without
  // initUIAttributes or any apply; null when the root is no text storage or
  // anything in it is damaged.
  uint64_t EncodeWithCoder(vxsys::KeyedArchiver& archiver) const;
  static std::shared_ptr<JexTextStorage> InitWithCoder(const vxsys::KeyedUnarchiver& unarchiver,
                                                       const vxsys::PlistValue* root);

  JexTextStorage() = default;

 private:
  void InitUIAttributes();
  vxdraw::VxColorRef ColorOf(COLORREF color, BYTE alpha, bool bShown) const;

  tagFontStyle fontStyle{};
  tagFaceAttr faceAttr{};
  tagBorderAttr borderAttr{};
  tagShadowAttr shadowAttr{};
  tagCharAttr charAttr{1.0f, 0.0f, 0};
  tagStringAttr stringAttr{};
  tagParagraphAttr paragraphAttr{};
  float fHiHDScaleFactor = 0.0f;
  std::vector<tagKeyFrame> _keyFrames;
  vxdraw::VxAttributes _attributes;
  vxdraw::VxAttributedString _attrString;
};

// The engine's starting style (a new storage's and the engine's current UI
// records): the records zeroed, then 24-point "Helvetica", a white opaque
// face, a red outline of size 3, a shadow of alpha 128, blur 3 and offsets
// 3.0, character scale 1.0.
void SetStartingAttributes(tagFontStyle& font, tagFaceAttr& face, tagBorderAttr& border, tagShadowAttr& shadow,
                           tagCharAttr& character);

// The text of zero-terminated UTF-32 characters; false (and nothing
// written) when it holds a value that is no character.
bool JexTextOfWideString(const wchar_t* text, std::u16string& out);
