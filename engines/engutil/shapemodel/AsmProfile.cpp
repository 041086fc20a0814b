/*
 * Finds, for one landmark of a shape, the offset at which the image around it best matches the
 * model's mean profile. FindBestMatchingProf resolves the landmark's model, then for each offset
 * forms a normalised profile and measures its distance from the mean through a dense or sparse
 * matrix. 1D profiles are windows of one whisker of grey differences sampled across the contour;
 * 2D profiles are square patches of a gradient matrix, which InitGradsIfNeeded or InitGrads must
 * have built beforehand, or the patches read as zeros. Shape coordinates have their origin at the
 * level's centre with y upward, while pixel rows count downward.
 */
#include "engutil/shapemodel/AsmProfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Stands for "no distance": it fails both < and <=, so it cannot pass for a good match in a
// comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pixels are read as single bytes indexed by column, which holds only for 8-bit images of one
// channel.
bool UsableGrey(const QvImage* img) {
  return img != nullptr && img->imageData != nullptr && img->depth == 8 && img->channels == 1 && img->width > 0 &&
         img->height > 0;
}

// iRound for a pixel coordinate: values that no image reaches are held at a
// bound first (and NaN at 0) so that the integer conversion stays defined.
int64_t RoundCoord(double v) {
  if (std::isnan(v)) return 0;
  return iRound(std::clamp(v, -1e9, 1e9));
}

// The pixels of a level, held whole or as a window of it: img's first pixel
// is the level's (x0, y0); the level is w x h.
struct LevelPixels {
  const QvImage* img;
  // w and h place the centre and the borders of the level, while img's own width and height bound
  // what may be read from memory.
  int64_t x0, y0, w, h;
};

LevelPixels WholeImage(const QvImage* img) { return LevelPixels{img, 0, 0, img->width, img->height}; }

LevelPixels PixelsOf(const tSearchImages& images) {
  return LevelPixels{images.Img, images.X0, images.Y0, images.LevelWidth(), images.LevelHeight()};
}

// A window holds what its search reads; a pixel outside it (a caller that
// did not make it cover the search) reads the window's nearest pixel.
int WhiskerPixel(const LevelPixels& p, double x, double y) {
  // Moves from centred, y-up coordinates to a pixel of the level, then to one of the window. In a
  // 100 x 80 level the point (0, 0) is column 50, row 79 - 40 = 39. Points beyond the level take
  // its border pixel, so a whisker running off the image sees repeated values and differences of
  // 0.
  const int64_t col = std::clamp<int64_t>(p.w / 2 + RoundCoord(x), 0, p.w - 1) - p.x0;
  const int64_t row = p.h - 1 - std::clamp<int64_t>(p.h / 2 + RoundCoord(y), 0, p.h - 1) - p.y0;
  const QvImage* img = p.img;
  return img->imageData[std::clamp<int64_t>(row, 0, img->height - 1) * img->rowStride +
                        std::clamp<int64_t>(col, 0, img->width - 1)];
}

void WhiskerSamples(const LevelPixels* pixels, const QvPoint2D32f* shape, const tLand* landTab, int iPoint,
                    int width, int& widthOut, double angle, double offset, bool explicitPrevNext, TqMat* out);

// The patch of landmark iPoint for offset (ix, iy) from the gradient matrix
// g of a window whose first cell is the level's (x0, y0), the level w x h.
void PatchFromGrads(double* prof, int n, const TqMat* g, int64_t x0, int64_t y0, int64_t w, int64_t h,
                    const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side);

// A landmark at exactly (0, 0) counts as unused, so a real landmark must not lie precisely on the
// level's centre.
bool Used(const QvPoint2D32f& p) { return !(p.x == 0 && p.y == 0); }

void Neighbours(const QvPoint2D32f* shape, int iPoint, const tLand* landTab, bool explicitPrevNext, int& prev,
                int& next) {
  const int n = kAsmPointCount;
  // The table's neighbours are taken as they are, even if unused. A missing table or an index out
  // of range falls back to the adjacent index, wrapping round: landmark 0 gets the last landmark
  // as its predecessor.
  if (explicitPrevNext) {
    prev = landTab != nullptr ? landTab[iPoint].iPrev : -1;
    next = landTab != nullptr ? landTab[iPoint].iNext : -1;
    if (prev < 0 || prev >= n) prev = (iPoint + n - 1) % n;
    if (next < 0 || next >= n) next = (iPoint + 1) % n;
    return;
  }
  // Nearest used landmarks in index order; the landmark itself when no
  // other is used.
  prev = next = iPoint;
  // Stops at n - 1 steps, so the landmark itself is never tested and stays as the fallback set
  // above.
  for (int k = 1; k < n; ++k) {
    const int j = (iPoint - k + n) % n;
    if (Used(shape[j])) {
      prev = j;
      break;
    }
  }
  for (int k = 1; k < n; ++k) {
    const int j = (iPoint + k) % n;
    if (Used(shape[j])) {
      next = j;
      break;
    }
  }
}

