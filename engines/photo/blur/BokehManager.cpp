// The bokeh manager's requests: the window rules, the Set that builds the
// levels, the Get that picks a level, blurs the window's rectangle on it and
// resamples it into the caller's window, the workers' lifetime, the release
// and the debug dumps.
#include "photo/blur/BokehManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "photo/base/QvImageUtil.h"
#include "platform/VxResult.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The rules every window record passes; `strideOk` is the form's own one.
template <typename Record>
bool WindowPasses(const Record& r, bool pixelsOk, bool strideOk) {
  // Position and size are added in 64 bits, since a large position plus a large width could wrap a
  // 32-bit sum and pass the test.
  return r.nWidth > 0 && r.nHeight > 0 && pixelsOk && strideOk && r.nFullWidth > 0 && r.nFullHeight > 0 &&
         r.nX >= 0 && r.nX < r.nFullWidth && r.nY >= 0 && r.nY < r.nFullHeight &&
         int64_t(r.nX) + r.nWidth <= r.nFullWidth && int64_t(r.nY) + r.nHeight <= r.nFullHeight;
}

bool ImagePasses(const BokehImage& r) {
  // A pixel takes 8 bytes, four 16-bit channels, so a window 100 wide needs a stride of at least
  // 800.
  return WindowPasses(r, r.pData != nullptr, r.nFormat == 0 && int64_t(r.nStride) >= 8 * int64_t(r.nWidth));
}

bool ChunkPasses(const BokehImageChunk& r) { return WindowPasses(r, r.ppRows != nullptr, r.nStride == 0); }

template <typename Record>
bool IsWholePicture(const Record& r) {
  return r.nX == 0 && r.nY == 0 && r.nWidth == r.nFullWidth && r.nHeight == r.nFullHeight;
}

// One axis of the chunk form's bilinear step: the two positions (inside
// [first, last]) and their 8-bit weights.
void ChunkTaps(float p, int32_t first, int32_t last, int32_t* near, int32_t* far, uint32_t* wNear, uint32_t* wFar) {
  const int32_t p0 = static_cast<int32_t>(p);  // toward zero
  // The sign of p is tested as well, because -0.4 truncates to 0 and would otherwise count as
  // inside.
  if (p < 0.0f || p0 < 0) {
    *near = *far = first;
    *wNear = 256;
    *wFar = 0;
  } else if (p0 >= last - first) {
    *near = *far = last;
    *wNear = 256;
    *wFar = 0;
  } else {
    // The two weights add up to 256. With first 10, last 19 and p = 2.25, near is 12 with weight
    // 192 and far is 13 with weight 64.
    const uint32_t a = std::min(static_cast<uint32_t>(std::nearbyint((p0 + 1 - p) * 256.0f)), 256u);
    *near = first + p0;
    *far = first + p0 + 1;
    *wNear = a;
    *wFar = 256 - a;
  }
}

}  // namespace

BokehManager::BokehManager(unsigned long value) : m_nValue(value) {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // The worker entry is static and receives just a record, so each record carries the manager's
  // address.
  MakeWorkers(count, &BokehManager::BokehManagerMultiCore,
              [this](BokehThreadParam& p, int32_t) { p.manager = this; }, m_pThreadParam, m_pThreadShell);
  m_nThreadCount = count;
}

BokehManager::~BokehManager() {
  // The shells go first, the last one first (delete[] runs backwards).
  m_pThreadShell.reset();
  m_pThreadParam.reset();
  ReleaseBuffer();
}

void BokehManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

HRESULT BokehManager::ReleaseBuffer() {
  for (int j = 0; j < kMaxLevels; ++j) {
    photo::qvReleaseImage(&m_pLevelColor[j]);
    photo::qvReleaseImage(&m_pLevelWeight[j]);
    m_levelSize[j] = {0, 0};
  }
  photo::qvReleaseImage(&m_pResultImage);
  engutil::g_memory_manager.AlignedFree(m_buffer.data);
  m_buffer.data = nullptr;
  // The capacity goes to 0 with the pointer; a value left over would describe a block that is
  // gone.
  m_buffer.capacity = 0;
  m_nSourceWidth = m_nSourceHeight = 0;
  m_nLevelCount = 0;
  m_bSourceSet = false;
  return S_OK;
}

