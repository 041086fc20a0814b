// The engine object's denoise operations and its denoise worker protocol.
//
// Worker. Idle means its start event is clear and its done event set. A
// run is requested only when the worker is idle (done reset, then start
// set); DoDenoise, GetDenoiseImage, ReleaseBuffer and StopDenoiseProcessing
// wait for the done event, StartDenoiseProcessing does not. While the
// worker is not idle the source and value setters refuse ("In processing").
//
// Locks. Each operation try-locks a lock of its own, held until it
// returns, then tries (and at once releases) the locks of the operations
// it must not overlap; a busy lock answers E_FAIL ("Fail call") at once.
// Only GetDenoiseImage waits, for the probe lock around its probes, and
// StopDenoiseProcessing, for the run and output locks after the run.
//
// Leases. The parameters-valid flag belongs to the current lease (a new one
// starts at each QueryInterface for a denoise interface, Ambrel.cpp): after
// a refused value every later GetDenoiseImage of the lease delivers in mode
// 1 (black) and answers E_FAIL.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Whether none of the locks is held by another thread.
bool AllFree(std::initializer_list<PCritSec*> locks) {
  for (PCritSec* lock : locks) {
    PAutoTryLock probe(*lock);
    if (!probe.IsLocked()) return false;
  }
  return true;
}

}  // namespace

int32_t Ambrel::ConvertPercentageRangeTo255(int32_t nPercent) {
  return int32_t(std::nearbyint(float(nPercent * 255) / 100.0f));
}

bool Ambrel::RequestDenoiseRun() {
  if (m_DenoiseThread.IsRunning()) return false;
  ResetEvent(m_DenoiseThread.m_hDoneEvent);
  m_DenoiseThread.StartRound();
  return true;
}

void Ambrel::WaitDenoiseRun() { WaitForPEvent(m_DenoiseThread.m_hDoneEvent, -1); }

bool Ambrel::DenoiseSourceSet() {
  PAutoLock flag(m_csDenoiseFlag);
  return m_bDenoiseSourceSet;
}

void Ambrel::SetDenoiseSourceSet(bool bSet) {
  PAutoLock flag(m_csDenoiseFlag);
  m_bDenoiseSourceSet = bSet;
}

template <typename Set>
HRESULT Ambrel::SetDenoiseSource(const char* pszName, bool bValid, Set&& set) {
  if (!bValid) {
    m_bDenoiseParameterValid = false;
    return E_INVALIDARG;
  }
  PAutoTryLock source(m_csDenoiseSource);
  if (!source.IsLocked() || !AllFree({&m_csDenoiseOutput, &m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseRun})) {
    AmbrelLog("Ambrel::%s Fail : Fail call", pszName);
    return E_FAIL;
  }
  if (m_DenoiseThread.IsRunning()) {
    AmbrelLog("Ambrel::%s Fail : In processing", pszName);
    return E_FAIL;
  }
  if (set()) {
    AmbrelLog("Ambrel::%s OK", pszName);
    SetDenoiseSourceSet(true);
    return S_OK;
  }
  AmbrelLog("Ambrel::%s Fail", pszName);
  SetDenoiseSourceSet(false);
  return E_FAIL;
}

HRESULT Ambrel::SetDenoiseImage(DenoiseImage image) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog(
        "Ambrel::SetDenoiseImage In, DenoiseImage(width(%d), height(%d), stride(%d), pixel_format(%d), "
        "resize_ratio(%f), start_x(%d), start_y(%d), raw_iso_speed(%d)",
        image.width, image.height, image.stride, image.pixel_format, double(image.resize_ratio), image.start_x,
        image.start_y, image.raw_iso_speed);
    const bool valid = image.width > 0 && image.height > 0 && image.buffer &&
                       engutil::StrideHoldsRow(image.width, DenoiseBytesPerPixel(image.pixel_format), image.stride) &&
                       image.resize_ratio > 0.0f && image.resize_ratio <= 1.0f && image.raw_iso_speed >= 0;
    return SetDenoiseSource("SetDenoiseImage", valid, [&] { return m_DenoiseManager.SetSourceImage(image); });
  });
}

HRESULT Ambrel::SetDenoiseImageChunk(DenoiseImageChunk image) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog(
        "Ambrel::SetDenoiseImageChunk In, DenoiseImage(width(%d), height(%d), pixel_format(%d), resize_ratio(%f), "
        "start_x(%d), start_y(%d), raw_iso_speed(%d)",
        image.width, image.height, image.pixel_format, double(image.resize_ratio), image.start_x, image.start_y,
        image.raw_iso_speed);
    bool valid = image.width > 0 && image.height > 0 && image.rows && DenoiseBytesPerPixel(image.pixel_format) > 0 &&
                 image.resize_ratio > 0.0f && image.resize_ratio <= 1.0f && image.raw_iso_speed >= 0;
    for (int32_t row = 0; valid && row < image.height; ++row) valid = image.rows[row] != nullptr;
    return SetDenoiseSource("SetDenoiseImageChunk", valid,
                            [&] { return m_DenoiseManager.SetSourceImageChunk(image); });
  });
}

