/*
 * Turns four stored corners into an output size and then into a resampled picture. SetCorners
 * keeps the corners and photograph size and derives fAspectRatio, which QueryAutoNoteResultSize
 * reads, falling back to edge lengths when it is -1. GetWarpPerspective uses the corners but not
 * the ratio, so dst alone fixes the output shape, and the corners have to be in pixel coordinates
 * of src. It copies one destination-to-source transform into the worker parameters, runs the
 * bands, then pads rows by their alpha.
 */
#include "photo/note/PerspectiveWarper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "photo/note/PerspectiveTransformTool.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

using Matrix = engutil::TqMatrix<double>;

constexpr int kBilinear = 2;

Matrix Column(double x, double y, double z) {
  Matrix m(3, 1);
  m(0, 0) = x, m(1, 0) = y, m(2, 0) = z;
  return m;
}

// The x and y components of a 3 x 1 column.
Matrix Planar(const Matrix& v) {
  Matrix m(2, 1);
  m(0, 0) = v(0, 0), m(1, 0) = v(1, 0);
  return m;
}

double SquaredLength(const Matrix& v) { return (v.Transpose() * v)(0, 0); }

// Nearest integer, ties to even; false for a value that is not finite or
// lies past int32.
bool RoundToInt(float value, int32_t& out) {
  if (!std::isfinite(value)) return false;
  const float rounded = std::nearbyint(value);
  // The upper bound is 2^31 with >= because 2^31 - 1 has no exact single-precision value; -2^31
  // itself still fits.
  if (rounded >= 2147483648.0f || rounded < -2147483648.0f) return false;
  out = int32_t(rounded);
  return true;
}

// Positive size and room for four bytes a pixel in every row.
bool Addressable(const AutoNoteImage& picture) {
  return picture.nWidth > 0 && picture.nHeight > 0 && int64_t(picture.nStride) >= int64_t(picture.nWidth) * 4;
}

float Distance(const AutoNotePoint& a, const AutoNotePoint& b) {
  const float dx = float(a.x - b.x), dy = float(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

PerspectiveWarper::PerspectiveWarper() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &PerspectiveWarper::PerspectiveWarperMultiCore,
              [this](PerspectiveWarperThreadParam& p, int32_t i) {
                p.nIndex = i;
                p.pOwner = this;
                p.nInterpolation = 1;
              },
              pThreadParam, pThreadShell);
  nThreadCount = count;
}

PerspectiveWarper::~PerspectiveWarper() {
  // The shells go first, the last one first (delete[] runs backwards).
  pThreadShell.reset();
  pThreadParam.reset();
}

void PerspectiveWarper::SetThreadPool(PThreadPool* pool) {
  pThreadPool = pool;
  for (int32_t i = 0; i < nThreadCount; ++i) pThreadShell[i].SetThreadPool(pool);
}

void PerspectiveWarper::SetInternalParameter(AutoNoteInternalParameter parameter) { param = parameter; }

void PerspectiveWarper::SetCorners(AutoNoteCorners cornersIn, int32_t width, int32_t height) {
  corners = cornersIn;
  nImageWidth = width;
  nImageHeight = height;
  fAspectRatio = float(CalculateAspectRatio(corners, width, height));
}