QvPoint2D64d Point(const QvPoint2D32f& p) { return {p.x, p.y}; }

// What the search reads of one landmark's profile model, checked to fit.
struct LandmarkModel {
  uint32_t spec = 0;
  bool twoD = false;
  int n = 0;
  // This pointer and the two below refer into the tAsmLev that was resolved and own nothing, so
  // the level must outlive this record.
  const double* mean = nullptr;
  const TqMat* dense = nullptr;     // n x n, or null for the sparse form
  const tSparseMat* sparse = nullptr;
};

// False when the landmark's mean profile or covariance is missing or of
// another size than the profile: the distance would be read past them, so
// that landmark is not moved.
bool ResolveLandmark(const tAsmLev& lev, int iPoint, LandmarkModel& out) {
  if (iPoint < 0 || static_cast<size_t>(iPoint) >= lev.Profs.size() ||
      static_cast<size_t>(iPoint) >= lev.Covars.size() || static_cast<size_t>(iPoint) >= lev.ProfSpecs.size()) {
    return false;
  }
  if (lev.Profs[iPoint].empty() || lev.Covars[iPoint].empty()) return false;
  const TqMat* mean = lev.Profs[iPoint][0];
  if (mean == nullptr || mean->data == nullptr || mean->nrows < 1 || mean->ncols != 1) return false;
  out.spec = lev.ProfSpecs[iPoint];
  out.twoD = (out.spec & kProf2d) != 0;
  out.n = mean->nrows;
  out.mean = mean->data;
  const TqMat* covar = lev.Covars[iPoint][0];
  // A first covariance that is null or has fewer than two rows selects the sparse form. A dense
  // one must be square and match the profile, because Distance reads n x n of it.
  if (covar != nullptr && covar->nrows >= 2) {
    if (covar->data == nullptr || covar->nrows != out.n || covar->ncols != out.n) return false;
    out.dense = covar;
    out.sparse = nullptr;
    return true;
  }
  if (static_cast<size_t>(iPoint) >= lev.SparseCovars.size() || lev.SparseCovars[iPoint].empty()) return false;
  const tSparseMat& s = lev.SparseCovars[iPoint][0];
  // Element 0 is skipped by Sparse_xAx and n diagonal elements follow it, so a profile of 9 needs
  // at least 10 elements.
  if (s.size() < static_cast<size_t>(out.n) + 1) return false;
  for (size_t e = static_cast<size_t>(out.n) + 1; e < s.size(); ++e) {
    // One index out of range refuses the landmark. Sparse_xAx would merely pass over that element
    // and return a distance from an incomplete matrix.
    if (s[e].iRow < 0 || s[e].iRow >= out.n || s[e].iCol < 0 || s[e].iCol >= out.n) return false;
  }
  out.dense = nullptr;
  out.sparse = &s;
  return true;
}

// The profile's distance to the mean; diff is the caller's buffer of n.
double Distance(const LandmarkModel& m, const double* prof, double* diff) {
  for (int k = 0; k < m.n; ++k) diff[k] = prof[k] - m.mean[k];
  return m.dense != nullptr ? xAx(diff, m.n, m.dense) : Sparse_xAx(diff, m.n, *m.sparse);
}

void FormProfile(const LandmarkModel& m, double* prof, const tSearchImages& images, const QvPoint2D32f* shape,
                 int iPoint, int ix, int iy, int whiskerLen, const TqMat* whisker, double sigmoidScale,
                 double normalizedProfLen) {
  // The spec's 2D bit decides the source: a 2D profile reads the gradient matrix and ignores the
  // whisker, a 1D one reads the whisker and ignores iy.
  if (m.twoD) {
    const TqMat* g = images.Grads.empty() ? nullptr : images.Grads[0];
    // Without an image the gradient matrix is the whole level.
    const bool whole = images.Img == nullptr && images.Width <= 0 && g != nullptr;
    PatchFromGrads(prof, m.n, g, images.X0, images.Y0, whole ? g->ncols : images.LevelWidth(),
                   whole ? g->nrows : images.LevelHeight(), shape, iPoint, ix, iy, nGetProfWidth(m.n, m.spec));
    Normalize2d(prof, m.n, m.spec, sigmoidScale, normalizedProfLen);
  } else {
    Get1dProf(prof, m.n, whiskerLen, m.spec, images.Img, iPoint, ix, whisker, normalizedProfLen);
  }
}

}  // namespace