HRESULT BokehManager::SetEnableNewAlgorithm(bool enable) {
  m_bNewAlgorithm = enable;
  return S_OK;
}

template <typename Record>
HRESULT BokehManager::SetSource(Record& source) {
  // The levels are rebuilt in place: until the rebuild is whole no Get may
  // read them, so a Set that runs out of memory leaves no source set.
  m_bSourceSet = false;
  // The row header gives both record forms the same view, so the level building exists once.
  ImageRowHeader rows;
  rows.Attach(source);
  MakeScaledImages(rows);
  m_bSourceSet = true;
  return S_OK;
}

HRESULT BokehManager::SetBokehImage(BokehImage source) {
  // Checked before SetSource clears the flag, so a refused picture leaves the earlier source
  // usable.
  if (!ImagePasses(source) || !IsWholePicture(source)) return E_FAIL;
  return SetSource(source);
}

HRESULT BokehManager::SetBokehImageChunk(BokehImageChunk source) {
  if (!ChunkPasses(source) || !IsWholePicture(source)) return E_FAIL;
  return SetSource(source);
}

// Reads the mode from m_nLastMode, which the caller must have stored beforehand. The result is a
// valid index only while at least one level exists.
int BokehManager::DetermineScaleLevel(const engutil::QvRect& roi, const engutil::QvSize& fullSize) const {
  if (m_nLastMode == static_cast<int32_t>(kBokehProduction)) return 0;
  const float rw = float(roi.width) / float(fullSize.width);
  const float rh = float(roi.height) / float(fullSize.height);
  for (int i = 0; i < m_nLevelCount; ++i) {
    const float W = float(m_levelSize[i].width), H = float(m_levelSize[i].height);
    const float longSide = std::max(W, H) / 1600.0f;
    // The window's pixels on the level times the square of its long side, as the aperture's area
    // grows with that square. A whole 4:3 picture costs 0.75 at 1600 x 1200, about 0.24 at 1200 x
    // 900 and 0.05 at 800 x 600, so preview takes the last. A window of half the width and height
    // costs 0.19 and then 0.06, and takes the second.
    const float cost = (rw * W / 1600.0f) * (rh * H / 1600.0f) * (longSide * longSide);
    if (cost < 0.1f) return i;
  }
  return m_nLevelCount - 1;
}

