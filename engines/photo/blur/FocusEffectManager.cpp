// The circle and linear focus weight maps and their bands of rows.
#include "photo/blur/FocusEffectManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "photo/base/QvImageUtil.h"
#include "platform/VxResult.h"
#include "engutil/host/CpuCount.h"

namespace photo {
// Fills a window of a larger picture with 16-bit weights, 0 in the focus area and 4096 outside it,
// with a ramp between. The two Get functions check their input, convert reference coordinates to
// full picture pixels and pass the result to RunBands, which fills the rows directly or splits
// them among the workers. The stage and the band records are members of the manager, so two maps
// must not be computed on one manager at the same time.
inline namespace VX_PHOTO_NS {

namespace {

// The stride counts bytes, hence two per weight. Sums and products are taken in 64 bits so that a
// huge position or width cannot overflow and slip past the limits.
bool WindowPasses(const FocusWeightImage& r) {
  return r.nWidth > 0 && r.nHeight > 0 && r.pData != nullptr && r.nFormat == 0 && r.nFullWidth > 0 &&
         r.nFullHeight > 0 && int64_t(r.nStride) >= 2 * int64_t(r.nWidth) && r.nX >= 0 && r.nX < r.nFullWidth &&
         r.nY >= 0 && r.nY < r.nFullHeight && int64_t(r.nX) + r.nWidth <= r.nFullWidth &&
         int64_t(r.nY) + r.nHeight <= r.nFullHeight;
}

// The ramp from the limits, as a weight on the 4096 scale.
struct Ramp {
  float lo, hi, k;
  // With limits 100 and 300 a distance of 150 gives 0.25, stored as 1024. Equal limits are
  // allowed: k is then 0 but never used, since each distance falls below lo or reaches hi, which
  // makes a hard edge.
  Ramp(float inner, float outer) : lo(inner), hi(outer), k(outer - inner > 0.0f ? 1.0f / (outer - inner) : 0.0f) {}
  uint16_t operator()(float d) const {
    const float w = d < lo ? 0.0f : (d < hi ? (d - lo) * k : 1.0f);
    return static_cast<uint16_t>(std::nearbyint(w * 4096.0f));
  }
};

uint16_t* Row(uint8_t* data, int stride, int i) { return reinterpret_cast<uint16_t*>(data + ptrdiff_t(i) * stride); }

}  // namespace

FocusEffectManager::FocusEffectManager() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &FocusEffectManager::FocusEffectManagerMultiCore,
              [this](FocusThreadParam& p, int32_t) { p.manager = this; }, m_pThreadParam, m_pThreadShell);
  m_nThreadCount = count;
}

