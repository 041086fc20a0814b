// The title engine's interface: 111 operations in this order (callers in
// other modules reach them by position). No destructor slot and no
// reference counting in the interface: an engine is made by GetTitleHost
// and given back by ReleaseTitleHost, which destroys it unless an
// interpolator still follows it (engine/TitleCallGate.h).
#pragma once

#include "titles/TitleRecords.h"

// Lets a caller build, style, animate, measure, draw and save titles through one table of virtual
// calls. Strings are addressed by number and characters by index within them. A style change takes
// two steps: a SetUI call hands the engine a record, and the matching ChangeToUI call applies it
// to a string or a range. The UI records are therefore state shared by every caller of the same
// engine, and a second SetUI of that kind between the two steps changes what gets applied. The
// title objects keep other threads out of such a sequence with VX_TITLE_ONE_CALL.
class IJex_Title2 {
 public:
  virtual INT AddNewString(float scale) = 0;
  virtual HRESULT DeleteString(INT nString) = 0;
  virtual HRESULT DeleteAllString() = 0;
  // The text parameter is a pointer to non-const characters, so a wide literal needs a writable
  // copy or a cast at the call.
  virtual INT InsertText(INT nString, INT nPosition, LPWSTR text) = 0;
  virtual INT DeleteText(INT nString, INT nStart, INT nCount) = 0;
  // Takes no string number: the record waits in the engine until ChangeToUIFontAttr names its
  // target. ChangeFontStyle pairs exactly these two, although their names end differently.
  virtual HRESULT SetUIFontStyle(PFontStyle pStyle) = 0;
  virtual HRESULT SetUIFaceAttr(PFaceAttr pAttr) = 0;
  virtual HRESULT SetUIBorderAttr(PBorderAttr pAttr) = 0;
  virtual HRESULT SetUIShadowAttr(PShadowAttr pAttr) = 0;
  virtual HRESULT SetUICharAttr(PCharAttr pAttr) = 0;
  virtual HRESULT SetUIParagraphAttr(PParagraphAttr pAttr) = 0;
  // The string record goes with ChangeToUIStringAttr, which takes a string number and no character
  // range.
  virtual HRESULT SetUIStringAttr(PStringAttr pAttr) = 0;
  virtual HRESULT SetUITitleAttr(PTitleAttr pAttr) = 0;
  // The range is a first index and a count, not an end index. ChangeWholeString passes 0 and
  // GetCharacterCount, so a string of 5 characters is applied as (nString, 0, 5).
  virtual HRESULT ChangeToUIFontAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUIFaceAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUIBorderAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUIShadowAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUICharAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUIParagraphAttr(INT nString, INT nFirst, INT nCount) = 0;
  virtual HRESULT ChangeToUIStringAttr(INT nString) = 0;
  virtual HRESULT ChangeToUITitleAttr() = 0;
  // ChangeWholeString ignores the result of this read. It fills the record with defaults
  // beforehand, so that whatever a failed read leaves untouched still has a defined value when the
  // record is edited and applied.
  virtual HRESULT GetCurrentFontStyle(INT nString, INT nIndex, PFontStyle pStyle) = 0;
  virtual HRESULT GetCurrentFaceAttr(INT nString, INT nIndex, PFaceAttr pAttr) = 0;
  virtual HRESULT GetCurrentBorderAttr(INT nString, INT nIndex, PBorderAttr pAttr) = 0;
  virtual HRESULT GetCurrentShadowAttr(INT nString, INT nIndex, PShadowAttr pAttr) = 0;
  virtual HRESULT GetCurrentCharAttr(INT nString, INT nIndex, PCharAttr pAttr) = 0;
  virtual HRESULT GetCurrentParagraphAttr(INT nString, INT nIndex, PParagraphAttr pAttr) = 0;
  virtual HRESULT GetCurrentStringAttr(INT nString, PStringAttr pAttr) = 0;
  virtual HRESULT GetCurrentTitleAttr(PTitleAttr pAttr) = 0;
  virtual INT GetCharacterCount(INT nString) = 0;
  virtual INT GetLineCount(INT nString) = 0;
  // Not an upper bound for string numbers. If strings 0 and 1 were deleted and the next one added
  // is number 2, the count is 1 and a loop below the count visits number 0 alone. ScaleCharacters
  // takes the added string's number separately for this reason.
  virtual INT GetStringCount() = 0;
  virtual INT GetParagraphCount(INT nString) = 0;
  virtual HRESULT GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL bWithEffect) = 0;
  virtual HRESULT GetLineRect(INT nString, INT nLine, PFloatRect pRect) = 0;
  virtual HRESULT GetParagraphRect(INT nString, INT nParagraph, PFloatRect pRect) = 0;
  virtual HRESULT GetStringRect(INT nString, PFloatRect pRect) = 0;
  virtual HRESULT GetCharacterQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect) = 0;
  virtual HRESULT GetLineQuad(INT nString, INT nLine, PFloatQuad pQuad) = 0;
  virtual HRESULT GetParagraphQuad(INT nString, INT nParagraph, PFloatQuad pQuad) = 0;
  virtual HRESULT GetStringQuad(INT nString, PFloatQuad pQuad) = 0;
  // No capacity is passed, so the caller has to provide enough room before the call; the engine
  // has no argument from which to learn the size of the array.
  virtual INT GetStringText(INT nString, LPWSTR text) = 0;
  // Only the start of the block is passed, and its length stands in the first four bytes, low byte
  // first, not counting those four. An archive of 300 bytes begins 2C 01 00 00 and fills 304
  // bytes. The caller must check that so many bytes are really there.
  virtual HRESULT LoadTitleFromBuffer(PBYTE pBuffer) = 0;
  // The fuzz target passes a null buffer with a valid pSize, so an implementation has to accept
  // that combination.
  virtual HRESULT SaveTitleToBuffer(PBYTE pBuffer, PINT pSize) = 0;
  virtual HRESULT LoadTitleFromFile(LPWSTR path) = 0;
  virtual HRESULT SaveTitleToFile(LPWSTR path) = 0;
  // The pixel array comes without dimensions and must cover the canvas: for 64 by 32 the fuzz
  // target provides 2048 values of 32 bits.
  virtual HRESULT DrawTitleEffect(PDWORD pPixels, FLOAT progress) = 0;
  virtual HRESULT DumpStringDebugMsg(INT nString) = 0;
  virtual HRESULT AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr) = 0;
  virtual HRESULT DeletePathKeyframe(INT nString, FLOAT keyTime) = 0;
  virtual HRESULT ClearAllPathKeyframe(INT nString) = 0;
  virtual INT GetPathKeyframeCount(INT nString) = 0;
  // Starts a walk that GetNextKeyframe continues. Neither takes an index, in contrast to
  // GetStringKeyframe, which reads by position.
  virtual HRESULT GetFirstKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) = 0;
  virtual HRESULT GetNextKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) = 0;
  // Has no record to fill, so the caller receives nothing but the result code;
  // GetInterpolatedStringKeyframe is the variant with an output record.
  virtual HRESULT GetInterpolatedKeyframe(INT nString, FLOAT keyTime) = 0;
  virtual HRESULT LoadLanguageFile(LPWSTR path) = 0;
  virtual HRESULT EnumeratePathA(EnumPathProcA proc) = 0;
  virtual HRESULT EnumeratePathW(EnumPathProcW proc) = 0;
  // The text comes back as a pointer instead of in a caller's array, and no operation of this
  // interface takes such a pointer back to free it.
  virtual LPCSTR GetPathNameA(PCHAR pathID) = 0;
  virtual LPCWSTR GetPathNameW(PCHAR pathID) = 0;
  virtual LPCSTR GetPathDescA(PCHAR pathID) = 0;
  virtual LPCWSTR GetPathDescW(PCHAR pathID) = 0;
  virtual HRESULT GetUpdateRect(LPRECT pRect) = 0;
  // Does not end the engine's life; that is the task of ReleaseTitleHost, which takes the pointer
  // itself.
  virtual HRESULT ReleaseResource() = 0;
  virtual HRESULT ResetAllAttributes() = 0;
  // Progress comes before the string number here. Both are numeric, so swapped arguments still
  // compile: (2, 0.5f) means progress 2.0 and string 0.
  virtual INT GetCharPositionCount(FLOAT progress, INT nString) = 0;
  // The five values from x to height are references, so the caller must supply real variables even
  // for those it does not need. The type of pBuffer is not checked by the compiler.
  virtual HRESULT GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT nInstance, TitleObject object, INT& x,
                                INT& y, INT& alpha, INT& width, INT& height, PVOID pBuffer) = 0;
  virtual HRESULT PreDrawTitleEffect() = 0;
  virtual HRESULT SetViewerDisType(S3DViewerDisType type) = 0;
  virtual HRESULT GetS3DAttr(PTitleS3DAttr pAttr) = 0;
  virtual HRESULT SetUIReflectionAttr(PReflectionAttr pAttr) = 0;
  virtual HRESULT ChangeToUIReflectioAttr(INT nString) = 0;
  virtual HRESULT GetCurrentReflectionAttr(INT nString, PReflectionAttr pAttr) = 0;

  virtual HRESULT SetUIMotionBlurAttr(tagTitleMotionBlurAttr* pAttr) = 0;
  virtual HRESULT ChangeToUIMotionBlurAttr(int nString) = 0;
  virtual HRESULT GetCurrentMotionBlurAttr(int nString, tagTitleMotionBlurAttr* pAttr) = 0;
  // String numbers are unsigned from here on in the key frame calls. A -1 that stands for no
  // string turns into 4294967295, so test for it before calling.
  virtual HRESULT AddStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr, _TitleKeyframeOption option,
                                    _TitleInterpolationMethod method, tagTitleEase* pEase) = 0;
  // The method is an output by reference and stands before the option, the reverse of
  // AddStringKeyframe. The two enumerations are different types, so a mix-up does not compile.
  virtual HRESULT GetStringKeyframe(unsigned int nString, unsigned int nIndex, float* pKeyTime, tagStringAttr* pAttr,
                                    _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                                    tagTitleEase* pEase) = 0;
  virtual int GetTitleKeyframeCount(unsigned int nString, _TitleKeyframeOption option) = 0;
  virtual HRESULT DeleteTitleKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option) = 0;
  virtual HRESULT ClearTitleKeyframes(unsigned int nString, _TitleKeyframeOption option) = 0;
  virtual HRESULT ClearAllTitleKeyframes(unsigned int nString) = 0;
  virtual HRESULT GetInterpolatedStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr,
                                                _TitleKeyframeOption option) = 0;
  // Three overloads share this name and differ just in the record pointer. A bare nullptr for the
  // record is ambiguous and needs a cast to the intended type. Easing is given as four doubles
  // here, not as the tagTitleEase of the string version.
  virtual HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagFontStyle* pStyle,
                                  _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b,
                                  double c, double d) = 0;
  virtual HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                                  tagFontStyle* pStyle, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                                  double* pA, double* pB, double* pC, double* pD) = 0;
  virtual HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                              tagFontStyle* pStyle, _TitleKeyframeOption option) = 0;
  virtual HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagCharAttr* pAttr,
                                  _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b,
                                  double c, double d) = 0;
  virtual HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                                  tagCharAttr* pAttr, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                                  double* pA, double* pB, double* pC, double* pD) = 0;
  virtual HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                              tagCharAttr* pAttr, _TitleKeyframeOption option) = 0;
  virtual HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagParagraphAttr* pAttr,
                                  _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b,
                                  double c, double d) = 0;
  virtual HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                                  tagParagraphAttr* pAttr, _TitleInterpolationMethod& method,
                                  _TitleKeyframeOption option, double* pA, double* pB, double* pC, double* pD) = 0;
  virtual HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                              tagParagraphAttr* pAttr, _TitleKeyframeOption option) = 0;
  // Answers an HRESULT where GetTitleKeyframeCount answers an int. SUCCEEDED accepts zero and
  // positive values alike, so it cannot tell none from some.
  virtual HRESULT GetCharKeyframeCount(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) = 0;
  virtual HRESULT DeleteCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                     _TitleKeyframeOption option) = 0;
  virtual HRESULT ClearCharKeyframes(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) = 0;
  virtual HRESULT ClearAllCharKeyframes(unsigned int nString, unsigned int nChar) = 0;
  virtual HRESULT UpdateInterpolatedKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                                             signed char bFlag) = 0;
  virtual int SetVersionNumber(float version) = 0;
  virtual float GetVersionNumber() = 0;
  // Returns nothing, so a caller cannot learn of a failure; give both variables a usable value
  // first.
  virtual void GetPixelScale(float& scaleX, float& scaleY) = 0;
  // The effect switch is a signed char, while GetCharacterQuad takes a BOOL. Pass 0 or 1: a value
  // such as 256 would be cut to 0.
  virtual HRESULT GetCharacterwithShadowQuad(int nString, int nIndex, tagFloatQuad* pQuad, signed char bWithEffect) = 0;
  virtual HRESULT GetStringwithShadowQuad(int nString, tagFloatQuad* pQuad) = 0;
  // One nCount serves the parallel arrays, so with a count of 3 pKeyTimes must hold three floats.
  // The six untyped pointers carry neither element type nor length, and the compiler cannot catch
  // an array passed in the wrong place.
  virtual HRESULT AddBatchStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount,
                                          float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                          _TitleInterpolationMethod* pMethods) = 0;
  // The second float is a shift, whereas DeleteSerialStringKeyframes takes an end time in that
  // position. Both are plain floats, so confusing them compiles.
  virtual HRESULT OffsetSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from, float by,
                                              void* p1, void* p2, void* p3, void* p4, void* p5, void* p6) = 0;
  virtual HRESULT DeleteSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from,
                                              float to) = 0;
  virtual HRESULT EnumeratePathExtA(EnumPathProcExtA proc) = 0;
  virtual HRESULT EnumeratePathExtW(EnumPathProcExtW proc) = 0;
  // Extends AddBatchStringKeyframes with progress methods, strengths and curves, again without
  // lengths of their own.
  virtual HRESULT AddBatchStringKeyframesEx(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount,
                                            float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5,
                                            void* p6, _TitleInterpolationMethod* pMethods,
                                            _TitleProgressInterpolationMethod* pProgress, double* pStrengths,
                                            tagBezierCtrlV* pCurves) = 0;
  virtual HRESULT SetEaseType(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                              _TitleProgressInterpolationMethod method, void* pData) = 0;
  virtual HRESULT ResetEaseInfo(unsigned int nString, _TitleKeyframeOption option) = 0;
  virtual HRESULT ApplyEaseToStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nFirst,
                                             unsigned int nCount, _TitleProgressInterpolationMethod method,
                                             tagBezierCtrlV* pIn, tagBezierCtrlV* pOut) = 0;

 protected:
  // Protected and not virtual: deleting an engine through this interface does not compile, which
  // leaves ReleaseTitleHost as the way to give it back.
  ~IJex_Title2() = default;
};

/* The factories each title module exports. */
extern "C" {
// C linkage keeps the exported name free of C++ decoration, so it can be looked up by plain name
// in a loaded module. The caller owes one ReleaseTitleHost for the engine it receives.
IJex_Title2* GetTitleHost();
HRESULT ReleaseTitleHost(IJex_Title2* pTitle);
}