// Treats the document as a parallelogram seen by a pinhole camera whose axis meets the picture's
// centre. The corner columns are viewing rays; k0, k1 and k2 are the depths of top right, bottom
// right and bottom left, relative to a top-left depth of 1. With a focal length in units of the
// longer picture side, the ratio is top edge over right edge in space.
double PerspectiveWarper::CalculateAspectRatio(const AutoNoteCorners& c, int32_t width, int32_t height) {
  if (width <= 0) return -1.0;
  const double s = double(std::max(width, height));
  auto normalised = [&](const AutoNotePoint& p) {
    // Centred and scaled: in a 4000 x 3000 photograph (0, 0) becomes (-0.5, -0.375).
    return Column(double(p.x) / s - 0.5 * width / s, double(p.y) / s - 0.5 * height / s, 1.0);
  };
  Matrix qTL = normalised(c.ptTopLeft), qTR = normalised(c.ptTopRight);
  Matrix qBL = normalised(c.ptBottomLeft), qBR = normalised(c.ptBottomRight);

  // q_TL = k0 q_TR - k1 q_BR + k2 q_BL.
  Matrix basis(3, 3);
  for (int r = 0; r < 3; ++r) {
    basis(r, 0) = qTR(r, 0);
    basis(r, 1) = -qBR(r, 0);
    basis(r, 2) = qBL(r, 0);
  }
  Matrix inverse(3, 3);
  if (!GetInvert(basis, inverse)) return -1.0;
  const Matrix k = inverse * qTL;
  const double k0 = k(0, 0), k1 = k(1, 0), k2 = k(2, 0);
  // Nearly head-on: no estimate.
  if (std::fabs(1.0 - k0) < double(0.01f) && std::fabs(1.0 - k2) < double(0.01f)) return -1.0;

  const Matrix f2 = Planar(qTL - k0 * qTR);
  const Matrix g2 = Planar(k2 * qBL - qTL);
  const double cross = f2(0, 0) * g2(1, 0) - f2(1, 0) * g2(0, 0);
  const double d = SquaredLength((1.0 - k2) * f2 - (k0 - 1.0) * g2);
  // When d is too small to divide by, the limit stays near the largest float and has no effect;
  // otherwise it is at least 0.5.
  double fMax = 3.4028234663852886e38;
  if (d > 1.1754943508222875e-38) fMax = std::max(std::sqrt(1.4202766197088148 * cross * cross / d), 0.5);

  double focal = std::min(1.0, fMax);
  // The top and left edges have to be perpendicular: a.b + focal^2 (1 - k0)(1 - k2) = 0, solved
  // for q = focal^2. With k0 = 0.8, k2 = 1.25 and a.b = 0.032, q is -0.032 / -0.05 = 0.64 and the
  // focal length 0.8, unless fMax is lower. A depth within 0.02 of 1 makes the divisor tiny, and q
  // <= 0 has no usable root; both keep min(1, fMax).
  if (!(std::fabs(1.0 - k0) < double(0.02f) || std::fabs(1.0 - k2) < double(0.02f))) {
    const Matrix a = f2;
    const Matrix b = Planar(qTL - k2 * qBL);
    const double q = -(a.Transpose() * b)(0, 0) / ((1.0 - k0) * (1.0 - k2));
    if (q > 0) focal = std::min(std::sqrt(q), fMax);
  }

  // The planar parts above ignore the third component, so the focal length can replace its 1 only
  // now, before lengths in space are taken.
  qTL(2, 0) = qTR(2, 0) = qBR(2, 0) = qBL(2, 0) = focal;
  const Matrix pTL = qTL, pTR = k0 * qTR, pBR = k1 * qBR;
  const double top = std::sqrt(SquaredLength(pTL - pTR));
  const double right = std::sqrt(SquaredLength(pTR - pBR));
  return right > 0 ? top / right : -1.0;
}

// The width comes from the unrounded height: area 1200000 at a ratio of 4/3 gives a side of
// 948.68, hence 1265 x 949. A ratio of 0 or NaN leads to a value that is not finite, which
// RoundToInt refuses.
bool PerspectiveWarper::CalculateWidthHeight(int32_t area, int32_t& width, int32_t& height) const {
  const float r = fAspectRatio;
  const float side = std::sqrt(float(area) / r);
  int32_t w = 0, h = 0;
  if (!RoundToInt(side, h) || !RoundToInt(side * r, w)) return false;
  width = w, height = h;
  return true;
}

// One common factor scales both mean edge lengths: means of 100 and 50 with area 20000 give t = 2
// and 200 x 100.
bool PerspectiveWarper::CalculateWidthHeightSimple(int32_t area, int32_t& width, int32_t& height) const {
  const float top = Distance(corners.ptTopLeft, corners.ptTopRight);
  const float bottom = Distance(corners.ptBottomLeft, corners.ptBottomRight);
  const float left = Distance(corners.ptTopLeft, corners.ptBottomLeft);
  const float right = Distance(corners.ptTopRight, corners.ptBottomRight);
  const float meanWidth = (top + bottom) * 0.5f, meanHeight = (left + right) * 0.5f;
  if (meanWidth < 1.0f || meanHeight < 1.0f) return false;
  const float t = std::sqrt(float(area) / (meanWidth * meanHeight));
  int32_t w = 0, h = 0;
  if (!RoundToInt(meanWidth * t, w) || !RoundToInt(meanHeight * t, h)) return false;
  width = w, height = h;
  return true;
}

