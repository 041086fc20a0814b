// The outline's read-outs and reset. They work from the outline alone, so
// they answer before the first Initialize and after Uninitialize too.
#include "selection/SmartLasso/SmartLasso.h"
#include "selection/SmartLasso/SmartLassoDump.h"

namespace kelto {

HRESULT SmartLasso::GetBoundaryLength(int& nLength) {
  return Locked([&]() -> HRESULT {
    int fixed = 0;
    m_boundaryManager.GetLength(fixed);
    nLength = fixed + static_cast<int>(m_vecUnfreezePath.size());
    return S_OK;
  });
}

HRESULT SmartLasso::GetBoundary(KT_Lasso_Point* path) {
  return Locked([&]() -> HRESULT {
    if (!path) return E_FAIL;
    int fixed = 0;
    m_boundaryManager.GetLength(fixed);
    m_boundaryManager.GetBoundary(path);
    KT_Lasso_Point* out = path + fixed;
    for (const QvPoint& p : m_vecUnfreezePath) *out++ = KT_Lasso_Point{p.x, p.y, false};
    return S_OK;
  });
}

HRESULT SmartLasso::IsClosed(bool& bClosed) {
  return Locked([&]() -> HRESULT {
    bClosed = m_boundaryManager.IsClosed();
    return S_OK;
  });
}

HRESULT SmartLasso::ClearSelection() {
  return Run([&] { Log<ClearSelectionRecord>(); },
             [&]() -> HRESULT {
               Clear();
               return S_OK;
             });
}

}  // namespace kelto
