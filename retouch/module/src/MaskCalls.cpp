// Mask information handed to the core, its clearing, and the comparison of
// effect lists.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <mutex>
#include <vector>

#include "AssertLines.h"
#include "MaskConverters.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "definitions/SharedConstants.h"
#include "support/PyCallback.h"

using namespace retouch_module;

namespace {

// Converts, hands the information to the core with the interpreter lock
// given up and the object's render lock held, and frees the arrays on every
// path.
template <class Info, class Convert>
HRESULT AddMaskInfo(IImageRetouch3* pCore, std::mutex& renderLock, long lImageID, long lBufferID, Info& info,
                    Convert convert, const char* szConverterLine, const char* szCoreLine) {
  // Every kind of mask passes through here in the same order: convert with the interpreter lock
  // held, hand over without it, free. The info belongs to the caller's stack frame, but its arrays
  // are freed here, so the caller must not use them afterwards.
  HRESULT hr;
  {
    // Collects what the value readers flag while the converter runs. It has to be open before the
    // conversion starts, and it closes before the core is called.
    ConversionScope scope;
    hr = convert(info);
    // A NaN, an infinity or a half-read tuple: the mask is not handed over.
    if (hr >= 0 && scope.Unusable()) hr = E_INVALIDARG;
  }
  if (hr < 0) {
    VX_ASSERT_LINE(szConverterLine, hr);
    // A converter may fail after it has allocated some of its arrays, so the failed path frees
    // them as well.
    FreeMaskArrays(info);
    return hr;
  }
  {
    // The interpreter lock is given up before the render lock is waited for. Waiting with it held
    // would stall every Python thread for the length of a render, and would deadlock if the
    // render's thread needed the interpreter. At the end of the scope the render lock goes first,
    // then the interpreter lock is taken back.
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> render(renderLock);
    hr = pCore->Image_AddEffectInfo(lImageID, lBufferID, &info);
  }
  // The arrays live only until the core call has returned, whether it succeeded or not.
  FreeMaskArrays(info);
  if (hr < 0) {
    VX_ASSERT_LINE(szCoreLine, hr);
    return hr;
  }
  // Any success code of the core is answered as plain S_OK.
  return S_OK;
}

// A copy of `nCount` entries of a script's integer array: entries beyond the
// array's own length read as 0, so the core never reads past it.
std::vector<int> Bounded(int* p, int nCount) {
  // At least one entry is made even for a zero or negative count, so data() gives a real address.
  std::vector<int> out(size_t(nCount > 0 ? nCount : 1), 0);
  const int64_t length = IntArray::LengthOf(p);
  // Stops at the shorter of the two lengths. An array of 4, 5, 6 with a count of 5 gives 4, 5, 6,
  // 0, 0; an array of eight with a count of 5 gives its first five.
  for (int64_t i = 0; i < length && i < nCount; ++i) out[size_t(i)] = p[i];
  return out;
}

}  // namespace

