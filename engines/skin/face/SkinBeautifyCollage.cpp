// The collage face finder: one face searched on the collage thread in a
// reduced, backlight-compensated grey copy of the caller's photo, polled,
// read and cancelled from the client's thread.
//
// The thread works on images of its own and never on m_src_image: a call
// the client makes by mistake while the search runs cannot have the
// working image released under it. The caller's pixels are read only until
// the state leaves 1.
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

constexpr SB_CollageDetectState kCollageIdle = 0;
constexpr SB_CollageDetectState kCollageDetecting = 1;
constexpr SB_CollageDetectState kCollageDone = 2;
constexpr SB_CollageDetectState kCollageFailed = 3;
constexpr SB_CollageDetectState kCollageCancelled = 4;

// The longer side the search runs at, and the backlight strength for it.
constexpr int kCollageWorkSize = 800;
constexpr float kCollageBacklightStrength = 3.3f;

}  // namespace

HRESULT SkinBeautify::CollageDetectFace(FY_Image& image) {
  try {
    if (m_model_state.load() != kModelLoaded) return E_FAIL;
    // An earlier search finishes first; it is not cancelled.
    m_collage_thread.CloseThread();
    engutil::qvReleaseImage(&m_src_image);
    m_collage_face_found = false;
    m_collage_cancel.store(false);
    m_collage_param.owner = this;
    m_collage_param.image = image;
    m_collage_state.store(kCollageDetecting);
    if (m_collage_thread.CreateThreadRun(&SkinBeautify::Thread_CollageDetectFace, &m_collage_param) != 0) {
      // Nothing would ever leave state 1 for the poller.
      m_collage_state.store(kCollageFailed);
      return E_FAIL;
    }
    m_collage_thread.SignalStart();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT SkinBeautify::CollageGetDetectState(SB_CollageDetectState& state) {
  state = m_collage_state.load();
  return S_OK;
}

HRESULT SkinBeautify::CollageGetDetectResult(FY_Rect& face) {
  if (m_collage_state.load() != kCollageDone) return E_FAIL;
  if (!m_collage_face_found) return S_FALSE;
  const QvRect& r = m_collage_face_rect;
  face = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
  return S_OK;
}

HRESULT SkinBeautify::CollageCancelDetectFace() {
  engutil::PAutoLock lock(m_collage_lock);
  if (m_collage_state.load() != kCollageDetecting) return E_FAIL;
  m_collage_cancel.store(true);
  m_face_detector.CancelFaceDetection();
  return S_OK;
}

void SkinBeautify::SetCollageDetectState(int state) {
  engutil::PAutoLock lock(m_collage_lock);
  m_collage_state.store(m_collage_cancel.load() ? kCollageCancelled : SB_CollageDetectState(state));
}

void* SkinBeautify::Thread_CollageDetectFace(void* param) {
  auto* collage = static_cast<SB_CollageThreadParam*>(param);
  SkinBeautify* self = collage->owner;
  while (self->m_collage_thread.WaitForStart()) {
    int result = kCollageFailed;
    try {
      result = self->Proc_CollageDetectFace(collage->image);
    } catch (...) {
      result = kCollageFailed;
    }
    self->SetCollageDetectState(result);
    self->m_collage_thread.SignalComplete();
  }
  return nullptr;
}

int SkinBeautify::Proc_CollageDetectFace(FY_Image& image) {
  const int W = image.width, H = image.height;
  if (W <= 0 || H <= 0) return kCollageFailed;
  // The intake refuses a null pixel pointer, a short stride and a format
  // other than 0.
  engutil::QvImagePtr work(engutil::qvCreateImage({W, H}, 8, 4));
  if (!work || !InputFYImageToQvImage(image, work.get())) return kCollageFailed;
  engutil::QvImagePtr grey(engutil::qvCreateImage({W, H}, 8, 1));
  if (!grey) return kCollageFailed;
  engutil::ippiBGRAToGray(work.get(), grey.get());
  work.reset();
  if (m_collage_cancel.load()) return kCollageCancelled;

  int w = W, h = H;
  const bool scaled = engutil::tq_NeedScale(w, h, kCollageWorkSize, kCollageWorkSize);
  float scaleX = 1, scaleY = 1;
  engutil::QvImagePtr reduced;
  QvImage* detection = grey.get();
  if (scaled) {
    scaleX = float(W) / float(w);
    scaleY = float(H) / float(h);
    reduced.reset(engutil::qvCreateImage({w, h}, 8, 1));
    if (!reduced) return kCollageFailed;
    engutil::ippiResize(grey.get(), reduced.get(), 2);
    detection = reduced.get();
  }

  if (!m_collage_cancel.load()) {
    m_backlight.SetFrameSize(detection->width, detection->height, detection->rowStride);
    m_backlight.SetStrength(kCollageBacklightStrength);
    m_backlight.Apply(detection->imageData);
  }
  // Turned into 4 when the state is set.
  if (m_collage_cancel.load()) return kCollageFailed;

  std::vector<engutil::BoostFace> faces;
  const int32_t found = m_face_detector.DetectGreyImage(faces, detection, nullptr, true);
  m_face_detector.FreeResources();
  if (found == 1) return kCollageCancelled;
  if (found != 0) return kCollageFailed;
  m_collage_face_found = !faces.empty();
  if (m_collage_face_found) {
    faces.resize(1);
    if (scaled) MapFacesToImage(faces, scaleX, scaleY, W, H);
    m_collage_face_rect = faces.front().rect;
  }
  return kCollageDone;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
