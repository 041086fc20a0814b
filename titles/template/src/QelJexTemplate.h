// The template object of the template module: one title engine, the buffer
// allocator its image buffers come from and the engine's path animations,
// behind a short surface for scripts. Operations that answer a script
// return a new script value, or null with the script exception set.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "titles/IJexTitle2.h"

class CQELImageBuffer;
class IBufferAllocator;
class ICFontDialog;

struct AnimationInfo {
  std::string strPathID;
  std::wstring wstrPathName;
  std::wstring wstrPathDesc;
  std::string strExtra;
};

class Qel_JexTemplate {
 public:
  Qel_JexTemplate(WCHAR* szName = nullptr, float fParam = 1.0f, WCHAR* szSecondName = nullptr);
  virtual ~Qel_JexTemplate();
  Qel_JexTemplate(const Qel_JexTemplate&) = delete;
  Qel_JexTemplate& operator=(const Qel_JexTemplate&) = delete;

  int Initialize();
  void Finalize();
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();

  IJex_Title2* GetHost();
  PyObject* GetStringText(int nString);
  PyObject* OutputBuffer(CQELImageBuffer* pBuffer, float fProgress);
  PyObject* UpdateOutputSize(int nWidth, int nHeight);
  PyObject* GetOutputSize();
  CQELImageBuffer* CreateBuffer(unsigned int nWidth, unsigned int nHeight);
  void ReleaseBuffer(CQELImageBuffer* pBuffer);
  void ReleaseCharBuffer(CQELImageBuffer* pBuffer);
  PyObject* GetCharInfo(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  CQELImageBuffer* GetCharBuffer(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  PyObject* GetBufferSize(CQELImageBuffer* pBuffer);
  static long EnumPathProcW(PCHAR szPathID, LPCWSTR szName, LPCWSTR szDesc, PCHAR szExtra);
  void RetrieveAvailableAnimations();
  PyObject* GetAvailableAnimations();
  PyObject* SetAnimation(int nString, const char* szPathID);
  PyObject* GetAnimation(int nString);
  PyObject* SaveToBuffer();
  PyObject* LoadFromBuffer(PyObject* pObject);
  bool LoadFontsFromDialog(ICFontDialog* pDialog, int nString, int nFirst, int nCount);
  bool SaveFontsToDialog(ICFontDialog* pDialog, int nString, int nChar);
  PyObject* AddNewString(WCHAR* szText);
  PyObject* SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);
  PyObject* SetTextOpacity(int nString, float fFace, float fBorder, float fShadow);
  PyObject* SetShadowDistance(int nString, float fDistance);
  PyObject* SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic);
  PyObject* SetFontSize(int nString, float fSize);
  PyObject* SetFontColor(int nString, COLORREF color);
  PyObject* SetBorderColor(int nString, COLORREF color);
  PyObject* SetFontAttr(int nString, WCHAR* szFaceName, int nCharSet);

  static Qel_JexTemplate* g_pEnumClient;

 private:
  IBufferAllocator* m_pBufferAllocator = nullptr;
  void* m_hAllocatorModule = nullptr;
  IJex_Title2* m_pITitle = nullptr;
  std::vector<AnimationInfo> m_vecAnimations;
  float m_fParam = 1.0f;
  // The string AddNewString made; -1 for none. After strings were deleted
  // through the engine it is numbered past the engine's count.
  int m_nString = -1;
};
