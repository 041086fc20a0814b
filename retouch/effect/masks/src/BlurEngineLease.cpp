#include "retouch/effect/masks/BlurEngineLease.h"

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

HRESULT CBlurEngineLease::Obtain(int nVersion) {
  if (m_pBlur) return S_OK;
  std::shared_ptr<AmbrelLoader> pLoader = vxretouch::GetAmbrelLoader();
  // Without the loader there is nothing to ask the interface of.
  _ChkPtrRtn_(pLoader);
  IBlur* m_pLensBlurStrategy = nullptr;
  const HRESULT hr = pLoader->CreateBlur(&m_pLensBlurStrategy, nVersion);
  // A success without an interface is a failure: it would be called through
  // null.
  if (hr < 0 || !m_pLensBlurStrategy) {
    DebugMsg("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateBlur( &m_pLensBlurStrategy, nVersion ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr < 0 ? hr : E_POINTER;
  }
  m_pBlur = m_pLensBlurStrategy;
  m_pLoader = std::move(pLoader);
  return S_OK;
}

void CBlurEngineLease::Return() {
  if (m_pBlur && m_pLoader) m_pLoader->ReleaseBlur(&m_pBlur);
  m_pBlur = nullptr;
  m_pLoader.reset();
}