FocusEffectManager::~FocusEffectManager() {
  // The shells go first, the last one first (delete[] runs backwards).
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

void FocusEffectManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

// A further thread is used only for each full block of rows: with 200 per thread, 399 rows give 1
// and 400 give 2. The upper limit is the number of band records and shells that exist.
int32_t FocusEffectManager::GetThreadCount(int32_t n, int32_t per) const {
  return std::min(std::max(n / per, 1), m_nThreadCount);
}

// Row i counts from the top of the window, while the centre is in full picture pixels, so the
// window's origin is added first. Dividing dy stretches the circle into an ellipse: with a divisor
// of 2, a point 100 rows away counts as 50.
void FocusEffectManager::ComputeCircleWeights(uint8_t* data, int stride, const engutil::QvRect& window, int firstRow,
                                              int endRow, float centreX, float centreY, float inner, float outer,
                                              float verticalDivisor) {
  const Ramp ramp(inner, outer);
  for (int i = firstRow; i < endRow; ++i) {
    uint16_t* out = Row(data, stride, i);
    const float dy = (float(window.y + i) - centreY) / verticalDivisor;
    for (int j = 0; j < window.width; ++j) {
      const float dx = float(window.x + j) - centreX;
      out[j] = ramp(std::sqrt(dx * dx + dy * dy));
    }
  }
}

// The distance of a pixel from a straight line given by its equation; the inverse norm turns the
// raw value into pixels. The part that depends on the row alone is worked out once per row.
void FocusEffectManager::ComputeLinearWeights(uint8_t* data, int stride, const engutil::QvRect& window, int firstRow,
                                              int endRow, float xFactor, float yFactor, float offset,
                                              float inverseNorm, float inner, float outer) {
  const Ramp ramp(inner, outer);
  for (int i = firstRow; i < endRow; ++i) {
    uint16_t* out = Row(data, stride, i);
    const float F = float(window.y + i) * yFactor + offset;
    for (int j = 0; j < window.width; ++j) out[j] = ramp(std::fabs((float(window.x + j) * xFactor + F) * inverseNorm));
  }
}

void FocusEffectManager::RunBand(const FocusThreadParam& p) {
  const engutil::QvRect window{p.x, p.y, p.width, p.height};
  if (m_eThreadStage == STAGE_CIRCLE)
    ComputeCircleWeights(p.data, p.stride, window, p.firstRow, p.endRow, p.centreX, p.centreY, p.inner, p.outer,
                         p.verticalDivisor);
  else if (m_eThreadStage == STAGE_LINEAR)
    ComputeLinearWeights(p.data, p.stride, window, p.firstRow, p.endRow, p.xFactor, p.yFactor, p.offset,
                         p.inverseNorm, p.inner, p.outer);
}

void* FocusEffectManager::FocusEffectManagerMultiCore(void* record) {
  const FocusThreadParam* p = static_cast<const FocusThreadParam*>(record);
  p->manager->RunBand(*p);
  return nullptr;
}

void FocusEffectManager::DoMultiThreadProcess(ThreadStage stage, int32_t count) {
  // RunBand reads the stage to choose its formula, so it has to be set before the first band
  // starts.
  m_eThreadStage = stage;
  // A band the pool could not run is filled here.
  ForkJoinShares(m_pThreadShell.get(), count, [this](int32_t k) { RunBand(m_pThreadParam[k]); });
}

// The fill callback writes the values of one shape into a band record, and the band callback
// computes rows directly. With a single band the caller's thread does the work and the records
// stay untouched.
template <typename Fill, typename Band>
void FocusEffectManager::RunBands(FocusWeightImage& image, ThreadStage stage, Fill&& fill, Band&& band) {
  const int32_t count = GetThreadCount(image.nHeight, 200);
  m_nLastThreadsUsed = count;
  if (count <= 1) {
    band(0, image.nHeight);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    FocusThreadParam& p = m_pThreadParam[k];
    p.data = reinterpret_cast<uint8_t*>(image.pData);
    p.stride = image.nStride;
    p.x = image.nX;
    p.y = image.nY;
    p.width = image.nWidth;
    p.height = image.nHeight;
    // Each band ends where the next begins, so no row is missed or written twice: 1001 rows in 4
    // bands start at 0, 250, 500 and 750, and the last ends at 1001. The 64-bit product avoids
    // overflow.
    p.firstRow = int32_t(int64_t(k) * image.nHeight / count);
    p.endRow = k + 1 == count ? image.nHeight : int32_t(int64_t(k + 1) * image.nHeight / count);
    // Records are reused from map to map, so fill must set each field that RunBand reads for this
    // stage, or a value from an earlier map would be used.
    fill(p);
  }
  DoMultiThreadProcess(stage, count);
}

void FocusEffectManager::MultiThreadComputeCircleWeights(FocusWeightImage& image, float centreX, float centreY,
                                                         float inner, float outer, float verticalDivisor) {
  const engutil::QvRect window{image.nX, image.nY, image.nWidth, image.nHeight};
  RunBands(
      image, STAGE_CIRCLE,
      [&](FocusThreadParam& p) {
        p.centreX = centreX;
        p.centreY = centreY;
        p.inner = inner;
        p.outer = outer;
        p.verticalDivisor = verticalDivisor;
      },
      [&](int first, int end) {
        ComputeCircleWeights(reinterpret_cast<uint8_t*>(image.pData), image.nStride, window, first, end, centreX,
                             centreY, inner, outer, verticalDivisor);
      });
}

void FocusEffectManager::MultiThreadComputeLinearWeights(FocusWeightImage& image, float xFactor, float yFactor,
                                                         float offset, float inverseNorm, float inner, float outer) {
  const engutil::QvRect window{image.nX, image.nY, image.nWidth, image.nHeight};
  RunBands(
      image, STAGE_LINEAR,
      [&](FocusThreadParam& p) {
        p.xFactor = xFactor;
        p.yFactor = yFactor;
        p.offset = offset;
        p.inverseNorm = inverseNorm;
        p.inner = inner;
        p.outer = outer;
      },
      [&](int first, int end) {
        ComputeLinearWeights(reinterpret_cast<uint8_t*>(image.pData), image.nStride, window, first, end, xFactor,
                             yFactor, offset, inverseNorm, inner, outer);
      });
}

HRESULT FocusEffectManager::GetCircleFocusWeightImage(FocusWeightImage image, int32_t referenceWidth,
                                                      int32_t referenceHeight, const CircleFocusParameter& parameter) {
  const CircleFocusParameter& c = parameter;
  // Each limit comparison below is false for a NaN, which would then reach
  // the 16-bit weight conversion, undefined for it; values that are not
  // finite are refused first.
  if (!std::isfinite(c.fCenterX) || !std::isfinite(c.fCenterY) || !std::isfinite(c.fInnerRadius) ||
      !std::isfinite(c.fOuterRadius) || !std::isfinite(c.fAspectRatio))
    return E_FAIL;
  if (!WindowPasses(image) || referenceWidth <= 0 || referenceHeight <= 0 || c.fInnerRadius < 0.0f ||
      c.fInnerRadius > c.fOuterRadius || c.fAspectRatio <= 0.0f)
    return E_FAIL;
  const float sx = float(image.nFullWidth) / float(referenceWidth);
  const float sy = float(image.nFullHeight) / float(referenceHeight);
  // Radii are scaled by the horizontal factor alone, and the divisor makes up for the vertical
  // one. A 1000 x 1000 reference on a 4000 x 3000 picture has sx = 4 and sy = 3: radius 100 with
  // aspect 1 becomes 400 across, and the divisor 0.75 makes it 300 down.
  MultiThreadComputeCircleWeights(image, c.fCenterX * sx, c.fCenterY * sy, c.fInnerRadius * sx, c.fOuterRadius * sx,
                                  c.fAspectRatio * sy / sx);
  return S_OK;
}

HRESULT FocusEffectManager::GetLinearFocusWeightImage(FocusWeightImage image, int32_t referenceWidth,
                                                      int32_t referenceHeight, const LinearFocusParameter& parameter) {
  const LinearFocusParameter& l = parameter;
  // As for the circle: a NaN, or one that sin, cos or inf - inf would make,
  // would reach the 16-bit weight conversion.
  if (!std::isfinite(l.fCenterX) || !std::isfinite(l.fCenterY) || !std::isfinite(l.fAngle) ||
      !std::isfinite(l.fInnerDistance) || !std::isfinite(l.fOuterDistance))
    return E_FAIL;
  if (!WindowPasses(image) || referenceWidth <= 0 || referenceHeight <= 0 || l.fInnerDistance < 0.0f ||
      l.fInnerDistance > l.fOuterDistance)
    return E_FAIL;
  const float sx = float(image.nFullWidth) / float(referenceWidth);
  const float sy = float(image.nFullHeight) / float(referenceHeight);
  const float s = static_cast<float>(std::sin(-double(l.fAngle)));
  const float c = static_cast<float>(std::cos(-double(l.fAngle)));
  // The line is turned in reference space, so unequal scales change its slope and the limits have
  // to follow. With sx = 4, sy = 3 and an inner distance of 100, angle 0 gives n = 1 and a limit
  // of 300 rows; a quarter turn gives n = 0.75 and 400 columns.
  const float a = (sy / sx) * s;
  const float n = std::sqrt(c * c + a * a);
  const float lo = l.fInnerDistance * sx * ((sy / sx) / n);
  const float hi = l.fOuterDistance * sx * ((sy / sx) / n);
  // Chosen so that the line's equation is 0 at the scaled centre, which puts the centre in the
  // middle of the focus band.
  const float o = -(l.fCenterX * sx) * a + l.fCenterY * sy * c;
  MultiThreadComputeLinearWeights(image, a, -c, o, 1.0f / n, lo, hi);
  return S_OK;
}

void FocusEffectManager::SaveFocusWeightImage(const FocusWeightImage& image, const char* format, ...) {
  // A window that fails its rules would be read through null or past the
  // caller's rows.
  if (image.nFormat != 0 || !WindowPasses(image)) return;
  // The name is built printf-style, so the arguments must match the format; a name longer than 255
  // characters is cut off.
  char path[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(path, sizeof(path), format, args);
  va_end(args);
  engutil::QvImage* out = photo::qvCreateImage({image.nWidth, image.nHeight}, 8, 1);
  for (int32_t i = 0; i < image.nHeight; ++i) {
    const uint16_t* in = Row(reinterpret_cast<uint8_t*>(image.pData), image.nStride, i);
    uint8_t* o = out->imageData + ptrdiff_t(i) * out->rowStride;
    for (int32_t j = 0; j < image.nWidth; ++j) o[j] = static_cast<uint8_t>(in[j] >> 8);
  }
  photo::qvSaveImage(path, out);
  photo::qvReleaseImage(&out);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