uint32_t GetSubProfSpec(uint32_t spec, int iSub) {
  // Selects byte iSub of the spec and keeps the top byte as it is: 0x12003456 with iSub 1 gives
  // 0x12000034. The modulo keeps the shift below 32, so iSub 4 selects byte 0 again.
  const unsigned shift = (8u * static_cast<unsigned>(iSub)) % 32u;
  return ((spec >> shift) & 0xFFu) | (spec & 0xFF000000u);
}

int nSubProfsForProfSpec(uint32_t spec) {
  // The second byte is tested first, so when it is 0 the answer is 1 whatever the third byte
  // holds.
  if (((spec >> 8) & 0xFFu) == 0) return 1;
  return ((spec >> 16) & 0xFFu) != 0 ? 3 : 2;
}

int nGetProfWidth(int n, uint32_t spec) {
  if ((spec & kProf2d) == 0) return n;
  // A 2D profile is a square stored row by row, so 25 elements have side 5. The root is truncated:
  // 30 elements also give 5.
  return n > 0 ? static_cast<int>(std::sqrt(static_cast<double>(n))) : 0;
}

int nGetProfWidthFromModel(int iPoint, int iSub, const tAsmLev& lev) {
  // A landmark or sub-profile that the level does not hold has width 0.
  if (iPoint < 0 || static_cast<size_t>(iPoint) >= lev.Profs.size() ||
      static_cast<size_t>(iPoint) >= lev.ProfSpecs.size() || iSub < 0 ||
      static_cast<size_t>(iSub) >= lev.Profs[iPoint].size() || lev.Profs[iPoint][iSub] == nullptr) {
    return 0;
  }
  return nGetProfWidth(lev.Profs[iPoint][iSub]->nrows, lev.ProfSpecs[iPoint]);
}

bool fSparseMat(const TqMat* mat) {
  // The mark of a sparse matrix stored as rows of three is -9999 as the third value of its first
  // row.
  return mat != nullptr && mat->data != nullptr && mat->ncols == 3 && mat->nrows >= 1 && mat->data[2] == -9999;
}

namespace {
// Truncated toward zero and kept in its low 16 bits.
int16_t Index16(double v) {
  // Written as a negated test so that NaN is caught along with infinities and values too large for
  // 64 bits, whose conversion would be undefined.
  if (!(std::fabs(v) < 9e18)) return 0;
  // Values past 16 bits wrap rather than saturate: 65537.9 gives 1 and 40000 gives -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF));
}
}  // namespace

void CopyMatToSparseMat(tSparseMat& elems, const TqMat* mat) {
  if (mat == nullptr || mat->data == nullptr || mat->ncols < 3 || mat->nrows < 0) return;
  // Every row is copied, the first included, because Sparse_xAx counts its diagonal from element
  // 1. Columns after the third are ignored.
  elems.resize(static_cast<size_t>(mat->nrows), tSparseElem{0, 0, 0});
  for (int r = 0; r < mat->nrows; ++r) {
    const double* row = mat->data + static_cast<int64_t>(r) * mat->ncols;
    elems[r] = tSparseElem{Index16(row[0]), Index16(row[1]), static_cast<float>(row[2])};
  }
}

void InitGrads_GradBelowRight(TqMat* grad, const TqMat* img) {
  if (grad == nullptr || img == nullptr || grad->data == nullptr || img->data == nullptr ||
      grad->nrows != img->nrows || grad->ncols != img->ncols) {
    return;
  }
  const int h = img->nrows, w = img->ncols;
  auto at = [w](const TqMat* m, int r, int c) { return m->data[static_cast<int64_t>(r) * w + c]; };
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      double g = 0;
      // The last row and the last column have no neighbour below or to the right and get 0.
      // Elsewhere a pixel of 10 with 14 to its right and 9 below gives 4 - 1 = 3.
      if (r < h - 1 && c < w - 1) {
        const double i = at(img, r, c);
        g = (at(img, r, c + 1) - i) + (at(img, r + 1, c) - i);
      }
      grad->data[static_cast<int64_t>(r) * w + c] = g;
    }
  }
}

