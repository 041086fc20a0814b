// The bokeh manager's source levels: the highlight-preserving reduction,
// the highlight weights of level 0 and the smaller levels made from it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/base/QvImageUtil.h"
#include "platform/VxResult.h"
#include "photo/blur/BokehManager.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Turns a 16-bit source picture into float colour levels with matching weight pictures, the
// largest first. MakeScaledImages picks the level sizes, has BokehResizeImage shrink the source to
// level 0 in halving steps and lets ApplyHighlight raise the bright areas and record the gain.
// Only then are the smaller levels averaged from level 0, so they carry the raised highlights too.
// The sizes must be set before ApplyHighlight runs, because its border width comes from the last
// one.
inline namespace VX_PHOTO_NS {

// Caps on the long side, in falling order because the smaller levels are shrunk from level 0.
// InitStaticMembers writes the same numbers again at start-up, so a change has to be made in both
// places.
int32_t BokehManager::m_max_scale_length[kMaxLevels] = {1600, 1200, 800};

bool BokehManager::InitStaticMembers() {
  m_max_scale_length[0] = 1600;
  m_max_scale_length[1] = 1200;
  m_max_scale_length[2] = 800;
  return true;
}

namespace {

const bool g_static_members = BokehManager::InitStaticMembers();

// The size of a w x h picture whose long side is brought down to `cap`.
engutil::QvSize CappedSize(int32_t w, int32_t h, int32_t cap) {
  // A picture that fits keeps its size. Otherwise the smaller ratio belongs to the long side: 4000
  // x 3000 with a cap of 1600 gives 0.4 and 0.533, hence 1600 x 1200.
  if (cap >= w && cap >= h) return {w, h};
  const float c = static_cast<float>(cap);
  if (c / w > c / h)
    return {std::max(static_cast<int32_t>(std::nearbyint(w * (c / h))), 1), cap};
  return {cap, std::max(static_cast<int32_t>(std::nearbyint((c / w) * h)), 1)};
}

// The two source positions and 8-bit weights of every destination index
// of one axis.
struct Taps {
  int32_t near, far;
  uint32_t wNear, wFar;
};
std::vector<Taps> AxisTaps(int32_t srcSize, int32_t dstSize) {
  std::vector<Taps> taps(dstSize);
  const float ratio = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  for (int32_t i = 0; i < dstSize; ++i) {
    const float p = (i + 0.5f) * ratio - 0.5f;
    const int32_t p0 = static_cast<int32_t>(p);
    if (p0 < 0) {
      taps[i] = {0, 0, 256, 0};
    } else if (p0 >= srcSize - 1) {
      taps[i] = {srcSize - 1, srcSize - 1, 256, 0};
    } else {
      // The cast above cuts towards zero, so a position of -0.25 gives p0 = 0 and a raw weight of
      // 1.25 x 256 = 320. The limit of 256 makes that pixel 0 alone and keeps 256 - a from
      // wrapping round.
      const uint32_t a = std::min(static_cast<uint32_t>(std::nearbyint((p0 + 1 - p) * 256.0f)), 256u);
      taps[i] = {p0, p0 + 1, a, 256 - a};
    }
  }
  return taps;
}

// One 16-bit 4-channel picture with a row view of it.
struct StepPicture {
  engutil::QvImage* image = nullptr;
  ImageRowHeader rows;
  ~StepPicture() { photo::qvReleaseImage(&image); }
};

}  // namespace

// Mixes the bilinear value of each colour channel with the brightest of its four samples, so that
// small lights fade less as the picture shrinks. t runs from 0 to 1; at 1 the brightest sample
// gets at most 43000 / 65536, about 66 percent.
void BokehManager::HighlightPreservedResize(ImageRowHeader& source, ImageRowHeader& destination, float t) {
  const uint32_t T = static_cast<uint32_t>(std::nearbyint(t * 43000.0f));
  const std::vector<Taps> rows = AxisTaps(source.nHeight, destination.nHeight);
  const std::vector<Taps> cols = AxisTaps(source.nWidth, destination.nWidth);
  const int ch = source.nChannels;
  const bool alpha = ch >= 4 && destination.nChannels >= 4;
  const int dch = destination.nChannels;
  for (int32_t i = 0; i < destination.nHeight; ++i) {
    const Taps& r = rows[i];
    const uint16_t* top = reinterpret_cast<const uint16_t*>(source.ppRows[r.near]);
    const uint16_t* bottom = reinterpret_cast<const uint16_t*>(source.ppRows[r.far]);
    uint16_t* out = reinterpret_cast<uint16_t*>(destination.ppRows[i]);
    for (int32_t j = 0; j < destination.nWidth; ++j) {
      const Taps& c = cols[j];
      const uint16_t* tl = top + c.near * ch;
      const uint16_t* tr = top + c.far * ch;
      const uint16_t* bl = bottom + c.near * ch;
      const uint16_t* br = bottom + c.far * ch;
      uint16_t* px = out + j * dch;
      for (int k = 0; k < (alpha ? 4 : 3); ++k) {
        // Every sum below stays within 32 unsigned bits: 256 x 256 x 65535
        // plus 32768 for the bilinear value, 65536 x 65535 for the mix.
        const uint32_t bilinear =
            (r.wNear * (c.wNear * tl[k] + c.wFar * tr[k]) + r.wFar * (c.wNear * bl[k] + c.wFar * br[k]) + 32768u) >>
            16;
        if (k == 3) {
          px[k] = static_cast<uint16_t>(std::min(bilinear, 65535u));
          continue;
        }
        const uint32_t m = std::max(std::max<uint32_t>(tl[k], tr[k]), std::max<uint32_t>(bl[k], br[k]));
        // The pull grows from none at 21000 to full at 59000. For m = 40000 and t = 1, f is 32768
        // and mix is 21500, so the maximum counts for about 33 percent.
        const uint32_t f = m >= 59000 ? 65536u : (m <= 21000 ? 0u : (m * 65536u - 21000u * 65536u) / 38000u);
        const uint32_t mix = (f * T) >> 16;
        const uint32_t value = (m * mix + bilinear * (65536u - mix) + 32768u) >> 16;
        px[k] = static_cast<uint16_t>(std::min(value, 65535u));
      }
    }
  }
}

// Works in halvings because one pass reads only four samples per output pixel and would skip
// source pixels at larger ratios. 4000 x 3000 to 1600 x 1200 goes through 2000 x 1500; the next
// halving would fall below the target, so the target itself ends the plan.
void BokehManager::BokehResizeImage(ImageRowHeader& source, ImageRowHeader& destination) {
  const int32_t dw = destination.nWidth, dh = destination.nHeight;
  if (source.nWidth == dw && source.nHeight == dh) {
    const size_t bytes = size_t(dw) * size_t(source.nChannels) * 2;
    for (int32_t i = 0; i < dh; ++i) std::memcpy(destination.ppRows[i], source.ppRows[i], bytes);
    return;
  }
  std::vector<engutil::QvSize> plan;
  int32_t w = source.nWidth, h = source.nHeight;
  while (w > dw || h > dh) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    if (w > dw && h > dh) {
      plan.push_back({w, h});
    } else {
      plan.push_back({dw, dh});
      break;
    }
  }
  // The last step writes straight into the destination and needs no picture here. The vector must
  // not grow later: from and to point into its elements, and a copied element would release its
  // image twice.
  std::vector<StepPicture> steps(plan.size() > 0 ? plan.size() - 1 : 0);
  ImageRowHeader* from = &source;
  for (size_t n = 0; n < plan.size(); ++n) {
    ImageRowHeader* to = &destination;
    if (n + 1 < plan.size()) {
      steps[n].image = photo::qvCreateImage(plan[n], 16, 4);
      steps[n].rows.Attach(steps[n].image);
      to = &steps[n].rows;
    }
    const float fx = static_cast<float>(from->nWidth) / static_cast<float>(to->nWidth);
    const float fy = static_cast<float>(from->nHeight) / static_cast<float>(to->nHeight);
    const float m = std::min(fx, fy);
    // The smaller of the two ratios decides. In the 4000 x 3000 case the first step has ratio 2
    // and t = 1, the second 2000 / 1600 = 1.25 and t = 0.125.
    const float t = m > 1.6f ? 1.0f : (m > 1.2f ? (m - 1.2f) / 0.39999998f : 0.0f);
    HighlightPreservedResize(*from, *to, t);
    from = to;
  }
}

