// The version-6 engine object's whole-picture denoise source, its delivery
// and DoDenoise (locks and leases: AmbrelDenoise.cpp).
#include "photo/engine/Ambrel.h"
#include "photo/engine/AmbrelDenoiseSource.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetDenoiseImage(DenoiseImage image) {
  return GuardedSlot([&]() -> HRESULT {
    return SetDenoiseSource(nullptr, image, [&] { return m_DenoiseManager.SetSourceImage(image); });
  });
}

HRESULT Ambrel::DoDenoise() { return E_NOTIMPL; }

HRESULT Ambrel::GetDenoiseImage(DenoiseImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&]() -> HRESULT {
    if (!WritableDenoiseOutput(image)) return E_FAIL;
    PAutoLock run(m_csDenoiseRun);
    {
      PAutoLock result(m_csDenoiseResult);
      PAutoTryLock source(m_csDenoiseImage), release(m_csDenoiseRelease), parameter(m_csDenoiseParameter);
      if (!source.IsLocked() || !release.IsLocked() || !parameter.IsLocked()) return E_FAIL;
    }
    {
      PAutoLock state(m_csDenoiseState);
      if (!m_bDenoiseSourceSet) return E_FAIL;
    }
    const GetDenoiseImageMode mode =
        m_bDenoiseParameterValid.load() ? DENOISE_IMAGE_MODE_NORMAL : DENOISE_IMAGE_MODE_BLACK;
    return m_DenoiseManager.GetDenoiseImage(image, mode) ? S_OK : E_FAIL;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