bool PerspectiveWarper::QueryAutoNoteResultSize(int32_t area, int32_t& width, int32_t& height) const {
  // A negative area has no square root: refused like 0.
  if (area <= 0) return false;
  int32_t w = 0, h = 0;
  const bool sized = fAspectRatio != -1.0f ? CalculateWidthHeight(area, w, h) : CalculateWidthHeightSimple(area, w, h);
  if (!sized) return false;
  width = w, height = h;
  // A small area can round one side to 0; the outputs are then already written although the answer
  // is false.
  return w > 0 && h > 0;
}

void PerspectiveWarper::TransformPoint(float x, float y, float& xOut, float& yOut, const double transform[3][3]) {
  const double dx = x, dy = y;
  const float u = float(transform[0][0] * dx + transform[0][1] * dy + transform[0][2]);
  const float v = float(transform[1][0] * dx + transform[1][1] * dy + transform[1][2]);
  const float w = float(transform[2][0] * dx + transform[2][1] * dy + transform[2][2]);
  xOut = u / w;
  yOut = v / w;
}

bool PerspectiveWarper::GetInvert(const Matrix& matrix, Matrix& inverse) {
  float in[9], out[9], work[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) in[r * 3 + c] = float(matrix(r, c));
  // Strides (4, 12) read the row-major array transposed and write the
  // inverse transposed back: out is the inverse itself.
  if (ippmInvert_m_32f(in, 4, 12, work, out, 4, 12, 3) != ippStsNoErr) return false;
  Matrix result(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) result(r, c) = double(out[r * 3 + c]);
  inverse = std::move(result);
  return true;
}

bool PerspectiveWarper::IsCornerOutOfImage(const AutoNoteCorners& c) const {
  for (const AutoNotePoint* p : {&c.ptTopLeft, &c.ptTopRight, &c.ptBottomLeft, &c.ptBottomRight})
    if (p->x < 0 || p->x >= nImageWidth || p->y < 0 || p->y >= nImageHeight) return true;
  return false;
}

// Has to follow SetCorners, which overwrites the ratio. 1.52 lies 0.02 from 3:2 and stays; 1.42 is
// 0.08 from its nearest candidate and becomes -1, which sends the size query to the edge lengths.
void PerspectiveWarper::CheckValidAspectRatio() {
  static const float VALID_CANDIDATE[5][2] = {{1, 1}, {3, 2}, {4, 3}, {5, 4}, {16, 9}};
  for (const auto& pair : VALID_CANDIDATE)
    if (std::fabs(fAspectRatio - pair[0] / pair[1]) <= 0.03f || std::fabs(fAspectRatio - pair[1] / pair[0]) <= 0.03f)
      return;
  fAspectRatio = -1.0f;
}

bool PerspectiveWarper::GetWarpPerspective(AutoNoteImage src, AutoNoteImage& dst) {
  if (!src.pData || !dst.pData || src.nFormat != 0 || dst.nFormat != 0) return false;
  // Sizes and strides that the clearing and the bands would run past.
  if (!Addressable(src) || !Addressable(dst)) return false;
  // Reset after the argument checks, so a call refused by them keeps the flag of the previous
  // warp.
  bNeedFillBlack = false;

  const double w = dst.nWidth, h = dst.nHeight;
  // Clockwise from the top left; q follows the same order because the pairs are matched by index.
  const double rect[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const AutoNotePoint* q[4] = {&corners.ptTopLeft, &corners.ptTopRight, &corners.ptBottomRight, &corners.ptBottomLeft};
  double quad[4][2];
  for (int i = 0; i < 4; ++i) quad[i][0] = double(q[i]->x), quad[i][1] = double(q[i]->y);
  double toQuad[3][3];
  if (!PerspectiveTransformTool::ClapackGetPerspectiveTransform(rect, quad, toQuad)) return false;

  // The 0.5 % margin.
  const float mx = 0.005f * float(dst.nWidth), my = 0.005f * float(dst.nHeight);
  const float fw = float(dst.nWidth), fh = float(dst.nHeight);
  const float inner[4][2] = {{mx, my}, {fw - mx, my}, {fw - mx, fh - my}, {mx, fh - my}};
  double trimmed[4][2];
  // Carries the inset rectangle into the photograph; the second transform then stretches that
  // smaller quadrilateral over the whole output. At an output width of 1000 the inset is 5 pixels
  // on either side.
  for (int i = 0; i < 4; ++i) {
    float x = 0, y = 0;
    TransformPoint(inner[i][0], inner[i][1], x, y, toQuad);
    trimmed[i][0] = x, trimmed[i][1] = y;
  }
  double transform[3][3];
  if (!PerspectiveTransformTool::ClapackGetPerspectiveTransform(rect, trimmed, transform)) return false;

  const bool outside = IsCornerOutOfImage(corners);
  if (outside) std::memset(dst.pData, 0, size_t(dst.nStride) * size_t(dst.nHeight));

  nStage = 1;
  int32_t row = 0;
  for (int32_t k = 0; k < nThreadCount; ++k) {
    const int32_t remaining = dst.nHeight - row;
    // Remaining rows over remaining workers, rounded up: 10 rows for 4 workers give 3, 3, 2, 2.
    // The last worker takes whatever is left, so the bands cover every row once; with fewer rows
    // than workers some bands are empty.
    const int32_t rows = (remaining + (nThreadCount - k) - 1) / (nThreadCount - k);
    PerspectiveWarperThreadParam& p = pThreadParam[k];
    p.pSrc = src.pData;
    p.srcSize = {src.nWidth, src.nHeight};
    p.nSrcStride = src.nStride;
    p.srcRoi = {0, 0, src.nWidth, src.nHeight};
    p.pDst = dst.pData;
    p.nDstStride = dst.nStride;
    p.dstRoi = {0, row, dst.nWidth, rows};
    std::memcpy(p.transform, transform, sizeof(transform));
    p.nInterpolation = kBilinear;
    row += rows;
  }
  ForkJoinShares(pThreadShell.get(), nThreadCount, [this](int32_t k) { RunBand(pThreadParam[k]); });

  // Padding reads the alpha that the bands wrote, so it can start only after all of them are done.
  if (outside) {
    PadBoundary(dst);
    bNeedFillBlack = true;
  }
  return true;
}

void* PerspectiveWarper::PerspectiveWarperMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const PerspectiveWarperThreadParam*>(param);
  if (p.pOwner->nStage != 1) return nullptr;
  RunBand(p);
  return nullptr;
}