void FillGslMatElem(TqMat* mat, double value, int row0, int col0, int rowEnd, int colEnd) {
  if (mat == nullptr || mat->data == nullptr) return;
  // The end bounds are exclusive and the block is clipped to the matrix: rows 2 to 5 fill rows 2,
  // 3 and 4, and an end at or before its start fills nothing.
  for (int r = std::max(row0, 0); r < std::min(rowEnd, mat->nrows); ++r) {
    for (int c = std::max(col0, 0); c < std::min(colEnd, mat->ncols); ++c) {
      mat->data[static_cast<int64_t>(r) * mat->ncols + c] = value;
    }
  }
}

bool InitGrads(std::vector<TqMat*>& grads, const QvImage* img, uint32_t spec) {
  const size_t slots = static_cast<size_t>(nSubProfsForProfSpec(spec));
  // Matrices in surplus slots are freed before the resize, which would otherwise drop the last
  // pointers to them.
  for (size_t i = slots; i < grads.size(); ++i) tqmFree(&grads[i]);
  grads.resize(slots, nullptr);
  // A 1D spec needs no gradients, so this succeeds without looking at the image and leaves a
  // matrix already in slot 0.
  if ((spec & kProf2d) == 0) return true;
  if (!UsableGrey(img)) return false;
  const int h = img->height, w = img->width;
  MatHolder imgMat(tqmAlloc(h, w));
  TqMat* grad = tqmAlloc(h, w);
  if (!imgMat || grad == nullptr) {
    // The holder releases the image copy on every return, but grad is a plain pointer and has to
    // be freed here.
    tqmFree(&grad);
    return false;
  }
  for (int r = 0; r < h; ++r) {
    const unsigned char* row = img->imageData + static_cast<int64_t>(r) * img->rowStride;
    for (int c = 0; c < w; ++c) imgMat->data[static_cast<int64_t>(r) * w + c] = row[c];
  }
  InitGrads_GradBelowRight(grad, imgMat.get());
  // The old matrix goes only once its replacement is complete, so a bad image or a failed
  // allocation leaves the previous gradients in slot 0.
  tqmFree(&grads[0]);
  grads[0] = grad;
  return true;
}

bool InitGradsIfNeeded(std::vector<TqMat*>& grads, const std::vector<uint32_t>& profSpecs, const QvImage* img,
                       int nPoints) {
  // Looks at no more landmarks than there are specs; a negative nPoints counts as 0.
  const size_t count = std::min(profSpecs.size(), static_cast<size_t>(std::max(nPoints, 0)));
  bool any = false;
  uint32_t spec = 0;
  for (size_t i = 0; i < count; ++i) {
    if ((profSpecs[i] & kProf2d) == 0) continue;
    // One set of gradient matrices serves all the 2D landmarks, so their specs must be identical
    // in every bit. 1D landmarks were skipped above and may differ.
    if (any && profSpecs[i] != spec) {
      // The fatal message, without a newline; nothing is built and the
      // answer is false instead of the end of the process (the library
      // must not end its host).
      std::fprintf(stderr, "ProfSpec not constant over all 2D profiles");
      return false;
    }
    any = true;
    spec = profSpecs[i];
  }
  // With 1D landmarks alone, grads is left exactly as it was, and that is a success.
  if (!any) return true;
  return InitGrads(grads, img, spec);
}

void GetBisector(QvPoint2D64d& out, const QvPoint2D64d& prev, const QvPoint2D64d& point,
                 const QvPoint2D64d& next, double angle) {
  QvPoint2D64d t1{point.x - prev.x, point.y - prev.y};
  QvPoint2D64d t2{next.x - point.x, next.y - point.y};
  // A zero-length side stays (0, 0), so if the point coincides with one neighbour the other side
  // alone sets the direction.
  PointNormalize(t1);
  PointNormalize(t2);
  const QvPoint2D64d s{t1.x + t2.x, t1.y + t2.y};
  const double sa = std::sin(angle), ca = std::cos(angle);
  // Turns the contour's direction s by angle minus a quarter turn. At angle 0 this is the normal
  // (s.y, -s.x): points (0, 0), (1, 0), (2, 0) give (0, -1). At a quarter turn it runs along the
  // contour itself.
  QvPoint2D64d v{sa * s.x + ca * s.y, sa * s.y - ca * s.x};
  PointNormalize(v);
  // Where the contour doubles back on itself the two unit sides cancel, and the incoming side is
  // used instead.
  if (std::fabs(v.x) < 1e-10 && std::fabs(v.y) < 1e-10) v = t1;
  out = v;
}