// Finds the level pixels that bilinear resampling of the window needs. It uses m_nChosenLevel, so
// the level has to be picked first.
engutil::QvRect BokehManager::ComputeRequiredROI(const engutil::QvRect& roi, const engutil::QvSize& fullSize) const {
  const engutil::QvSize level = m_levelSize[m_nChosenLevel];
  if (level.width == fullSize.width && level.height == fullSize.height) return roi;
  const float sx = float(level.width) / float(fullSize.width);
  const float sy = float(level.height) / float(fullSize.height);
  auto clamp = [](float v, int32_t hi) {
    return static_cast<int32_t>(std::min(std::max(std::nearbyint(v), 0.0f), float(hi)));
  };
  // Pixel centres are mapped, then widened to whole neighbours. For a full width of 3200 on a 1600
  // level, a window at x = 100, 200 wide, starts at 49.75 and ends at 149.25; x0 becomes 49 and
  // x1, which is exclusive, 151.
  const int32_t x0 = clamp(std::floor(sx * (roi.x + 0.5f) - 0.5f), level.width);
  const int32_t y0 = clamp(std::floor(sy * (roi.y + 0.5f) - 0.5f), level.height);
  const int32_t x1 = clamp(std::ceil(sx * (roi.x + roi.width - 0.5f) + 0.5f), level.width);
  const int32_t y1 = clamp(std::ceil(sy * (roi.y + roi.height - 0.5f) + 0.5f), level.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void BokehManager::RecreateQvImage(engutil::QvImage** image, const engutil::QvSize& size, int depth, int channels) {
  engutil::QvImage* p = *image;
  // A fitting picture is kept with its pixels, so outside the current rectangle the result picture
  // may still hold an earlier Get.
  if (p != nullptr && p->width == size.width && p->height == size.height && p->depth == depth &&
      p->channels == channels)
    return;
  photo::qvReleaseImage(image);
  *image = photo::qvCreateImage(size, depth, channels);
  if (*image == nullptr) throw std::bad_alloc();
}

engutil::QvRect BokehManager::MakeScaledBokehImage(const engutil::QvRect& roi, const engutil::QvSize& fullSize,
                                                   BokehProcessMode mode, BokehShape shape, int32_t strength) {
  // The order matters: the level choice reads the mode stored here, and the rectangle depends on
  // the chosen level.
  m_nLastMode = static_cast<int32_t>(mode);
  m_nLastShape = static_cast<int32_t>(shape);
  m_nLastStrength = std::min(std::max(strength, 0), 100);
  m_nChosenLevel = DetermineScaleLevel(roi, fullSize);
  const engutil::QvSize level = m_levelSize[m_nChosenLevel];
  RecreateQvImage(&m_pResultImage, level, 16, 4);
  const engutil::QvRect levelRect = ComputeRequiredROI(roi, fullSize);
  const ConvolutionType type = GetConvolutionType(shape);

  bool blurred = false;
  if (m_nLastStrength > 0) {
    // Ties the aperture to the level's size, so that it covers about the same share of the picture
    // on each level. At strength 50 the power is about 0.616: a long side of 1600 gives size 51,
    // one of 800 gives 25.
    const float reach = std::min(float(std::max(level.width, level.height)) / 1600.0f, 1.0f);
    const float scale = reach * static_cast<float>(std::pow(m_nLastStrength / 100.0, 0.7));
    // The half flags follow the convolution type, so the taps cover just the half that is applied
    // after folding.
    m_kernel.SetKernelParameter(shape, scale, IsSymmetricX(type), IsSymmetricY(type));
    // A kernel of one value would change nothing, so the pixels are copied instead. This happens
    // at strength 1 on a level with a long side of 400, where 81 x scale is about 0.8.
    if (m_kernel.GetSize() != 1) {
      Convolve(levelRect, type);
      blurred = true;
    }
  }
  if (!blurred) CopyUnblurred(levelRect);
  return levelRect;
}

HRESULT BokehManager::GetBokehImage(BokehImage output, BokehProcessMode mode, BokehShape shape, int32_t strength) {
  if (!m_bSourceSet || !ImagePasses(output)) return E_FAIL;
  const engutil::QvRect r =
      MakeScaledBokehImage({output.nX, output.nY, output.nWidth, output.nHeight},
                           {output.nFullWidth, output.nFullHeight}, mode, shape, strength);
  const engutil::QvImage* result = m_pResultImage;
  const IppiSize srcSize{result->width, result->height};
  const IppiRect srcRect{r.x, r.y, r.width, r.height};
  const IppiRect dstRect{0, 0, output.nWidth, output.nHeight};
  int bytes = 0;
  ippiResizeGetBufSize(srcRect, dstRect, result->channels, IPPI_INTER_LINEAR, &bytes);
  Ipp8u* scratch = nullptr;
  // The query's status is not read: a negative size it answered would turn
  // into a request of nearly 2^64 bytes.
  engutil::AutoAlignedMallocByManager<Ipp8u> hold(scratch, uint64_t(std::max(bytes, 0)));
  // The shift is the negated window origin, in output pixels: with a factor of 2 and nX = 100,
  // level position 50 lands on output position 0. The source rectangle keeps reading to the pixels
  // this Get produced.
  ippiResizeSqrPixel_16u_C4R(reinterpret_cast<const Ipp16u*>(result->imageData), srcSize, result->rowStride, srcRect,
                             reinterpret_cast<Ipp16u*>(output.pData), output.nStride, dstRect,
                             double(output.nFullWidth) / double(result->width),
                             double(output.nFullHeight) / double(result->height), -double(output.nX),
                             -double(output.nY), IPPI_INTER_LINEAR, scratch);
  return S_OK;
}

void BokehManager::ResizeToChunkImage(const uint16_t* source, const IppiSize& sourceSize, int sourceStride,
                                      const IppiRect& levelRect, uint8_t** rows, int width, int height, float scaleX,
                                      float scaleY, float shiftX, float shiftY) {
  (void)sourceSize;
  // The output rows and columns the level rectangle covers, clipped to the window. A rectangle at
  // x = 49, 102 wide, with scale 2 and shift 100 reaches from -2 to 202, so a window 200 wide is
  // filled from 0 to 200.
  const int32_t r0 = std::max(static_cast<int32_t>(std::nearbyint(levelRect.y * scaleY - shiftY)), 0);
  const int32_t r1 = std::min(static_cast<int32_t>(std::nearbyint((levelRect.y + levelRect.height) * scaleY - shiftY)),
                              height);
  const int32_t c0 = std::max(static_cast<int32_t>(std::nearbyint(levelRect.x * scaleX - shiftX)), 0);
  const int32_t c1 = std::min(static_cast<int32_t>(std::nearbyint((levelRect.x + levelRect.width) * scaleX - shiftX)),
                              width);
  if (r0 >= r1 || c0 >= c1) return;
  // Level positions are measured from the rectangle's origin, so that only
  // pixels this Get wrote are read.
  struct Tap {
    int32_t near, far;
    uint32_t wNear, wFar;
  };
  // Column positions are the same for every row, so they are worked out once.
  std::vector<Tap> cols(size_t(c1 - c0));
  for (int32_t c = c0; c < c1; ++c) {
    Tap& t = cols[size_t(c - c0)];
    // The inverse of the window mapping, through pixel centres. With scale 2, shift 100 and the
    // rectangle at 49, column 0 gives 0.75: level column 49 gets weight 64 and column 50 gets 192.
    const float px = (c + 0.5f + shiftX) / scaleX - 0.5f - levelRect.x;
    ChunkTaps(px, levelRect.x, levelRect.x + levelRect.width - 1, &t.near, &t.far, &t.wNear, &t.wFar);
  }
  for (int32_t r = r0; r < r1; ++r) {
    Tap t;
    const float py = (r + 0.5f + shiftY) / scaleY - 0.5f - levelRect.y;
    ChunkTaps(py, levelRect.y, levelRect.y + levelRect.height - 1, &t.near, &t.far, &t.wNear, &t.wFar);
    // The stride counts bytes, so the row step is taken on a byte pointer before the cast back.
    const uint16_t* top = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(source) +
                                                            ptrdiff_t(t.near) * sourceStride);
    const uint16_t* bottom = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(source) +
                                                               ptrdiff_t(t.far) * sourceStride);
    uint16_t* out = reinterpret_cast<uint16_t*>(rows[r]);
    for (int32_t c = c0; c < c1; ++c) {
      const Tap& h = cols[size_t(c - c0)];
      for (int k = 0; k < 4; ++k) {
        // The four weight products add up to 65536, so the shift by 16 divides by their sum and
        // 32768 rounds to nearest. With all four samples at 65535 the sum is 4294934528, which
        // still fits 32 bits.
        const uint32_t v = (t.wNear * (h.wNear * top[4 * h.near + k] + h.wFar * top[4 * h.far + k]) +
                            t.wFar * (h.wNear * bottom[4 * h.near + k] + h.wFar * bottom[4 * h.far + k]) + 32768u) >>
                           16;
        out[4 * c + k] = static_cast<uint16_t>(std::min(v, 65535u));
      }
    }
  }
}

HRESULT BokehManager::GetBokehImageChunk(BokehImageChunk output, BokehProcessMode mode, BokehShape shape,
                                         int32_t strength) {
  if (!m_bSourceSet || !ChunkPasses(output)) return E_FAIL;
  const engutil::QvRect r =
      MakeScaledBokehImage({output.nX, output.nY, output.nWidth, output.nHeight},
                           {output.nFullWidth, output.nFullHeight}, mode, shape, strength);
  const engutil::QvImage* result = m_pResultImage;
  const float fx = float(output.nFullWidth) / float(result->width);
  const float fy = float(output.nFullHeight) / float(result->height);
  // The origin is passed with a positive sign, unlike in the other form, because
  // ResizeToChunkImage subtracts it itself. Rows and columns written through ppRows count from the
  // window's corner, not from the full picture's.
  ResizeToChunkImage(reinterpret_cast<const uint16_t*>(result->imageData), {result->width, result->height},
                     result->rowStride, {r.x, r.y, r.width, r.height}, output.ppRows, output.nWidth, output.nHeight,
                     fx, fy, float(output.nX), float(output.nY));
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
