// The engine object's stereo slots.
//
// The four stereo operations that feed, start, stop and read the stereo
// worker refuse at once (E_FAIL, "Fail : Fail call") when another of them
// holds a lock they must not overlap: each keeps its own lock and tries
// the others only to see that they are free. The worker and those
// operations meet only through the worker control's two events and its
// exit flag (photo/engine/StereoThread.h).
#include <cmath>
#include <cstdint>
#include <limits>

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Whether every lock could be had at once; they are all released again.
bool AllFree(PCritSec& a) {
  PAutoTryLock la(a);
  return la.IsLocked();
}

bool AllFree(PCritSec& a, PCritSec& b, PCritSec& c) {
  PAutoTryLock la(a), lb(b), lc(c);
  return la.IsLocked() && lb.IsLocked() && lc.IsLocked();
}

// Seconds to whole milliseconds, truncated; NaN gives 0 and values beyond
// the int32 range its nearest end.
int32_t TimeoutMilliseconds(float fSeconds) {
  const float ms = fSeconds * 1000.0f;
  if (std::isnan(ms)) return 0;
  if (ms >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (ms <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

}  // namespace

bool Ambrel::StereoSourceSet() {
  PAutoLock lock(m_csStereoState);
  return m_bStereoSourceSet;
}

HRESULT Ambrel::OpenStereoCall(const char* pszName, bool bLocksFree, bool bNeedsSource) {
  AmbrelLog("Ambrel::%s In", pszName);
  if (!bLocksFree) {
    AmbrelLog("Ambrel::%s Fail : Fail call", pszName);
    return E_FAIL;
  }
  if (bNeedsSource && !StereoSourceSet()) {
    AmbrelLog("Ambrel::%s Fail : Not set source", pszName);
    return E_FAIL;
  }
  return S_OK;
}

void Ambrel::StartStereoRun() {
  ResetEvent(m_StereoThread.m_hDoneEvent);
  m_StereoThread.StartRound();
}

HRESULT Ambrel::SetStereoStrength(int32_t nStrength) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::SetStereoStrength(%d)", nStrength);
    if (nStrength < 0 || nStrength > 255) return E_FAIL;
    AmbrelParameter parameter;
    {
      PAutoLock lock(m_csStereoState);
      parameter = m_stStereoParameter;
    }
    parameter.nStereoStrength = nStrength;
    parameter.fConvergenceRatio =
        nStrength <= 128 ? 0.66f : 0.66f - 0.33f * static_cast<float>(nStrength - 128) / 127.0f;
    return SetStereoParameter(parameter);
  });
}

HRESULT Ambrel::SetStereoTimeout(float fSeconds) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::SetStereoTimeout(%f)", static_cast<double>(fSeconds));
    m_StereoManager.SetTimeout(TimeoutMilliseconds(fSeconds));
    return S_OK;
  });
}

HRESULT Ambrel::SetSourceImage(AmbrelImage image) {
  return GuardedSlot([&]() -> HRESULT {
    PAutoTryLock own(m_csStereoSource);
    const HRESULT opened = OpenStereoCall(
        "SetSourceImage", own.IsLocked() && AllFree(m_csStereoResult, m_csStereoStart, m_csStereoStop), false);
    if (opened != S_OK) return opened;
    if (m_StereoThread.IsRunning()) {
      AmbrelLog("Ambrel::StartProcessing Fail : In processing");
      return E_FAIL;
    }
    // Cleared first: a manager that throws part-way leaves no source
    // behind for a run to start on.
    {
      PAutoLock lock(m_csStereoState);
      m_bStereoSourceSet = false;
    }
    // Rows narrower than their four bytes a pixel are refused as the
    // manager refuses a picture: its copy walks width x height pixels at the
    // record's stride and would read past the caller's buffer.
    const bool rowsHold = !image.pData || image.nWidth <= 0 || engutil::StrideHoldsRow(image.nWidth, 4, image.nStride);
    if (!rowsHold || !m_StereoManager.SetSourceImage(image)) {
      AmbrelLog("Ambrel::SetSourceImage Fail");
      return E_FAIL;
    }
    AmbrelLog("Ambrel::SetSourceImage OK");
    PAutoLock lock(m_csStereoState);
    m_bStereoSourceSet = true;
    return S_OK;
  });
}

HRESULT Ambrel::StartProcessing() {
  return GuardedSlot([&]() -> HRESULT {
    PAutoTryLock own(m_csStereoStart);
    const HRESULT opened = OpenStereoCall(
        "StartProcessing", own.IsLocked() && AllFree(m_csStereoSource, m_csStereoResult, m_csStereoStop), true);
    if (opened != S_OK) return opened;
    if (m_StereoThread.IsRunning()) {
      AmbrelLog("Ambrel::StartProcessing Fail : Already start");
      return E_FAIL;
    }
    StartStereoRun();
    AmbrelLog("Ambrel::StartProcessing OK");
    return S_OK;
  });
}