// Chooses the info type and converter by effect id and leaves the rest to AddMaskInfo. The info
// type matters beyond storage: it is what the template passes to the core and to FreeMaskArrays.
// bUseInfoMask and pPyoExtra are used for brush points alone; the other kinds ignore them.
HRESULT PyRetouchBridge::Image_AddEffectInfo(long lImageID, long lBufferID, long lEffectID, PyObject* pPyoParameter,
                                             BOOL bUseInfoMask, PyObject* pPyoExtra) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  if (!pCore) {
    VX_NULL_LINE("m_pImageRetouch");
    return E_POINTER;
  }
  PyObject* p = pPyoParameter;
  switch (lEffectID) {
    case PY_SET_GRADIENT_MASK: {
      // Each case has its own braces because it declares its own info, which lives on the stack
      // until the call in that case has returned.
      GradientMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](GradientMaskInfo& i) { return GradientToMaskInfo(p, i); },
                         "m_fnGradientToTrMaskInfo(pPyoParameter, gradientInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &gradientInfo)");
    }
    case PY_SET_MAGIC_SELECTION: {
      CompressMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](CompressMaskInfo& i) { return MagicSelectionLinesToMaskInfo(p, i); },
                         "m_fnMagicSelectionLinesToTrMaskInfo(pPyoParameter, cmpMaskInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &cmpMaskInfo)");
    }
    case PY_SET_OBJECT_CLONE_SELECTION:
    case PY_SET_WRINKLE_SELECTION: {
      // Clone and wrinkle selections share one converter and one info type. The flag tells the
      // converter which of the two it reads and selects the matching line for the log.
      const bool wrinkle = lEffectID == PY_SET_WRINKLE_SELECTION;
      CompressMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p, wrinkle](CompressMaskInfo& i) { return SelectionRunsToMaskInfo(p, i, wrinkle); },
                         wrinkle ? "m_fnWrinkleRemovalToTrMaskInfo(pPyoParameter, pPyoMaskInfo, cmpMaskInfo)"
                                 : "m_fnObjectCloneMaskToTrMaskInfo(pPyoParameter, pPyoMaskInfo, cmpMaskInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &cmpMaskInfo)");
    }
    case PY_SET_ELLIPSE_MASK: {
      EllipseMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](EllipseMaskInfo& i) { return EllipseToMaskInfo(p, i); },
                         "m_fnEllipseToTrMaskInfo(pPyoParameter, ellipseInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &ellipseInfo)");
    }
    case PY_SET_BLUR_TOOL_CIRCLE_MASK: {
      CircleFocusMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](CircleFocusMaskInfo& i) { return CircleToMaskInfo(p, i); },
                         "m_fnCircleMaskToTrMaskInfo(pPyoParameter, circleMaskInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &circleMaskInfo)");
    }
    case PY_SET_BLUR_TOOL_LINEAR_MASK: {
      LinearFocusMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](LinearFocusMaskInfo& i) { return LinearToMaskInfo(p, i); },
                         "m_fnLinearMaskToTrMaskInfo(pPyoParameter, linearMaskInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &linearMaskInfo)");
    }
    case PY_SET_FACE_FEATURE_POINT: {
      FeaturePointsInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](FeaturePointsInfo& i) { return FeaturePointsToMaskInfo(p, i); },
                         "m_fnFeaturePointToTrMaskInfo(pPyoParameter, featurePointInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &featurePointInfo)");
    }
    case PY_SET_BRUSH_POINT: {
      BrushMaskInfo info;
      // Reduced to a bool before it is captured, so any non-zero BOOL counts as true.
      const bool use = bUseInfoMask != 0;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p, pPyoExtra, use](BrushMaskInfo& i) { return BrushToMaskInfo(p, pPyoExtra, i, use); },
                         "m_fnBrushToTrMaskInfo(pPyoParameter, pPyoMaskInfo, brushInfo, bUseInfoMask)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &brushInfo)");
    }
    case PY_SET_MESH_DATA: {
      MeshDataInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](MeshDataInfo& i) { return MeshToDataInfo(p, i); },
                         "m_fnMeshToTrDataInfo(pPyoParameter, meshDataInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &meshDataInfo)");
    }
    case PY_SET_WARP_POINT: {
      LiquifyMaskInfo info;
      return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                         [p](LiquifyMaskInfo& i) { return WarpToDataInfo(p, i); },
                         "m_fnWarpToTrDataInfo(pPyoParameter, warpDataInfo)",
                         "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &warpDataInfo)");
    }
    default:
      VX_DLOG("[Err] No Effect Should go this way !!");
      // An id without a case is logged but answered as success, so the return value does not tell
      // a script that nothing was handed over.
      return S_OK;
  }
}

