// The octave's point budget and the descriptors: the gradient map of a
// level, the rotated 16 x 16 gradient patch of a point and its 4 x 4 x 8
// histogram.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "photo/alignment/ImageAlignmentSIFT.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr float kFullTurn = 6.28318530717958647692f;
constexpr float kBinsPerRadian = 1.2732395f;  // 8 bins over 2 pi

// Contrast first, strongest first. Equal contrasts, which the budget may
// cut between, are ordered by what the point is, not by where it was found,
// so that the kept set does not depend on the worker count.
bool RankBefore(const std::unique_ptr<FeaturePoint>& a, const std::unique_ptr<FeaturePoint>& b) {
  // Asking in both directions separates a real tie from a weaker point; only a tie reaches the
  // key, where level decides first, then row, then column.
  if (ImageAlignmentSIFT::CompareFeaturePtrByContrast(a.get(), b.get())) return true;
  if (ImageAlignmentSIFT::CompareFeaturePtrByContrast(b.get(), a.get())) return false;
  const auto key = [](const FeaturePoint& p) {
    return std::make_tuple(p.nLevel, p.fRoundY, p.fRoundX, p.fY, p.fX, p.fOrientation);
  };
  return key(*a) < key(*b);
}

int32_t CellOf(float position, int32_t cellSize) {
  return std::clamp(int32_t(position) / cellSize, 0, 2);
}

}  // namespace

int32_t ImageAlignmentSIFT::SelectFeaturePoints(FeaturePointList& candidates, int32_t width, int32_t height,
                                                int32_t scale, std::vector<FeaturePoint*>& points) {
  std::sort(candidates.begin(), candidates.end(), RankBefore);
  const int32_t s2 = scale * scale;
  // Both limits shrink with the octave's area: scale 2 gives 2500 / 4 = 625 and 350 / 4 = 87. At
  // scale 64 both are 0 and no point is kept.
  const size_t budget = std::min(candidates.size(), size_t(kPointBudget / s2));
  const int32_t quota = kCellQuota / s2;
  // Cells are measured in full-image pixels, like fRoundX and fRoundY. The added 1 keeps the
  // divisor above 0: a width of 640 gives cells of 214, with columns starting at 0, 214 and 428.
  const int32_t cellWidth = width * scale / 3 + 1, cellHeight = height * scale / 3 + 1;

  std::vector<FeaturePoint*> kept;
  std::vector<bool> keep(candidates.size(), false);
  kept.reserve(budget + size_t(9 * quota));
  int32_t held[3][3] = {};
  std::vector<size_t> waiting[3][3];
  for (size_t i = 0; i < candidates.size(); ++i) {
    const FeaturePoint& p = *candidates[i];
    const int32_t column = CellOf(p.fRoundX, cellWidth), row = CellOf(p.fRoundY, cellHeight);
    if (i < budget) {
      // Points within the budget count towards their ninth's quota, so the top-up favours thinly
      // filled ninths.
      ++held[column][row];
      keep[i] = true;
    } else {
      waiting[column][row].push_back(i);
    }
  }
  for (int32_t column = 0; column < 3; ++column)
    for (int32_t row = 0; row < 3; ++row) {
      const std::vector<size_t>& list = waiting[column][row];
      // With a quota of 350, a ninth holding 300 may take 50 more. One holding 400 gets 0; without
      // the max, the negative difference would become a huge size_t.
      const size_t room = size_t(std::max(quota - held[column][row], 0));
      // The waiting indices were added in rank order, so the front of the list is the strongest.
      for (size_t k = 0; k < std::min(room, list.size()); ++k) keep[list[k]] = true;
    }
  for (size_t i = 0; i < candidates.size(); ++i)
    if (keep[i]) kept.push_back(candidates[i].get());
  // Contrast order within a level.
  std::stable_sort(kept.begin(), kept.end(), CompareFeaturePtrByLevel);

  // Reserving before any release means a failed allocation leaves every candidate owned by the
  // list, with no pointer handed out twice.
  points.reserve(points.size() + kept.size());
  points.insert(points.end(), kept.begin(), kept.end());
  // The kept points now belong to the caller; the others go with the list.
  for (size_t i = 0; i < candidates.size(); ++i)
    if (keep[i]) static_cast<void>(candidates[i].release());
  candidates.clear();
  return int32_t(kept.size());
}

void ImageAlignmentSIFT::FillGradientMap(const QvImage* level) {
  const int32_t w = level->width, h = level->height;
  m_gradientMap.SetSize(w - 1, h - 1);
  // With a side below 2 the map has no entries, so there is no first row to clear.
  if (w < 2 || h < 2) return;
  // Reused storage holds another map's values where this one computes
  // nothing: row 0 and column 0 are cleared so that they read as 0.
  std::memset(m_gradientMap.Entry(0, 0), 0, size_t(w - 1) * 2 * sizeof(float));
  // Stops at h - 2, the map's last row, because the difference also reads the row below.
  for (int32_t y = 1; y < h - 1; ++y) {
    const float* above = reinterpret_cast<const float*>(level->imageData + int64_t(y - 1) * level->rowStride);
    const float* row = reinterpret_cast<const float*>(level->imageData + int64_t(y) * level->rowStride);
    const float* below = reinterpret_cast<const float*>(level->imageData + int64_t(y + 1) * level->rowStride);
    float* entry = m_gradientMap.Entry(0, y);
    entry[0] = entry[1] = 0.0f;
    for (int32_t x = 1; x < w - 1; ++x) {
      // Half the distance between the two neighbours: 10 on the left and 16 on the right give a dx
      // of 3.
      entry[2 * x] = (row[x + 1] - row[x - 1]) * 0.5f;
      entry[2 * x + 1] = (below[x] - above[x]) * 0.5f;
    }
  }
}

