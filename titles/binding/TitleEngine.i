/* The engine interface as scripts call it: one function per slot, the
 * engine object first, each argument converted by its declared type and the
 * slot's result returned as it is (titles/IJexTitle2.h is the native
 * declaration; the compiler checks every call against it). Scripts get
 * engines from the objects that own them, never through this class.
 *
 * - Trailing defaulted parameters may be left out: one function per slot
 *   (the count alone picks the form), and a count no form takes is refused
 *   by the overload rows (TitleEngineOverloads.inc).
 * - Opaque values (PBYTE, PINT, PDWORD, PFLOAT, PCHAR, LPRECT, PVOID,
 *   S3DViewerDisType) pass the value stored in their holder; INT & and
 *   TitleInterpolationMethod & pass the holder's address.
 * - The path texts come back as holders of LPCSTR / LPCWSTR.
 * - GetStringText converts the script's text but hands the slot no buffer:
 *   the slot answers the length only and writes nothing, so the script's
 *   (possibly shorter) copy is never overrun. */
%{
#include "titles/IJexTitle2.h"
%}

%nodefaultctor IJex_Title2;
%nodefaultdtor IJex_Title2;
%feature("compactdefaultargs") IJex_Title2::AddNewString;
%feature("compactdefaultargs") IJex_Title2::GetCharacterRect;
%feature("compactdefaultargs") IJex_Title2::GetCharacterQuad;
%feature("compactdefaultargs") IJex_Title2::AddStringKeyframe;
%feature("compactdefaultargs") IJex_Title2::GetStringKeyframe;

%typemap(check, noblock=1) LPWSTR textNotWritten { $1 = nullptr; }

