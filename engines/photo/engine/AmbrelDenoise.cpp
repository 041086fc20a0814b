// The engine object's denoise slots: the chunk source and strength setters,
// the suggested settings and the denoise tuning of the internal interface,
// all forwarded to the one DenoiseManagerV2. The whole-picture source, the
// delivery and DoDenoise differ between versions: AmbrelDenoiseImage.cpp.
//
// Locks. GetDenoiseImage keeps the run lock for its whole run; the source
// setters, the strength setters and ReleaseBuffer each keep a lock of
// their own and only try the run lock, so they refuse at once (E_FAIL)
// while a denoise runs, and a denoise refuses while one of them runs. A
// second GetDenoiseImage waits for the first.
//
// Leases. The parameters-valid flag belongs to the current lease (a new one
// starts at each QueryInterface for a denoise interface, Ambrel.cpp): after
// a refused value every later GetDenoiseImage of the lease delivers black
// and answers E_FAIL.
#include <algorithm>
#include <cmath>

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/engine/AmbrelDenoiseSource.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

int32_t Ambrel::ConvertPercentageRangeTo255(int32_t nPercent) {
  return int32_t(std::nearbyint(float(nPercent * 255) / 100.0f));
}

HRESULT Ambrel::SetDenoiseImageChunk(DenoiseImageChunk image) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog(
        "Ambrel::SetDenoiseImageChunk In, DenoiseImage(width(%d), height(%d), pixel_format(%d), resize_ratio(%f), "
        "start_x(%d), start_y(%d), raw_iso_speed(%d)",
        image.width, image.height, image.pixel_format, double(image.resize_ratio), image.start_x, image.start_y,
        image.raw_iso_speed);
    return SetDenoiseSource("SetDenoiseImageChunk", image,
                            [&] { return m_DenoiseManager.SetSourceImageChunk(image); });
  });
}

HRESULT Ambrel::SetDenoiseStrength(const char* pszName, const char* pszWhat, int32_t nPercent,
                                   void (DenoiseManagerV2::*set)(int32_t)) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::%s In, %s: %d", pszName, pszWhat, nPercent);
    PAutoTryLock parameter(m_csDenoiseParameter);
    // A refused value wins over a busy lock.
    if (nPercent < 0 || nPercent > 100) {
      m_bDenoiseParameterValid = false;
      return E_INVALIDARG;
    }
    {
      PAutoTryLock run(m_csDenoiseRun);
      if (!parameter.IsLocked() || !run.IsLocked()) {
        AmbrelLog("Ambrel::%s Fail : Fail call", pszName);
        return E_FAIL;
      }
    }
    (m_DenoiseManager.*set)(ConvertPercentageRangeTo255(nPercent));
    AmbrelLog("Ambrel::%s OK", pszName);
    return S_OK;
  });
}

HRESULT Ambrel::SetDenoiseLumaStrength(int32_t nPercent) {
  return SetDenoiseStrength("SetDenoiseLumaStrength", "strength", nPercent, &DenoiseManagerV2::SetDenoiseLumaStrength);
}
HRESULT Ambrel::SetDenoiseChromaStrength(int32_t nPercent) {
  return SetDenoiseStrength("SetDenoiseChromaStrength", "strength", nPercent,
                            &DenoiseManagerV2::SetDenoiseChromaStrength);
}
HRESULT Ambrel::SetDenoiseLumaDetail(int32_t nPercent) {
  return SetDenoiseStrength("SetDenoiseLumaDetail", "detail", nPercent, &DenoiseManagerV2::SetDenoiseLumaDetail);
}
HRESULT Ambrel::SetDenoiseChromaDetail(int32_t nPercent) {
  return SetDenoiseStrength("SetDenoiseChromaDetail", "detail", nPercent, &DenoiseManagerV2::SetDenoiseChromaDetail);
}
HRESULT Ambrel::SetDenoiseLumaContrast(int32_t nPercent) {
  return SetDenoiseStrength("SetDenoiseLumaContrast", "contrast", nPercent,
                            &DenoiseManagerV2::SetDenoiseLumaContrast);
}

HRESULT Ambrel::SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::SetDenoiseMaxMemoryUsageMB(%d)", nMegabytes);
    if (nMegabytes < 200) {
      m_bDenoiseParameterValid = false;
      return E_INVALIDARG;
    }
    m_DenoiseManager.SetDenoiseMaxMemoryUsageMB(std::min(nMegabytes, 2047));
    return S_OK;
  });
}

HRESULT Ambrel::ReleaseBuffer() {
  return GuardedSlot([&]() -> HRESULT {
    AmbrelLog("Ambrel::ReleaseBuffer In");
    PAutoTryLock release(m_csDenoiseRelease);
    {
      PAutoTryLock run(m_csDenoiseRun);
      if (!release.IsLocked() || !run.IsLocked()) {
        AmbrelLog("Ambrel::ReleaseBuffer Fail : Fail call");
        return E_FAIL;
      }
    }
    m_DenoiseManager.ReleaseBuffer();
    AmbrelLog("Ambrel::ReleaseBuffer OK");
    return S_OK;
  });
}

// The estimate answers S_OK whatever came of it: a picture the manager
// cannot measure (a null buffer, memory running out) leaves the record as it
// was. A null place for the record would be written: E_POINTER. A picture
// whose rows are narrower than their pixels would be read past the caller's
// buffer: it is not measured, the record left as it was.
HRESULT Ambrel::GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& parameter) {
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  if (image.buffer && !engutil::StrideHoldsRow(image.width, kDenoisePixelBytes, image.stride)) return S_OK;
  GuardedSlot([&] { return m_DenoiseManager.GetDenoiseAutoParameter(image, parameter); });
  return S_OK;
}

HRESULT Ambrel::GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& parameter) {
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  GuardedSlot([&] { return m_DenoiseManager.GetDenoiseAutoParameterChunk(image, parameter); });
  return S_OK;
}

HRESULT Ambrel::SetDenoiseImageOverlapSize(int32_t nPixels) {
  return GuardedSlot([&]() -> HRESULT {
    if (nPixels < 0) return E_INVALIDARG;
    m_DenoiseManager.SetDenoiseImageOverlapSize(nPixels);
    return S_OK;
  });
}

// ---- IAmbrelInternal: denoise ----

HRESULT Ambrel::SetDenoiseInternalParameter(DenoiseInternalParameter parameter) {
  return GuardedSetter([&] { m_DenoiseManager.SetDenoiseInternalParameter(parameter); });
}

HRESULT Ambrel::SetDenoiseDebugImage(DenoiseImage image) {
  return GuardedSetter([&] { m_DenoiseManager.SetDenoiseDebugImage(image); });
}

HRESULT Ambrel::GetDenoiseDebugImage(DenoiseImage& image, DenoiseDebugImage eImage) {
  return GuardedSetter([&] { m_DenoiseManager.GetDenoiseDebugImage(image, eImage); });
}

HRESULT Ambrel::GetDenoiseHistogram(float* pHistogram, TqRect region) {
  return GuardedSetter([&] { m_DenoiseManager.GetDenoiseHistogram(pHistogram, region); });
}

HRESULT Ambrel::GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                      float& fChromaLowerband) {
  if (engutil::AnyNullPlace(&fLumaHighband, &fChromaHighband, &fLumaLowerband, &fChromaLowerband)) return E_POINTER;
  return GuardedSetter(
      [&] { m_DenoiseManager.GetMultiScaleStrength(fLumaHighband, fChromaHighband, fLumaLowerband, fChromaLowerband); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
