// The extremum search of one difference level: strict extrema against
// their 26 neighbours, the sub-pixel offset, the saturation and edge tests,
// the orientation and the contrast.
#include <algorithm>
#include <cmath>

#include "photo/alignment/AlignmentSettings.h"
#include "photo/alignment/ImageAlignmentSIFT.h"
#include "photo/alignment/AlignmentVersion5Kernels.h"

namespace photo {
// Turns the extrema of one middle difference level into feature points in full-image coordinates.
// Each candidate passes through the stages in a fixed order: neighbour comparison, sub-pixel
// offset, move to the nearest pixel, saturation test, edge test, then orientation and contrast.
// The offset comes before the two tests because they look at the moved pixel, not the one the
// search found. Workers share the input images read-only and split the rows among themselves;
// accepted points go to the list in the parameter record.
inline namespace VX_PHOTO_NS {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kWeakResponse = 0.15;

const float* FloatRow(const QvImage* image, int32_t y) {
  // The stride counts bytes, so it is added before the cast to float. The 64-bit product keeps a
  // large image from overflowing.
  return reinterpret_cast<const float*>(image->imageData + int64_t(y) * image->rowStride);
}

bool Saturated(uint8_t value) { return value <= 5 || value >= 250; }

// Strictly above (sign 1) or below (sign -1) the nine values about x of
// `row` and the rows above and below it, the centre of the middle level
// itself left out by the caller.
bool Beats(float c, const float* above, const float* row, const float* below, int32_t x, bool skipCentre,
           bool greater) {
  for (const float* r : {above, row, below})
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if (skipCentre && r == row && dx == 0) continue;
      const float v = r[x + dx];
      // The negated comparisons make a tie or a not-a-number neighbour reject the point.
      if (greater ? !(c > v) : !(c < v)) return false;
    }
  return true;
}

struct Curvature {
  float dxx, dyy, dxy;
};

// Takes a 3 x 3 window with the point at rows[1][1] and forms second differences at unit spacing.
// A row 1, 0, 1 gives dxx = 1 + 1 - 0 = 2; for f = x * y the corners give dxy = 4 * 0.25 = 1.
Curvature CurvatureAt(const float* const rows[3]) {
  const float c = rows[1][1];
  return Curvature{rows[1][2] + rows[1][0] - 2.0f * c, rows[2][1] + rows[0][1] - 2.0f * c,
                   (rows[2][2] - rows[2][0] + rows[0][0] - rows[0][2]) * 0.25f};
}

}  // namespace

// Fits a quadratic to the window and solves for the place where its gradient is zero, within the
// level only. With dxy = 0, a middle row 1, 3, 2 gives dx = 0.5, dxx = -3 and ox = 0.5 / 3, about
// 0.17. dx and dy keep the gradient even when the offsets are reset.
void ImageAlignmentSIFT::GetAcuratePointOffset(const float* const rows[3], float& ox, float& oy, float& dx,
                                               float& dy) {
  dx = (rows[1][2] - rows[1][0]) * 0.5f;
  dy = (rows[2][1] - rows[0][1]) * 0.5f;
  const Curvature k = CurvatureAt(rows);
  const float det = k.dxx * k.dyy - k.dxy * k.dxy;
  ox = -(k.dyy * dx - k.dxy * dy) / det;
  oy = -(k.dxx * dy - k.dxy * dx) / det;
  // Written so that a not-a-number offset (0 / 0 at a zero determinant)
  // counts as one of 1 or more and the point keeps its pixel.
  if (!(std::fabs(ox) < 1.0f) || !(std::fabs(oy) < 1.0f)) ox = oy = 0.0f;
}

// Returns true to keep the point. Only a weak response whose nine pixels are all saturated is
// refused; on the image border the window would leave the picture, so the point is kept untested.
bool ImageAlignmentSIFT::CheckValidationByNeighborIntensity(const QvImage* image, int32_t x, int32_t y,
                                                            float response) {
  if (std::fabs(double(response)) > kWeakResponse) return true;
  if (x <= 0 || y <= 0 || x >= image->width - 1 || y >= image->height - 1) return true;
  const auto pixel = [image](int32_t px, int32_t py) { return image->imageData[int64_t(py) * image->rowStride + px]; };
  if (!Saturated(pixel(x, y))) return true;
  for (int32_t py = y - 1; py <= y + 1; ++py)
    for (int32_t px = x - 1; px <= x + 1; ++px)
      if (!Saturated(pixel(px, py))) return true;
  return false;
}