// The variant whose mask pixels come in a buffer. Both accepted ids fill a RawMaskInfo, so a magic
// selection given here reaches the core as a different type than the one given as lines to
// Image_AddEffectInfo, which uses a CompressMaskInfo.
HRESULT PyRetouchBridge::Image_AddEffectInfoByBuffer(long lImageID, long lBufferID, long lEffectID,
                                                     PyObject* pPyoParameter, CQELImageBuffer* pMaskBuffer) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  if (!pCore) {
    VX_NULL_LINE("m_pImageRetouch");
    return E_POINTER;
  }
  PyObject* p = pPyoParameter;
  RawMaskInfo info;
  if (lEffectID == PY_SET_RAW_MASK)
    return AddMaskInfo(pCore, m_RenderLock, lImageID, lBufferID, info,
                       [p, pMaskBuffer](RawMaskInfo& i) { return RawMaskBufferToMaskInfo(p, pMaskBuffer, i); },
                       "m_fnRawMaskBufferToTrMaskInfo(pPyoParameter, pBuffer, stRawMaskInfo)",
                       "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &stRawMaskInfo)");
  if (lEffectID == PY_SET_MAGIC_SELECTION)
    return AddMaskInfo(
        pCore, m_RenderLock, lImageID, lBufferID, info,
        [p, pMaskBuffer](RawMaskInfo& i) { return MagicSelectionBufferToMaskInfo(p, pMaskBuffer, i); },
        "m_fnMagicSelectionBufferToTrMaskInfo(pPyoParameter, pBuffer, stRawMaskInfo)",
        "m_pImageRetouch->Image_AddEffectInfo(lImageID, lBufferID, &stRawMaskInfo)");
  // Reached with any other id; the info has not been converted, so there are no arrays to free.
  VX_DLOG("[Err] No Effect Should go this way !!");
  return S_OK;
}

// S_OK whatever the core answers, also for a buffer it does not know.
HRESULT PyRetouchBridge::Image_ClearAllEffectInfo(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  // No Python object is used in this call, so the interpreter lock can go before the first test.
  // It also has to go before the render lock is waited for below.
  PyAutoUnlock unlock;
  if (!pCore) {
    VX_NULL_LINE("m_pImageRetouch");
    return E_POINTER;
  }
  std::lock_guard<std::mutex> render(m_RenderLock);
  const HRESULT hr = pCore->Image_ClearAllEffectInfo(lImageID, lBufferID);
  // A refusal only leaves a line in the log. A missing core is the one case above that answers an
  // error.
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->Image_ClearAllEffectInfo(lImageID, lBufferID)", hr);
  return S_OK;
}

