// The face's point sets in work-rectangle coordinates, the skin colour
// estimate of the lower face and the similarity tables built from it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/image/FarynShare.h"
#include "skin/engine/SkinBeautify.h"
#include "skin/face/SkinColourBins.h"

namespace skin {
// Derives from one face's landmarks what the skin maps need: polygons in work-image pixels, a mean
// skin colour and 256-entry lookup tables. GetFaceComponent sets the polygons first;
// EstimateSkinColor then samples the masked pixels twice, once to find the dominant bins and once
// to average the colours near them. The tables are built last, from the luminance distribution and
// the mean chroma. All results pass through members, so a call out of order would work with the
// values of an earlier face.
inline namespace VX_SKIN_NS {

namespace {

namespace bins = colourbins;

// Landmark indices, with the first repeated at the end to close the outline. The region and the
// contour share the path from 29 to 33; the region returns through 11, 10, 1 and 0, which lie
// higher in the default template, while the contour goes straight back to 29.
constexpr int kFaceRegion[14] = {29, 30, 31, 32, 28, 36, 35, 34, 33, 11, 10, 1, 0, 29};
constexpr int kFaceContour[10] = {29, 30, 31, 32, 28, 36, 35, 34, 33, 29};
// The four indices go round the outline in order, so neighbouring entries form edges and entries 0
// and 2 are opposite corners.
constexpr int kLeftEye[4] = {4, 5, 6, 7};
constexpr int kRightEye[4] = {13, 14, 15, 16};
constexpr int kMouth[4] = {22, 23, 25, 27};

// Divides the bins by their sum and the distribution by their maximum,
// when both are positive; otherwise both are left as accumulated.
void Normalise(float* histogram, float* distribution, int count) {
  float sum = 0, peak = 0;
  for (int i = 0; i < count; ++i) {
    sum += histogram[i];
    peak = std::max(peak, histogram[i]);
  }
  // Written as a negation so that a NaN sum also leaves the arrays alone. Bins 1 and 3 have sum 4
  // and peak 3: the distribution becomes 0.33 and 1, the histogram 0.25 and 0.75.
  if (!(sum > 0 && peak > 0)) return;
  for (int i = 0; i < count; ++i) {
    // The distribution must be taken first, because the next statement overwrites the bin it
    // reads.
    distribution[i] = histogram[i] / peak;
    histogram[i] = histogram[i] / sum;
  }
}

}  // namespace

void SkinBeautify::GetFaceComponent(const QvRect& workRect, const SB_FaceAlignData& landmarks) {
  // Without a work image both sides count as 0 and every point ends at (0, 0).
  const int w = m_work_ycbcr_image != nullptr ? m_work_ycbcr_image->width : 0;
  const int h = m_work_ycbcr_image != nullptr ? m_work_ycbcr_image->height : 0;
  QvPoint points[kFaceLandmarkCount];
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    // Rounded first (halves to even), then moved, then clamped.
    const int x = int(std::lrint(landmarks.points[i].x)) - workRect.x;
    // The landmarks must be finite and within integer range, which InitBeautify checks beforehand.
    // A y of 130.5 rounds to 130 and, with workRect.y = 100, becomes 30.
    const int y = int(std::lrint(landmarks.points[i].y)) - workRect.y;
    points[i] = {std::clamp(x, 0, std::max(w - 1, 0)), std::clamp(y, 0, std::max(h - 1, 0))};
  }
  for (int i = 0; i < 14; ++i) m_face_region_polygon[i] = points[kFaceRegion[i]];
  for (int i = 0; i < 10; ++i) m_face_contour_polygon[i] = points[kFaceContour[i]];
  for (int i = 0; i < 4; ++i) {
    m_left_eye_quad[i] = points[kLeftEye[i]];
    m_right_eye_quad[i] = points[kRightEye[i]];
    m_mouth_quad[i] = points[kMouth[i]];
  }
}

void SkinBeautify::EstimateSkinColor(const QvRect&, const SB_FaceAlignData&) {
  // Everything is cleared before the first possible exit, so a failed estimate cannot leave the
  // colour of the previous face behind.
  std::fill(std::begin(m_y_histogram), std::end(m_y_histogram), 0.0f);
  std::fill(std::begin(m_cbcr_histogram), std::end(m_cbcr_histogram), 0.0f);
  std::fill(std::begin(m_y_distribution), std::end(m_y_distribution), 0.0f);
  std::fill(std::begin(m_cbcr_distribution), std::end(m_cbcr_distribution), 0.0f);
  m_dominant_y_bin = m_dominant_cb_bin = m_dominant_cr_bin = 0;
  m_skin_y = m_skin_cb = m_skin_cr = 0;
  m_skin_estimate_failed = false;
  // No YCbCr work image, or no sample mask that can be made or filled: no
  // skin to sample, which the set-up answers as a failure rather than
  // building its maps from the colour (0, 0, 0).
  const QvImage* work = m_work_ycbcr_image;
  if (work == nullptr || work->imageData == nullptr || work->width <= 0 || work->height <= 0) {
    m_skin_estimate_failed = true;
    return;
  }

  // The sample mask: the contour drawn and filled from inside, the eye and
  // mouth boxes cut out.
  engutil::QvImagePtr mask(engutil::qvCreateImage({work->width, work->height}, 8, 1));
  if (!mask) {
    m_skin_estimate_failed = true;
    return;
  }
  if (!DrawFaceSkinMask(mask.get())) {
    m_skin_estimate_failed = true;
    return;
  }

  // Visits the pixels whose mask value is exactly 255; any other value is skipped. Both passes use
  // it, so they see the same samples. The pixel step is the image's channel count, of which the
  // first three bytes are read.
  auto forEachSample = [&](auto&& visit) {
    for (int y = 0; y < work->height; ++y) {
      const uint8_t* m = mask->imageData + int64_t(mask->rowStride) * y;
      const uint8_t* p = work->imageData + int64_t(work->rowStride) * y;
      for (int x = 0; x < work->width; ++x, p += work->channels)
        if (m[x] == 255) visit(p[0], p[1], p[2]);
    }
  };
  // Each sample is shared between two neighbouring luminance bins, which keeps a small change of
  // brightness from jumping a whole bin. Y = 100 has position 6.02 and adds about 0.48 to bin 5
  // and 0.52 to bin 6.
  forEachSample([&](int Y, int Cb, int Cr) {
    const bins::SoftBins l = bins::SoftBin(bins::LumaPosition(Y));
    m_y_histogram[l.low] += l.lowWeight;
    m_y_histogram[l.high] += l.highWeight;
    const bins::SoftBins b = bins::SoftBin(bins::ChromaPosition(Cb));
    const bins::SoftBins r = bins::SoftBin(bins::ChromaPosition(Cr));
    // Rows are Cb and columns are Cr; the four products add up to 1. Cb = 128 and Cr = 156 have
    // positions 8 and 10, so the cells (7, 9), (7, 10), (8, 9) and (8, 10) get about 0.25 each.
    m_cbcr_histogram[b.low * 16 + r.low] += b.lowWeight * r.lowWeight;
    m_cbcr_histogram[b.low * 16 + r.high] += b.lowWeight * r.highWeight;
    m_cbcr_histogram[b.high * 16 + r.low] += b.highWeight * r.lowWeight;
    m_cbcr_histogram[b.high * 16 + r.high] += b.highWeight * r.highWeight;
  });
  Normalise(m_y_histogram, m_y_distribution, 16);
  Normalise(m_cbcr_histogram, m_cbcr_distribution, 256);

  FindDominantYBin(m_y_histogram, m_dominant_y_bin);
  FindDominantCbCrBin(m_cbcr_histogram, m_dominant_cb_bin, m_dominant_cr_bin);

  // The second pass averages only near the peak, so that outliers such as hair or shadow weigh
  // less. Luminance and chroma are chosen independently, and a pixel may count for one and not the
  // other.
  int64_t ySum = 0, yCount = 0, cbSum = 0, crSum = 0, cCount = 0;
  forEachSample([&](int Y, int Cb, int Cr) {
    if (std::abs(bins::HardBin(bins::LumaPosition(Y)) - m_dominant_y_bin) <= 1) ySum += Y, ++yCount;
    // The two bin distances are added, which admits the dominant cell and its four direct
    // neighbours. With (7, 9) dominant, (8, 9) counts and (8, 10) does not.
    if (std::abs(bins::HardBin(bins::ChromaPosition(Cb)) - m_dominant_cb_bin) +
            std::abs(bins::HardBin(bins::ChromaPosition(Cr)) - m_dominant_cr_bin) <=
        1)
      cbSum += Cb, crSum += Cr, ++cCount;
  });
  if (yCount > 0) m_skin_y = float(double(ySum) / double(yCount));
  if (cCount > 0) {
    m_skin_cb = float(double(cbSum) / double(cCount));
    m_skin_cr = float(double(crSum) / double(cCount));
  }
}

namespace {

// One filled quadrilateral (as two triangles) and, for thickness > 0, its
// four edges.
void FillAndOutline(QvImage* image, const QvPoint (&q)[4], int thickness, int value) {
  // Both triangles share the diagonal from q[0] to q[2], so the corners must be given in order
  // round the shape.
  const QvPoint first[3] = {q[0], q[1], q[2]}, second[3] = {q[2], q[3], q[0]};
  engutil::qvFillConvexPoly(image, first, 3, value);
  engutil::qvFillConvexPoly(image, second, 3, value);
  if (thickness <= 0) return;
  for (int i = 0; i < 4; ++i) engutil::qvThickLine(image, q[i], q[(i + 1) % 4], thickness, value, false, false);
}

}  // namespace

void SkinBeautify::DrawQuadRegion(QvImage* image, QvPoint q0, QvPoint q1, QvPoint q2, QvPoint q3, int thickness,
                                  int value) {
  FillAndOutline(image, {q0, q1, q2, q3}, thickness, value);
}

void SkinBeautify::DrawHexagonByQuadRegion(QvImage* image, QvPoint q0, QvPoint q1, QvPoint q2, QvPoint q3,
                                           float factor, int thickness, int value) {
  // Widens the corners q1 and q3 into edges parallel to q0-q2. With q0 = (0, 0), q1 = (50, -20),
  // q2 = (100, 0) and factor 0.25, d is (25, 0) and q1 becomes the edge from (25, -20) to (75,
  // -20).
  const QvPoint d{int(factor * float(q2.x - q0.x)), int(factor * float(q2.y - q0.y))};
  FillAndOutline(image, {q0, q1 - d, q1 + d, q2}, thickness, value);
  // This half runs back from q2 to q0, so the signs of d are swapped; otherwise its sides would
  // cross.
  FillAndOutline(image, {q2, q3 + d, q3 - d, q0}, thickness, value);
}

// Needs the results of EstimateSkinColor. The luminance entry is 178.5 in the fullest bin and
// proportionally less elsewhere. The chroma entries are 1 at the mean and fall off as a Gaussian:
// 10 levels away gives exp(-1), about 0.37, and 20 levels about 0.02.
void SkinBeautify::m_fnBuildSimilarityTables() {
  for (int j = 0; j < 256; ++j) {
    m_similarity_y_table[j] = 178.5f * m_y_distribution[bins::HardBin(bins::LumaPosition(j))];
    const float db = float(j) - m_skin_cb, dr = float(j) - m_skin_cr;
    m_similarity_cb_table[j] = std::exp(-0.01f * db * db);
    m_similarity_cr_table[j] = std::exp(-0.01f * dr * dr);
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
