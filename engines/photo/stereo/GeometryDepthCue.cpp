/*
 * Builds a depth map in two passes over one buffer: samples from the picture's borders fill a
 * colour histogram whose rating is written first, then a distance map lifts that rating round a
 * fixed segment. Initialize has to run first, since it sets the rounded sizes that give both maps
 * their pitch and allocates the distance map. The histogram keeps adding from run to run, so
 * Prepare goes before a picture that is to be rated by its own colours alone.
 */
#include "photo/stereo/GeometryDepthCue.h"

#include <algorithm>

#include "photo/stereo/CueBuffers.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr int32_t kBandWeight = 255;
constexpr int32_t kBandDivisor = 45;   // band width: W16 / 45
constexpr int32_t kTopBandStart = 4;   // rows above it are skipped
constexpr int32_t kOneFourteen = 16384;  // 1.0 with 14 fractional bits
constexpr int32_t kSegmentGain = 1638;   // 0.1: a pixel on the segment keeps a tenth of its distance to 255

}  // namespace

GeometryDepthCue::GeometryDepthCue() = default;

GeometryDepthCue::~GeometryDepthCue() { ReleaseCueArray(m_pDistanceMap); }

void GeometryDepthCue::Initialize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  // Rounds up to a multiple of 16, so 500 becomes 512; a negative size counts as 0.
  m_nAlignedWidth = (std::max(width, 0) + 15) & ~15;
  m_nAlignedHeight = (std::max(height, 0) + 15) & ~15;
  ReleaseCueArray(m_pDistanceMap);
  m_pDistanceMap = AllocateCueArray<int16_t>(uint64_t(m_nAlignedWidth) * uint64_t(m_nAlignedHeight));
  m_colorModel.Initialize(m_nAlignedWidth, m_nAlignedHeight);
}

void GeometryDepthCue::SetParameter(AmbrelParameter parameter) { m_parameter = parameter; }

void GeometryDepthCue::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_colorModel.SetThreadPool(pool);
}

void GeometryDepthCue::Prepare() { m_colorModel.ClearHistogram(); }

DepthCueResult GeometryDepthCue::GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch) {
  const bool colours = GetColorModelMap(map, planes, pitch);
  // The segment is one row high because top and bottom are equal. For 640 x 480 it covers columns
  // 256 to 384 of row 320.
  TqRect segment;
  segment.nLeft = 2 * m_nWidth / 5;
  segment.nTop = 2 * m_nHeight / 3;
  segment.nRight = 3 * m_nWidth / 5;
  segment.nBottom = 2 * m_nHeight / 3;
  // Runs even without colours: the zeroed map then becomes the plain pyramid.
  ApplyPyramidWeight(map, &segment);
  return {colours, 255};
}

bool GeometryDepthCue::GetColorModelMap(unsigned char* map, DepthCueImage planes, int32_t pitch) {
  // A width of 640 gives bands of 14 pixels. Below an aligned width of 45 the band is 0, so no
  // pixel is sampled at all.
  const int32_t band = m_nAlignedWidth / kBandDivisor, rows = m_nAlignedHeight;
  const int32_t chromaPitch = pitch / 2;
  const auto add = [&](int32_t x, int32_t y, int32_t weight) {
    const int64_t chroma = int64_t{y / 2} * chromaPitch + x / 2;
    m_colorModel.AddSample(planes.pY[int64_t{y} * pitch + x], planes.pU[chroma], planes.pV[chroma], weight);
  };
  const int32_t sideStart = std::min(band + kTopBandStart, rows);
  for (int32_t y = kTopBandStart; y < sideStart; ++y)
    for (int32_t x = 0; x < m_nAlignedWidth; ++x) add(x, y, kBandWeight);
  // The side bands' weight falls linearly from 255 on their first row.
  float weight = 255.0f;
  // The loop is entered only if band + 4 <= rows - 5, which keeps the divisor of the weight step
  // at 1 or more. With 480 rows and a band of 14 it covers rows 18 to 475, 458 rows, and the
  // weight ends just above 0.
  for (int32_t y = sideStart; y <= rows - 5; ++y) {
    const int32_t w = int32_t(weight);
    for (int32_t k = 0; k < band; ++k) {
      add(k, y, w);
      // Counted from the real width, so the right band stays off the padding columns.
      add(m_nWidth - 1 - k, y, w);
    }
    weight -= 255.0f / float(rows - band - 8);
  }
  return m_colorModel.ComputeColorMap(map, planes, pitch);
}

