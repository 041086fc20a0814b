// The burst-shot render stages: which chosen subjects a still picture or an
// animated frame shows, and their composition over the rebuilt background
// (shadows first, then the objects in frame order with a running maximum
// of their masks, a feathered edge and the alpha matte along the seam with
// objects drawn before), copied through the output crop into the host's
// buffer. Pixel values are single precision and truncated into bytes; the
// per-pixel loops run on the stage's thread.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;
using engutil::QvSize;

namespace {

uint8_t* RenderRow(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

QvImage* ZeroImage(int width, int height, int depth, int channels, QvImageAutoRelease& owned) {
  QvImage* image = qvCreateImageAndChkBuf(QvSize{width, height}, depth, channels);
  owned.Add(image);
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  return image;
}

Homography RecordHomography(const BSObjectSegmentationData& record) {
  Homography h;
  std::memcpy(h.h, record.homography.fH, sizeof(h.h));
  return h;
}

// A record's mask that the render can read: 1 channel of the render's size.
bool UsableMask(const QvImage* mask, int W, int H) {
  return mask && mask->imageData && mask->depth == 8 && mask->channels == 1 && mask->width == W &&
         mask->height == H;
}

float WeightOf(const NormalBlending&, int32_t) { return 1.0f; }
float WeightOf(const FadeOutBlending& p, int32_t k) { return std::max(0.0f, p.fMaxWeight - float(k) * p.fStep); }
float WeightOf(const FadeInBlending& p, int32_t k) { return std::min(1.0f, p.fMinWeight + float(k) * p.fStep); }

template <typename Policy>
float PolicyWeight(const void* policy, int32_t k) {
  return WeightOf(*static_cast<const Policy*>(policy), k);
}

bool StillVisible(const PanoramaProcess& o, const BSObjectSegmentationData& r) {
  return r.bSelected && int32_t(r.nShowIndex) < o.m_nShowCount;
}

bool GifVisible(const PanoramaProcess& o, const BSObjectSegmentationData& r) {
  const int32_t label = r.nShowIndex;
  return StillVisible(o, r) && label >= o.m_nGifFirstShown && label <= o.m_nGifLastShown;
}

// The still passes count drawn objects in the policy's nIndex; a normal
// render has none.
template <typename Policy>
int32_t* StillCounter(Policy& policy, int32_t& local) {
  if constexpr (std::is_same_v<Policy, NormalBlending>) {
    return &local;
  } else {
    return &policy.nIndex;
  }
}

int32_t ToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A render stage between its log lines, in the blending state, reporting
// its one progress step.
template <typename Body>
bool RenderStage(PanoramaProcess& o, const char* signature, Body&& body) {
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  o.SetBurstShotState(BS_OBJECT_BLENDING);
  BSProgressElement* row = o.BSGetProgressElement(BS_OBJECT_BLENDING);
  o.BSInitializeProgressBar(row, 1);
  const bool result = body();
  o.BSPlusOneLevelProgressBar(row);
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return result;
}

// The blending of mode 0 (normal), 1 (fade-in) or 2 (fade-out), the fading
// ones by `step` per object; false for another mode, or for a fading one
// when `fades` is clear.
template <typename Blend>
bool BlendByMode(int32_t mode, bool fades, float step, Blend&& blend) {
  if (mode == 0) {
    NormalBlending policy;
    return blend(policy);
  }
  if (mode == 1 && fades) {
    FadeInBlending policy{{1.0f, 0.5f, step, 0}};
    return blend(policy);
  }
  if (mode == 2 && fades) {
    FadeOutBlending policy{{1.0f, 0.5f, step, 0}};
    return blend(policy);
  }
  return false;
}

// The chosen records in record (frame) order, every label reset.
std::vector<BSObjectSegmentationData*> ResetAndCollect(std::vector<BSObjectSegmentationData>& records) {
  std::vector<BSObjectSegmentationData*> chosen;
  for (BSObjectSegmentationData& r : records) {
    r.nShowIndex = 255;
    if (r.bSelected) chosen.push_back(&r);
  }
  return chosen;
}

}  // namespace

// ---- numbering ----

void PanoramaProcess::BSCalculateShowIndex() {
  const std::vector<BSObjectSegmentationData*> s = ResetAndCollect(m_vecSegmentationData);
  const int n = int(s.size());
  // No selected object: S[n - 1] would be read before the list.
  if (n == 0) return;
  s[size_t(n - 1)]->nShowIndex = 1;
  s[0]->nShowIndex = 0;
  if (m_nShowCount < 3) return;
  const int m = std::min(n, m_nShowCount) - 1;
  if (m <= 1) return;
  const float step = float(n) / float(m);
  for (int i = 1; i <= m - 1; ++i) {
    s[size_t(float(i) * step)]->nShowIndex = uint8_t(i + 1);
    if (i + 1 == m_nShowCount - 1) break;
  }
}

void PanoramaProcess::BSCalculateGifShowIndex() {
  const std::vector<BSObjectSegmentationData*> s = ResetAndCollect(m_vecSegmentationData);
  const int n = int(s.size());
  // Counted in 64 bits: two host values near the int range do not wrap.
  const int64_t frames = int64_t(m_nShowCount) + m_nGifWindow - 1;
  m_nGifFrameCount = ToInt32(std::max<int64_t>(frames, 0));
  // No selected object: S[0] would be read past the empty list.
  if (n == 0) return;
  s[0]->nShowIndex = 0;
  const int m = std::min(n, m_nShowCount) - 1;
  int label = 1;
  if (m > 1) {
    const float step = float(n) / float(m);
    for (int i = 1; i <= m - 1; ++i) {
      s[size_t(float(i) * step)]->nShowIndex = uint8_t(label);
      ++label;
      if (label + 1 >= m_nShowCount) break;
    }
  }
  if (n > 1) s[size_t(n - 1)]->nShowIndex = uint8_t(label);
}

// ---- the six blendings ----

template <typename Policy>
bool PanoramaProcess::BSBlendingProcess(Policy& policy) {
  int32_t normalCounter = 0;
  int32_t* counter = StillCounter(policy, normalCounter);
  *counter = 0;
  return BSBlendObjects(BSBlendSelection{&StillVisible, &PolicyWeight<Policy>, &policy, 0, counter});
}

template <typename Policy>
bool PanoramaProcess::BSGifBlendingProcess(Policy& policy) {
  // The newest visible object is k = window - 1; with a full window the
  // oldest is k = 0.
  const int64_t start = int64_t(m_nGifWindow) + m_nGifFirstShown - m_nGifLastShown - 1;
  int32_t counter = 0;
  return BSBlendObjects(BSBlendSelection{&GifVisible, &PolicyWeight<Policy>, &policy, ToInt32(start), &counter});
}

template bool PanoramaProcess::BSBlendingProcess<NormalBlending>(NormalBlending&);
template bool PanoramaProcess::BSBlendingProcess<FadeOutBlending>(FadeOutBlending&);
template bool PanoramaProcess::BSBlendingProcess<FadeInBlending>(FadeInBlending&);
template bool PanoramaProcess::BSGifBlendingProcess<NormalBlending>(NormalBlending&);
template bool PanoramaProcess::BSGifBlendingProcess<FadeOutBlending>(FadeOutBlending&);
template bool PanoramaProcess::BSGifBlendingProcess<FadeInBlending>(FadeInBlending&);

// ---- the stages ----

bool PanoramaProcess::DoBurstShotRender() {
  return RenderStage(*this, "bool PanoramaProcess::DoBurstShotRender()", [this] {
    BSCalculateShowIndex();
    // One shown object has no step to the next: it keeps the start weight.
    const float step = m_nShowCount > 1 ? 0.5f / float(m_nShowCount - 1) : 0.0f;
    return BlendByMode(m_nBlendingMode, true, step, [this](auto& policy) { return BSBlendingProcess(policy); });
  });
}

bool PanoramaProcess::DoBurstShotGifRender() {
  return RenderStage(*this, "bool PanoramaProcess::DoBurstShotGifRender()", [this] {
    const int64_t a = m_nGifFrameIndex, b = m_nGifWindow, c = m_nShowCount;
    m_nGifFirstShown = ToInt32(std::min(std::max(a - b + 1, int64_t(0)), c - 1));
    m_nGifLastShown = ToInt32(std::min(a, c - 1));
    // Fading needs a window of at least two objects.
    const bool fades = m_nGifWindow > 1;
    const float step = fades ? 0.5f / float(m_nGifWindow - 1) : 0.0f;
    return BlendByMode(m_nBlendingMode, fades, step, [this](auto& policy) { return BSGifBlendingProcess(policy); });
  });
}

bool PanoramaProcess::BSIsRenderRequestUsable(const unsigned char* pData, int32_t bpp, int32_t stride,
                                              int32_t width) {
  return pData && bpp == 3 && width >= 0 && int64_t(stride) >= 3 * int64_t(width);
}

// ---- composition ----

void PanoramaProcess::BSComposeRow(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int count, float w) {
  for (int x = 0; x < count; ++x) {
    if (!coverage[x]) continue;
    const float a = float(coverage[x]) / 255.0f * w;
    uint8_t* d = dst + 3 * int64_t(x);
    const uint8_t* s = src + 3 * int64_t(x);
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(int(float(s[c]) * a + float(d[c]) * (1.0f - a)));
  }
}

void PanoramaProcess::BSComposeRowSSE(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int count,
                                      float w) {
  // Four pixels (twelve samples) at a time in three lanes of four, with
  // the operations of the plain row in the same order: a pixel whose
  // coverage is 0 gets A = 0 and so keeps its bytes there too.
  const __m128i zero = _mm_setzero_si128();
  const __m128 weight = _mm_set1_ps(w);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 full = _mm_set1_ps(255.0f);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    uint32_t four = 0;
    std::memcpy(&four, coverage + x, 4);
    if (four == 0) continue;
    const __m128i c32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero), zero);
    const __m128 a = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(c32), full), weight);
    const __m128 na = _mm_sub_ps(one, a);
    // Each pixel's weights over its three samples.
    const __m128 a0 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 2));
    const __m128 n0 = _mm_shuffle_ps(na, na, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128 n1 = _mm_shuffle_ps(na, na, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128 n2 = _mm_shuffle_ps(na, na, _MM_SHUFFLE(3, 3, 3, 2));
    alignas(16) uint8_t s[16] = {};
    alignas(16) uint8_t d[16] = {};
    std::memcpy(s, src + 3 * int64_t(x), 12);
    std::memcpy(d, dst + 3 * int64_t(x), 12);
    const __m128i sv = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i sLow = _mm_unpacklo_epi8(sv, zero), sHigh = _mm_unpackhi_epi8(sv, zero);
    const __m128i dLow = _mm_unpacklo_epi8(dv, zero), dHigh = _mm_unpackhi_epi8(dv, zero);
    const __m128 s0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sLow, zero));
    const __m128 s1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(sLow, zero));
    const __m128 s2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sHigh, zero));
    const __m128 d0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(dLow, zero));
    const __m128 d1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(dLow, zero));
    const __m128 d2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(dHigh, zero));
    const __m128i r0 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(s0, a0), _mm_mul_ps(d0, n0)));
    const __m128i r1 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(s1, a1), _mm_mul_ps(d1, n1)));
    const __m128i r2 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(s2, a2), _mm_mul_ps(d2, n2)));
    _mm_store_si128(reinterpret_cast<__m128i*>(d),
                    _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, zero)));
    std::memcpy(dst + 3 * int64_t(x), d, 12);
  }
  BSComposeRow(dst + 3 * int64_t(x), src + 3 * int64_t(x), coverage + x, count - x, w);
}

