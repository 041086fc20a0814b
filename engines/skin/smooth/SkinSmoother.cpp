// The edge-preserving face smoothing (bilateral luminance, box-mean chroma,
// at most 640 x 640, with its result cache), the box filters, the planar
// 4:2:2 converter, and the weighted mix of filtered and unfiltered pixels
// with its weight map.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/smoothing/FastBilateralFilter.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// The filter works on the 0 ... 100 scale; its range parameter 150 weighs a
// difference d by exp(-d^2 / 300).
constexpr float kRangeVariance = 150.0f;
constexpr int kMaxWorkSide = 640;
constexpr int kScaledRadius = 16;
constexpr int kBandRows = 150;
// Well above the float error of a 0 ... 255 value, well below a code.
constexpr float kCodeTolerance = 1.0f / 1024.0f;

struct FloatPlane {
  float* data = nullptr;
  ~FloatPlane() { std::free(data); }
  // 16-byte aligned for the filter's vector loads.
  bool Allocate(size_t count) {
    void* p = nullptr;
    const int error = posix_memalign(&p, 16, std::max<size_t>(count, 1) * sizeof(float));
    if (error != 0) {
      std::printf("memory alloc fail: %d\n", error);
      return false;
    }
    data = static_cast<float*>(p);
    return true;
  }
};

unsigned char* Row(const QvImage* image, int y) {
  return image->imageData + int64_t(image->rowStride) * (image->roi.y + y) + int64_t(image->channels) * image->roi.x;
}

bool Usable(const QvImage* image, int channels) {
  return image != nullptr && image->imageData != nullptr && image->depth == 8 && image->channels == channels;
}

QvImage* CreateReporting(QvSize size, int channels) {
  QvImage* image = engutil::qvCreateImage(size, 8, channels);
  if (image == nullptr) std::printf("memory alloc fail: %d\n", ENOMEM);
  return image;
}

// P2 = the (2r + 1)-square mean of P1 over the inner area of w x h planes,
// rounded to nearest; the band of r along the edges keeps P1's value, and
// nothing is averaged when the window does not fit.
void ChromaBoxMean(const QvImage* P1, QvImage* P2, int w, int h, int r) {
  auto at = [](const QvImage* p, int x, int y) { return p->imageData + int64_t(p->rowStride) * y + x; };
  for (int y = 0; y < h; ++y) std::memcpy(at(P2, 0, y), at(P1, 0, y), size_t(w));
  if (r < 0 || w < 2 * r + 1 || h < 2 * r + 1) return;
  const int k = 2 * r + 1;
  const int64_t area = int64_t(k) * k;
  // Running column sums over the window's rows, then a running row sum.
  std::vector<int64_t> columns(size_t(w), 0);
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < w; ++x) columns[size_t(x)] += *at(P1, x, y);
  for (int cy = r;; ++cy) {
    int64_t sum = 0;
    for (int x = 0; x < k; ++x) sum += columns[size_t(x)];
    unsigned char* out = at(P2, 0, cy);
    for (int cx = r;; ++cx) {
      out[cx] = uint8_t((sum + area / 2) / area);
      if (cx + r + 1 >= w) break;
      sum += columns[size_t(cx + r + 1)] - columns[size_t(cx - r)];
    }
    if (cy + r + 1 >= h) break;
    const unsigned char* enter = at(P1, 0, cy + r + 1);
    const unsigned char* leave = at(P1, 0, cy - r);
    for (int x = 0; x < w; ++x) columns[size_t(x)] += int64_t(enter[x]) - leave[x];
  }
}

}  // namespace

// ---- the luminance filter ----