HRESULT Ambrel::StopProcessing() {
  return GuardedSlot([&]() -> HRESULT {
    PAutoTryLock own(m_csStereoStop);
    const HRESULT opened = OpenStereoCall("StopProcessing", own.IsLocked() && AllFree(m_csStereoSource), true);
    if (opened != S_OK) return opened;
    m_StereoManager.StopProcess();
    // An idle worker's done event is set already. How the run ended is for
    // GetStereoImage to answer.
    WaitForPEvent(m_StereoThread.m_hDoneEvent, -1);
    { PAutoLock wait(m_csStereoResult); }  // a running GetStereoImage ends first
    AmbrelLog("Ambrel::StopProcessing OK");
    return S_OK;
  });
}

HRESULT Ambrel::QueryProgress(int32_t& nPercent) {
  if (engutil::IsNullPlace(&nPercent)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.QueryProgress(nPercent);
    return S_OK;
  });
}

HRESULT Ambrel::GetStereoImage(AmbrelImage& left, AmbrelImage& right) {
  if (engutil::AnyNullPlace(&left, &right)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    PAutoTryLock own(m_csStereoResult);
    const HRESULT opened = OpenStereoCall(
        "GetStereoImage", own.IsLocked() && AllFree(m_csStereoSource, m_csStereoStart, m_csStereoStop), true);
    if (opened != S_OK) return opened;
    if (!m_StereoThread.IsRunning()) StartStereoRun();
    // A run that threw produced nothing to hand out.
    if (m_StereoThread.WaitRound(-1) != 0) {
      AmbrelLog("Ambrel::GetStereoImage Fail");
      return m_StereoThread.RoundOutcome().bAllocationFailed ? E_OUTOFMEMORY : E_FAIL;
    }
    if (!m_StereoManager.GetStereoImage(left, right)) {
      AmbrelLog("Ambrel::GetStereoImage Fail");
      return E_FAIL;
    }
    if (m_StereoManager.IsHighQuality()) {
      AmbrelLog("Ambrel::GetStereoImage High Quality");
      return S_OK;
    }
    AmbrelLog("Ambrel::GetStereoImage Low Quality");
    return S_FALSE;
  });
}

HRESULT Ambrel::SetAmbrelStereoMode(AmbrelStereoMode eMode) {
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.SetStereoMode(eMode);
    return S_OK;
  });
}

HRESULT Ambrel::GetAmbrelStereoMode(AmbrelStereoMode& eMode) {
  if (engutil::IsNullPlace(&eMode)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetStereoMode(eMode);
    return S_OK;
  });
}

HRESULT Ambrel::SetStereoParameter(AmbrelParameter parameter) {
  return GuardedSlot([&]() -> HRESULT {
    {
      PAutoLock lock(m_csStereoState);
      m_stStereoParameter = parameter;
    }
    m_StereoManager.SetParameter(parameter);
    return S_OK;
  });
}

HRESULT Ambrel::GetStereoParameter(AmbrelParameter& parameter) {
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetParameter(parameter);
    return S_OK;
  });
}

HRESULT Ambrel::GetStereoBatchInfo(BatchInfo& info) {
  if (engutil::IsNullPlace(&info)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetBatchInfo(info);
    return S_OK;
  });
}

HRESULT Ambrel::GetColorModelDebug(HistogramUnit** ppHistogram, int32_t* pCount, ColorModelDebugMode eMode) {
  if (engutil::AnyNullPlace(ppHistogram, pCount)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetColorModelDebug(ppHistogram, pCount, eMode);
    return S_OK;
  });
}

HRESULT Ambrel::GetSlopeInfo(int32_t** ppSlopes, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4, int32_t* p5) {
  // The profile and the height are written; the four between are left as
  // the caller set them, so they may be null.
  if (engutil::AnyNullPlace(ppSlopes, p5)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetSlopeInfo(ppSlopes, p1, p2, p3, p4, p5);
    return S_OK;
  });
}

HRESULT Ambrel::GetDepthCueBuffer(uint8_t** ppBuffer, int32_t* pWidth, int32_t* pHeight, DepthCueType eType) {
  if (engutil::AnyNullPlace(ppBuffer, pWidth, pHeight)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetDepthCueBuffer(ppBuffer, pWidth, pHeight, eType);
    return S_OK;
  });
}

HRESULT Ambrel::GetFaceDetectionInfo(int32_t& nCount, TqRect* pFaces) {
  // The face array may be null: the depth stage hands out no faces.
  if (engutil::IsNullPlace(&nCount)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    m_StereoManager.GetFaceDetectionInfo(nCount, pFaces);
    return S_OK;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
