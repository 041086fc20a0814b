/*
 * Passes lasso calls from the module to one engine object and translates the records on the way.
 * Initialize comes first: it loads the engine, makes the object and hands it the source pixels,
 * choosing the planar or packed record by bPlanar. The other methods begin with the same null test
 * on that object, turn coordinate pairs into the engine's points, and return the engine's answer
 * unchanged. Pixel arrays are passed by pointer, so the engine works on the caller's memory, while
 * boundary points are copied element by element.
 */
#include "MagneticLasso.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace selkit {

namespace {

KT_Point Point(int nX, int nY) {
  KT_Point point;
  point.x = nX;
  point.y = nY;
  return point;
}

}  // namespace

// The module's boundary point is copied field by field into the engine's;
// neither layout may drift from what both sides were built with.
static_assert(sizeof(tagLassoPoint) == 12 && offsetof(tagLassoPoint, bFlag) == 8,
              "tagLassoPoint: x, y, a one-byte control-point flag");

HRESULT CMagneticLasso::Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source, bool bSelectAlpha) {
  if (!pKeltoLoader) {
    PrintNullPointer("pKeltoLoader");
    return E_POINTER;
  }
  const HRESULT hrLoad = pKeltoLoader->m_fnLoadKelto();
  if (hrLoad < 0) {
    PrintFailedCall("m_fnLoadKelto()", hrLoad);
    // A failed load is fatal only when no object is held. With one from an earlier call, control
    // drops past the else branch and that object is initialised with the new source, although the
    // load error has been printed.
    if (!m_pObject) {
      PrintNullPointer(Traits::kName);
      return E_POINTER;
    }
  } else {
    // A second Initialize makes a second object: the first one's engine
    // state and memory would be lost with its pointer.
    if (m_pObject) {
      // Uninitialize has to run while the object is still alive, so it precedes the release. The
      // pointer is overwritten below in either outcome, so a failed creation leaves null here and
      // not the released object.
      m_pObject->Uninitialize();
      pKeltoLoader->ReleaseMagneticLasso(m_pObject);
    }
    void* pMade = nullptr;
    // A handle kept from a load whose exports were missing loads "again"
    // without a factory.
    if (pKeltoLoader->m_pKeltoCreateKeltoObject) pKeltoLoader->m_pKeltoCreateKeltoObject(IID_SMART_LASSO, &pMade);
    // The factory's untyped pointer is read as an IKeltoBase first and only then cast down to
    // ISmartLasso, so that the compiler can apply any offset between the two. A direct cast from
    // void* would skip that adjustment. Null stays null through both casts, which covers a missing
    // factory as well.
    m_pObject = static_cast<ISmartLasso*>(static_cast<IKeltoBase*>(pMade));
    if (!m_pObject) {
      PrintNullPointer("pSmartLasso");
      PrintNullPointer(Traits::kName);
      return E_POINTER;
    }
  }
  if (source.bPlanar) {
    KT_SplitImage image;
    image.width = source.nWidth;
    image.height = source.nHeight;
    image.stride = source.nStride;
    image.pRed = source.pPlane1;
    image.pGreen = source.pPlane2;
    image.pBlue = source.pPlane3;
    return m_pObject->Initialize(image);
  }
  KT_Image image;
  image.width = source.nWidth;
  image.height = source.nHeight;
  image.channels = source.nBytesPerPixel;
  image.stride = source.nStride;
  image.format = source.nPixelFormat;
  image.pixels = source.pBuffer;
  return m_pObject->Initialize(image, bSelectAlpha);
}

// Returns from the method that uses it, so it must stay the first statement, ahead of any write to
// an output. The do/while (0) makes the macro and its semicolon a single statement.
#define SELKIT_LASSO_OBJECT()          \
  do {                                 \
    if (!m_pObject) {                  \
      PrintNullPointer(Traits::kName); \
      return E_POINTER;                \
    }                                  \
  } while (0)

HRESULT CMagneticLasso::EndSelection(tagSelectResult& result) {
  SELKIT_LASSO_OBJECT();
  // The record only borrows the result's buffer: the engine writes straight into it, and no field
  // is copied back afterwards.
  KT_AlphaImage mask;
  mask.width = result.mask.nWidth;
  mask.height = result.mask.nHeight;
  mask.stride = result.mask.nStride;
  mask.pixels = result.mask.pBuffer;
  return m_pObject->EndSelection(mask);
}

HRESULT CMagneticLasso::StartSelection(int nX, int nY) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->StartSelection(Point(nX, nY));
}

