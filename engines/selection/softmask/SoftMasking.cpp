// The soft-masking object: construction, its interfaces' small operations,
// the switches and the view results.
#include "selection/softmask/SoftMasking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/HostInfo.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace VX_SELECTION_NS {

namespace {

// The caller's one-channel or four-channel view buffer of m_rectView's size.
bool ViewBufferFits(const KT_ForegroundROIImage& r, const KT_Rect& view, int channels) {
  // The pitch is compared in 64 bits so that width times channels cannot overflow. An empty view,
  // a null buffer and a negative pitch are all refused; a larger buffer is accepted and only its
  // view part is used.
  return r.pData && view.width > 0 && view.height > 0 && r.nWidth >= view.width && r.nHeight >= view.height &&
         int64_t{r.nPitch} >= int64_t{view.width} * channels;
}

// An image the object makes for a while and releases on every path.
struct ScopedImage {
  // Takes over the image, null included, so callers test `image` before use.
  explicit ScopedImage(QvImage* p) : image(p) {}
  ~ScopedImage() { engutil::qvReleaseImage(&image); }
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  QvImage* image;
};

}  // namespace

GaussianTable::GaussianTable() {
  const float c = 1.0f / std::sqrt(2.0f);
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx)
      m_weights[dy + 5][dx + 5] = c * std::exp(-static_cast<float>(dx * dx + dy * dy) / 0.63661975f);
}

// Indexed by the L1 distance between a pair's two colours, 0 ... 765. Up to 60 the weight is 4,
// from 210 on it is 1, with a straight line between: 135 gives 2.5. A pair of low contrast thus
// costs up to four times as much in the ranking.
ColorDistanceFarWeightTable::ColorDistanceFarWeightTable() {
  for (int d = 0; d < 766; ++d)
    m_weights[size_t(d)] = 1.0f + 3.0f * std::clamp((210.0f - static_cast<float>(d)) / 150.0f, 0.0f, 1.0f);
}

SoftMasking::SoftMasking() {
  int32_t count = 0;
  // A failed query may have left anything in `count`, so it is put back to 0, which the next line
  // turns into one thread.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count)) count = 0;
  // At least 1, because the matting tasks use this number as the step through the records.
  m_nThreadCount = count < 2 ? 1 : count;
  // Failure is tolerated here, unlike for the threads below: SpatialWeight answers 0 when the
  // table is missing.
  m_pGaussianTable.reset(new (std::nothrow) GaussianTable);
  // The object cannot run without its initialisation workers: the factory
  // turns this into its refusal.
  if (!InitInitializeThreads()) throw std::bad_alloc();
}

// The task procedures work on members of this object, so the threads are ended first, before the
// reset and before the members are destroyed.
SoftMasking::~SoftMasking() {
  UnInitWorkThreads();
  UnInitInitializeThreads();
  APIReset();
}

// The result is cleared before the ids are compared, so an unknown id leaves null behind. No
// reference is counted here.
HRESULT SoftMasking::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  // The cast to the interface matters: with several base classes their addresses can differ, and a
  // plain `this` put into a void pointer would then be read as the wrong one.
  if (IsEqualInterfaceId(iid, IID_SOFT_MASKING)) {
    *out = static_cast<ISoftMasking*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_SOFT_MASKING_EX)) {
    *out = static_cast<ISoftMaskingEx*>(this);
    return S_OK;
  }
  return E_FAIL;
}

// ---- the operations that do nothing ----