// Changes the colour in place. Fully transparent pixels get colour and weight 0, even in the
// border, and so add nothing to the sums behind the smaller levels.
void BokehManager::ApplyHighlight(engutil::QvImage* colour, engutil::QvImage* weight) {
  const int32_t W = colour->width, H = colour->height;
  // Before any level was made the last level's size is 0 x 0, and the
  // border would come from a division by 0: the picture stands for it.
  const engutil::QvSize last = m_nLevelCount > 0 ? m_levelSize[m_nLevelCount - 1] : engutil::QvSize{W, H};
  // The border is one pixel of the last level measured in level 0 pixels, rounded up: 1600 against
  // 800 gives 2. The outermost pixels of the smaller levels are thus averaged from colours without
  // gain.
  const int32_t bx = static_cast<int32_t>(std::nearbyint(std::ceil(static_cast<float>(W) / last.width)));
  const int32_t by = static_cast<int32_t>(std::nearbyint(std::ceil(static_cast<float>(H) / last.height)));
  for (int32_t y = 0; y < H; ++y) {
    float* px = reinterpret_cast<float*>(colour->imageData + ptrdiff_t(y) * colour->rowStride);
    float* wt = reinterpret_cast<float*>(weight->imageData + ptrdiff_t(y) * weight->rowStride);
    const bool innerRow = y >= by && y <= H - by - 1;
    for (int32_t x = 0; x < W; ++x, px += 4) {
      if (px[3] == 0.0f) {  // a NaN alpha is not 0
        wt[x] = 0.0f;
        px[0] = px[1] = px[2] = 0.0f;
        continue;
      }
      if (!innerRow || x < bx || x > W - bx - 1) {
        wt[x] = 1.0f;
        continue;
      }
      const float mean = (px[1] + px[2] + px[0]) / 3.0f;
      // Above a mean of 58000 an extra gain rises to about 2.2 at 65535. It goes into the colour
      // but not into the stored weight.
      const float boost = std::max(mean - 58000.0f, 0.0f) * 0.00015925682f + 1.0f;
      const float s = std::min(std::max((mean - 39000.0f) * 0.000037686073f, 0.0f), 1.0f);
      // A smooth step from 1 at a mean of 39000 to 10 at 65535; s = 0.5 gives 5.5. The scaled
      // colours are floats and may exceed 65535.
      const float w = 9.0f * s * (s * (3.0f - s - s)) + 1.0f;
      for (int k = 0; k < 3; ++k) px[k] = px[k] * boost * w;
      wt[x] = w;
    }
  }
}

