// The title engine: a set of strings, each a text storage, and the current
// UI records a new string takes.
#pragma once

#include <map>
#include <memory>

#include "JexTextStorage.h"
#include "TitleCallGate.h"
#include "titles/IJexTitle2.h"

namespace MSXML {
// The name alone is enough here, because both the node and the engine are handled by pointer in
// these signatures. A source that calls a method on the node needs the full definition of the
// interface.
struct IXMLDOMNode;
}

// The factories' bodies; TitleEngineExports.cpp gives them their C names in
// each module.
IJex_Title2* VxNewTitleHost();
// Takes the interface type that VxNewTitleHost returns. Gate and Holds are declared on CJex_Title2
// without override, so a caller holding only an IJex_Title2 pointer has to convert it to the class
// before it can use either of them.
HRESULT VxReleaseTitleHost(IJex_Title2* pTitle);

// One object keeps the strings in a map keyed by string number, the UI records by value beside it,
// and one gate and one hold count for the whole object. Methods that take a string number address
// an entry of that map, while those without one work on the whole title. The private helpers turn
// a number into its storage, and the storage into its scale and offset. The class is final, so the
// overrides below are the last word for the interface.
class CJex_Title2 final : public IJex_Title2 {
 public:
  CJex_Title2();
  // There is no override here, so the compiler does not check that the base destructor is virtual;
  // a delete through CJex_Title2* runs this one in either case. The body runs while the members
  // are still alive. They then go in reverse order of declaration, the hold count and the gate
  // before the string map, so work that needs the gate belongs in the body.
  ~CJex_Title2();
  // Copying would leave two engines with separate hold counts for what one maker holds. Declaring
  // the copy operations also suppresses the implicit moves, so the object stays at one address and
  // pointers given to callers stay valid until it is destroyed.
  CJex_Title2(const CJex_Title2&) = delete;
  CJex_Title2& operator=(const CJex_Title2&) = delete;

  // Returns a BOOL among many HRESULT methods, so test it for nonzero. Put through FAILED, a FALSE
  // would be 0, the same value as S_OK, and would read as success.
  BOOL Initialize();
  void Finalize();
  void DefaultAttributes();
  HRESULT ParseTitleNode(MSXML::IXMLDOMNode* pNode);
  HRESULT DumpTitleNode(MSXML::IXMLDOMNode* pNode);
  DOUBLE GetMemoryUsage(MSXML::IXMLDOMNode* pNode, TitleMemoryUsageMode mode);

  // Geometry (CJexTitle2Geometry.cpp), in the title's pixel space before the
  // string's start offset.
  vxdraw::TextRect getBoundingRectForGlyph(INT nString, INT nStart, INT nCount);
  // The range is a start and a length, not a start and an end: nStart 2 with nCount 3 means
  // positions 2, 3 and 4. The result leaves out the start offset, so a caller that needs the final
  // place adds what StartOffsetOf gives.
  vxdraw::TextRect getBoundingRectForAttributedGlyph(INT nString, INT nStart, INT nCount);
  vxdraw::TextRect getUsedRectForString(INT nString);

  // The busy lock and the holds of TitleCallGate.h.
  titles::CallGate& Gate() { return m_Gate; }
  // Hands out the counter itself, not a copy, so the reference is good only while the object
  // lives. A single increment or decrement is atomic, but a decrement followed by a separate read
  // is not: two threads could both read 0. Decide on the value that the decrement returns.
  std::atomic<int>& Holds() { return m_nHolds; }