// Clears one mask of the brush, mesh or warp kind. The ids compared here are the FUNCTION_ ones,
// not the PY_SET_ ones that Image_AddEffectInfo switches on. The core's refusal is logged and S_OK
// is answered.
HRESULT PyRetouchBridge::Image_ClearMaskEffectInfo(long lImageID, long lBufferID, long lEffectID,
                                                   PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) {
    VX_NULL_LINE("m_pImageRetouch");
    return E_POINTER;
  }
  HRESULT hr = S_OK;
  // Stays null when no branch matches. The core is then not called, nothing is logged and the
  // answer is S_OK.
  const char* line = nullptr;
  if (lEffectID == FUNCTION_SET_BRUSH) {
    BrushMaskClearInfo clear;
    // The brush is the one kind whose record carries another id than the caller passed:
    // FUNCTION_SET_BRUSH comes in and FUNCTION_EFFECTINFO_BMASK goes to the core.
    clear.effectID = FUNCTION_EFFECTINFO_BMASK;
    int32_t use = 0;
    // Expects a pair of mask id and flag, so (3, 1) clears mask 3 with the flag on. Only the low
    // byte of the flag counts, and the flag is stored only when the pair could be read.
    if (ReadTuple(pPyoParameter, clear.nMaskID, use)) clear.bUseInfoMask = BOOL(use & 0xFF);
    dprintf(L"Image_ClearMaskEffectInfo BRUSH(ImgID, BuffID, EffectID, MaskID, UseInfoMask) = (%d, %d, %d, %d, %d)",
            int(lImageID), int(lBufferID), int(lEffectID), clear.nMaskID, int(clear.bUseInfoMask));
    // Comes after the tuple is read, since that needs the interpreter lock, and before the render
    // lock, in the same order as when masks are added.
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> render(m_RenderLock);
    hr = pCore->Image_ClearEffectInfo(lImageID, lBufferID, &clear);
    line = "m_pImageRetouch->Image_ClearEffectInfo(lImageID, lBufferID, &brushMaskInfo)";
  } else if (lEffectID == FUNCTION_EFFECTINFO_MESHDATA) {
    MeshMaskClearInfo clear;
    clear.effectID = FUNCTION_EFFECTINFO_MESHDATA;
    // The mesh kind takes a bare integer and not a tuple. A null parameter is skipped and leaves
    // the mask id the record was created with.
    if (PyObject* v = pPyoParameter) ReadInt(v, clear.nMaskID);
    dprintf(L"Image_ClearMaskEffectInfo MESH(ImgID, BuffID, EffectID, MaskID) = (%d, %d, %d, %d)", int(lImageID),
            int(lBufferID), int(lEffectID), clear.nMaskID);
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> render(m_RenderLock);
    hr = pCore->Image_ClearEffectInfo(lImageID, lBufferID, &clear);
    line = "m_pImageRetouch->Image_ClearEffectInfo(lImageID, lBufferID, &meshMaskInfo)";
  } else if (lEffectID == FUNCTION_EFFECTINFO_WARPMASK) {
    // The clear record only points to this, so it is declared in the same scope and outlives the
    // core call. It starts zeroed.
    LiquifyPointSetting point = {};
    LiquifyMaskClearInfo clear;
    clear.effectID = FUNCTION_EFFECTINFO_WARPMASK;
    clear.pLiquifyPointSetting = &point;
    int32_t type = 0;
    // The type is read as an int32 and then cast to whatever type the field has, and only when the
    // pair was read.
    if (ReadTuple(pPyoParameter, point.nMaskID, type)) point.nWarpType = decltype(point.nWarpType)(type);
    dprintf(L"Image_ClearMaskEffectInfo WARP(ImgID, BuffID, EffectID, MaskID, WarpType) = (%d, %d, %d, %d, %d)",
            int(lImageID), int(lBufferID), int(lEffectID), point.nMaskID, int(point.nWarpType));
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> render(m_RenderLock);
    hr = pCore->Image_ClearEffectInfo(lImageID, lBufferID, &clear);
    line = "m_pImageRetouch->Image_ClearEffectInfo(lImageID, lBufferID, &liquifyMaskInfo)";
  }
  // The branch scopes have ended by now, so the render lock is free and the interpreter lock is
  // held again when the line is printed.
  if (line && hr < 0) VX_ASSERT_LINE(line, hr);
  return S_OK;
}

// Tells whether two effect lists, each given as parallel id and version arrays, differ. The copies
// protect against a count larger than the script's array. The interpreter lock stays held
// throughout, and without a core the answer is false.
bool PyRetouchBridge::Image_IsEffectModified(int* pnEffectIDOri, int* pnEffectVerOri, int nCountOri,
                                             int* pnEffectIDNew, int* pnEffectVerNew, int nCountNew) {
  RETOUCH_CORE_CALL();
  if (!pCore) return false;
  // The core reads as many entries as the counts say: it is given copies
  // that long. Null arrays go to the core as they are (it refuses them).
  if (!pnEffectIDOri || !pnEffectVerOri || !pnEffectIDNew || !pnEffectVerNew)
    return pCore->IsEffectModified(pnEffectIDOri, pnEffectVerOri, nCountOri, pnEffectIDNew,
                                             pnEffectVerNew, nCountNew);
  // Lists of different lengths differ (the core's first test); lists longer
  // than any effect list are not compared.
  if (nCountOri != nCountNew) return true;
  // One test covers both lists because the counts are equal here. It comes before the copies, so
  // four vectors of at most 1048576 ints each are made; a longer list is reported as modified.
  if (nCountNew > (1 << 20)) return true;
  std::vector<int> idOri = Bounded(pnEffectIDOri, nCountOri), verOri = Bounded(pnEffectVerOri, nCountOri);
  std::vector<int> idNew = Bounded(pnEffectIDNew, nCountNew), verNew = Bounded(pnEffectVerNew, nCountNew);
  // The vectors live until the call has returned, and each holds at least as many entries as the
  // count passed with it.
  return pCore->IsEffectModified(idOri.data(), verOri.data(), nCountOri, idNew.data(), verNew.data(),
                                           nCountNew);
}