template <typename Set>
HRESULT Ambrel::SetDenoiseSetting(const char* pszName, Set&& set) {
  PAutoTryLock parameter(m_csDenoiseParameter);
  if (!parameter.IsLocked() || !AllFree({&m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseOutput, &m_csDenoiseRun})) {
    AmbrelLog("Ambrel::%s Fail : Fail call", pszName);
    return E_FAIL;
  }
  if (m_DenoiseThread.IsRunning()) {
    AmbrelLog("Ambrel::%s Fail : In processing", pszName);
    return E_FAIL;
  }
  set();
  AmbrelLog("Ambrel::%s OK", pszName);
  return S_OK;
}

HRESULT Ambrel::SetDenoiseStrength(const char* pszName, int32_t nPercent, void (DenoiseManager::*set)(int32_t)) {
  return GuardedSlot([&]() -> HRESULT {
    if (nPercent < 0 || nPercent > 100) {
      m_bDenoiseParameterValid = false;
      return E_INVALIDARG;
    }
    return SetDenoiseSetting(pszName, [&] { (m_DenoiseManager.*set)(ConvertPercentageRangeTo255(nPercent)); });
  });
}

HRESULT Ambrel::SetDenoiseLumaStrength(int32_t nPercent) {
  AmbrelLog("Ambrel::SetDenoiseLumaStrength In, strength: %d", nPercent);
  return SetDenoiseStrength("SetDenoiseLumaStrength", nPercent, &DenoiseManager::SetDenoiseLumaStrength);
}
HRESULT Ambrel::SetDenoiseChromaStrength(int32_t nPercent) {
  AmbrelLog("Ambrel::SetDenoiseChromaStrength In, strength: %d", nPercent);
  return SetDenoiseStrength("SetDenoiseChromaStrength", nPercent, &DenoiseManager::SetDenoiseChromaStrength);
}
HRESULT Ambrel::SetDenoiseLumaDetail(int32_t nPercent) {
  AmbrelLog("Ambrel::SetDenoiseLumaDetail In, detail: %d", nPercent);
  return SetDenoiseStrength("SetDenoiseLumaDetail", nPercent, &DenoiseManager::SetDenoiseLumaDetail);
}
HRESULT Ambrel::SetDenoiseChromaDetail(int32_t nPercent) {
  AmbrelLog("Ambrel::SetDenoiseChromaDetail In, detail: %d", nPercent);
  return SetDenoiseStrength("SetDenoiseChromaDetail", nPercent, &DenoiseManager::SetDenoiseChromaDetail);
}

HRESULT Ambrel::SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::SetDenoiseMaxMemoryUsageMB(%d)", nMegabytes);
    if (nMegabytes < 200) {
      m_bDenoiseParameterValid = false;
      return E_INVALIDARG;
    }
    // A changed limit drops the denoiser's result: never during a run.
    return SetDenoiseSetting("SetDenoiseMaxMemoryUsageMB",
                             [&] { m_DenoiseManager.SetDenoiseMaxMemoryUsageMB(std::min(nMegabytes, 2047)); });
  });
}

HRESULT Ambrel::ReleaseBuffer() {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::ReleaseBuffer In");
    PAutoTryLock release(m_csDenoiseRelease);
    if (!release.IsLocked() ||
        !AllFree({&m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseOutput, &m_csDenoiseRun})) {
      AmbrelLog("Ambrel::ReleaseBuffer Fail : Fail call");
      return E_FAIL;
    }
    if (m_DenoiseThread.IsRunning()) WaitDenoiseRun();
    m_DenoiseManager.ReleaseBuffer();
    AmbrelLog("Ambrel::ReleaseBuffer OK");
    return S_OK;
  });
}

HRESULT Ambrel::DoDenoise() {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::DoDenoise In");
    PAutoTryLock run(m_csDenoiseRun);
    if (!run.IsLocked() || !AllFree({&m_csDenoiseSource, &m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseRelease,
                                     &m_csDenoiseParameter, &m_csDenoiseOutput})) {
      AmbrelLog("Ambrel::DoDenoise Fail : Fail call");
      return E_FAIL;
    }
    if (!DenoiseSourceSet()) {
      AmbrelLog("Ambrel::DoDenoise Fail : Not set source");
      return E_FAIL;
    }
    RequestDenoiseRun();
    WaitDenoiseRun();
    AmbrelLog("Ambrel::DoDenoise OK");
    return S_OK;
  });
}