// Puts the horizontal distance in the first row, copies it down, then raises the rows above and
// below the target to their vertical distance. The larger of the two remains: 10 columns left and
// 6 rows above gives 10.
void GeometryDepthCue::GetDistanceMapByRect(int16_t* distances, TqRect area, TqRect target) {
  const int32_t left = std::max(area.nLeft, 0), right = std::min(area.nRight, m_nAlignedWidth);
  const int32_t top = std::max(area.nTop, 0), bottom = std::min(area.nBottom, m_nAlignedHeight);
  if (left >= right || top >= bottom) return;
  const int32_t pitch = m_nAlignedWidth;
  int16_t* first = distances + int64_t{top} * pitch;
  for (int32_t x = left; x < right; ++x)
    first[x] = int16_t(x < target.nLeft ? target.nLeft - x : x > target.nRight ? x - target.nRight : 0);
  for (int32_t y = top + 1; y < bottom; ++y) std::copy(first + left, first + right, distances + int64_t{y} * pitch + left);
  const auto raise = [&](int32_t y, int32_t floor) {
    int16_t* row = distances + int64_t{y} * pitch;
    const int16_t f = int16_t(floor);
    for (int32_t x = left; x < right; ++x) row[x] = std::max(row[x], f);
  };
  for (int32_t y = top; y < std::min(target.nTop, bottom); ++y) raise(y, target.nTop - y);
  for (int32_t y = std::max(target.nBottom, top); y < bottom; ++y) raise(y, y - target.nBottom);
}

void GeometryDepthCue::ApplyPyramidWeight(unsigned char* map, const TqRect* rectangle) {
  const TqRect& r = *rectangle;
  const int32_t width = std::min(m_nWidth, m_nAlignedWidth), height = std::min(m_nHeight, m_nAlignedHeight);
  if (width <= 0 || height <= 0) return;
  TqRect area;
  area.nRight = m_nWidth;
  area.nBottom = m_nHeight;
  GetDistanceMapByRect(m_pDistanceMap, area, r);
  // The largest distance to a border gives a slope g with g D about 0.9 in
  // 14 fractional bits. A rectangle that covers the picture gives no
  // positive distance: D is then held at 1 (as for a one-pixel picture), since
  // the slope would divide by 0 or by a negative D and turn an infinite
  // quotient into an integer.
  int32_t normaliser = std::max({m_nHeight - r.nBottom, r.nTop, m_nWidth - r.nRight, r.nLeft});
  normaliser = std::clamp(normaliser, 1, 32767);
  // Adding half the normaliser stays within int16_t, as 16383 + 16384 is 32767 at the upper clamp.
  // In a 640 x 480 picture the normaliser is 320, s is 16544 and the slope 46.
  const int16_t s = int16_t(normaliser / 2 + kOneFourteen);
  const int32_t slope = int32_t(float(s) * 0.9f / float(normaliser));
  const int32_t pitch = m_nAlignedWidth;
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* distance = reinterpret_cast<const uint16_t*>(m_pDistanceMap + int64_t{y} * pitch);
    uint8_t* row = map + int64_t{y} * pitch;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t v = row[x];
      const int32_t t = int16_t(slope * distance[x] + kSegmentGain);
      // With that slope a pixel rated 0 becomes 230 on the segment and 1 at distance 320. The
      // maximum below keeps a rating from being lowered.
      const int32_t raised = 255 - ((t * (255 - v)) >> 14);
      row[x] = uint8_t(std::clamp(std::max(raised, v), 0, 255));
    }
  }
}

void GeometryDepthCue::GetCandidate(HistogramUnit** list, int32_t* count) {
  if (m_colorModel.m_nColorCount <= 0) return;
  *list = m_colorModel.m_pColors;
  *count = m_colorModel.m_nColorCount;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