void BokehManager::MakeScaledImages(ImageRowHeader& source) {
  const int32_t w = source.nWidth, h = source.nHeight;
  m_nSourceWidth = w;
  m_nSourceHeight = h;
  const int32_t L = std::max(w, h);
  // s is the first cap used, so smaller pictures get fewer levels. 1600 x 1200 has 1920000 pixels
  // and starts at the 1200 cap with two levels, while 4000 x 3000 starts at 1600 with three.
  int s = 0;
  if (L <= 800)
    s = 2;
  else if (L <= 1200)
    s = 1;
  else
    s = (L < 2880 && int64_t(w) * int64_t(h) > 1440000) ? 1 : 0;
  m_nLevelCount = kMaxLevels - s;
  for (int j = 0; j < m_nLevelCount; ++j) m_levelSize[j] = CappedSize(w, h, m_max_scale_length[s + j]);

  // Level 0: the highlight-preserving reduction, as floats.
  photo::qvReleaseImage(&m_pLevelColor[0]);
  photo::qvReleaseImage(&m_pLevelWeight[0]);
  const engutil::QvSize s0 = m_levelSize[0];
  {
    StepPicture reduced;
    reduced.image = photo::qvCreateImage(s0, 16, 4);
    reduced.rows.Attach(reduced.image);
    BokehResizeImage(source, reduced.rows);
    m_pLevelColor[0] = photo::qvCreateImage(s0, 32, 4);
    for (int32_t y = 0; y < s0.height; ++y) {
      const uint16_t* in = reinterpret_cast<const uint16_t*>(reduced.rows.ppRows[y]);
      float* out = reinterpret_cast<float*>(m_pLevelColor[0]->imageData + ptrdiff_t(y) * m_pLevelColor[0]->rowStride);
      for (int32_t x = 0; x < s0.width * 4; ++x) out[x] = in[x];
    }
  }
  m_pLevelWeight[0] = photo::qvCreateImage(s0, 32, 1);
  ApplyHighlight(m_pLevelColor[0], m_pLevelWeight[0]);

  // The smaller levels, area-averaged from level 0.
  const IppiSize srcSize{s0.width, s0.height};
  const IppiRect srcRect{0, 0, s0.width, s0.height};
  // Colour and weight are resized with the same rectangles and factors, so they stay matched pixel
  // by pixel. Starting from level 0 each time keeps rounding and blur from adding up over the
  // levels.
  for (int j = 1; j < m_nLevelCount; ++j) {
    photo::qvReleaseImage(&m_pLevelColor[j]);
    photo::qvReleaseImage(&m_pLevelWeight[j]);
    const engutil::QvSize sj = m_levelSize[j];
    m_pLevelColor[j] = photo::qvCreateImage(sj, 32, 4);
    m_pLevelWeight[j] = photo::qvCreateImage(sj, 32, 1);
    const IppiRect dstRect{0, 0, sj.width, sj.height};
    const double xf = double(sj.width) / double(s0.width);
    const double yf = double(sj.height) / double(s0.height);
    for (int channels : {4, 1}) {
      int bytes = 0;
      ippiResizeGetBufSize(srcRect, dstRect, channels, IPPI_INTER_SUPER, &bytes);
      Ipp8u* scratch = nullptr;
      // The query's status is not read: a negative size it answered would
      // turn into a request of nearly 2^64 bytes.
      engutil::AutoAlignedMallocByManager<Ipp8u> hold(scratch, uint64_t(std::max(bytes, 0)));
      if (channels == 4) {
        ippiResizeSqrPixel_32f_C4R(reinterpret_cast<const float*>(m_pLevelColor[0]->imageData), srcSize,
                                   m_pLevelColor[0]->rowStride, srcRect,
                                   reinterpret_cast<float*>(m_pLevelColor[j]->imageData), m_pLevelColor[j]->rowStride,
                                   dstRect, xf, yf, 0, 0, IPPI_INTER_SUPER, scratch);
      } else {
        ippiResizeSqrPixel_32f_C1R(reinterpret_cast<const float*>(m_pLevelWeight[0]->imageData), srcSize,
                                   m_pLevelWeight[0]->rowStride, srcRect,
                                   reinterpret_cast<float*>(m_pLevelWeight[j]->imageData),
                                   m_pLevelWeight[j]->rowStride, dstRect, xf, yf, 0, 0, IPPI_INTER_SUPER, scratch);
      }
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
