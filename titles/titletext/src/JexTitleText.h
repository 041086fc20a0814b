// The title text object of the title text module: one title engine drawing
// one line of styled text into a buffer that fits it. The object moves the
// string so that its top-left drawn pixel sits at (1, 1) and sizes the
// canvas to the text. Operations that answer a script return a new script
// value, or null with the script exception set; the engine calls run with
// the interpreter lock given up.
#pragma once

#include <Python.h>

#include <cstddef>

#include "titles/IJexTitle2.h"

class CQELImageBuffer;
class IBufferAllocator;

// A font as scripts give it; zero-filled when a script makes one.
struct FontAttribute {
  wchar_t wszFaceName[LF_FACESIZE];
  BYTE nCharSet;
  FLOAT fHeight;
  BOOL bBold;
  BOOL bItalic;
  BOOL bUnderline;
  BOOL bStrikeOut;
};
static_assert(offsetof(FontAttribute, nCharSet) == 4 * LF_FACESIZE, "FontAttribute layout");
static_assert(offsetof(FontAttribute, fHeight) == 4 * LF_FACESIZE + 4, "FontAttribute layout");
static_assert(offsetof(FontAttribute, bBold) == 4 * LF_FACESIZE + 8, "FontAttribute layout");
static_assert(offsetof(FontAttribute, bStrikeOut) == 4 * LF_FACESIZE + 11, "FontAttribute layout");
static_assert(sizeof(FontAttribute) == 4 * LF_FACESIZE + 12, "FontAttribute layout");

// Debug hooks nothing calls: E_FAIL, and nothing done.
extern "C" HRESULT OutputDebugImageBuffer(void* pPixels, int nWidth, int nHeight, int nStride, BOOL bFlag, int nX,
                                          int nY);
extern "C" void DrawOnScreen(CQELImageBuffer* pBuffer, int nX, int nY);

class JexTitleText {
 public:
  JexTitleText(WCHAR* szName = nullptr, WCHAR* szLanguageFile = nullptr);
  virtual ~JexTitleText();
  JexTitleText(const JexTitleText&) = delete;
  JexTitleText& operator=(const JexTitleText&) = delete;

  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();

  IJex_Title2* GetHost();
  PyObject* GetStringText(int nString);
  PyObject* GetOutputSize();
  PyObject* GetStringRect(int nString);
  PyObject* GetCharacterRect(int nString, int nChar);
  PyObject* UpdateOutputSize(int nString, int nWidth, int nHeight);
  bool m_fnAdjustTextBoundary(int nString);
  CQELImageBuffer* CreateBuffer(unsigned int nWidth, unsigned int nHeight);
  void ReleaseBuffer(CQELImageBuffer* pBuffer);
  CQELImageBuffer* GetStringBuffer(float fProgress = 0.5f);
  CQELImageBuffer* GetCharBuffer(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  PyObject* GetCharInfo(int nChar, TitleObject object, float fProgress = 0.5f);
  PyObject* SaveToBuffer();
  PyObject* LoadFromBuffer(PyObject* pObject);
  PyObject* SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);
  PyObject* SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic);
  PyObject* SetFontColor(int nString, COLORREF color);
  PyObject* SetBorderColor(int nString, COLORREF color);
  PyObject* SetFontAttr(int nString, FontAttribute& attribute);
  PyObject* SetFontSize(int nString, int nSize);
  PyObject* SetTextOpacity(int nString, float fFace, float fBorder, float fShadow);
  PyObject* SetShadowDistance(int nString, float fDistance);
  float mfn_adjustFontSizeOnMacOS(float fSize);
  PyObject* AddNewString(WCHAR* szText);
  PyObject* DeleteString();

 private:
  // The engine work of UpdateOutputSize, with the lock given up.
  void ScaleTo(int nString, int nWidth, int nHeight);
  // The fit, with the lock given up; false when there is nothing to fit.
  bool FitBoundary(int nString);
  // The reference canvas for a font size and the size drawn.
  float ReferenceFor(float fSize);

  void* m_hAllocatorModule = nullptr;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  IJex_Title2* m_pITitle = nullptr;
  int m_nCurrentString = -1;
  int m_nWidth = 0;
  int m_nHeight = 0;
  float m_fRefWidth = 320.0f;
  float m_fRefHeight = 240.0f;
};
