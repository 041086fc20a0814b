// This module's loader of the selection engine "Kelto.so": it opens the
// library at most once, keeps its two exports, and makes and gives back the
// engine's objects. Every module object has its own loader, so the library
// is opened once per object (the dynamic loader counts the opens).
#pragma once

#include <string>

#include "selection/include/KeltoExports.h"

namespace selkit {

class KeltoLoader {
 public:
  // The engine beside the module's own file.
  KeltoLoader();
  // The engine at `strPath` (tests load a stand-in this way).
  explicit KeltoLoader(std::string strPath);
  ~KeltoLoader();
  KeltoLoader(const KeltoLoader&) = delete;
  KeltoLoader& operator=(const KeltoLoader&) = delete;

  // m_fnLoadKelto, with its failure printed.
  HRESULT LoadKelto();
  // S_OK once the library and both exports are there; E_POINTER (printed)
  // otherwise. The handle is kept even when an export is missing.
  HRESULT m_fnLoadKelto();
  // Forgets both exports and closes the library; S_OK.
  HRESULT UnloadKelto();

  // Each Create loads the engine, asks the factory for its interface and
  // answers S_OK when the pointer was set (E_POINTER, printed, otherwise);
  // each Release gives the object back through ReleaseKeltoObject, which
  // nulls the pointer (E_POINTER, printed, without that export).
  HRESULT CreateMagicWand(IMagicWand*& pMagicWand);
  HRESULT ReleaseMagicWand(IMagicWand*& pMagicWand);
  HRESULT CreateMagicSelection(IMagicSelection*& pMagicSelection);
  HRESULT ReleaseMagicSelection(IMagicSelection*& pMagicSelection);
  HRESULT CreateMagneticLasso(ISmartLasso*& pMagneticLasso);
  HRESULT ReleaseMagneticLasso(ISmartLasso*& pMagneticLasso);
  HRESULT CreateAlphaMatting(ISoftMasking*& pAlphaMatting);
  HRESULT ReleaseAlphaMatting(ISoftMasking*& pAlphaMatting);
  HRESULT CreatePostProcessing(IPostProcessing*& pPostProcessing);
  HRESULT ReleasePostProcessing(IPostProcessing*& pPostProcessing);

  void* m_hKeltoLibrary;
  KeltoCreateObjectFn m_pKeltoCreateKeltoObject;
  KeltoReleaseObjectFn m_pKeltoReleaseKeltoObject;

 private:
  template <class I>
  HRESULT m_fnCreate(const VxInterfaceId& iid, I*& pObject, const char* szName);
  template <class I>
  HRESULT m_fnRelease(I*& pObject);

  std::string m_strPath;  // empty: beside the module's own file
};

}  // namespace selkit