  INT AddNewString(float scale) override;
  HRESULT DeleteString(INT nString) override;
  HRESULT DeleteAllString() override;
  // The text comes without a length, so only its terminating null can mark the end.
  INT InsertText(INT nString, INT nPosition, LPWSTR text) override;
  INT DeleteText(INT nString, INT nStart, INT nCount) override;
  // The SetUI methods take no string number or range, so they address the object-wide records and
  // not a particular string. The order matters: set the record first, then call the matching
  // ChangeToUI method, which names a target but carries no values of its own.
  HRESULT SetUIFontStyle(PFontStyle pStyle) override;
  HRESULT SetUIFaceAttr(PFaceAttr pAttr) override;
  HRESULT SetUIBorderAttr(PBorderAttr pAttr) override;
  HRESULT SetUIShadowAttr(PShadowAttr pAttr) override;
  HRESULT SetUICharAttr(PCharAttr pAttr) override;
  HRESULT SetUIParagraphAttr(PParagraphAttr pAttr) override;
  HRESULT SetUIStringAttr(PStringAttr pAttr) override;
  HRESULT SetUITitleAttr(PTitleAttr pAttr) override;
  // Has a target but no record argument, so the style has to come from what SetUIFontStyle stored
  // earlier. Calling the two in the wrong order would apply the previous style.
  HRESULT ChangeToUIFontAttr(INT nString, INT nFirst, INT nCount) override;
  HRESULT ChangeToUIFaceAttr(INT nString, INT nFirst, INT nCount) override;
  HRESULT ChangeToUIBorderAttr(INT nString, INT nFirst, INT nCount) override;
  HRESULT ChangeToUIShadowAttr(INT nString, INT nFirst, INT nCount) override;
  HRESULT ChangeToUICharAttr(INT nString, INT nFirst, INT nCount) override;
  HRESULT ChangeToUIParagraphAttr(INT nString, INT nFirst, INT nCount) override;
  // Takes no character range, because string attributes belong to the string as a whole; the title
  // form after it drops the string number too.
  HRESULT ChangeToUIStringAttr(INT nString) override;
  HRESULT ChangeToUITitleAttr() override;
  HRESULT GetCurrentFontStyle(INT nString, INT nIndex, PFontStyle pStyle) override;
  HRESULT GetCurrentFaceAttr(INT nString, INT nIndex, PFaceAttr pAttr) override;
  HRESULT GetCurrentBorderAttr(INT nString, INT nIndex, PBorderAttr pAttr) override;
  HRESULT GetCurrentShadowAttr(INT nString, INT nIndex, PShadowAttr pAttr) override;
  HRESULT GetCurrentCharAttr(INT nString, INT nIndex, PCharAttr pAttr) override;
  HRESULT GetCurrentParagraphAttr(INT nString, INT nIndex, PParagraphAttr pAttr) override;
  HRESULT GetCurrentStringAttr(INT nString, PStringAttr pAttr) override;
  HRESULT GetCurrentTitleAttr(PTitleAttr pAttr) override;
  INT GetCharacterCount(INT nString) override;
  INT GetLineCount(INT nString) override;
  INT GetStringCount() override;
  INT GetParagraphCount(INT nString) override;
  HRESULT GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL bWithEffect) override;
  HRESULT GetLineRect(INT nString, INT nLine, PFloatRect pRect) override;
  HRESULT GetParagraphRect(INT nString, INT nParagraph, PFloatRect pRect) override;
  HRESULT GetStringRect(INT nString, PFloatRect pRect) override;
  // A quad has four free corners and can describe a rotated or skewed box, which the upright
  // rectangle of GetCharacterRect cannot.
  HRESULT GetCharacterQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect) override;
  HRESULT GetLineQuad(INT nString, INT nLine, PFloatQuad pQuad) override;
  HRESULT GetParagraphQuad(INT nString, INT nParagraph, PFloatQuad pQuad) override;
  HRESULT GetStringQuad(INT nString, PFloatQuad pQuad) override;
  INT GetStringText(INT nString, LPWSTR text) override;
  HRESULT LoadTitleFromBuffer(PBYTE pBuffer) override;
  HRESULT SaveTitleToBuffer(PBYTE pBuffer, PINT pSize) override;
  HRESULT LoadTitleFromFile(LPWSTR path) override;
  HRESULT SaveTitleToFile(LPWSTR path) override;
  // The buffer has one 32-bit DWORD per pixel. No width, height or row length is passed, so the
  // caller's buffer must match the dimensions the engine already holds.
  HRESULT DrawTitleEffect(PDWORD pPixels, FLOAT progress) override;
  HRESULT DumpStringDebugMsg(INT nString) override;
  HRESULT AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr) override;
  HRESULT DeletePathKeyframe(INT nString, FLOAT keyTime) override;
  HRESULT ClearAllPathKeyframe(INT nString) override;
  INT GetPathKeyframeCount(INT nString) override;
  HRESULT GetFirstKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) override;
  HRESULT GetNextKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) override;
  // Unlike GetInterpolatedStringKeyframe, this has no output record: the caller gets a status
  // only, and any interpolated value can reach it only through later calls.
  HRESULT GetInterpolatedKeyframe(INT nString, FLOAT keyTime) override;
  HRESULT LoadLanguageFile(LPWSTR path) override;
  HRESULT EnumeratePathA(EnumPathProcA proc) override;
  HRESULT EnumeratePathW(EnumPathProcW proc) override;
  LPCSTR GetPathNameA(PCHAR pathID) override;
  // The path ID is a narrow string in both the A and the W form; only the returned text differs in
  // width.
  LPCWSTR GetPathNameW(PCHAR pathID) override;
  LPCSTR GetPathDescA(PCHAR pathID) override;
  LPCWSTR GetPathDescW(PCHAR pathID) override;
  HRESULT GetUpdateRect(LPRECT pRect) override;
  HRESULT ReleaseResource() override;
  HRESULT ResetAllAttributes() override;
  INT GetCharPositionCount(FLOAT progress, INT nString) override;
  // The position, alpha and size come back through references and so cannot be omitted, whereas
  // pBuffer is a plain pointer.
  HRESULT GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT nInstance, TitleObject object, INT& x, INT& y,
                        INT& alpha, INT& width, INT& height, PVOID pBuffer) override;
  HRESULT PreDrawTitleEffect() override;
  HRESULT SetViewerDisType(S3DViewerDisType type) override;
  HRESULT GetS3DAttr(PTitleS3DAttr pAttr) override;
  HRESULT SetUIReflectionAttr(PReflectionAttr pAttr) override;
  // The spelling has to match the interface letter for letter. With override, renaming it here
  // alone stops the build instead of quietly adding a new method.
  HRESULT ChangeToUIReflectioAttr(INT nString) override;
  HRESULT GetCurrentReflectionAttr(INT nString, PReflectionAttr pAttr) override;

  HRESULT SetUIMotionBlurAttr(tagTitleMotionBlurAttr* pAttr) override;
  HRESULT ChangeToUIMotionBlurAttr(int nString) override;
  HRESULT GetCurrentMotionBlurAttr(int nString, tagTitleMotionBlurAttr* pAttr) override;
  // The string number is unsigned in the keyframe calls but INT in StringAt. An INT of -1 arrives
  // as 4294967295, so a test for less than zero never fires on it before it is converted back.
  HRESULT AddStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr, _TitleKeyframeOption option,
                            _TitleInterpolationMethod method, tagTitleEase* pEase) override;
  HRESULT GetStringKeyframe(unsigned int nString, unsigned int nIndex, float* pKeyTime, tagStringAttr* pAttr,
                            _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                            tagTitleEase* pEase) override;
  int GetTitleKeyframeCount(unsigned int nString, _TitleKeyframeOption option) override;
  HRESULT DeleteTitleKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option) override;
  HRESULT ClearTitleKeyframes(unsigned int nString, _TitleKeyframeOption option) override;
  HRESULT ClearAllTitleKeyframes(unsigned int nString) override;
  HRESULT GetInterpolatedStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr,
                                        _TitleKeyframeOption option) override;
  // The type of the record pointer alone picks among the three AddCharKeyframe overloads: font
  // style, character or paragraph. A bare nullptr fits all three and does not compile without a
  // cast.
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagFontStyle* pStyle,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override;
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagFontStyle* pStyle, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override;
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagFontStyle* pStyle,
                                      _TitleKeyframeOption option) override;
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagCharAttr* pAttr,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override;
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagCharAttr* pAttr, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override;
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagCharAttr* pAttr,
                                      _TitleKeyframeOption option) override;
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagParagraphAttr* pAttr,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override;
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagParagraphAttr* pAttr, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override;
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                      tagParagraphAttr* pAttr, _TitleKeyframeOption option) override;
  // Declared as HRESULT where GetTitleKeyframeCount returns int. A count of 1 has the same value
  // as S_FALSE and 0 the same as S_OK, so comparing with S_OK would take a count of 1 for a
  // failure.
  HRESULT GetCharKeyframeCount(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) override;
  HRESULT DeleteCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                             _TitleKeyframeOption option) override;
  HRESULT ClearCharKeyframes(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) override;
  HRESULT ClearAllCharKeyframes(unsigned int nString, unsigned int nChar) override;
  HRESULT UpdateInterpolatedKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                                     signed char bFlag) override;
  int SetVersionNumber(float version) override;
  float GetVersionNumber() override;
  void GetPixelScale(float& scaleX, float& scaleY) override;
  // The flag is a signed char here but a BOOL in GetCharacterQuad. Narrowing keeps the low 8 bits,
  // so a BOOL of 256 would arrive as 0; pass 0 or 1.
  HRESULT GetCharacterwithShadowQuad(int nString, int nIndex, tagFloatQuad* pQuad, signed char bWithEffect) override;
  HRESULT GetStringwithShadowQuad(int nString, tagFloatQuad* pQuad) override;
  // nCount is the only length passed, so it has to hold for each array that is read. The six void
  // pointers carry no type, and swapping two of them still compiles.
  HRESULT AddBatchStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount,
                                  float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                  _TitleInterpolationMethod* pMethods) override;
  HRESULT OffsetSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from, float by,
                                      void* p1, void* p2, void* p3, void* p4, void* p5, void* p6) override;
  HRESULT DeleteSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from,
                                      float to) override;
  HRESULT EnumeratePathExtA(EnumPathProcExtA proc) override;
  HRESULT EnumeratePathExtW(EnumPathProcExtW proc) override;
  HRESULT AddBatchStringKeyframesEx(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount,
                                    float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                    _TitleInterpolationMethod* pMethods, _TitleProgressInterpolationMethod* pProgress,
                                    double* pStrengths, tagBezierCtrlV* pCurves) override;
  HRESULT SetEaseType(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                      _TitleProgressInterpolationMethod method, void* pData) override;
  HRESULT ResetEaseInfo(unsigned int nString, _TitleKeyframeOption option) override;
  // Selects a run of keyframes by first index and count, where SetEaseType selects by key time.
  HRESULT ApplyEaseToStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nFirst,
                                     unsigned int nCount, _TitleProgressInterpolationMethod method,
                                     tagBezierCtrlV* pIn, tagBezierCtrlV* pOut) override;

 private:
  // The storage of a string number; null when there is none.
  JexTextStorage* StringAt(INT nString) const;
  // A text container of the largest float size and a layout manager
  // holding it, added to the storage.
  static void AttachLayout(JexTextStorage& storage);

  // The output scale of a string (charWidthScale × widthRatio, heightRatio)
  // and its start offset (startX × widthRatio, startY × heightRatio).
  void ScaleOf(const JexTextStorage* pStorage, double& sx, double& sy) const;
  // Both factors count: a startX of 10 with a widthRatio of 1.5 gives ox = 15. The charWidthScale
  // that goes into ScaleOf has no part here, so widening the characters does not move the start.
  void StartOffsetOf(const JexTextStorage* pStorage, double& ox, double& oy) const;
  // A layout-space rectangle under the string's output scale.
  vxdraw::TextRect Scaled(const JexTextStorage* pStorage, vxdraw::TextRect r) const;
  // Draws the glyphs of a string at layout point (x, y) under its output
  // scale (CJexTitle2Drawing.cpp).
  void DrawString(vxdraw::BitmapContext& context, const JexTextStorage& storage, vxdraw::VxRange glyphs, double x,
                  double y) const;

  // The empty braces on this and the six records after it value-initialise them, so a string added
  // before any SetUI call does not pick up indeterminate values.
  tagFontStyle m_uiFontStyle{};
  tagFaceAttr m_uiFaceAttr{};
  tagBorderAttr m_uiBorderAttr{};
  tagShadowAttr m_uiShadowAttr{};
  tagCharAttr m_uiCharAttr{};
  tagStringAttr m_uiStringAttr{};
  tagParagraphAttr m_uiParagraphAttr{};
  tagTitleAttr m_uiTitleAttr;
  // Starts at -1, which as an INT stays apart from numbers counted from zero.
  INT m_nCurString = -1;
  // The map pointer itself can be null, so check it before a lookup. Use find: operator[] would
  // insert an empty entry for an unknown number, and constness of the method does not prevent that
  // through a unique_ptr. The raw pointer from StringAt does not keep a storage alive; hold a
  // shared_ptr copy if the entry may be erased meanwhile.
  std::unique_ptr<std::map<int32_t, std::shared_ptr<JexTextStorage>>> m_pStrings;
  [[maybe_unused]] bool m_bSmoothFonts = true;     // read when drawing
  [[maybe_unused]] bool m_bSubpixelFonts = true;   // read when drawing
  titles::CallGate m_Gate;
  // Starting at 1 means a new engine is already held: a second hold makes 2, and two releases
  // bring it to 0. A maker that added a hold of its own would leave the count at 1 after its
  // release.
  std::atomic<int> m_nHolds{1};  // the maker's
};