bool ImageAlignmentSIFT::IsEdgePoint(const float* const rows[3]) const {
  const Curvature k = CurvatureAt(rows);
  const float trace = k.dxx + k.dyy;
  // Grows with the imbalance of the two principal curvatures: -4 and -4 give 64 / 16 = 4, while
  // -10 and -1 give 121 / 10 = 12.1.
  const float ratio = trace * trace / (k.dxx * k.dyy - k.dxy * k.dxy);
  // A zero determinant gives an infinite or not-a-number ratio: an edge.
  return !(m_fEdgeThreshold > ratio);
}

// Rows are dealt in turn: index 1 of 3 takes nYStart + 1, + 4, + 7 and so on. The range must leave
// a one-pixel margin in the images, since rows and columns on both sides are read. The append
// takes no lock, so concurrent calls need separate output lists.
void ImageAlignmentSIFT::ComputeLocalExtremaMultiThread(const ComputeLocalExtremaThreadParameter& p,
                                                        int32_t index, int32_t count) const {
  const int32_t middleStep = p.pMiddleDoG->rowStride;
  for (int32_t y = p.nYStart + index; y < p.nYEnd; y += count) {
    const float* lower[3] = {FloatRow(p.pLowerDoG, y - 1), FloatRow(p.pLowerDoG, y), FloatRow(p.pLowerDoG, y + 1)};
    const float* upper[3] = {FloatRow(p.pUpperDoG, y - 1), FloatRow(p.pUpperDoG, y), FloatRow(p.pUpperDoG, y + 1)};
    const float* middle[3];
    RetrieveNeighboringData(FloatRow(p.pMiddleDoG, y - 1), middleStep, middle);
    for (int32_t x = p.nXStart; x < p.nXEnd; ++x) {
      const float c = middle[1][x];
      // Decided on the middle level first: most pixels fail there.
      const bool greater = c > middle[1][x - 1];
      // The left neighbour alone decides whether a maximum or a minimum is sought. If it equals c,
      // the minimum is tried and fails on that same neighbour.
      if (!Beats(c, middle[0], middle[1], middle[2], x, true, greater) ||
          !Beats(c, lower[0], lower[1], lower[2], x, false, greater) ||
          !Beats(c, upper[0], upper[1], upper[2], x, false, greater))
        continue;

      const float* centre[3] = {middle[0] + x - 1, middle[1] + x - 1, middle[2] + x - 1};
      float ox, oy, dx, dy;
      GetAcuratePointOffset(centre, ox, oy, dx, dy);
      // Offsets lie strictly within one pixel, so the point moves by at most one: 0.3 stays, 0.7
      // moves. The clamp keeps the windows read below inside the margin.
      const int32_t rx = std::clamp(x + int32_t(std::lrint(ox)), p.nXStart, p.nXEnd - 1);
      const int32_t ry = std::clamp(y + int32_t(std::lrint(oy)), p.nYStart, p.nYEnd - 1);

      if (!CheckValidationByNeighborIntensity(p.pOctaveImage, rx, ry, c)) continue;
      const float* moved[3];
      RetrieveNeighboringData(FloatRow(p.pMiddleDoG, ry - 1) + rx - 1, middleStep, moved);
      if (IsEdgePoint(moved)) continue;

      const float* g = FloatRow(p.pGaussian, ry);
      const float gy = FloatRow(p.pGaussian, ry + 1)[rx] - FloatRow(p.pGaussian, ry - 1)[rx];
      // The differences are not halved because only their ratio and signs matter to the angle. A
      // gradient of (0, -1) gives -pi/2, folded to 3 pi/2.
      float theta = std::atan2(gy, g[rx + 1] - g[rx - 1]);
      if (theta < 0.0f) theta += kTwoPi;

      auto point = std::make_unique<FeaturePoint>();
      const float s = float(p.nScale);
      point->fRoundX = float(rx) * s;
      point->fRoundY = float(ry) * s;
      point->fX = std::min(std::max(float(x) + ox, float(p.nXStart)), float(p.nXEnd - 1)) * s;
      point->fY = std::min(std::max(float(y) + oy, float(p.nYStart)), float(p.nYEnd - 1)) * s;
      point->nLevel = p.nLevel;
      point->nScale = p.nScale;
      point->fOrientation = theta;
      if constexpr (settings::kAlignmentVersion5Kernels) {
        float contrast = 0.0f;
        ImageAlignment::version5::ComputePointContrast(centre, engutil::QvPoint2D32f{ox, oy}, &contrast);
        point->fContrast = std::fabs(contrast);
      } else {
        // The height of the fitted quadratic at the offset; with offsets reset to 0 it is just the
        // magnitude of c.
        point->fContrast = std::fabs(c + 0.5f * (dx * ox + dy * oy));
      }
      p.pOutput->push_back(std::move(point));
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