bool PanoramaProcess::BSBlendObjects(const BSBlendSelection& selection) {
  if (!GetSegmentationData(m_nBaseFrameId) || !m_pBackground || !m_pBackground->imageData) return false;
  const QvImage& background = *m_pBackground;
  const int W = background.width, H = background.height;
  QvImageAutoRelease owned;
  QvImage& R = *qvCreateImageAndChkBuf(QvSize{W, H}, 8, 3);
  owned.Add(&R);
  CopyImagePixels(background, R);
  QvImage* planes[3];
  for (QvImage*& plane : planes) {
    plane = qvCreateImageAndChkBuf(QvSize{W, H}, 32, 1);
    owned.Add(plane);
    for (int y = 0; y < H; ++y) {
      float* p = reinterpret_cast<float*>(RenderRow(*plane, y));
      std::fill(p, p + W, 1.0f);
    }
  }
  QvImage& M = *ZeroImage(W, H, 8, 1, owned);
  QvImage& C = *ZeroImage(W, H, 8, 1, owned);
  QvImage& F = *ZeroImage(W, H, 8, 1, owned);
  QvImage& seam = *ZeroImage(W, H, 8, 1, owned);
  // The rows the compositions sample into: the frame's colours and the
  // coverage where the frame has them.
  std::vector<uint8_t> samples(size_t(W) * 3, 0);
  std::vector<uint8_t> coverage(size_t(W), 0);

  // Shadows, multiplied over the background.
  *selection.counter = selection.passStart;
  for (const BSObjectSegmentationData& record : m_vecSegmentationData) {
    if (!selection.visible(*this, record) || !UsableMask(record.pShadowMask, W, H)) continue;
    const QvImage* frame = GetSIFTImagePtr(record.nFrameId);
    if (!frame || !frame->imageData || frame->channels < 3) continue;
    const float w = selection.weight(selection.policy, (*selection.counter)++);
    const Homography h = RecordHomography(record);
    for (int y = 0; y < H; ++y) {
      const uint8_t* shadow = RenderRow(*record.pShadowMask, y);
      const uint8_t* b = RenderRow(R, y);
      float* p[3] = {reinterpret_cast<float*>(RenderRow(*planes[0], y)),
                     reinterpret_cast<float*>(RenderRow(*planes[1], y)),
                     reinterpret_cast<float*>(RenderRow(*planes[2], y))};
      for (int x = 0; x < W; ++x) {
        if (!shadow[x]) continue;
        uint8_t src[3];
        if (!BSGetTransformPixel3(x, y, h, frame, src)) continue;
        const float d = float(shadow[x]) / 255.0f * w;
        for (int c = 0; c < 3; ++c) {
          const uint8_t bc = b[3 * x + c];
          const int t = int(float(src[c]) * d + float(bc) * (1.0f - d));
          p[c][x] *= bc ? float(t) / float(bc) : 0.0f;
        }
      }
    }
  }
  for (int y = 0; y < H; ++y) {
    uint8_t* r = RenderRow(R, y);
    for (int c = 0; c < 3; ++c) {
      const float* p = reinterpret_cast<const float*>(RenderRow(*planes[c], y));
      // Ratios above 1 of several shadows can multiply past the byte (and
      // past the int range): held at 255 before the conversion.
      for (int x = 0; x < W; ++x) r[3 * x + c] = uint8_t(int(std::min(float(r[3 * x + c]) * p[x], 255.0f)));
    }
  }

  // Objects in frame order.
  const int feather = GetBlurBoxWidth(W, H);
  *selection.counter = selection.passStart;
  for (const BSObjectSegmentationData& record : m_vecSegmentationData) {
    if (!selection.visible(*this, record) || !UsableMask(record.pObjectMask, W, H)) continue;
    const float w = selection.weight(selection.policy, (*selection.counter)++);
    // A later object covers an earlier one where its mask is at least as
    // strong.
    for (int y = 0; y < H; ++y) {
      const uint8_t* v = RenderRow(*record.pObjectMask, y);
      uint8_t* m = RenderRow(M, y);
      uint8_t* c = RenderRow(C, y);
      for (int x = 0; x < W; ++x) {
        if (v[x] > 0 && v[x] >= m[x]) {
          m[x] = v[x];
          c[x] = 255;
        }
      }
    }
    BSBlurMask(&C, &F, feather);
    if (UsableMask(record.pAlphaMatte, W, H)) {
      BSGetOverlappedOutlineMap(M, C, seam);
      CopyImagePixels(F, C);
      SetMask1C(seam, *record.pAlphaMatte, C);
    } else {
      CopyImagePixels(F, C);
    }
    const QvImage* frame = GetSIFTImagePtr(record.nFrameId);
    if (frame && frame->imageData && frame->channels >= 3) {
      const Homography h = RecordHomography(record);
      for (int y = 0; y < H; ++y) {
        const uint8_t* c = RenderRow(C, y);
        for (int x = 0; x < W; ++x) {
          coverage[size_t(x)] = 0;
          if (c[x] && BSGetTransformPixel3(x, y, h, frame, &samples[3 * size_t(x)])) coverage[size_t(x)] = c[x];
        }
        if (m_bSSE2) {
          BSComposeRowSSE(RenderRow(R, y), samples.data(), coverage.data(), W, w);
        } else {
          BSComposeRow(RenderRow(R, y), samples.data(), coverage.data(), W, w);
        }
      }
    }
    for (int y = 0; y < H; ++y) std::memset(RenderRow(C, y), 0, size_t(W));
  }

  // The crop into the host's rows: no more rows and bytes than both the
  // request and the crop (held inside the image) have.
  const Burst_Shot_Render_Data& request = m_renderRequest;
  const int x0 = std::clamp(m_rcAutoCrop.x, 0, W), y0 = std::clamp(m_rcAutoCrop.y, 0, H);
  const int cropWidth = std::clamp(m_rcAutoCrop.width, 0, W - x0);
  const int cropHeight = std::clamp(m_rcAutoCrop.height, 0, H - y0);
  const int rows = std::min(cropHeight, std::max(request.height, 0));
  // Rows longer than the stride would run into the next row and past the
  // buffer's end.
  const size_t bytes = std::min(size_t(std::min(cropWidth, std::max(request.width, 0))) * 3,
                                size_t(std::max(request.stride, 0)));
  if (request.p_data && bytes > 0) {
    for (int j = 0; j < rows; ++j)
      std::memcpy(request.p_data + int64_t(j) * request.stride, RenderRow(R, y0 + j) + int64_t(x0) * 3, bytes);
  }
  return true;
}

}  // namespace panorama