HRESULT SoftMasking::Confirm(KT_ForegroundImage&, KT_AlphaImage&) { return E_FAIL; }
// The refusals in this group leave their output arguments untouched, so a caller must check the
// result before reading them. They do not go through BusyCall either, and keep no state.
HRESULT SoftMasking::Confirm(KT_ForegroundSplitImage&, KT_AlphaImage&) { return E_FAIL; }
HRESULT SoftMasking::Restore(KT_ForegroundImage&, KT_AlphaImage&) { return E_FAIL; }
HRESULT SoftMasking::Restore(KT_ForegroundSplitImage&, KT_AlphaImage&) { return E_FAIL; }
HRESULT SoftMasking::InformConfirmOrRestore(const KT_SoftMaskConfirmOrRestore&) { return E_FAIL; }
HRESULT SoftMasking::GetConfirmProgress(int&) { return E_FAIL; }
HRESULT SoftMasking::SetNotifyWnd(void*) { return E_FAIL; }
HRESULT SoftMasking::SetCallbackConfirmCompleteContext(void*) { return E_FAIL; }
HRESULT SoftMasking::SetCallbackConfirmComplete(void (*)(void*)) { return E_FAIL; }
HRESULT SoftMasking::Analyze(const KT_EngineImage*, const KT_EngineImage*, KT_EngineImage*, KT_EngineImage*,
                             KT_EngineImage*) {
  return E_FAIL;
}
HRESULT SoftMasking::IsValidSelection(const KT_Point&) { return E_FAIL; }
HRESULT SoftMasking::QueryImages(KT_EngineImage*&, KT_EngineImage*&, KT_EngineImage*&, KT_EngineImage*&,
                                 KT_EngineImage*&) {
  return E_FAIL;
}
HRESULT SoftMasking::GetMattParam(MattParam&) { return E_FAIL; }
HRESULT SoftMasking::GetPixel(const KT_Point&, unsigned char*, unsigned char&, unsigned char*, unsigned char&) {
  return E_FAIL;
}
HRESULT SoftMasking::GetWellGatheredPointSize(int&) { return E_FAIL; }
HRESULT SoftMasking::GetWholeUnknownInfo(MattingDbgWholeInfo&) { return E_FAIL; }
HRESULT SoftMasking::GetUnknownPixel(const KT_Point&, MattingDbgInfo&) { return E_FAIL; }
HRESULT SoftMasking::GetEvaluatePairMeasure(const KT_Point&, const KT_Point&, const KT_Point&, const float&, float&,
                                            float&, float&, float&) {
  return E_FAIL;
}
HRESULT SoftMasking::ComputePairMeasure(const unsigned char*, const unsigned char*, float, float, float, float,
                                        float&) {
  return E_FAIL;
}
HRESULT SoftMasking::GetChromaticDistance(KT_Point, const unsigned char*, const unsigned char*, float&) {
  return E_FAIL;
}
HRESULT SoftMasking::GetGaussianDistance(const KT_Point&, const KT_Point&, float&) { return E_FAIL; }
HRESULT SoftMasking::GetEstimatedAlpha(const unsigned char*, const unsigned char*, const unsigned char*, float&) {
  return E_FAIL;
}
HRESULT SoftMasking::GetRefineCandidateMeasure(const KT_EngineImage*, const KT_Point&, const unsigned char&,
                                               const unsigned char*, const unsigned char*, float&, float&, float&,
                                               float&) {
  return E_FAIL;
}
HRESULT SoftMasking::IsMattingDone() { return E_FAIL; }
HRESULT SoftMasking::EnableDebug(bool) { return E_FAIL; }
HRESULT SoftMasking::IsDebugEnable() { return E_FAIL; }
HRESULT SoftMasking::IsDebugReady() { return E_FAIL; }
HRESULT SoftMasking::DebugScalePoint(const KT_Point&, KT_Point&) { return E_FAIL; }
HRESULT SoftMasking::SetBoundaryBandwidth(int) { return E_FAIL; }

// ---- switches and information ----

HRESULT SoftMasking::GetActionInfo(int& nA, int& nB, float& fC) {
  // All three outputs are written inside one guarded call, so they are not mixed with an update
  // made under the same guard. They are assigned nowhere else, and keep the caller's values if the
  // body does not run.
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    nA = m_nLastInvalidCount;
    nB = m_nLastUnknownCount;
    fC = m_fLastRunTime;
    return S_OK;
  });
}

// Like the switches after it, this only stores the flag; results already computed are not redone.
HRESULT SoftMasking::EnablePostProcessing(bool bEnable) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    m_bPostProcessing = bEnable;
    return S_OK;
  });
}
// DoLocalSmoothing reads this flag for each pixel, so a change in the middle of a run would leave
// smoothed and unsmoothed pixels side by side in one region. The setter therefore goes through the
// busy guard.
HRESULT SoftMasking::EnableLocalSmoothing(bool bEnable) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    m_bLocalSmoothing = bEnable;
    return S_OK;
  });
}
HRESULT SoftMasking::EnableGuidedFiltering(bool bEnable) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    m_bGuidedFiltering = bEnable;
    return S_OK;
  });
}
HRESULT SoftMasking::SetExactGraySimulation(bool bEnable) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    m_bExactGraySimulation = bEnable;
    return S_OK;
  });
}

// ---- stroke views ----

HRESULT SoftMasking::GetStrokeMask(KT_EngineImage* mask) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    // The caller's image is used in place as a QvImage, so the two types must keep the same
    // layout.
    auto* target = reinterpret_cast<QvImage*>(mask);
    if (!target || m_nState == 0) return E_FAIL;
    const QvSize size{target->width, target->height};
    // The scale comes from the target's own size against the source, so the mask may have a
    // resolution of its own, independent of the current view.
    DrawStrokes(target, compute_scale_ratio(m_sizeSource, size), kStrokeMapValues);
    return S_OK;
  });
}