void GetProfStepSize(double& dx, double& dy, const QvPoint2D32f* shape, int iPoint, double angle,
                     const tLand* landTab, bool explicitPrevNext) {
  dx = dy = 0;
  if (shape == nullptr || iPoint < 0 || iPoint >= kAsmPointCount) return;
  int prev = 0, next = 0;
  Neighbours(shape, iPoint, landTab, explicitPrevNext, prev, next);
  QvPoint2D64d v;
  GetBisector(v, Point(shape[prev]), Point(shape[iPoint]), Point(shape[next]), angle);
  // A landmark that coincides with its neighbours has no direction: the
  // whisker then stays on the landmark rather than dividing by 0.
  const double ax = std::fabs(v.x), ay = std::fabs(v.y);
  // Dividing by the larger component makes one step advance a whole pixel along one axis: (0.6,
  // -0.8) becomes (0.75, -1). Neighbouring samples therefore do not fall on the same pixel inside
  // the level.
  const double scale = ax >= ay ? ax : ay;
  if (!(scale > 0)) return;
  dx = v.x / scale;
  dy = v.y / scale;
}

void PrepareProf1D(const QvImage* img, const QvPoint2D32f* shape, uint32_t /*spec*/, const tLand* landTab,
                   int iPoint, int width, int& widthOut, double angle, double offset, bool explicitPrevNext,
                   TqMat* out) {
  // An image that is not usable is passed on as null pixels, which gives a whisker of zeros rather
  // than an untouched one.
  const LevelPixels whole = UsableGrey(img) ? WholeImage(img) : LevelPixels{};
  WhiskerSamples(UsableGrey(img) ? &whole : nullptr, shape, landTab, iPoint, width, widthOut, angle, offset,
                 explicitPrevNext, out);
}

namespace {

// PrepareProf1D on a level held whole or in part; null pixels give zeros.
void WhiskerSamples(const LevelPixels* pixels, const QvPoint2D32f* shape, const tLand* landTab, int iPoint,
                    int width, int& widthOut, double angle, double offset, bool explicitPrevNext, TqMat* out) {
  // Reports the width asked for, even when nothing is written. The number of samples is always
  // odd: a width of 8 gives h = 3 and 7 samples.
  widthOut = width;
  if (out == nullptr || out->data == nullptr || width < 1 || shape == nullptr || iPoint < 0 ||
      iPoint >= kAsmPointCount) {
    return;
  }
  const int h = (width - 1) / 2;
  const int64_t samples = 2 * static_cast<int64_t>(h) + 1;
  // Only the element count of out matters, since the samples are laid out in a single run across
  // its rows.
  if (samples > static_cast<int64_t>(out->nrows) * out->ncols) return;
  double dx = 0, dy = 0;
  GetProfStepSize(dx, dy, shape, iPoint, angle, landTab, explicitPrevNext);
  // A non-zero offset shifts the whole whisker sideways, along (dy, -dx), which is perpendicular
  // to its own direction.
  const double cx = shape[iPoint].x + offset * dy;
  const double cy = shape[iPoint].y - offset * dx;
  if (pixels == nullptr) {
    for (int64_t i = 0; i < samples; ++i) out->data[i] = 0;
    return;
  }
  // Reads one pixel ahead of the first sample so that this sample has a predecessor too. Pixels
  // 10, 12, 15 then give the differences 2 and 3.
  int before = WhiskerPixel(*pixels, cx + (-h - 1) * dx, cy + (-h - 1) * dy);
  for (int64_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i - h);
    const int pixel = WhiskerPixel(*pixels, cx + t * dx, cy + t * dy);
    out->data[i] = pixel - before;
    before = pixel;
  }
}