void ImageAlignmentSIFT::GetFeatureRotateBlock(int32_t x, int32_t y, float orientation, float* magnitude,
                                               float* direction) const {
  const int32_t lastColumn = m_gradientMap.m_nWidth - 1, lastRow = m_gradientMap.m_nHeight - 1;
  // An empty map yields a zero patch, which becomes an all-zero descriptor.
  if (lastColumn < 0 || lastRow < 0) {
    std::fill(magnitude, magnitude + kPatchSize * kPatchSize, 0.0f);
    std::fill(direction, direction + kPatchSize * kPatchSize, 0.0f);
    return;
  }
  const float c = std::cos(orientation), s = std::sin(orientation);
  for (int32_t u = 0; u < kPatchSize; ++u)
    for (int32_t v = 0; v < kPatchSize; ++v) {
      // Offsets run from -8 to 7, with u along the turned x axis and v along the turned y axis. At
      // orientation 0, sample (u, v) is pixel (x + u - 8, y + v - 8).
      const float du = float(u - 8), dv = float(v - 8);
      const float px = float(x) + c * du - s * dv;
      const float py = float(y) + s * du + c * dv;
      const float floorX = std::floor(px), floorY = std::floor(py);
      const float fx = px - floorX, fy = py - floorY;
      // Samples outside the map take the nearest edge entry. The fractions come from the unclamped
      // position, which does no harm: where clamping makes x0 equal x1, the fx terms below cancel,
      // and likewise for y.
      const int32_t x0 = std::clamp(int32_t(floorX), 0, lastColumn);
      const int32_t x1 = std::clamp(int32_t(std::ceil(px)), 0, lastColumn);
      const int32_t y0 = std::clamp(int32_t(floorY), 0, lastRow);
      const int32_t y1 = std::clamp(int32_t(std::ceil(py)), 0, lastRow);
      float gx, gy;
      const float* g00 = m_gradientMap.Entry(x0, y0);
      if (x0 == x1 && y0 == y1) {
        gx = g00[0];
        gy = g00[1];
      } else {
        const float* g10 = m_gradientMap.Entry(x1, y0);
        const float* g01 = m_gradientMap.Entry(x0, y1);
        const float* g11 = m_gradientMap.Entry(x1, y1);
        // Bilinear interpolation: with fx = 0.25, fy = 0, g00 = 2 and g10 = 6 the result is 2 +
        // 0.25 * 4 = 3.
        gx = g00[0] + fx * (g10[0] - g00[0]) + fy * (g01[0] - g00[0]) + fx * fy * (g11[0] - g10[0] - g01[0] + g00[0]);
        gy = g00[1] + fx * (g10[1] - g00[1]) + fy * (g01[1] - g00[1]) + fx * fy * (g11[1] - g10[1] - g01[1] + g00[1]);
      }
      const int32_t i = u * kPatchSize + v;
      magnitude[i] = std::sqrt(gx * gx + gy * gy);
      float angle = 0.0f;
      if (gx != 0.0f || gy != 0.0f) {
        angle = std::atan2(gy, gx);
        if (angle < 0.0f) angle += kFullTurn;
      }
      angle -= orientation;
      // Both angles lie within one turn, so one correction is enough: 0.5 - 1.0 = -0.5 becomes
      // about 5.78. A tiny negative value can round to the full turn itself, which
      // ConstructSIFTDescriptor accepts.
      if (angle < 0.0f) angle += kFullTurn;
      direction[i] = angle;
    }
}

void ImageAlignmentSIFT::ConstructSIFTDescriptor(const float* magnitude, const float* direction,
                                                 float* descriptor) const {
  std::fill(descriptor, descriptor + kDescriptorLength, 0.0f);
  for (int32_t cell = 0; cell < SIFTLocalBlockStructure::kCells; ++cell) {
    const engutil::SIFTLocalBlock& block = m_blockStructure.m_Blocks[cell];
    // Cell 3, for example, owns values 24 to 31 of the descriptor.
    float* histogram = descriptor + 8 * cell;
    const float* weight = block.pfWeights.get();
    for (int32_t u = block.nFirstBegin; u < block.nFirstEnd; ++u)
      for (int32_t v = block.nSecondBegin; v < block.nSecondEnd; ++v, ++weight) {
        const int32_t i = u * kPatchSize + v;
        const float k = std::clamp(direction[i] * kBinsPerRadian, 0.0f, 8.0f);
        // Each sample is split between two neighbouring bins. A direction of 6.0 gives k of about
        // 7.64, so 0.36 of it goes to bin 7 and 0.64 wraps to bin 0. A full turn gives k = 8, bin
        // 7 and f = 1, which puts everything in bin 0.
        const int32_t bin = std::min(int32_t(k), 7);
        const float f = k - float(bin);
        const float m = *weight * magnitude[i];
        histogram[bin] += m - f * m;
        histogram[(bin + 1) & 7] += f * m;
      }
  }
  NormalizeFeatureDescriptor(descriptor);
}

void ImageAlignmentSIFT::NormalizeFeatureDescriptor(float* descriptor) {
  float sum = 0.0f;
  for (int32_t i = 0; i < kDescriptorLength; ++i) sum += descriptor[i] * descriptor[i];
  const float norm = std::sqrt(sum);
  // A flat patch has no length to divide by and keeps its zeros.
  if (norm == 0.0f) return;
  // A descriptor with a single positive value becomes 1 and is then cut to 0.3, so the result can
  // be shorter than unit length.
  for (int32_t i = 0; i < kDescriptorLength; ++i) descriptor[i] = std::min(descriptor[i] / norm, kDescriptorClamp);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