void SkinBeautify::Proc_BilateralSmoothOnYChannel(SB_TParam_BilateralSmooth* p) {
  const int w = p->width, rows = p->rows;
  if (w <= 0 || rows <= 0) return;
  auto fail = [p] {
    if (p->failed != nullptr) p->failed->store(true);
  };
  const size_t count = size_t(w) * size_t(rows);
  FloatPlane input, output;
  if (!input.Allocate(count) || !output.Allocate(count)) return fail();
  for (int y = 0; y < rows; ++y) {
    const unsigned char* s = p->src + int64_t(p->srcStep) * y;
    float* in = input.data + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) in[x] = float(s[int64_t(x) * p->pixelStep]) * 100.0f / 255.0f;
  }
  engutil::FastBilateralFilter filter;
  filter.Initialize(w, rows, w, p->radius, kRangeVariance);
  // The filter writes every sample within 0 ... 100 or, missing a buffer,
  // none.
  const bool filtered = filter.Process(input.data, output.data);
  filter.Uninitialize();
  if (!filtered) return fail();
  for (int y = p->topOverlap; y < rows - p->bottomOverlap; ++y) {
    unsigned char* d = p->dst + int64_t(p->dstStep) * y;
    const float* out = output.data + size_t(y) * size_t(w);
    // Truncated toward zero, but a value a float rounding below a whole
    // code (the levels' interpolation of an unchanged sample) keeps it.
    for (int x = 0; x < w; ++x)
      d[int64_t(x) * p->pixelStep] = uint8_t(std::min(255.0f, out[x] * 255.0f / 100.0f + kCodeTolerance));
  }
}

bool SkinBeautify::MultiThreadBilateralSmoothOnYChannel(QvImage* source, QvImage* destination, int radius) {
  if (source == nullptr || destination == nullptr || source->imageData == nullptr || destination->imageData == nullptr)
    return false;
  const int W = source->roi.width, H = source->roi.height;
  if (W <= 0 || H <= 0) return true;
  std::atomic<bool> failed{false};
  const SB_TParam_BilateralSmooth whole{radius,         source->channels, Row(source, 0), source->rowStride,
                                        Row(destination, 0), destination->rowStride, W, H, 0, 0, &failed};
  const int r = std::max(0, radius);
  RunRowBands(
      GetMultiThreadCount(H, kBandRows), kTaskBilateralSmooth, H, whole,
      [H, r](SB_TParam_BilateralSmooth& band, int32_t top, int32_t rows) {
        // An overlap of r rows is cut at the plane's edges: a radius larger
        // than a band's distance to the top or bottom would otherwise start
        // or end the band's rows outside the two planes.
        band.topOverlap = top == 0 ? 0 : std::min(r, top);
        band.bottomOverlap = top + rows == H ? 0 : std::min(r, H - top - rows);
        band.src += int64_t(band.srcStep) * (top - band.topOverlap);
        band.dst += int64_t(band.dstStep) * (top - band.topOverlap);
        band.rows = rows + band.topOverlap + band.bottomOverlap;
      },
      [this](SB_TParam_BilateralSmooth* band) { Proc_BilateralSmoothOnYChannel(band); }, true);
  return !failed.load();
}

// ---- the face smoothing ----