class IJex_Title2 {
 public:
  INT AddNewString(float scale = 1.0);
  HRESULT DeleteString(INT nString);
  HRESULT DeleteAllString();
  INT InsertText(INT nString, INT nPosition, LPWSTR text);
  INT DeleteText(INT nString, INT nStart, INT nCount);
  HRESULT SetUIFontStyle(PFontStyle pStyle);
  HRESULT SetUIFaceAttr(PFaceAttr pAttr);
  HRESULT SetUIBorderAttr(PBorderAttr pAttr);
  HRESULT SetUIShadowAttr(PShadowAttr pAttr);
  HRESULT SetUICharAttr(PCharAttr pAttr);
  HRESULT SetUIParagraphAttr(PParagraphAttr pAttr);
  HRESULT SetUIStringAttr(PStringAttr pAttr);
  HRESULT SetUITitleAttr(PTitleAttr pAttr);
  HRESULT ChangeToUIFontAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIFaceAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIBorderAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIShadowAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUICharAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIParagraphAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIStringAttr(INT nString);
  HRESULT ChangeToUITitleAttr();
  HRESULT GetCurrentFontStyle(INT nString, INT nIndex, PFontStyle pStyle);
  HRESULT GetCurrentFaceAttr(INT nString, INT nIndex, PFaceAttr pAttr);
  HRESULT GetCurrentBorderAttr(INT nString, INT nIndex, PBorderAttr pAttr);
  HRESULT GetCurrentShadowAttr(INT nString, INT nIndex, PShadowAttr pAttr);
  HRESULT GetCurrentCharAttr(INT nString, INT nIndex, PCharAttr pAttr);
  HRESULT GetCurrentParagraphAttr(INT nString, INT nIndex, PParagraphAttr pAttr);
  HRESULT GetCurrentStringAttr(INT nString, PStringAttr pAttr);
  HRESULT GetCurrentTitleAttr(PTitleAttr pAttr);
  INT GetCharacterCount(INT nString);
  INT GetLineCount(INT nString);
  INT GetStringCount();
  INT GetParagraphCount(INT nString);
  HRESULT GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL bWithEffect = 0);
  HRESULT GetLineRect(INT nString, INT nLine, PFloatRect pRect);
  HRESULT GetParagraphRect(INT nString, INT nParagraph, PFloatRect pRect);
  HRESULT GetStringRect(INT nString, PFloatRect pRect);
  HRESULT GetCharacterQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect = 0);
  HRESULT GetLineQuad(INT nString, INT nLine, PFloatQuad pQuad);
  HRESULT GetParagraphQuad(INT nString, INT nParagraph, PFloatQuad pQuad);
  HRESULT GetStringQuad(INT nString, PFloatQuad pQuad);
  INT GetStringText(INT nString, LPWSTR textNotWritten);
  HRESULT LoadTitleFromBuffer(PBYTE pBuffer);
  HRESULT SaveTitleToBuffer(PBYTE pBuffer, PINT pSize);
  HRESULT LoadTitleFromFile(LPWSTR path);
  HRESULT SaveTitleToFile(LPWSTR path);
  HRESULT DrawTitleEffect(PDWORD pPixels, FLOAT progress);
  HRESULT DumpStringDebugMsg(INT nString);
  HRESULT AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr);
  HRESULT DeletePathKeyframe(INT nString, FLOAT keyTime);
  HRESULT ClearAllPathKeyframe(INT nString);
  INT GetPathKeyframeCount(INT nString);
  HRESULT GetFirstKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr);
  HRESULT GetNextKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr);
  HRESULT GetInterpolatedKeyframe(INT nString, FLOAT keyTime);
  HRESULT LoadLanguageFile(LPWSTR path);
  HRESULT EnumeratePathA(EnumPathProcA proc);
  HRESULT EnumeratePathW(EnumPathProcW proc);
  LPCSTR GetPathNameA(PCHAR pathID);
  LPCWSTR GetPathNameW(PCHAR pathID);
  LPCSTR GetPathDescA(PCHAR pathID);
  LPCWSTR GetPathDescW(PCHAR pathID);
  HRESULT GetUpdateRect(LPRECT pRect);
  HRESULT ReleaseResource();
  HRESULT ResetAllAttributes();
  INT GetCharPositionCount(FLOAT progress, INT nString);
  HRESULT GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT nInstance, TitleObject object, INT& x, INT& y,
                        INT& width, INT& height, INT& alpha, PVOID pBuffer);
  HRESULT PreDrawTitleEffect();
  HRESULT SetViewerDisType(S3DViewerDisType type);
  HRESULT GetS3DAttr(PTitleS3DAttr pAttr);
  HRESULT SetUIReflectionAttr(PReflectionAttr pAttr);
  HRESULT ChangeToUIReflectioAttr(INT nString);
  HRESULT GetCurrentReflectionAttr(INT nString, PReflectionAttr pAttr);
  HRESULT SetUIMotionBlurAttr(PTitleMotionBlurAttr pAttr);
  HRESULT ChangeToUIMotionBlurAttr(INT nString);
  HRESULT GetCurrentMotionBlurAttr(INT nString, PTitleMotionBlurAttr pAttr);
  HRESULT AddStringKeyframe(UINT nString, FLOAT keyTime, PStringAttr pAttr, TitleKeyframeOption option,
                            TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, PTitleEase pEase = NULL);
  HRESULT GetStringKeyframe(UINT nString, UINT nIndex, PFLOAT pKeyTime, PStringAttr pAttr,
                            TitleInterpolationMethod& method, TitleKeyframeOption option, PTitleEase pEase = NULL);
  INT GetTitleKeyframeCount(UINT nString, TitleKeyframeOption option);
  HRESULT DeleteTitleKeyframe(UINT nString, FLOAT keyTime, TitleKeyframeOption option);
  HRESULT ClearTitleKeyframes(UINT nString, TitleKeyframeOption option);
  HRESULT ClearAllTitleKeyframes(UINT nString);
  HRESULT GetInterpolatedStringKeyframe(UINT nString, FLOAT keyTime, PStringAttr pAttr, TitleKeyframeOption option);
};