void PatchFromGrads(double* prof, int n, const TqMat* g, int64_t x0, int64_t y0, int64_t w, int64_t h,
                    const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side) {
  if (prof == nullptr || n <= 0) return;
  // Cleared first, so that the early returns give zeros and a patch with fewer cells than n keeps
  // 0 in the rest: side 5 with n = 30 fills 25 and leaves 5.
  for (int k = 0; k < n; ++k) prof[k] = 0;
  if (g == nullptr || g->data == nullptr || shape == nullptr || iPoint < 0 || iPoint >= kAsmPointCount ||
      side < 1) {
    return;
  }
  // The patch spans half cells on either side of its centre, so its real side is odd: side 4 gives
  // half = 1 and 3 x 3 cells.
  const int64_t half = (side - 1) / 2;
  // A positive ix moves the patch toward lower columns and a positive iy toward higher rows. In a
  // 100 x 80 level, a landmark at (0, 0) with ix = 2 and iy = 1 has its centre at column 48, row
  // 40.
  const int64_t centreCol = w / 2 + RoundCoord(shape[iPoint].x) - ix;
  const int64_t centreRow = h / 2 - RoundCoord(shape[iPoint].y) - 1 + iy;
  int k = 0;
  for (int64_t r = centreRow - half; r <= centreRow + half; ++r) {
    for (int64_t c = centreCol - half; c <= centreCol + half; ++c) {
      if (k >= n) return;
      // Cells outside the level read 0; so do cells of the level outside
      // the window (which a covering window never leaves).
      const int64_t lr = r - y0, lc = c - x0;
      const bool inside = r >= 0 && r < h && c >= 0 && c < w && lr >= 0 && lr < g->nrows && lc >= 0 && lc < g->ncols;
      prof[k++] = inside ? g->data[lr * g->ncols + lc] : 0;
    }
  }
}

}  // namespace

void Normalize1d(double* prof, int n, uint32_t /*spec*/, double normalizedProfLen) {
  if (prof == nullptr || n <= 0) return;
  double sum = 0;
  for (int k = 0; k < n; ++k) sum += std::fabs(prof[k]);
  // Dividing by s brings the mean magnitude to normalizedProfLen. With a length of 1, (2, -4) has
  // s = 3 and becomes about (0.67, -1.33).
  const double s = sum / (n * normalizedProfLen);
  // A flat profile is left unscaled, since dividing by almost nothing would blow up its noise.
  if (std::fabs(s) < 1e-10) return;
  for (int k = 0; k < n; ++k) prof[k] /= s;
}

void Get1dProf(double* prof, int n, int whiskerLen, uint32_t spec, const QvImage* /*img*/, int /*iPoint*/,
               int offset, const TqMat* whisker, double normalizedProfLen) {
  if (prof == nullptr || n <= 0) return;
  const int64_t held =
      whisker != nullptr && whisker->data != nullptr ? static_cast<int64_t>(whisker->nrows) * whisker->ncols : 0;
  // Centres the window on the whisker's middle and shifts it by offset. For n = 9 and radius 3 the
  // whisker holds 15 samples, and offsets -3 to 3 start at 0 to 6, so the last window ends exactly
  // at sample 14.
  const int64_t start = whiskerLen / 2 + static_cast<int64_t>(offset) - n / 2;
  for (int k = 0; k < n; ++k) {
    const int64_t i = start + k;
    prof[k] = i >= 0 && i < held ? whisker->data[i] : 0;
  }
  Normalize1d(prof, n, spec, normalizedProfLen);
}

void Get2dProfFromGradMats(double* prof, int n, uint32_t /*spec*/, int iSub, const std::vector<TqMat*>& grads,
                           const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side) {
  const TqMat* g = iSub >= 0 && static_cast<size_t>(iSub) < grads.size() ? grads[iSub] : nullptr;
  // The matrix is taken as the whole level, so its own counts locate the centre. A missing
  // sub-profile matrix gives a patch of zeros.
  const int64_t w = g != nullptr ? g->ncols : 0, h = g != nullptr ? g->nrows : 0;
  PatchFromGrads(prof, n, g, 0, 0, w, h, shape, iPoint, ix, iy, side);
}

void Normalize2d(double* prof, int n, uint32_t /*spec*/, double sigmoidScale, double normalizedProfLen) {
  if (prof == nullptr || n <= 0) return;
  double sum = 0;
  for (int k = 0; k < n; ++k) sum += std::fabs(prof[k]);
  // First scales to a mean magnitude of normalizedProfLen, then squashes each value so that strong
  // edges cannot dominate. With length 1 and sigmoidScale 5, (3, -1) scales to (1.5, -0.5), c is
  // 0.5, and the result is (0.75, -0.5). An all-zero patch turns into NaN.
  const double s = n * normalizedProfLen / sum;
  const double c = 0.1 * sigmoidScale;
  for (int k = 0; k < n; ++k) {
    const double p = prof[k] * s;
    prof[k] = p / (std::fabs(p) + c);
  }
}