HRESULT Ambrel::GetDenoiseImage(DenoiseImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog(
        "Ambrel::GetDenoiseImage In, DenoiseImage(width(%d), height(%d), stride(%d), pixel_format(%d), "
        "resize_ratio(%f), start_x(%d), start_y(%d), raw_iso_speed(%d)",
        image.width, image.height, image.stride, image.pixel_format, double(image.resize_ratio), image.start_x,
        image.start_y, image.raw_iso_speed);
    // Rows narrower than their pixels would have the result written past
    // the caller's buffer: refused with E_FAIL, the answer of a failed
    // denoise.
    if (image.buffer && image.width > 0 && image.height > 0 &&
        !engutil::StrideHoldsRow(image.width, DenoiseBytesPerPixel(image.pixel_format), image.stride))
      return E_FAIL;
    PAutoTryLock output(m_csDenoiseOutput);
    bool free = false;
    {
      PAutoLock probe(m_csDenoiseProbe);
      free = AllFree({&m_csDenoiseSource, &m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseRelease,
                      &m_csDenoiseParameter, &m_csDenoiseRun});
    }
    if (!output.IsLocked() || !free) {
      AmbrelLog("Ambrel::GetDenoiseImage Fail : Fail call");
      return E_FAIL;
    }
    if (!DenoiseSourceSet()) {
      AmbrelLog("Ambrel::GetDenoiseImage Fail : Not set source");
      return E_FAIL;
    }
    RequestDenoiseRun();
    WaitDenoiseRun();
    const int32_t mode = m_bDenoiseParameterValid ? 0 : 1;
    if (!m_DenoiseManager.GetDenoiseImage(image, mode)) {
      AmbrelLog("Ambrel::GetDenoiseImage Fail");
      return E_FAIL;
    }
    AmbrelLog("Ambrel::GetDenoiseImage OK");
    return S_OK;
  });
}

HRESULT Ambrel::StartDenoiseProcessing() {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::StartDenoiseProcessing In");
    PAutoTryLock start(m_csDenoiseStart);
    if (!start.IsLocked() || !AllFree({&m_csDenoiseSource, &m_csDenoiseOutput, &m_csDenoiseStop,
                                       &m_csDenoiseRelease, &m_csDenoiseParameter, &m_csDenoiseRun})) {
      AmbrelLog("Ambrel::StartDenoiseProcessing Fail : Fail call");
      return E_FAIL;
    }
    if (!DenoiseSourceSet()) {
      AmbrelLog("Ambrel::StartDenoiseProcessing Fail : Not set source");
      return E_FAIL;
    }
    if (!RequestDenoiseRun()) {
      AmbrelLog("Ambrel::StartDenoiseProcessing Fail : Already start");
      return E_FAIL;
    }
    AmbrelLog("Ambrel::StartDenoiseProcessing OK");
    return S_OK;
  });
}

HRESULT Ambrel::StopDenoiseProcessing() {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::StopDenoiseProcessing In");
    PAutoTryLock stop(m_csDenoiseStop);
    if (!stop.IsLocked() || !AllFree({&m_csDenoiseSource})) {
      AmbrelLog("Ambrel::StopDenoiseProcessing Fail : Fail call");
      return E_FAIL;
    }
    if (!DenoiseSourceSet()) {
      AmbrelLog("Ambrel::StopDenoiseProcessing Fail : Not set source");
      return E_FAIL;
    }
    m_DenoiseManager.StopProcess();
    WaitDenoiseRun();
    // A DoDenoise or GetDenoiseImage in progress has ended once its lock
    // can be had.
    { PAutoLock run(m_csDenoiseRun); }
    { PAutoLock output(m_csDenoiseOutput); }
    AmbrelLog("Ambrel::StopDenoiseProcessing Fail : Not implement yet");
    return E_NOTIMPL;
  });
}

// The tuning record, kept away from a run as the value setters are.
HRESULT Ambrel::SetDenoiseInternalParameter(::DenoiseInternalParameterV4 parameter) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::SetDenoiseInternalParameter In");
    return SetDenoiseSetting("SetDenoiseInternalParameter",
                             [&] { m_DenoiseManager.SetDenoiseInternalParameter(parameter); });
  });
}

HRESULT Ambrel::GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                      float& fChromaLowerband) {
  if (engutil::AnyNullPlace(&fLumaHighband, &fChromaHighband, &fLumaLowerband, &fChromaLowerband)) return E_POINTER;
  return GuardedSetter(
      [&] { m_DenoiseManager.GetMultiScaleStrength(fLumaHighband, fChromaHighband, fLumaLowerband, fChromaLowerband); });
}

HRESULT Ambrel::GetWienerMaskStrength(int32_t& nStrength) {
  if (engutil::IsNullPlace(&nStrength)) return E_POINTER;
  nStrength = m_DenoiseManager.GetWienerMaskStrength();
  return S_OK;
}

HRESULT Ambrel::GetUnitSize(int32_t& nSize) {
  if (engutil::IsNullPlace(&nSize)) return E_POINTER;
  nSize = m_DenoiseManager.GetUnitSize();
  return S_OK;
}

// Not offered by this version; arguments ignored, nothing changes.
HRESULT Ambrel::SetDenoiseLumaContrast(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseImageOverlapSize(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRMultipleImage(HDRImage*, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::GetHDRMergeImage(HDRImage&) { return E_NOTIMPL; }
HRESULT Ambrel::SetMultipleHDRInternalParameter(MultipleHDRInternalParameter) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
