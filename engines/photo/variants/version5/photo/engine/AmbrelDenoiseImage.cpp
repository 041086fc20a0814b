// The version-5 denoise source and result calls. The engine denoises inside
// GetDenoiseImage; DoDenoise does nothing.
//
// Locks (Ambrel.h): the source setters hold the source lock and probe the
// output lock; GetDenoiseImage waits for the output lock (so results come
// one after another), then, under the probe lock, probes the source,
// release and parameter locks. A call that finds a lock busy answers
// E_FAIL at once. The source-set flag is read and written under its own
// lock.
//
// Within one lease (from a QueryInterface of a denoise interface), once a
// value was refused every GetDenoiseImage answers black and E_FAIL.
#include <cstdint>
#include <cstring>
#include <new>

#include "photo/engine/Ambrel.h"
#include "photo/engine/AmbrelDenoiseSource.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

void LogRecord(const char* pszCall, const DenoiseImage& image) {
  AmbrelLog(
      "Ambrel::%s In, DenoiseImage(width(%d), height(%d), stride(%d), pixel_format(%d), resize_ratio(%f), "
      "start_x(%d), start_y(%d), raw_iso_speed(%d)",
      pszCall, image.width, image.height, image.stride, image.pixel_format, static_cast<double>(image.resize_ratio),
      image.start_x, image.start_y, image.raw_iso_speed);
}

// The output rows the caller described, zeroed (nothing for a record that
// describes no rows).
void ClearOutput(const DenoiseImage& image) {
  if (image.buffer == nullptr || image.stride <= 0 || image.height <= 0) return;
  std::memset(image.buffer, 0, static_cast<size_t>(image.stride) * static_cast<size_t>(image.height));
}

}  // namespace

HRESULT Ambrel::SetDenoiseImage(DenoiseImage image) {
  return GuardedSlot([&]() -> HRESULT {
    LogRecord("SetDenoiseImage", image);
    return SetDenoiseSource("SetDenoiseImage", image, [&] { return m_DenoiseManager.SetSourceImage(image); });
  });
}

HRESULT Ambrel::DoDenoise() {
  AmbrelLog("Ambrel::DoDenoise E_NOTIMPL");
  return E_NOTIMPL;
}

HRESULT Ambrel::GetDenoiseImage(DenoiseImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  // A throw clears the output; the manager's own scope holds the failure
  // mark, so the process-wide mark is left for the calls that restore.
  return vxplatform::GuardCall(
      vxplatform::GuardAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL},
      [&]() -> HRESULT {
        LogRecord("GetDenoiseImage", image);
        PAutoLock output(m_csDenoiseRun);
        bool free = false;
        {
          PAutoLock probe(m_csDenoiseResult);
          PAutoTryLock source(m_csDenoiseImage);
          PAutoTryLock release(m_csDenoiseRelease);
          PAutoTryLock parameter(m_csDenoiseParameter);
          free = source.IsLocked() && release.IsLocked() && parameter.IsLocked();
        }
        if (!free) {
          AmbrelLog("Ambrel::GetDenoiseImage Fail : Fail call");
          return E_FAIL;
        }
        bool sourceSet = false;
        {
          PAutoLock flag(m_csDenoiseState);
          sourceSet = m_bDenoiseSourceSet;
        }
        if (!sourceSet) {
          AmbrelLog("Ambrel::GetDenoiseImage Fail : Not set source");
          return E_FAIL;
        }
        const GetDenoiseImageMode mode = m_bDenoiseParameterValid ? DENOISE_IMAGE_MODE_NORMAL : DENOISE_IMAGE_MODE_BLACK;
        // Rows narrower than the pixels asked for would have the manager
        // write past the caller's buffer: such a record is answered as a
        // denoise that failed, after the busy and source checks and with
        // their lines.
        if (WritableDenoiseOutput(image) && m_DenoiseManager.GetDenoiseImage(image, mode)) {
          AmbrelLog("Ambrel::GetDenoiseImage OK");
          return S_OK;
        }
        AmbrelLog("Ambrel::GetDenoiseImage Fail");
        return E_FAIL;
      },
      [&image](const std::exception*, HRESULT answer) noexcept {
        ClearOutput(image);
        return answer;
      });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