void SkinBeautify::BilateralSmoothImage(QvImage* source, QvImage* destination, bool refresh) {
  m_smooth_failed = false;
  // Images other than 8-bit BGRA regions of one size would be read and
  // written past their rows by the conversions; they are refused, and the
  // flag tells the smoothing operation that nothing was filtered.
  if (!Usable(source, 4) || !Usable(destination, 4) || source->roi.width != destination->roi.width ||
      source->roi.height != destination->roi.height) {
    m_smooth_failed = true;
    return;
  }
  if (m_smooth_cache_image != nullptr && !refresh && m_smooth_cache_image->width == destination->width &&
      m_smooth_cache_image->height == destination->height) {
    engutil::ippiCopy(m_smooth_cache_image, destination);
    return;
  }
  engutil::qvReleaseImage(&m_smooth_cache_image);
  // Made first so that a result is never left without its cache.
  engutil::QvImagePtr cache(CreateReporting({destination->width, destination->height}, destination->channels));
  if (!cache) {
    m_smooth_failed = true;
    return;
  }

  int w = source->roi.width, h = source->roi.height;
  const bool scaled = engutil::tq_NeedScale(w, h, kMaxWorkSide, kMaxWorkSide);
  engutil::QvImagePtr scaledSource, scaledDestination;
  QvImage* S = source;
  QvImage* D = destination;
  int r = std::max(w, h) / 40;
  if (scaled) {
    scaledSource = engutil::QvImagePtr(CreateReporting({w, h}, source->channels));
    scaledDestination = engutil::QvImagePtr(CreateReporting({w, h}, destination->channels));
    if (!scaledSource || !scaledDestination) {
      m_smooth_failed = true;
      return;
    }
    ResizeImage(source, scaledSource.get(), AMBREL_RESIZE_BILINEAR);
    S = scaledSource.get();
    D = scaledDestination.get();
    r = kScaledRadius;
  }

  engutil::QvImagePtr y1(CreateReporting({w, h}, 4)), y2(CreateReporting({w, h}, 4));
  engutil::QvImagePtr p1(CreateReporting({w, h}, 1)), p2(CreateReporting({w, h}, 1));
  if (!y1 || !y2 || !p1 || !p2) {
    m_smooth_failed = true;
    return;
  }
  BGRAToYCbCr(S, y1.get());
  engutil::ippiCopy(y1.get(), y2.get());
  if (!MultiThreadBilateralSmoothOnYChannel(y1.get(), y2.get(), r)) {
    m_smooth_failed = true;
    return;
  }
  for (int c = 1; c <= 2; ++c) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = Row(y1.get(), y);
      unsigned char* plane = p1->imageData + int64_t(p1->rowStride) * y;
      for (int x = 0; x < w; ++x) plane[x] = in[4 * x + c];
    }
    ChromaBoxMean(p1.get(), p2.get(), w, h, r);
    for (int y = 0; y < h; ++y) {
      unsigned char* o = Row(y2.get(), y);
      const unsigned char* plane = p2->imageData + int64_t(p2->rowStride) * y;
      for (int x = 0; x < w; ++x) o[4 * x + c] = plane[x];
    }
  }
  m_work_buffer.Free();
  p1.reset();
  p2.reset();

  YCbCrToBGRA(y2.get(), D);
  if (D->channels == 4) engutil::qvFillValueToChannel(D, 255, 3);
  y1.reset();
  y2.reset();
  if (scaled) ResizeImage(D, destination, AMBREL_RESIZE_BILINEAR);

  engutil::qvSetImageROI(cache.get(), destination->roi);
  engutil::ippiCopy(destination, cache.get());
  m_smooth_cache_image = cache.release();
}

// ---- box filters and the planar converter ----

void SkinBeautify::SmoothImage(const QvImage* source, QvImage* destination, int r) {
  SmoothImage(source, nullptr, destination, r);
}

void SkinBeautify::SmoothImage(const QvImage* source, const QvImage* mask, QvImage* destination, int r) {
  if (r < 0 || source == nullptr || destination == nullptr || source->imageData == nullptr ||
      destination->imageData == nullptr)
    return;
  const int W = source->roi.width, H = source->roi.height, k = 2 * r + 1;
  if (2 * int64_t(r) >= H || 2 * int64_t(r) >= W) return;
  const int step = source->channels;
  for (int i = 0; i + k <= H; ++i)
    for (int j = 0; j + k <= W; ++j) {
      int64_t sum[3] = {0, 0, 0}, weight = 0;
      for (int u = 0; u < k; ++u) {
        const unsigned char* s = Row(source, i + u) + int64_t(step) * j;
        const unsigned char* m = mask != nullptr ? Row(mask, i + u) + j : nullptr;
        for (int v = 0; v < k; ++v) {
          const int64_t mv = m != nullptr ? m[v] : 1;
          weight += mv;
          for (int c = 0; c < 3; ++c) sum[c] += mv * s[int64_t(step) * v + c];
        }
      }
      const unsigned char* centre = Row(source, i + r) + int64_t(step) * (j + r);
      unsigned char* d = Row(destination, i + r) + int64_t(step) * (j + r);
      const bool weighted = mask == nullptr || (weight != 0 && Row(mask, i + r)[j + r] >= 128);
      if (weighted) {
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(sum[c] / weight);
        d[3] = centre[3];
      } else {
        std::memcpy(d, centre, 4);
      }
    }
}