void Get2dProf(double* prof, int n, uint32_t spec, int iSub, const std::vector<TqMat*>& grads,
               const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side, double sigmoidScale,
               double normalizedProfLen) {
  Get2dProfFromGradMats(prof, n, spec, iSub, grads, shape, iPoint, ix, iy, side);
  Normalize2d(prof, n, spec, sigmoidScale, normalizedProfLen);
}

// Scores a single offset. For a 1D landmark the caller must already have sampled the whisker, and
// whiskerLen must be the width it was sampled with, or the window is centred wrongly.
double GetProfDist(const tSearchImages& images, int iPoint, int ix, int iy, int whiskerLen, const tAsmLev& lev,
                   const QvPoint2D32f* shape, double sigmoidScale, const TqMat* whisker,
                   double normalizedProfLen) {
  LandmarkModel m;
  if (!ResolveLandmark(lev, iPoint, m)) return kNaN;
  std::vector<double> prof(static_cast<size_t>(m.n)), diff(static_cast<size_t>(m.n));
  FormProfile(m, prof.data(), images, shape, iPoint, ix, iy, whiskerLen, whisker, sigmoidScale, normalizedProfLen);
  return Distance(m, prof.data(), diff.data());
}

void FindBestMatchingProf(int& ix, int& iy, int iPoint, const QvPoint2D32f* shape, const tLand* landTab,
                          int searchRadius, const tSearchImages& images, const tAsmLev& lev, double sigmoidScale,
                          int /*level*/, bool explicitPrevNext, double normalizedProfLen) {
  // Set before any check, so each early return below means that the landmark stays where it is.
  ix = iy = 0;
  LandmarkModel m;
  if (shape == nullptr || iPoint < 0 || iPoint >= kAsmPointCount || searchRadius < 0 ||
      !ResolveLandmark(lev, iPoint, m)) {
    return;
  }
  const int r = searchRadius;
  // Room for the profile plus the search radius at both ends, computed in 64 bits so that a huge
  // radius is caught by the capacity test instead of overflowing.
  const int64_t whiskerLen = static_cast<int64_t>(m.n) + 2 * static_cast<int64_t>(r);
  MatHolder whisker;
  // The whisker is sampled once for the whole search, since each offset is just another window of
  // it.
  if (!m.twoD) {
    if (whiskerLen > kWhiskerCapacity) return;
    whisker.reset(tqmAlloc(50, 50));
    if (!whisker) return;
    // Cleared, so that a window of an even-length profile, which reaches
    // one element past the samples, reads 0 there.
    tqZero(whisker.get());
    int widthOut = 0;
    const LevelPixels pixels = UsableGrey(images.Img) ? PixelsOf(images) : LevelPixels{};
    WhiskerSamples(UsableGrey(images.Img) ? &pixels : nullptr, shape, landTab, iPoint, static_cast<int>(whiskerLen),
                   widthOut, 0, 0, explicitPrevNext, whisker.get());
  }
  // A 1D landmark moves only along its whisker, so y stays 0.
  const int vertical = m.twoD ? r : 0;
  // Both buffers are made once and reused for each offset, because FormProfile and Distance
  // overwrite all n elements.
  std::vector<double> prof(static_cast<size_t>(m.n)), diff(static_cast<size_t>(m.n));
  double best = DBL_MAX;
  for (int y = -vertical; y <= vertical; ++y) {
    for (int x = -r; x <= r; ++x) {
      FormProfile(m, prof.data(), images, shape, iPoint, x, y, static_cast<int>(whiskerLen), whisker.get(),
                  sigmoidScale, normalizedProfLen);
      const double d = Distance(m, prof.data(), diff.data());
      // NaN compares false either way and never replaces the best.
      const bool replaces = (x & y) <= 0 ? d <= best : d < best;
      // On equal distances the later offset wins when x & y is zero or negative, otherwise the
      // earlier one stays: (1, 2) replaces on a tie, (1, 1) does not. In 1D y is 0, so ties go to
      // the larger x. If every distance is NaN, the offset remains (0, 0).
      if (replaces) {
        best = d;
        ix = x;
        iy = y;
      }
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