void PerspectiveWarper::RunBand(const PerspectiveWarperThreadParam& p) {
  PerspectiveTransformTool::WarpPerspectiveBack4Channels(p.pSrc, p.srcSize, p.nSrcStride, p.srcRoi, p.pDst,
                                                         p.nDstStride, p.dstRoi, p.transform, p.nInterpolation);
}

// Copies three of the four bytes, so the alpha of 0 goes on marking the pixel as uncovered. A
// first of -1 (no covered pixel) or 0 (nothing to its left) changes nothing.
void PerspectiveWarper::PadLeft(AutoNoteImage& picture, int32_t first, int32_t row) {
  if (first <= 0 || first >= picture.nWidth) return;
  uint8_t* line = picture.pData + ptrdiff_t(row) * picture.nStride;
  const uint8_t* from = line + ptrdiff_t(first) * 4;
  for (int32_t x = 0; x < first; ++x) std::memcpy(line + ptrdiff_t(x) * 4, from, 3);
}

void PerspectiveWarper::PadRight(AutoNoteImage& picture, int32_t last, int32_t row) {
  if (last < 0 || last >= picture.nWidth - 1) return;
  uint8_t* line = picture.pData + ptrdiff_t(row) * picture.nStride;
  const uint8_t* from = line + ptrdiff_t(last) * 4;
  for (int32_t x = last + 1; x < picture.nWidth; ++x) std::memcpy(line + ptrdiff_t(x) * 4, from, 3);
}

// Finds the first run of non-zero alpha in each row. Alphas 0 0 255 255 0 give first = 2 and last
// = 3: pixels 0 and 1 take the colour of 2, pixel 4 that of 3. A run reaching the right edge
// leaves last at nWidth, which PadRight ignores, and a row without coverage stays as it is.
void PerspectiveWarper::PadBoundary(AutoNoteImage& picture) {
  for (int32_t y = 0; y < picture.nHeight; ++y) {
    const uint8_t* line = picture.pData + ptrdiff_t(y) * picture.nStride;
    int32_t first = -1, last = picture.nWidth;
    uint8_t previous = 0;
    for (int32_t x = 0; x < picture.nWidth; ++x) {
      const uint8_t alpha = line[ptrdiff_t(x) * 4 + 3];
      if (previous == 0 && alpha != 0 && first < 0) first = x;
      if (previous != 0 && alpha == 0) {
        last = x - 1;
        break;
      }
      previous = alpha;
    }
    if (first > last) continue;
    PadLeft(picture, first, y);
    PadRight(picture, last, y);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