int SkinBeautify::YCbCr422ToBGR_8u_P3C4R(const unsigned char* const planes[3], const int steps[3], unsigned char* dst,
                                         int dstStep, QvSize size, unsigned char alpha) {
  if (planes == nullptr || steps == nullptr || dst == nullptr || planes[0] == nullptr || planes[1] == nullptr ||
      planes[2] == nullptr)
    return -8;
  if (size.width < 2 || size.height < 1) return -6;
  auto store = [](float v) { return uint8_t(std::min(255.0f, std::max(0.0f, std::nearbyint(v)))); };
  for (int y = 0; y < size.height; ++y) {
    const unsigned char* Y = planes[0] + int64_t(steps[0]) * y;
    const unsigned char* Cb = planes[1] + int64_t(steps[1]) * y;
    const unsigned char* Cr = planes[2] + int64_t(steps[2]) * y;
    unsigned char* out = dst + int64_t(dstStep) * y;
    for (int x = 0; x + 1 < size.width; x += 2) {
      const float d = float(Cb[x / 2]) - 128.0f, e = float(Cr[x / 2]) - 128.0f;
      for (int i = 0; i < 2; ++i) {
        const float yy = (float(Y[x + i]) - 16.0f) * 1.164f;
        unsigned char* p = out + 4 * int64_t(x + i);
        p[0] = store(yy + 2.017f * d);
        p[1] = store(yy - 0.392f * d - 0.813f * e);
        p[2] = store(yy + 1.596f * e);
        p[3] = alpha;
      }
    }
  }
  return 0;
}

// ---- the weighted mix ----

void SkinBeautify::Proc_WeightedBlending(SB_TParam_WeightedBlending* p) {
  float table[256];
  for (int i = 0; i < 256; ++i) table[i] = float(i) / 255.0f * float(p->strength) / 100.0f;
  for (int y = 0; y < p->rows; ++y) {
    const unsigned char* s = p->src + int64_t(p->srcStep) * y;
    const unsigned char* w = p->weight + int64_t(p->weightStep) * y;
    unsigned char* d = p->dst + int64_t(p->dstStep) * y;
    for (int x = 0; x < p->width; ++x) {
      const float a = table[w[x]];
      for (int c = 0; c < p->pixelStep; ++c) {
        const int64_t i = int64_t(x) * p->pixelStep + c;
        d[i] = uint8_t(float(d[i]) * a + float(s[i]) * (1.0f - a));
      }
    }
  }
}

namespace {
SB_TParam_WeightedBlending BlendRecord(const QvImage* source, const QvImage* weight, QvImage* destination,
                                       int strength) {
  return SB_TParam_WeightedBlending{strength,           source->channels,   Row(source, 0),
                                    source->rowStride,  Row(weight, 0),     weight->rowStride,
                                    Row(destination, 0), destination->rowStride, source->roi.width,
                                    source->roi.height};
}
}  // namespace

void SkinBeautify::WeightedBlending(const QvImage* source, const QvImage* weight, QvImage* destination,
                                    int strength) {
  // A missing image has no rows to mix; reading through it would crash.
  if (source == nullptr || weight == nullptr || destination == nullptr) return;
  SB_TParam_WeightedBlending whole = BlendRecord(source, weight, destination, strength);
  Proc_WeightedBlending(&whole);
}

void SkinBeautify::MultiThreadWeightedBlending(const QvImage* source, const QvImage* weight, QvImage* destination,
                                               int strength) {
  // A missing image has no rows to mix; reading through it would crash.
  if (source == nullptr || weight == nullptr || destination == nullptr) return;
  const SB_TParam_WeightedBlending whole = BlendRecord(source, weight, destination, strength);
  RunRowBands(
      GetMultiThreadCount(whole.rows, kBandRows), kTaskWeightedBlending, whole.rows, whole,
      [](SB_TParam_WeightedBlending& band, int32_t top, int32_t rows) {
        band.src += int64_t(band.srcStep) * top;
        band.weight += int64_t(band.weightStep) * top;
        band.dst += int64_t(band.dstStep) * top;
        band.rows = rows;
      },
      [](SB_TParam_WeightedBlending* band) { Proc_WeightedBlending(band); }, true);
}

