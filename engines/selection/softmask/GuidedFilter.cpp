/*
 * Smooths an 8-bit plane along the edges of a guide image, and does so for an alpha inside a
 * rectangle. GuidedFilter::Process builds integral tables of the guide, derives coefficients a and
 * b per pixel, overwrites the same tables with the integrals of a and b, and averages those into
 * the result, so its steps must keep that order. The two MattingGuidedFilter::Process forms differ
 * in how they make the grey guide; both pass a conversion callback to Run, which filters tile by
 * tile with a GuidedFilter of its own for each.
 */
#include "selection/softmask/GuidedFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/ImagePrimitives.h"

namespace VX_SELECTION_NS {

// In the byte order of a BGR pixel. The weights add up to 1, so a neutral pixel keeps its level:
// (100, 100, 100) gives 100.
const float ipp_bgr_to_gray_coeff[3] = {0.114f, 0.587f, 0.299f};

namespace {

// Integral entries are kept as the bit patterns of unsigned sums: the
// wrap-around is intended and unsigned arithmetic keeps it defined.
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Corner indices into an integral table. Entry (y, x) holds the sum over the rows above y and the
// columns left of x; the extra zero row and column spare windows at the top and left border a
// special case.
struct Window {
  size_t i00, i01, i10, i11;  // entries (y0, x0), (y0, x1 + 1), (y1 + 1, x0), (y1 + 1, x1 + 1)
  float n;
};

inline Window WindowOf(int x, int y, int w, int h, int r) {
  const int x0 = std::max(0, x - r), x1 = std::min(x + r, w - 1);
  const int y0 = std::max(0, y - r), y1 = std::min(y + r, h - 1);
  const size_t step = static_cast<size_t>(w) + 1;
  Window win;
  win.i00 = static_cast<size_t>(y0) * step + static_cast<size_t>(x0);
  win.i01 = static_cast<size_t>(y0) * step + static_cast<size_t>(x1) + 1;
  win.i10 = (static_cast<size_t>(y1) + 1) * step + static_cast<size_t>(x0);
  win.i11 = (static_cast<size_t>(y1) + 1) * step + static_cast<size_t>(x1) + 1;
  // The count shrinks with the clipping: for r = 1 in a 5 x 5 image, pixel (0, 0) has n = 4 and an
  // inner pixel n = 9. Dividing by it gives a true mean at the borders too.
  win.n = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
  return win;
}

// Wraps in the entries cancel in the subtraction, so only the window's own sum has to fit a signed
// 32-bit value. The result is read as signed because sums of scaled a and b can be negative.
inline float Sum(const int32_t* s, const Window& win) {
  const uint32_t v = U(s[win.i11]) - U(s[win.i01]) - U(s[win.i10]) + U(s[win.i00]);
  return static_cast<float>(static_cast<int32_t>(v));
}

// Fills a (w + 1) x (h + 1) integral of value(x, y).
template <class Value>
void Integrate(int w, int h, int32_t* sums, Value value) {
  const size_t step = static_cast<size_t>(w) + 1;
  std::memset(sums, 0, step * sizeof(int32_t));
  for (int y = 0; y < h; ++y) {
    int32_t* prev = sums + static_cast<size_t>(y) * step;
    int32_t* row = prev + step;
    row[0] = 0;
    // The sum of the current row so far; adding the entry above completes the rectangle. Pixels 1,
    // 2 below entries 3, 7 give 4 and 10.
    uint32_t run = 0;
    for (int x = 0; x < w; ++x) {
      run += value(x, y);
      row[x + 1] = static_cast<int32_t>(U(prev[x + 1]) + run);
    }
  }
}

// Bytes from one row of a (w + 1)-entry integral array to the next.
inline int TableStep(int w) { return (w + 1) * static_cast<int>(sizeof(int32_t)); }

inline const unsigned char* Row(const QvImage* im, int y) {
  return im->imageData + static_cast<size_t>(y) * static_cast<size_t>(im->rowStride);
}

// Round half away from zero, saturated at the 32-bit limits.
inline uint32_t RoundScaled(float v) {
  // 2.5 becomes 3 and -2.5 becomes -3. NaN counts as 0 and the limits are applied before the cast,
  // since converting an out-of-range value to an integer is undefined.
  const double d = v >= 0.0f ? std::floor(static_cast<double>(v) + 0.5) : std::ceil(static_cast<double>(v) - 0.5);
  const double c = std::min(2147483647.0, std::max(-2147483648.0, std::isnan(d) ? 0.0 : d));
  return static_cast<uint32_t>(static_cast<int32_t>(c));
}

// Owns a malloc block for the length of a scope. A refused request leaves p null, so p must be
// tested before use; copying is deleted because two owners would free the block twice.
template <class T>
struct Buffer {
  T* p = nullptr;
  explicit Buffer(size_t n) : p(static_cast<T*>(std::malloc(n * sizeof(T)))) {}
  ~Buffer() { std::free(p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};

void CopyPlane(const QvImage* src, QvImage* dst, int w, int h) {
  ippiCopy_8u_C1R(src->imageData, src->rowStride, dst->imageData, dst->rowStride, IppiSize{w, h});
}

}  // namespace

// Turns fractions into fixed-point integers before summing: integer window sums come out exact,
// where a long running float total would lose its low digits. The values are packed, w to a row.
void GuidedFilter::ComputeFloatingSumImage(const float* values, int32_t* sums, float scale) const {
  const int w = m_nWidth;
  Integrate(w, m_nHeight, sums,
            [&](int x, int y) { return RoundScaled(values[static_cast<size_t>(y) * static_cast<size_t>(w) + x] * scale); });
}

// Both tables share the layout WindowOf indexes. A product is at most 255 * 255 = 65025.
void GuidedFilter::ComputeJointModeImages(const QvImage* p, const QvImage* guide, int32_t* sumP, int32_t* sumIP) const {
  ippiIntegral_8u32s_C1R(p->imageData, p->rowStride, sumP, TableStep(m_nWidth), IppiSize{m_nWidth, m_nHeight}, 0);
  Integrate(m_nWidth, m_nHeight, sumIP, [&](int x, int y) {
    return static_cast<uint32_t>(Row(guide, y)[x]) * static_cast<uint32_t>(Row(p, y)[x]);
  });
}

void GuidedFilter::ComputeCoefficientImages(const int32_t* sumI, const int32_t* sumI2, const int32_t* sumP,
                                            const int32_t* sumIP, float* a, float* b) const {
  const int w = m_nWidth, h = m_nHeight, r = m_nRadius;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Window win = WindowOf(x, y, w, h, r);
      const float meanI = Sum(sumI, win) / win.n;
      const float varI = Sum(sumI2, win) / win.n - meanI * meanI;
      // With the guide filtering itself, p equals I, so the covariance is the variance and the two
      // means agree; the null sumP and sumIP are then not touched.
      float meanP = meanI, cov = varI;
      if (m_bJointMode) {
        meanP = Sum(sumP, win) / win.n;
        cov = Sum(sumIP, win) / win.n - meanI * meanP;
      }
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      // The positive epsilon keeps the divisor above zero where the guide is flat. There a is 0
      // and b is the plain mean of p; where varI is far above epsilon the fit follows the guide.
      // With p = I, meanI 100, varI 300 and epsilon 100, a is 0.75 and b is 25.
      a[i] = cov / (m_fEpsilon + varI);
      b[i] = meanP - a[i] * meanI;
    }
  }
}

void GuidedFilter::ComputeFilterResult(const QvImage* guide, const int32_t* sumA, const int32_t* sumB,
                                       QvImage* q) const {
  const int w = m_nWidth, h = m_nHeight, r = m_nRadius;
  for (int y = 0; y < h; ++y) {
    const unsigned char* g = Row(guide, y);
    unsigned char* d = q->imageData + static_cast<size_t>(y) * static_cast<size_t>(q->rowStride);
    for (int x = 0; x < w; ++x) {
      const Window win = WindowOf(x, y, w, h, r);
      // Divides out the window count together with the scale of 1000 that Process put into the
      // table; the next line does the same for 10.
      const float meanA = Sum(sumA, win) / (win.n * 1000.0f);
      const float meanB = Sum(sumB, win) / (10.0f * win.n);
      const float t = meanA * static_cast<float>(g[x]);
      // Half is added because the cast below truncates: 12.6 becomes 13.1 and is stored as 13.
      float v = (t + meanB >= 0.0f) ? (meanB + 0.5f) + t : (meanB - 0.5f) + t;
      v = std::min(255.0f, std::max(0.0f, v));  // clamping first keeps the conversion defined
      d[x] = static_cast<unsigned char>(static_cast<int>(v));
    }
  }
}

bool GuidedFilter::Process(const QvImage* p, const QvImage* guide, QvImage* q) const {
  const int w = m_nWidth, h = m_nHeight;
  // A filter sized for nothing has no pixel to write.
  if (w <= 0 || h <= 0) return true;
  // The negated comparison sends a NaN epsilon to the copy as well.
  if (m_nRadius <= 0 || !(m_fEpsilon > 0.0f)) {
    CopyPlane(p, q, w, h);
    return true;
  }
  // A table's row step must be a 32-bit byte count, and the integrals read
  // whole rows of the input and the guide.
  if (static_cast<int64_t>(w) + 1 > std::numeric_limits<int>::max() / 4 || p->rowStride < w ||
      guide->rowStride < w) {
    CopyPlane(p, q, w, h);
    return true;
  }
  // One more row and column than the image, for the zero border of the tables.
  const size_t entries = (static_cast<size_t>(w) + 1) * (static_cast<size_t>(h) + 1);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  Buffer<int32_t> s1(entries), s2(entries);
  Buffer<float> a(pixels), b(pixels);
  if (!s1.p || !s2.p || !a.p || !b.p) {
    CopyPlane(p, q, w, h);
    return false;
  }
  // s1 receives the guide's sums and s2 the sums of its squares, which together give the variance.
  if (ippiSqrIntegral_8u32s_C1R(guide->imageData, guide->rowStride, s1.p, TableStep(w), s2.p, TableStep(w),
                                IppiSize{w, h}, 0, 0) != ippStsNoErr) {
    CopyPlane(p, q, w, h);
    return true;
  }
  // The joint tables live only in this block and are freed before the result is computed. Outside
  // joint mode p takes no part in the fit and serves only the fallback copies.
  if (m_bJointMode) {
    Buffer<int32_t> sp(entries), sip(entries);
    if (!sp.p || !sip.p) {
      CopyPlane(p, q, w, h);
      return false;
    }
    ComputeJointModeImages(p, guide, sp.p, sip.p);
    ComputeCoefficientImages(s1.p, s2.p, sp.p, sip.p, a.p, b.p);
  } else {
    ComputeCoefficientImages(s1.p, s2.p, nullptr, nullptr, a.p, b.p);
  }
  // The scale factors fix the result's precision: a to 1/1000, b to 1/10.
  ComputeFloatingSumImage(a.p, s1.p, 1000.0f);
  // s1 and s2 stop describing the guide here, which is allowed only because a and b are complete
  // by now.
  ComputeFloatingSumImage(b.p, s2.p, 10.0f);
  ComputeFilterResult(guide, s1.p, s2.p, q);
  return true;
}

template <class ToGrey>
bool MattingGuidedFilter::Run(const QvImage* alpha, int colourWidth, int colourHeight, const QvRect& rect,
                              QvImage* output, ToGrey toGrey) const {
  // Missing pixels, other formats, or a colour smaller than the alpha would be
  // read or written through null or past their rows: nothing is written.
  if (!alpha || !output || !alpha->imageData || !output->imageData || alpha->channels != 1 || alpha->depth != 8 ||
      output->channels != 1 || output->depth != 8)
    return true;
  const int W = alpha->width, H = alpha->height;
  if (output->width != W || output->height != H || colourWidth < W || colourHeight < H) return true;
  // A result pixel averages a and b up to r away, and each of those was fitted on pixels up to r
  // further, hence 2r. A negative radius gives no margin.
  const int64_t m = 2 * static_cast<int64_t>(std::max(0, m_nRadius));
  // The rectangle grown by the margin and clipped to the alpha. For rect.x = 10, width 100 and
  // radius 4, m is 8, X0 is 2 and EW is 116 if the alpha is wide enough.
  const int64_t X0 = std::max<int64_t>(0, rect.x - m), Y0 = std::max<int64_t>(0, rect.y - m);
  const int64_t EW = std::min<int64_t>(static_cast<int64_t>(rect.x) + rect.width + m, W) - X0;
  const int64_t EH = std::min<int64_t>(static_cast<int64_t>(rect.y) + rect.height + m, H) - Y0;
  if (EW <= 0 || EH <= 0) return true;
  const int64_t T = 1500;
  bool whole = true;
  // The rectangle itself, relative to (X0, Y0) like the tile coordinates below; in the example
  // above it runs from 8 to 108.
  const int64_t rx0 = static_cast<int64_t>(rect.x) - X0, rx1 = static_cast<int64_t>(rect.x) + rect.width - X0;
  const int64_t ry0 = static_cast<int64_t>(rect.y) - Y0, ry1 = static_cast<int64_t>(rect.y) + rect.height - Y0;
  for (int64_t ty = 0; ty < EH; ty += T) {
    for (int64_t tx = 0; tx < EW; tx += T) {
      const int64_t cx0 = std::max(tx, rx0), cx1 = std::min({tx + T, EW, rx1});
      const int64_t cy0 = std::max(ty, ry0), cy1 = std::min({ty + T, EH, ry1});
      // A tile holding nothing but margin has no pixel to write. An empty rectangle ends here for
      // every tile.
      if (cx0 >= cx1 || cy0 >= cy1) continue;
      // The tile's input, margin included, while cx0 to cx1 is the part written. With m = 8 the
      // tile at 1500 reads 1492 to 3008, cut at EW.
      const int64_t wx0 = std::max<int64_t>(0, tx - m), wx1 = std::min(tx + T + m, EW);
      const int64_t wy0 = std::max<int64_t>(0, ty - m), wy1 = std::min(ty + T + m, EH);
      const int TW = static_cast<int>(wx1 - wx0), TH = static_cast<int>(wy1 - wy0);
      const int ax = static_cast<int>(X0 + wx0), ay = static_cast<int>(Y0 + wy0);
      const engutil::QvSize size = {TW, TH};
      engutil::QvImagePtr in(engutil::qvCreateImage(size, 8, 1));
      engutil::QvImagePtr grey(engutil::qvCreateImage(size, 8, 1));
      engutil::QvImagePtr res(engutil::qvCreateImage(size, 8, 1));
      const unsigned char* aSrc = Row(alpha, ay) + ax;
      if (in.get() && grey.get() && res.get() && toGrey(ax, ay, TW, TH, grey.get())) {
        ippiCopy_8u_C1R(aSrc, alpha->rowStride, in.get()->imageData, in.get()->rowStride, IppiSize{TW, TH});
        GuidedFilter gf;
        gf.m_nWidth = TW;
        gf.m_nHeight = TH;
        gf.m_nRadius = m_nRadius;
        gf.m_fEpsilon = m_fEpsilon;
        gf.m_bJointMode = true;
        // On failure res still holds a copy of the tile's alpha, so the copy below stays valid and
        // only the answer changes.
        if (!gf.Process(in.get(), grey.get(), res.get())) whole = false;
        const QvImage* r = res.get();
        // Row y of the grown area is row Y0 + y of the output but row y - wy0 of the tile's
        // result.
        for (int64_t y = cy0; y < cy1; ++y)
          std::memcpy(output->imageData + static_cast<size_t>(Y0 + y) * static_cast<size_t>(output->rowStride) +
                          static_cast<size_t>(X0 + cx0),
                      Row(r, static_cast<int>(y - wy0)) + (cx0 - wx0), static_cast<size_t>(cx1 - cx0));
      } else {
        // No working memory: the alpha stays unfiltered there.
        whole = false;
        for (int64_t y = cy0; y < cy1; ++y)
          std::memcpy(output->imageData + static_cast<size_t>(Y0 + y) * static_cast<size_t>(output->rowStride) +
                          static_cast<size_t>(X0 + cx0),
                      Row(alpha, static_cast<int>(Y0 + y)) + (X0 + cx0), static_cast<size_t>(cx1 - cx0));
      }
    }
  }
  return whole;
}

bool MattingGuidedFilter::Process(const QvImage* alpha, const QvImage* colour, const QvRect& rect,
                                  QvImage* output) const {
  if (!colour || !colour->imageData || colour->depth != 8 || (colour->channels != 3 && colour->channels != 4))
    return true;
  return Run(alpha, colour->width, colour->height, rect, output, [&](int x, int y, int w, int h, QvImage* grey) {
    // Run has checked that the colour covers the alpha before it calls this, so the tile lies
    // inside the colour image.
    const unsigned char* src = Row(colour, y) + static_cast<size_t>(x) * static_cast<size_t>(colour->channels);
    const IppiSize roi = {w, h};
    if (colour->channels == 4)
      ippiColorToGray_8u_AC4C1R(src, colour->rowStride, grey->imageData, grey->rowStride, roi, ipp_bgr_to_gray_coeff);
    else
      ippiColorToGray_8u_C3C1R(src, colour->rowStride, grey->imageData, grey->rowStride, roi, ipp_bgr_to_gray_coeff);
    return true;
  });
}

bool MattingGuidedFilter::Process(const QvImage* alpha, const QvImage* plane1, const QvImage* plane2,
                                  const QvImage* plane3, const QvRect& rect, QvImage* output) const {
  // Missing planes would be read through null: nothing is written.
  if (!plane1 || !plane2 || !plane3 || !plane1->imageData || !plane2->imageData || !plane3->imageData) return true;
  const int step = plane1->rowStride;
  // The smallest plane decides, so that Run's size check holds for all three.
  const int cw = std::min({plane1->width, plane2->width, plane3->width});
  const int ch = std::min({plane1->height, plane2->height, plane3->height});
  return Run(alpha, cw, ch, rect, output, [&](int x, int y, int w, int h, QvImage* grey) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(step) + static_cast<size_t>(x);
    const IppiSize roi = {w, h};
    // Interleaves the planes into a temporary BGR tile and converts it with the same call and
    // weights as the three-channel form. If that tile cannot be had, false makes Run keep the
    // alpha unfiltered here.
    if (m_bExactGraySimulation) {
      const Ipp8u* bgr[3] = {plane3->imageData + at, plane2->imageData + at, plane1->imageData + at};
      engutil::QvImagePtr tmp(engutil::qvCreateImage(engutil::QvSize{w, h}, 8, 3));
      if (!tmp.get()) return false;
      ippiCopy_8u_P3C3R(bgr, step, tmp.get()->imageData, tmp.get()->rowStride, roi);
      ippiColorToGray_8u_C3C1R(tmp.get()->imageData, tmp.get()->rowStride, grey->imageData, grey->rowStride, roi,
                               ipp_bgr_to_gray_coeff);
    } else {
      // Converts straight from the planes without a temporary image; this call wants red first,
      // the reverse of the order above.
      const Ipp8u* rgb[3] = {plane1->imageData + at, plane2->imageData + at, plane3->imageData + at};
      ippiRGBToY_JPEG_8u_P3C1R(rgb, step, grey->imageData, grey->rowStride, roi);
    }
    return true;
  });
}

}  // namespace VX_SELECTION_NS