// Draws the stroke points added since the last call into the caller's buffer, and uses them up.
HRESULT SoftMasking::GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& r) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    // A null buffer or rows shorter than the view would be written through
    // null or past the caller's rows: refused, not answered as drawn.
    if (!r.pData || r.nPitch < r.nWidth) return E_FAIL;
    // Taken and cleared before the remaining checks: from here on the points are spent even if
    // nothing is drawn. A buffer refused above leaves them for another attempt.
    const int pending = m_nStrokePointCount;
    m_nStrokePointCount = 0;
    // Without a source size there is no view scale to draw at.
    if (pending <= 0 || m_sizeSource.width <= 0 || m_sizeSource.height <= 0 || r.nWidth <= 0 || r.nHeight <= 0)
      return S_OK;
    // Only a header is made; the pixels are the caller's, so drawing goes straight into that
    // buffer without a copy.
    QvImage* view = engutil::qvCreateImageHeader({r.nWidth, r.nHeight}, 8, 1);
    // Without a header nothing was drawn: not answered as drawn.
    if (!view) return E_OUTOFMEMORY;
    if (engutil::qvSetImageData(view, r.pData, r.nPitch) == 0) {
      // The scale follows the size of the full view, not that of the buffer, which may cover just
      // a part of it; the view rectangle's origin is passed along to place that part.
      const float scale = compute_scale_ratio(m_sizeSource, {r.nViewWidth, r.nViewHeight});
      m_strokes.DrawLastStrokePoint(view, scale, 255, {m_rectView.x, m_rectView.y});
    }
    // Releases the header alone, as the pixel memory still belongs to the caller.
    engutil::qvReleaseImageHeader(&view);
    return S_OK;
  });
}

// ---- matting results for the view ----

HRESULT SoftMasking::GetViewROIImage(KT_ForegroundROIImage& r) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    if (!m_pWorkForeground || !m_pWorkAlpha) return E_FAIL;
    // The workspace may have three or four channels, but the output has four in either case, hence
    // the fixed 4 in the buffer test below.
    const int channels = m_pWorkForeground->channels;
    // A caller's buffer smaller than the view would be written past its rows.
    if ((channels != 3 && channels != 4) || !ViewBufferFits(r, m_rectView, 4)) return E_FAIL;
    const int w = m_rectView.width, h = m_rectView.height;
    // Held by ScopedImage, so the return for a failed second allocation also releases the first.
    ScopedImage colour(engutil::qvCreateImage({w, h}, 8, channels));
    ScopedImage alpha(engutil::qvCreateImage({w, h}, 8, 1));
    if (!colour.image || !alpha.image) return E_OUTOFMEMORY;
    FillWorkspaceForegroundToView(colour.image, m_fViewScale, {m_rectView.x, m_rectView.y, w, h});
    FillWorkspaceAlphaToView(alpha.image, m_fViewScale, {m_rectView.x, m_rectView.y, w, h});
    // 64-bit counters keep the row offsets from overflowing an int in large views.
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* c = colour.image->imageData + y * colour.image->rowStride;
      const uint8_t* a = alpha.image->imageData + y * alpha.image->rowStride;
      uint8_t* out = r.pData + y * r.nPitch;
      // The source advances by its own channel count and the output by 4. With a four-channel
      // source the two alphas multiply: solved 128 and image 128 give 64.25, stored as 64.
      for (int64_t x = 0; x < w; ++x, c += channels, out += 4) {
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        // Three channels carry no colour alpha: the solved alpha stands in.
        out[3] = channels == 4 ? uint8_t(static_cast<float>(a[x]) / 255.0f * static_cast<float>(c[3]) + 0.5f) : a[x];
      }
    }
    return S_OK;
  });
}

// The one-channel counterpart of GetViewROIImage: the solved alpha alone, scaled to the view, with
// a buffer test for one byte per pixel.
HRESULT SoftMasking::GetAlphaMattingMask(KT_AlphaROIImage& r) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    // Before the first run there is no solved alpha to show; a buffer smaller
    // than the view would be written past its rows.
    if (!m_pWorkAlpha || !ViewBufferFits(r, m_rectView, 1)) return E_FAIL;
    const int w = m_rectView.width, h = m_rectView.height;
    // The scaling step fills an image of its own, and the copy afterwards bridges the two row
    // pitches; bytes past the view's width in the caller's rows are not touched.
    ScopedImage alpha(engutil::qvCreateImage({w, h}, 8, 1));
    if (!alpha.image) return E_FAIL;
    FillWorkspaceAlphaToView(alpha.image, m_fViewScale, {m_rectView.x, m_rectView.y, w, h});
    ippiCopy_8u_C1R(alpha.image->imageData, alpha.image->rowStride, r.pData, r.nPitch, {w, h});
    return S_OK;
  });
}

}  // namespace VX_SELECTION_NS