void SkinBeautify::WeightedMerge(const QvImage* source, QvImage* destination, int percent) {
  // Four bytes are mixed a pixel: stepped by fewer channels, the last
  // pixel's bytes would run past the end of its row.
  if (source == nullptr || destination == nullptr || source->channels < 4) return;
  const float x = float(percent) / 100.0f;
  for (int y = 0; y < source->roi.height; ++y) {
    const unsigned char* s = Row(source, y);
    unsigned char* d = Row(destination, y);
    for (int i = 0; i < source->roi.width; ++i)
      for (int c = 0; c < 4; ++c) {
        const int64_t k = int64_t(i) * source->channels + c;
        d[k] = uint8_t(float(d[k]) * x + float(s[k]) * (1.0f - x));
      }
  }
}

bool SkinBeautify::ComputeWeightedBlendingMap(const QvImage* probability, QvImage* weight) {
  // The one-channel 8-bit planes are walked row by row with one byte a
  // pixel: a missing map (no face prepared) or another layout would be read
  // out of bounds. False tells the smoothing operation that no map was
  // made, so that a half-made one is not kept.
  if (!Usable(probability, 1) || !Usable(weight, 1) || !Usable(m_feather_weight_map, 1) ||
      !Usable(m_feather_weight_map_small, 1))
    return false;
  int w = probability->roi.width, h = probability->roi.height;
  if (w <= 0 || h <= 0) return false;
  const bool scaled = engutil::tq_NeedScale(w, h, kMaxWorkSide, kMaxWorkSide);
  engutil::QvImagePtr smallP, smallW;
  const QvImage* P = probability;
  QvImage* out = weight;
  if (scaled) {
    smallP = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    smallW = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    if (!smallP || !smallW || !ResizeImage(probability, smallP.get(), AMBREL_RESIZE_BILINEAR)) return false;
    P = smallP.get();
    out = smallW.get();
  }
  engutil::QvImagePtr fittedE, fittedF;
  const QvImage* E = m_feather_weight_map;
  const QvImage* F = m_feather_weight_map_small;
  if (E->roi.width != w || E->roi.height != h || F->roi.width != w || F->roi.height != h) {
    fittedE = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    fittedF = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    if (!fittedE || !fittedF || !ResizeImage(E, fittedE.get(), AMBREL_RESIZE_BILINEAR) ||
        !ResizeImage(F, fittedF.get(), AMBREL_RESIZE_BILINEAR))
      return false;
    E = fittedE.get();
    F = fittedF.get();
  }
  engutil::ippiCopy(P, out);
  const IppiSize size{w, h};
  ippiSub_8u_C1IRSfs(Row(E, 0), E->rowStride, Row(out, 0), out->rowStride, size, 0);
  ippiMulScale_8u_C1IR(Row(F, 0), F->rowStride, Row(out, 0), out->rowStride, size);
  if (scaled) return ResizeImage(out, weight, AMBREL_RESIZE_BILINEAR);
  return true;
}

void SkinBeautify::DrawAlaProtectionBand(QvImage* mask, const SB_FaceAlignData& landmarks, const ImageScale& scale,
                                         QvPoint origin) {
  // A scale that is not a positive number maps no landmark to a pixel (the
  // division gives no number an int can hold).
  if (mask == nullptr || !(scale.sx > 0.0f) || !(scale.sy > 0.0f) || !std::isfinite(scale.sx) ||
      !std::isfinite(scale.sy))
    return;
  auto mapped = [&](int i, float& x, float& y) {
    x = (landmarks.points[i].x - float(origin.x)) / scale.sx;
    y = (landmarks.points[i].y - float(origin.y)) / scale.sy;
  };
  auto point = [](float x, float y) {
    // Landmarks far outside any mask would not convert to an int.
    constexpr float kLimit = 1e8f;
    return QvPoint{int(std::max(-kLimit, std::min(kLimit, x))), int(std::max(-kLimit, std::min(kLimit, y)))};
  };
  float ax, ay, bx, by;
  mapped(6, ax, ay);
  mapped(13, bx, by);
  QvPoint p[4];
  p[0] = point((ax + bx) / 2.0f, (ay + by) / 2.0f);
  const int others[3] = {18, 20, 21};
  for (int i = 0; i < 3; ++i) {
    float x, y;
    mapped(others[i], x, y);
    p[i + 1] = point(x, y);
  }
  const int lines[5][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
  for (const auto& l : lines) engutil::qvThickLine(mask, p[l[0]], p[l[1]], 12, 60, false, false);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
