// An engine for the binding tests: every slot goes to a real engine (one a
// title module made), and the slots the tests watch also write a line of
// what they received to a log, some answering fixed values of their own.
#pragma once

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "titles/IJexTitle2.h"

// Sits between a caller and a wrapped engine so that a test can compare what arrived with what was
// sent. Calls take one of three paths: noted and passed on, noted and answered here without
// reaching the wrapped engine, or passed on unnoted. The line is written before the call is passed
// on or answered, so a refused or failing call still leaves its trace. State set through a slot
// answered here is therefore unknown to the wrapped engine when a forwarded slot asks about it
// later. The log and the borrowed engine pointer are the only state, and neither is guarded by a
// lock.
class KitRecordingTitle final : public IJex_Title2 {
 public:
  // Borrows the engine: nothing here deletes it, so its maker still releases it, and it has to
  // outlive the last forwarded call. The pointer is not checked, so forwarded slots need a real
  // engine behind it.
  explicit KitRecordingTitle(IJex_Title2* pInner) : m_pInner(pInner) {}

  // One entry for each noted call, in call order. It is public so that a test can read it and
  // empty it between steps; nothing in the class clears it.
  std::vector<std::string> log;

  INT AddNewString(float scale) override {
    // Nine significant digits tell any two different floats apart, so the line shows the exact
    // value received: 0.1f is written as 0.100000001.
    Note("AddNewString %.9g", scale);
    return m_pInner->AddNewString(scale);
  }
  INT InsertText(INT nString, INT nPosition, LPWSTR text) override {
    // Only the presence of the text is noted, not its characters. To check the characters a test
    // has to read them back through GetStringText, which also reaches the wrapped engine.
    Note("InsertText %d %d %s", nString, nPosition, text ? "text" : "null");
    return m_pInner->InsertText(nString, nPosition, text);
  }
  HRESULT GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL bWithEffect) override {
    // The answer comes from the wrapped engine, unlike the fixed one of GetStringRect, so the two
    // rectangles need not agree with each other.
    Note("GetCharacterRect %d %d %s %d", nString, nIndex, pRect ? "rect" : "null", int(bWithEffect));
    return m_pInner->GetCharacterRect(nString, nIndex, pRect, bWithEffect);
  }
  /* A fixed rectangle, for the scripts to read back. */
  HRESULT GetStringRect(INT nString, PFloatRect pRect) override {
    // The string number is only noted, never looked up, so a number that names no string gets the
    // same rectangle. 1.5, 2.5, 30 and 40 are exact in binary, so a test may compare them for
    // equality.
    Note("GetStringRect %d", nString);
    // The refusal comes after the note, so a null rectangle shows up as a logged call with a
    // failure result.
    if (!pRect) return E_FAIL;
    *pRect = tagFloatRect{1.5f, 2.5f, 30.0f, 40.0f};
    return S_OK;
  }
  INT GetStringText(INT nString, LPWSTR text) override {
    // The word tells a length query, made with null, from a real copy.
    Note("GetStringText %d %s", nString, text ? "buffer" : "null");
    return m_pInner->GetStringText(nString, text);
  }
  HRESULT LoadTitleFromBuffer(PBYTE pBuffer) override {
    // The first byte is read here, so a non-null buffer must hold at least one. A byte lies in 0
    // to 255, which leaves -1 free to mean null; the block that SaveTitleToBuffer hands out below
    // is noted as 4.
    Note("LoadTitleFromBuffer %d", pBuffer ? int(pBuffer[0]) : -1);
    return m_pInner->LoadTitleFromBuffer(pBuffer);
  }
  /* The size protocol: without a buffer the size of the block, with one of
   * at least that size the block. */
  HRESULT SaveTitleToBuffer(PBYTE pBuffer, PINT pSize) override {
    // Static and constant, so each save gives the same eight bytes whatever strings the wrapped
    // engine holds.
    static const BYTE s_block[8] = {4, 0, 0, 0, 'T', 'i', 't', 'l'};
    Note("SaveTitleToBuffer %s %s", pBuffer ? "buffer" : "null", pSize ? "size" : "null");
    // Without a size there is no way to report or check the length, so even a call with a buffer
    // is refused before anything is written.
    if (!pSize) return E_FAIL;
    // On this path the incoming value of the size is ignored and overwritten with 8.
    if (!pBuffer) {
      *pSize = INT(sizeof s_block);
      return S_OK;
    }
    // Here the size is read as the capacity: 7 is refused, 8 and 100 are accepted. The cast keeps
    // the comparison signed; compared as size_t, a size of -1 would look huge and pass.
    if (*pSize < INT(sizeof s_block)) return E_FAIL;
    // The size is left as the caller gave it, so a caller that offered 100 bytes still reads 100
    // and knows the real length only from the earlier query.
    for (size_t i = 0; i < sizeof s_block; ++i) pBuffer[i] = s_block[i];
    return S_OK;
  }
  /* The first pixel, opaque white. */
  HRESULT DrawTitleEffect(PDWORD pPixels, FLOAT progress) override {
    Note("DrawTitleEffect %s %.9g", pPixels ? "pixels" : "null", progress);
    // A null target is no failure here: the result is S_OK either way, and only the log line tells
    // the two apart.
    if (pPixels) {
      // Writing four equal bytes gives the same pixel in any channel order. Only these four bytes
      // are touched, so a one-pixel buffer is enough.
      auto* p = reinterpret_cast<BYTE*>(pPixels);
      p[0] = p[1] = p[2] = p[3] = 0xFF;
    }
    return S_OK;
  }
  HRESULT GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT nInstance, TitleObject object, INT& x, INT& y,
                        INT& width, INT& height, INT& alpha, PVOID pBuffer) override {
    // The buffer's address is printed, so a test can check that the very pointer it passed
    // arrived. That text changes from run to run and must be compared with the live pointer, not
    // with a stored line.
    Note("GetCharBuffer %.9g %d %d %d %d %p", progress, nString, nIndex, nInstance, int(object), pBuffer);
    // Five different values, so two output parameters swapped on the way back would show. The
    // buffer itself is not written.
    x = 1;
    y = 2;
    width = 3;
    height = 4;
    alpha = 255;
    return S_OK;
  }
  LPCSTR GetPathNameA(PCHAR pathID) override {
    // Handing null to %s is undefined, so the word is put in its place. A path whose name is
    // really "null" gives the same line.
    Note("GetPathNameA %s", pathID ? pathID : "null");
    // A string literal lives as long as the program, so the caller may keep the pointer and must
    // not free it. The wide form goes to the wrapped engine and can answer differently.
    return "PATH_NOEFFECT";
  }
  HRESULT SetViewerDisType(S3DViewerDisType type) override {
    // The cast hands %d a plain int whatever type underlies the enum.
    Note("SetViewerDisType %d", int(type));
    return m_pInner->SetViewerDisType(type);
  }
  HRESULT AddStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr, _TitleKeyframeOption option,
                            _TitleInterpolationMethod method, tagTitleEase* pEase) override {
    // The attribute and ease records are noted by presence only. The result is the wrapped
    // engine's: a CJex_Title2 inside answers E_NOTIMPL, and the line is in the log all the same.
    Note("AddStringKeyframe %u %.9g %s %d %d %s", nString, keyTime, pAttr ? "attr" : "null", int(option),
         int(method), pEase ? "ease" : "null");
    return m_pInner->AddStringKeyframe(nString, keyTime, pAttr, option, method, pEase);
  }
  /* Writes a time and a method through what it is given. */
  HRESULT GetStringKeyframe(unsigned int nString, unsigned int nIndex, float* pKeyTime, tagStringAttr* pAttr,
                            _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                            tagTitleEase* pEase) override {
    // Noted before the method is overwritten below, so the line shows the value the caller passed
    // in.
    Note("GetStringKeyframe %u %u %s %s %d %d %s", nString, nIndex, pKeyTime ? "time" : "null",
         pAttr ? "attr" : "null", int(method), int(option), pEase ? "ease" : "null");
    // The time is optional, and 0.25 is exact as a float. The attribute and ease records stay as
    // the caller left them.
    if (pKeyTime) *pKeyTime = 0.25f;
    method = _TitleInterpolationMethod(1);
    return S_OK;
  }

  /* The character keyframe forms name their record kind. */
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagFontStyle* pStyle,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override {
    // The three overloads differ only in their record type, and this word in the line is what
    // proves which one a call was resolved to.
    return NoteCharKeyframe("FontStyle", pStyle, nString, nChar, keyTime, option, method, a, b, c, d);
  }
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagCharAttr* pAttr,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override {
    // The record becomes an untyped pointer inside the helper, so the kind has to be named here,
    // where the type is still known.
    return NoteCharKeyframe("CharAttr", pAttr, nString, nChar, keyTime, option, method, a, b, c, d);
  }
  HRESULT AddCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagParagraphAttr* pAttr,
                          _TitleKeyframeOption option, _TitleInterpolationMethod method, double a, double b, double c,
                          double d) override {
    return NoteCharKeyframe("ParagraphAttr", pAttr, nString, nChar, keyTime, option, method, a, b, c, d);
  }
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagFontStyle* pStyle, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override {
    // The string, character, index and option are not handed to the helper, so its line cannot be
    // used to check them.
    return NoteGetCharKeyframe("FontStyle", pStyle, pKeyTime, method, pA, pB, pC, pD);
  }
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagCharAttr* pAttr, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override {
    return NoteGetCharKeyframe("CharAttr", pAttr, pKeyTime, method, pA, pB, pC, pD);
  }
  HRESULT GetCharKeyframe(unsigned int nString, unsigned int nChar, unsigned int nIndex, float* pKeyTime,
                          tagParagraphAttr* pAttr, _TitleInterpolationMethod& method, _TitleKeyframeOption option,
                          double* pA, double* pB, double* pC, double* pD) override {
    // The record is only tested for null; a caller that reads it afterwards finds its own earlier
    // contents.
    return NoteGetCharKeyframe("ParagraphAttr", pAttr, pKeyTime, method, pA, pB, pC, pD);
  }
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagFontStyle* pStyle,
                                      _TitleKeyframeOption option) override {
    // Answers S_OK without filling the record, so a test should set the record up first and expect
    // it back unchanged.
    Note("GetInterpolatedCharKeyframe FontStyle %s", pStyle ? "record" : "null");
    return S_OK;
  }
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, tagCharAttr* pAttr,
                                      _TitleKeyframeOption option) override {
    Note("GetInterpolatedCharKeyframe CharAttr %s", pAttr ? "record" : "null");
    return S_OK;
  }
  HRESULT GetInterpolatedCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime,
                                      tagParagraphAttr* pAttr, _TitleKeyframeOption option) override {
    Note("GetInterpolatedCharKeyframe ParagraphAttr %s", pAttr ? "record" : "null");
    return S_OK;
  }
  HRESULT UpdateInterpolatedKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                                     signed char bFlag) override {
    // The flag is a signed char; as an int it is written as a number, so -1 appears as -1.
    Note("UpdateInterpolatedKeyframe %u %.9g %d %d", nString, keyTime, int(option), int(bFlag));
    return S_OK;
  }
  HRESULT GetStringwithShadowQuad(int nString, tagFloatQuad* pQuad) override {
    // The quad is left unwritten although the answer is S_OK.
    Note("GetStringwithShadowQuad %d %s", nString, pQuad ? "quad" : "null");
    return S_OK;
  }
  HRESULT AddBatchStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount,
                                  float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                  _TitleInterpolationMethod* pMethods) override {
    // The arrays are noted by address and never read, so the count need not match their real
    // length. The line fits the buffer: 23 characters of name, at most 34 for the three numbers
    // and 152 for eight addresses of the form 0x plus sixteen digits, 209 in all.
    Note("AddBatchStringKeyframes %u %d %u %p %p %p %p %p %p %p %p", nString, int(option), nCount,
         static_cast<void*>(pKeyTimes), p1, p2, p3, p4, p5, p6, static_cast<void*>(pMethods));
    return S_OK;
  }
  HRESULT SetEaseType(unsigned int nString, float keyTime, _TitleKeyframeOption option,
                      _TitleProgressInterpolationMethod method, void* pData) override {
    // The data is noted by address alone because its type depends on the caller; nothing is read
    // through it.
    Note("SetEaseType %u %.9g %d %d %p", nString, keyTime, int(option), int(method), pData);
    return S_OK;
  }
  HRESULT ApplyEaseToStringKeyframes(unsigned int nString, _TitleKeyframeOption option, unsigned int nFirst,
                                     unsigned int nCount, _TitleProgressInterpolationMethod method,
                                     tagBezierCtrlV* pIn, tagBezierCtrlV* pOut) override {
    // %p takes a void pointer, hence the casts on the typed control points. Neither is read or
    // written.
    Note("ApplyEaseToStringKeyframes %u %d %u %u %d %p %p", nString, int(option), nFirst, nCount, int(method),
         static_cast<void*>(pIn), static_cast<void*>(pOut));
    return S_OK;
  }

  // From here down calls pass through unnoted, with the wrapped engine's result returned
  // unchanged. To watch one of them, note it before forwarding, as above, so that the log keeps
  // the order of the calls.
  HRESULT DeleteString(INT nString) override { return m_pInner->DeleteString(nString); }
  HRESULT DeleteAllString() override { return m_pInner->DeleteAllString(); }
  INT DeleteText(INT nString, INT nStart, INT nCount) override { return m_pInner->DeleteText(nString, nStart, nCount); }
  HRESULT SetUIFontStyle(PFontStyle pStyle) override { return m_pInner->SetUIFontStyle(pStyle); }
  HRESULT SetUIFaceAttr(PFaceAttr pAttr) override { return m_pInner->SetUIFaceAttr(pAttr); }
  HRESULT SetUIBorderAttr(PBorderAttr pAttr) override { return m_pInner->SetUIBorderAttr(pAttr); }
  HRESULT SetUIShadowAttr(PShadowAttr pAttr) override { return m_pInner->SetUIShadowAttr(pAttr); }
  HRESULT SetUICharAttr(PCharAttr pAttr) override { return m_pInner->SetUICharAttr(pAttr); }
  HRESULT SetUIParagraphAttr(PParagraphAttr pAttr) override { return m_pInner->SetUIParagraphAttr(pAttr); }
  HRESULT SetUIStringAttr(PStringAttr pAttr) override { return m_pInner->SetUIStringAttr(pAttr); }
  HRESULT SetUITitleAttr(PTitleAttr pAttr) override { return m_pInner->SetUITitleAttr(pAttr); }
  HRESULT ChangeToUIFontAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUIFontAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUIFaceAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUIFaceAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUIBorderAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUIBorderAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUIShadowAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUIShadowAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUICharAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUICharAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUIParagraphAttr(INT nString, INT nFirst, INT nCount) override { return m_pInner->ChangeToUIParagraphAttr(nString, nFirst, nCount); }
  HRESULT ChangeToUIStringAttr(INT nString) override { return m_pInner->ChangeToUIStringAttr(nString); }
  HRESULT ChangeToUITitleAttr() override { return m_pInner->ChangeToUITitleAttr(); }
  HRESULT GetCurrentFontStyle(INT nString, INT nIndex, PFontStyle pStyle) override { return m_pInner->GetCurrentFontStyle(nString, nIndex, pStyle); }
  HRESULT GetCurrentFaceAttr(INT nString, INT nIndex, PFaceAttr pAttr) override { return m_pInner->GetCurrentFaceAttr(nString, nIndex, pAttr); }
  HRESULT GetCurrentBorderAttr(INT nString, INT nIndex, PBorderAttr pAttr) override { return m_pInner->GetCurrentBorderAttr(nString, nIndex, pAttr); }
  HRESULT GetCurrentShadowAttr(INT nString, INT nIndex, PShadowAttr pAttr) override { return m_pInner->GetCurrentShadowAttr(nString, nIndex, pAttr); }
  HRESULT GetCurrentCharAttr(INT nString, INT nIndex, PCharAttr pAttr) override { return m_pInner->GetCurrentCharAttr(nString, nIndex, pAttr); }
  HRESULT GetCurrentParagraphAttr(INT nString, INT nIndex, PParagraphAttr pAttr) override { return m_pInner->GetCurrentParagraphAttr(nString, nIndex, pAttr); }
  HRESULT GetCurrentStringAttr(INT nString, PStringAttr pAttr) override { return m_pInner->GetCurrentStringAttr(nString, pAttr); }
  HRESULT GetCurrentTitleAttr(PTitleAttr pAttr) override { return m_pInner->GetCurrentTitleAttr(pAttr); }
  INT GetCharacterCount(INT nString) override { return m_pInner->GetCharacterCount(nString); }
  INT GetLineCount(INT nString) override { return m_pInner->GetLineCount(nString); }
  INT GetStringCount() override { return m_pInner->GetStringCount(); }
  INT GetParagraphCount(INT nString) override { return m_pInner->GetParagraphCount(nString); }
  HRESULT GetLineRect(INT nString, INT nLine, PFloatRect pRect) override { return m_pInner->GetLineRect(nString, nLine, pRect); }
  HRESULT GetParagraphRect(INT nString, INT nParagraph, PFloatRect pRect) override { return m_pInner->GetParagraphRect(nString, nParagraph, pRect); }
  HRESULT GetCharacterQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect) override { return m_pInner->GetCharacterQuad(nString, nIndex, pQuad, bWithEffect); }
  HRESULT GetLineQuad(INT nString, INT nLine, PFloatQuad pQuad) override { return m_pInner->GetLineQuad(nString, nLine, pQuad); }
  HRESULT GetParagraphQuad(INT nString, INT nParagraph, PFloatQuad pQuad) override { return m_pInner->GetParagraphQuad(nString, nParagraph, pQuad); }
  // Passed on, while GetStringRect answers a fixed rectangle: quad and rectangle of the same
  // string are not comparable through this class.
  HRESULT GetStringQuad(INT nString, PFloatQuad pQuad) override { return m_pInner->GetStringQuad(nString, pQuad); }
  HRESULT LoadTitleFromFile(LPWSTR path) override { return m_pInner->LoadTitleFromFile(path); }
  HRESULT SaveTitleToFile(LPWSTR path) override { return m_pInner->SaveTitleToFile(path); }
  HRESULT DumpStringDebugMsg(INT nString) override { return m_pInner->DumpStringDebugMsg(nString); }
  HRESULT AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr) override { return m_pInner->AddPathKeyframe(nString, keyTime, pAttr); }
  HRESULT DeletePathKeyframe(INT nString, FLOAT keyTime) override { return m_pInner->DeletePathKeyframe(nString, keyTime); }
  HRESULT ClearAllPathKeyframe(INT nString) override { return m_pInner->ClearAllPathKeyframe(nString); }
  INT GetPathKeyframeCount(INT nString) override { return m_pInner->GetPathKeyframeCount(nString); }
  HRESULT GetFirstKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) override { return m_pInner->GetFirstKeyframe(nString, pKeyTime, pAttr); }
  HRESULT GetNextKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr) override { return m_pInner->GetNextKeyframe(nString, pKeyTime, pAttr); }
  HRESULT GetInterpolatedKeyframe(INT nString, FLOAT keyTime) override { return m_pInner->GetInterpolatedKeyframe(nString, keyTime); }
  HRESULT LoadLanguageFile(LPWSTR path) override { return m_pInner->LoadLanguageFile(path); }
  // The callback is handed over as it is, so the calls it receives leave no line in the log.
  HRESULT EnumeratePathA(EnumPathProcA proc) override { return m_pInner->EnumeratePathA(proc); }
  HRESULT EnumeratePathW(EnumPathProcW proc) override { return m_pInner->EnumeratePathW(proc); }
  LPCWSTR GetPathNameW(PCHAR pathID) override { return m_pInner->GetPathNameW(pathID); }
  LPCSTR GetPathDescA(PCHAR pathID) override { return m_pInner->GetPathDescA(pathID); }
  LPCWSTR GetPathDescW(PCHAR pathID) override { return m_pInner->GetPathDescW(pathID); }
  HRESULT GetUpdateRect(LPRECT pRect) override { return m_pInner->GetUpdateRect(pRect); }
  HRESULT ReleaseResource() override { return m_pInner->ReleaseResource(); }
  HRESULT ResetAllAttributes() override { return m_pInner->ResetAllAttributes(); }
  INT GetCharPositionCount(FLOAT progress, INT nString) override { return m_pInner->GetCharPositionCount(progress, nString); }
  // The wrapped engine sees this preparation but not the drawing, which DrawTitleEffect answers
  // here.
  HRESULT PreDrawTitleEffect() override { return m_pInner->PreDrawTitleEffect(); }
  HRESULT GetS3DAttr(PTitleS3DAttr pAttr) override { return m_pInner->GetS3DAttr(pAttr); }
  HRESULT SetUIReflectionAttr(PReflectionAttr pAttr) override { return m_pInner->SetUIReflectionAttr(pAttr); }
  HRESULT ChangeToUIReflectioAttr(INT nString) override { return m_pInner->ChangeToUIReflectioAttr(nString); }
  HRESULT GetCurrentReflectionAttr(INT nString, PReflectionAttr pAttr) override { return m_pInner->GetCurrentReflectionAttr(nString, pAttr); }
  HRESULT SetUIMotionBlurAttr(tagTitleMotionBlurAttr* pAttr) override { return m_pInner->SetUIMotionBlurAttr(pAttr); }
  HRESULT ChangeToUIMotionBlurAttr(int nString) override { return m_pInner->ChangeToUIMotionBlurAttr(nString); }
  HRESULT GetCurrentMotionBlurAttr(int nString, tagTitleMotionBlurAttr* pAttr) override { return m_pInner->GetCurrentMotionBlurAttr(nString, pAttr); }
  int GetTitleKeyframeCount(unsigned int nString, _TitleKeyframeOption option) override { return m_pInner->GetTitleKeyframeCount(nString, option); }
  HRESULT DeleteTitleKeyframe(unsigned int nString, float keyTime, _TitleKeyframeOption option) override { return m_pInner->DeleteTitleKeyframe(nString, keyTime, option); }
  HRESULT ClearTitleKeyframes(unsigned int nString, _TitleKeyframeOption option) override { return m_pInner->ClearTitleKeyframes(nString, option); }
  HRESULT ClearAllTitleKeyframes(unsigned int nString) override { return m_pInner->ClearAllTitleKeyframes(nString); }
  HRESULT GetInterpolatedStringKeyframe(unsigned int nString, float keyTime, tagStringAttr* pAttr, _TitleKeyframeOption option) override { return m_pInner->GetInterpolatedStringKeyframe(nString, keyTime, pAttr, option); }
  // AddCharKeyframe is answered here, so keyframes added through this object do not raise this
  // count.
  HRESULT GetCharKeyframeCount(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) override { return m_pInner->GetCharKeyframeCount(nString, nChar, option); }
  HRESULT DeleteCharKeyframe(unsigned int nString, unsigned int nChar, float keyTime, _TitleKeyframeOption option) override { return m_pInner->DeleteCharKeyframe(nString, nChar, keyTime, option); }
  HRESULT ClearCharKeyframes(unsigned int nString, unsigned int nChar, _TitleKeyframeOption option) override { return m_pInner->ClearCharKeyframes(nString, nChar, option); }
  HRESULT ClearAllCharKeyframes(unsigned int nString, unsigned int nChar) override { return m_pInner->ClearAllCharKeyframes(nString, nChar); }
  int SetVersionNumber(float version) override { return m_pInner->SetVersionNumber(version); }
  float GetVersionNumber() override { return m_pInner->GetVersionNumber(); }
  // The references go straight through; an engine that leaves them alone leaves the caller's
  // values, so they should be initialised before the call.
  void GetPixelScale(float& scaleX, float& scaleY) override { m_pInner->GetPixelScale(scaleX, scaleY); }
  HRESULT GetCharacterwithShadowQuad(int nString, int nIndex, tagFloatQuad* pQuad, signed char bWithEffect) override { return m_pInner->GetCharacterwithShadowQuad(nString, nIndex, pQuad, bWithEffect); }
  HRESULT OffsetSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from, float by, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6) override { return m_pInner->OffsetSerialStringKeyframes(nString, option, from, by, p1, p2, p3, p4, p5, p6); }
  HRESULT DeleteSerialStringKeyframes(unsigned int nString, _TitleKeyframeOption option, float from, float to) override { return m_pInner->DeleteSerialStringKeyframes(nString, option, from, to); }
  HRESULT EnumeratePathExtA(EnumPathProcExtA proc) override { return m_pInner->EnumeratePathExtA(proc); }
  HRESULT EnumeratePathExtW(EnumPathProcExtW proc) override { return m_pInner->EnumeratePathExtW(proc); }
  // Unlike AddBatchStringKeyframes this form reaches the wrapped engine, and it leaves no line.
  HRESULT AddBatchStringKeyframesEx(unsigned int nString, _TitleKeyframeOption option, unsigned int nCount, float* pKeyTimes, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, _TitleInterpolationMethod* pMethods, _TitleProgressInterpolationMethod* pProgress, double* pStrengths, tagBezierCtrlV* pCurves) override { return m_pInner->AddBatchStringKeyframesEx(nString, option, nCount, pKeyTimes, p1, p2, p3, p4, p5, p6, pMethods, pProgress, pStrengths, pCurves); }
  HRESULT ResetEaseInfo(unsigned int nString, _TitleKeyframeOption option) override { return m_pInner->ResetEaseInfo(nString, option); }

 private:
  // One format for the three overloads, so their lines differ in the kind alone and can be
  // compared directly. The record is taken untyped because only its presence matters.
  HRESULT NoteCharKeyframe(const char* szKind, const void* pRecord, unsigned int nString, unsigned int nChar,
                           float keyTime, _TitleKeyframeOption option, _TitleInterpolationMethod method, double a,
                           double b, double c, double d) {
    // The key time is a float and the last four values are doubles, which shows in the text: 0.1f
    // is written as 0.100000001, the double 0.1 as 0.1. Doubles that differ beyond nine digits
    // look alike.
    Note("AddCharKeyframe %s %s %u %u %.9g %d %d %.9g %.9g %.9g %.9g", szKind, pRecord ? "record" : "null", nString,
         nChar, keyTime, int(option), int(method), a, b, c, d);
    return S_OK;
  }
  HRESULT NoteGetCharKeyframe(const char* szKind, const void* pRecord, float* pKeyTime,
                              _TitleInterpolationMethod& method, double* pA, double* pB, double* pC, double* pD) {
    // Each output pointer has its own place in the line, so a call that leaves out the second and
    // fourth ends in "a null c null".
    Note("GetCharKeyframe %s %s %s %s %s %s %s", szKind, pRecord ? "record" : "null", pKeyTime ? "time" : "null",
         pA ? "a" : "null", pB ? "b" : "null", pC ? "c" : "null", pD ? "d" : "null");
    // A different value from the 1 of GetStringKeyframe, so a test can tell which of the two
    // answered.
    method = _TitleInterpolationMethod(2);
    // Only the first of the four values is written, and the key time is not; the rest keep what
    // the caller put there.
    if (pA) *pA = 0.5;
    return S_OK;
  }
  // Arguments travel by value through a C variadic call, so they must be numbers or pointers, not
  // class objects such as std::string. The format is a runtime value here, so its match with the
  // arguments has to be kept by hand.
  template <class... A>
  void Note(const char* szFormat, A... args) {
    char line[256];
    // A longer line is cut to 255 characters and still terminated, which matters for a long path
    // name in GetPathNameA.
    std::snprintf(line, sizeof line, szFormat, args...);
    log.emplace_back(line);
  }

  // Set by the constructor and not changed afterwards; a copy of this object would share the same
  // engine.
  IJex_Title2* m_pInner;
};