HRESULT CMagneticLasso::GetCurrentTimeStamp(int64_t& nTimeStamp) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->GetCurrentTimeStamp(nTimeStamp);
}

HRESULT CMagneticLasso::ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, int64_t nTimeStamp,
                                                uint32_t nFlags) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->ComputeBoundaryToCursor(Point(nX, nY), nRadius, fScale, nTimeStamp, nFlags);
}

HRESULT CMagneticLasso::AddEndControlPoint(int nX, int nY) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->AddEndControlPoint(Point(nX, nY));
}

HRESULT CMagneticLasso::DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY) {
  SELKIT_LASSO_OBJECT();
  KT_Point dst = Point(0, 0);
  const HRESULT hr = m_pObject->DeleteEndControlPoint(dst, Point(nCurrX, nCurrY));
  nDstX = dst.x;
  nDstY = dst.y;
  return hr;
}

HRESULT CMagneticLasso::GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY,
                                               float fScale) {
  SELKIT_LASSO_OBJECT();
  // The edit point travels both ways, so the caller's values are loaded before the call. The flag
  // is narrowed to a bool: a bFlag of 5 goes in as true and, if the engine leaves it alone, comes
  // back as 1.
  KT_Lasso_Point point;
  point.x = lpEditPoint.nX;
  point.y = lpEditPoint.nY;
  point.isControlPoint = lpEditPoint.bFlag != 0;
  const HRESULT hr = m_pObject->GetEditPointFromCursor(bFound, point, Point(nX, nY), fScale);
  lpEditPoint.nX = point.x;
  lpEditPoint.nY = point.y;
  lpEditPoint.bFlag = point.isControlPoint ? 1 : 0;
  return hr;
}

HRESULT CMagneticLasso::InsertControlPointToBoundary(int nX, int nY) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->InsertControlPointToBoundary(Point(nX, nY));
}

HRESULT CMagneticLasso::DeleteControlPoint(int nX, int nY) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->DeleteControlPoint(Point(nX, nY));
}

HRESULT CMagneticLasso::StartMoveControl(int nX, int nY) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->StartMoveControl(Point(nX, nY));
}

HRESULT CMagneticLasso::SetMoveDestination(int nX, int nY, int64_t nTimeStamp, uint32_t nFlags) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->SetMoveDestination(Point(nX, nY), nTimeStamp, nFlags);
}

HRESULT CMagneticLasso::EndMoveControl() {
  SELKIT_LASSO_OBJECT();
  return m_pObject->EndMoveControl();
}

HRESULT CMagneticLasso::CloseBoundary() {
  SELKIT_LASSO_OBJECT();
  return m_pObject->CloseBoundary();
}

HRESULT CMagneticLasso::ClearSelection() {
  SELKIT_LASSO_OBJECT();
  return m_pObject->ClearSelection();
}

HRESULT CMagneticLasso::IsClosed(bool& bClosed) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->IsClosed(bClosed);
}

HRESULT CMagneticLasso::GetBoundaryLength(int& nLength) {
  SELKIT_LASSO_OBJECT();
  return m_pObject->GetBoundaryLength(nLength);
}

HRESULT CMagneticLasso::GetBoundary(tagLassoPoint* plpPath) {
  SELKIT_LASSO_OBJECT();
  if (!plpPath) {
    PrintNullPointer("plpPath");
    return E_POINTER;
  }
  int nLength = 0;
  m_pObject->GetBoundaryLength(nLength);
  // A negative length is raised to 0 before the cast; -1 turned straight into size_t would ask for
  // an enormous array.
  const size_t nPoints = size_t(std::max(nLength, 0));
  // The nothrow form reports exhaustion as null, which the test below turns into an error code
  // instead of an exception. A length of 0 still gives a non-null array, so an empty boundary is
  // not mistaken for a failed allocation.
  std::unique_ptr<KT_Lasso_Point[]> pPath(new (std::nothrow) KT_Lasso_Point[nPoints]);
  if (!pPath) {
    PrintNullPointer("pPath");
    return E_POINTER;
  }
  const HRESULT hr = m_pObject->GetBoundary(pPath.get());
  for (size_t i = 0; i < nPoints; ++i) {
    // Copied field by field because the two point types are separate structs and the flag changes
    // from bool to a 0 or 1 byte.
    plpPath[i].nX = pPath[i].x;
    plpPath[i].nY = pPath[i].y;
    plpPath[i].bFlag = pPath[i].isControlPoint ? 1 : 0;
  }
  return hr;
}

#undef SELKIT_LASSO_OBJECT

}  // namespace selkit
