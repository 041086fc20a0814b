// Line detection of HoughCornerDetector: the seeded probabilistic Hough
// search with votes within 45 degrees of each sample's orientation and
// per-class quotas, the picture borders, and each line's support profile and
// side colours.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/random/RandomGenerator.h"
#include "photo/note/HoughCornerDetector.h"

namespace photo {
// Turns an edge plane into measured lines for the quadrangle search. HoughTransform fills the list
// and sorts it by angle, AddImageBoundary then appends the four borders, which must stay last
// because the search recognises them by position. PrepareLineStructure writes profile row i and
// length i for list entry i, so the list must not be reordered afterwards. It also sets the start
// point and direction that CalculateLineColor walks along, so colours come after it.
inline namespace VX_PHOTO_NS {
namespace {

// One index per degree over half a turn; turning the normal by 180 degrees gives the same line
// with rho negated.
constexpr int32_t kAngleCount = 180;

// 64-bit coordinates leave room for the 16-bit shift of the fixed-point trace.
struct Sample {
  int64_t x;
  int64_t y;
};

// The angle indices a sample of orientation phi votes at: 0 ... e0, e1 ... e2
// and e3 ... 179, as half-open ranges.
struct AngleRanges {
  int32_t first[3];
  int32_t end[3];
};

// Turns the inclusive limits into half-open ranges. For phi = 10 the limits -125, 0, 55, 145 give
// an empty first range, then 0 to 55 and 145 to 179: the window of 45 degrees either side, wrapped
// past 0.
AngleRanges MakeRanges(int32_t phi, float thetaStep) {
  int32_t e[4];
  HoughCornerDetector::GetAngleRange(phi, thetaStep, e);
  return AngleRanges{{0, e[1], e[3]}, {e[0] + 1, e[2] + 1, kAngleCount}};
}

// Both limits are inclusive, so a position that passes rounds to a valid pixel.
bool Inside(float x, float y, int32_t width, int32_t height) {
  return x >= 0.0f && x <= float(width - 1) && y >= 0.0f && y <= float(height - 1);
}

}  // namespace

// Fills the polar part alone; start point, direction and colours are set by the later measuring
// passes.
MyPointPolar MakeLine(float rho, float theta) {
  MyPointPolar line;
  line.rho = rho;
  line.theta = theta;
  line.sinTheta = std::sin(theta);
  line.cosTheta = std::cos(theta);
  return line;
}

// Near either end of the half turn the window wraps, and e[0] or e[3] bounds the wrapped part. A
// negative e[0] or an e[3] of 180 or more means there is none: phi = 90 gives -45, 45, 135, 225,
// so just the middle range is used. The two inner limits are clamped to valid indices.
void HoughCornerDetector::GetAngleRange(int32_t phi, float thetaStep, int32_t e[4]) {
  // 180 x step / pi in single precision: exactly 1 for a step of pi / 180.
  const float d = 180.0f * thetaStep / float(M_PI);
  const float f = float(phi);
  e[0] = std::min(int32_t(std::floor((f - 135.0f) / d)), kAngleCount - 1);
  e[1] = std::max(int32_t(std::ceil((f - 45.0f) / d)), 0);
  e[2] = std::min(int32_t(std::floor((f + 45.0f) / d)), kAngleCount - 1);
  e[3] = int32_t(std::ceil((f + 135.0f) / d));
}

void HoughCornerDetector::HoughTransform(const uint8_t* houghInput, const uint8_t* orientation, int32_t width,
                                         int32_t height, int32_t stride, std::vector<MyPointPolar>& lineList) const {
  lineList.clear();
  const int32_t room = param.nMaxHoughLines;
  std::vector<float> found(size_t(std::max(room, 0)) * 2);
  const int32_t count = HoughLinesProbabilistic(houghInput, orientation, width, height, stride, 1.0f, 0.017453292f,
                                                70, std::min(width, height) / 8, 1, found.data(), room,
                                                param.nLineClassReserve);
  for (int32_t i = 0; i < count; ++i) lineList.push_back(MakeLine(found[2 * i], found[2 * i + 1]));
  // Stable, so lines of equal angle keep the order they were found in; the search settles ties by
  // list order.
  std::stable_sort(lineList.begin(), lineList.end(),
                   [](const MyPointPolar& a, const MyPointPolar& b) { return a.theta < b.theta; });
}

// Adds weight to one rho bin per angle and reports the highest bin that beats maxValue. The offset
// keeps negative rho inside its own row: at 320 x 240 there are 1121 bins and the offset is 560,
// while |rho| stays below 400. The caller recovers the angle as maxIndex / bins. On equal values
// the earlier bin is kept.
void HoughCornerDetector::HoughAccumulate(int32_t first, int32_t end, int32_t* accumulator, const float* cosTable,
                                          const float* sinTable, float x, float y, int32_t bins, int32_t& maxValue,
                                          int32_t& maxIndex, int32_t weight) {
  const int32_t offset = (bins - 1) / 2;
  auto add = [&](int32_t n) {
    const int32_t index = n * bins + int32_t(std::nearbyint(x * cosTable[n] + y * sinTable[n])) + offset;
    const int32_t value = accumulator[index] += weight;
    if (value > maxValue) maxValue = value, maxIndex = index;
  };
  int32_t n = first;
  for (; n + 4 <= end; n += 4) {
    add(n);
    add(n + 1);
    add(n + 2);
    add(n + 3);
  }
  for (; n < end; ++n) add(n);
}

// Keeps classReserve places free for the other class. With room 60 and reserve 10 the limit is 50:
// once kV reaches 50, just angles 45 to 135 pass, and once kH does, 46 to 134 are refused. Angles
// 45 and 135 pass under either quota.
bool HoughCornerDetector::AcceptLineClass(int32_t n, int32_t kV, int32_t kH, int32_t limit) {
  if (kV < limit) return !(kH >= limit && n >= 46 && n <= 134);
  return n >= 45 && n <= 135;
}

// Samples vote in random order; when a bin reaches the threshold, its line is traced through the
// mask, and a long enough one is written and its pixels withdrawn from mask and accumulator.
// Returns the number of (rho, theta) pairs written, at most room. The orientation plane must hold
// 0 to 180, and thetaStep must yield 180 angles, because the ranges run up to kAngleCount.
int32_t HoughCornerDetector::HoughLinesProbabilistic(const uint8_t* houghInput, const uint8_t* orientation,
                                                     int32_t width, int32_t height, int32_t stride, float rhoStep,
                                                     float thetaStep, int32_t threshold, int32_t minLength,
                                                     int32_t maxGap, float* lines, int32_t room,
                                                     int32_t classReserve) {
  // The search writes a line before it compares the count with the room:
  // with no room that first line would land past the result array.
  if (room <= 0) return 0;
  const int32_t angles = int32_t(std::nearbyint(float(M_PI) / thetaStep));
  const int32_t bins = int32_t(std::nearbyint(float(2 * width + 2 * height + 1) / rhoStep));
  std::vector<int32_t> accumulator(size_t(angles) * size_t(bins), 0);

  std::vector<float> cosTable(static_cast<size_t>(angles)), sinTable(static_cast<size_t>(angles));
  float angle = 0.0f;
  for (int32_t n = 0; n < angles; ++n, angle += thetaStep) {
    cosTable[size_t(n)] = std::cos(angle) / rhoStep;
    sinTable[size_t(n)] = std::sin(angle) / rhoStep;
  }
  AngleRanges ranges[181];
  for (int32_t phi = 0; phi <= 180; ++phi) ranges[phi] = MakeRanges(phi, thetaStep);

  std::vector<uint8_t> mask(size_t(stride) * size_t(height), 0);
  std::vector<Sample> samples;
  samples.reserve(size_t(width) * size_t(height) * 2);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int v = houghInput[int64_t(y) * stride + x];
      if (v <= 0) continue;
      // Values 1 to 128 weigh 1 and 129 to 255 weigh 2. A pixel of weight 2 is also listed twice,
      // hence the doubled reserve.
      const uint8_t weight = uint8_t((v + 127) / 128);
      mask[size_t(y) * size_t(stride) + size_t(x)] = weight;
      for (int k = 0; k < weight; ++k) samples.push_back({x, y});
    }
  std::vector<Sample> walk;
  walk.reserve(size_t(width) + size_t(height));

  auto vote = [&](int64_t x, int64_t y, int32_t weight, int32_t& maxValue, int32_t& maxIndex) {
    const AngleRanges& r = ranges[orientation[y * stride + x]];
    for (int k = 0; k < 3; ++k)
      HoughAccumulate(r.first[k], r.end[k], accumulator.data(), cosTable.data(), sinTable.data(), float(x),
                      float(y), bins, maxValue, maxIndex, weight);
  };

  engutil::RandomGenerator random;
  // The fixed seed makes the drawing order, and so the lines found, repeatable.
  random.SetRandomSeed(1);
  int32_t kV = 0, kH = 0, written = 0;
  const int32_t limit = room - classReserve;
  for (size_t count = samples.size(); count > 0; --count) {
    const size_t k = size_t(random.GetRandomNumber() % uint32_t(count));
    const Sample sample = samples[k];
    // The last live entry fills the gap, so each entry is drawn once without shifting the rest.
    samples[k] = samples[count - 1];
    // Once both classes hold twice the reserve, every second draw is skipped.
    if ((count & 1) && kV >= 2 * classReserve && kH >= 2 * classReserve) continue;
    const int32_t t = mask[size_t(sample.y) * size_t(stride) + size_t(sample.x)];
    // The pixel already belongs to a written line.
    if (t == 0) continue;

    // Starting one below the threshold means maxIndex is set only by a bin that reaches it.
    int32_t maxValue = threshold - 1, maxIndex = 0;
    vote(sample.x, sample.y, t, maxValue, maxIndex);
    if (maxValue < threshold) continue;
    const int32_t n = maxIndex / bins;
    if (!AcceptLineClass(n, kV, kH, limit)) continue;

    // Trace both ways from the sample in 16.16 fixed point along the minor axis.
    const float a = -sinTable[size_t(n)], b = cosTable[size_t(n)];
    const bool xMajor = std::fabs(a) > std::fabs(b);
    int64_t x0 = sample.x, y0 = sample.y, dx0 = 0, dy0 = 0;
    if (xMajor) {
      dx0 = a > 0 ? 1 : -1;
      dy0 = int64_t(std::nearbyint(b * 65536.0f / std::fabs(a)));
      // The added half makes the later shift by 16 round to the nearest pixel instead of down.
      y0 = (y0 << 16) + 32768;
    } else {
      dy0 = b > 0 ? 1 : -1;
      dx0 = int64_t(std::nearbyint(a * 65536.0f / std::fabs(b)));
      x0 = (x0 << 16) + 32768;
    }
    Sample ends[2] = {{0, 0}, {0, 0}};
    walk.clear();
    for (int direction = 0; direction < 2; ++direction) {
      const int64_t dx = direction ? -dx0 : dx0, dy = direction ? -dy0 : dy0;
      int64_t x = x0, y = y0;
      for (int32_t gap = 0;; x += dx, y += dy) {
        const int64_t px = xMajor ? x : x >> 16, py = xMajor ? y >> 16 : y;
        if (px < 0 || px >= width || py < 0 || py >= height) break;
        walk.push_back({px, py});
        // The walk starts on the sample, whose mask is set, so both ends receive a position.
        if (mask[size_t(py) * size_t(stride) + size_t(px)]) {
          ends[direction] = {px, py};
          // With maxGap = 1 a single empty pixel is bridged and the second in a row ends the walk.
          gap = 0;
        } else if (++gap > maxGap) {
          break;
        }
      }
    }
    // Length is measured per axis, so one long extent is enough. A rejected trace leaves mask and
    // votes as they were.
    if (std::llabs(ends[1].x - ends[0].x) < minLength && std::llabs(ends[1].y - ends[0].y) < minLength) continue;

    for (const Sample& p : walk) {
      uint8_t& m = mask[size_t(p.y) * size_t(stride) + size_t(p.x)];
      // Skips bridged gaps, and the sample itself on its second visit, since both walks begin
      // there.
      if (!m) continue;
      // No bin can exceed INT32_MAX, so withdrawing votes never reports a maximum.
      int32_t ignoredValue = INT32_MAX, ignoredIndex = 0;
      vote(p.x, p.y, -int32_t(m), ignoredValue, ignoredIndex);
      m = 0;
    }
    // Rho is computed from the sample rather than the bin centre, so the line passes through that
    // pixel.
    lines[2 * written] = (float(sample.x) * cosTable[size_t(n)] + float(sample.y) * sinTable[size_t(n)]) * rhoStep;
    lines[2 * written + 1] = float(n) * thetaStep;
    ++(IsNearVertical(n) ? kV : kH);
    if (++written >= room) break;
  }
  return written;
}

// Vertical borders get theta 0 and rho equal to x, horizontal ones theta pi/2 and rho equal to y.
// At width 320 the right border has rho 319.
void HoughCornerDetector::AddImageBoundary(std::vector<MyPointPolar>& lineList, int32_t width, int32_t height) {
  const float right = float(width - 1), bottom = float(height - 1);
  const MyPoint pairs[4][2] = {{{0, 0}, {right, 0}},        // top
                               {{0, 0}, {0, bottom}},       // left
                               {{right, 0}, {right, bottom}},  // right
                               {{0, bottom}, {right, bottom}}};  // bottom
  for (const auto& pair : pairs) {
    const float theta = pair[0].x == pair[1].x ? 0.0f : float(M_PI / 2);
    lineList.push_back(MakeLine(pair[0].x * std::cos(theta) + pair[0].y * std::sin(theta), theta));
  }
}

void HoughCornerDetector::PrepareLineStructure(std::vector<MyPointPolar>& lineList) {
  for (size_t i = 0; i < lineList.size(); ++i)
    CalculateLineStructure(pLineProfile.get() + i * size_t(nDistanceCount), lineList[i], pLineLength[i]);
}

// Finds the line's chord across the picture and stores one support value per pixel step. Fewer
// than two crossings, or two that coincide, leave length 0, and the search skips such a line.
// nDistanceCount must cover the longest chord: corner to corner at 320 x 240 is floor(398.6) = 398
// steps.
void HoughCornerDetector::CalculateLineStructure(uint8_t* profile, MyPointPolar& line, int32_t& length) const {
  std::memset(profile, 0, size_t(nDistanceCount));
  length = 0;
  const float rho = line.rho, s = line.sinTheta, c = line.cosTheta;
  const float right = float(nWidth - 1), bottom = float(nHeight - 1);
  MyPoint crossings[4];
  int found = 0;
  auto keep = [&](float x, float y) {
    // The test uses rounded values but the exact crossing is kept, so a line grazing the border is
    // not lost.
    const float rx = std::nearbyint(x), ry = std::nearbyint(y);
    if (rx >= 0.0f && rx <= right && ry >= 0.0f && ry <= bottom) crossings[found++] = {x, y};
  };
  if (s != 0.0f) {
    keep(0.0f, rho / s);
    keep(right, (rho - c * right) / s);
  }
  if (c != 0.0f) {
    keep(rho / c, 0.0f);
    keep((rho - s * bottom) / c, bottom);
  }
  if (found < 2) return;
  const MyPoint p0 = crossings[0], p1 = crossings[1];
  const float ex = p1.x - p0.x, ey = p1.y - p0.y;
  const float t = std::sqrt(ex * ex + ey * ey);
  if (t == 0.0f) return;
  const MyPoint direction{ex / t, ey / t};
  length = int32_t(std::floor(t));
  const float* cosine = AngleCosTable();
  const float* sine = AngleSinTable();
  const float scale = float(param.nLineStructureScale);
  float x = p0.x, y = p0.y;
  for (int32_t k = 0; k < length; ++k, x += direction.x, y += direction.y) {
    // The walk stays on the chord; a step whose float sum drifted past the
    // border would otherwise round to a pixel outside the planes.
    const int32_t px = std::clamp(int32_t(std::nearbyint(x)), 0, nWidth - 1);
    const int32_t py = std::clamp(int32_t(std::nearbyint(y)), 0, nHeight - 1);
    const int64_t i = int64_t(py) * nPlaneStride + px;
    const int phi = pOrientation[i];
    // Projects the edge direction of the pixel on the line: a pixel with phi = 90 counts fully on
    // a horizontal line, one with phi = 0 not at all.
    const float along = std::fabs(-sine[phi] * direction.x + cosine[phi] * direction.y);
    const float value = std::nearbyint(float(pStructure[i]) * along / scale * 255.0f);
    profile[k] = uint8_t(std::min(value, 255.0f));
  }
  line.ptStart = p0;
  line.ptDirection = direction;
}

void HoughCornerDetector::CalculateLineColor(std::vector<MyPointPolar>& lineList) const {
  for (MyPointPolar& line : lineList) GetLineColor(line.ptStart, line.ptDirection, line.fColor1, line.fColor2);
}

// Averages the grey values beside the line, weighted by structure strength. For direction (1, 0)
// colour 1 is taken above the line and colour 2 below. A side with no weighted sample inside the
// picture stays -1, which the colour score leaves out.
void HoughCornerDetector::GetLineColor(MyPoint start, MyPoint direction, float& color1, float& color2) const {
  color1 = color2 = -1.0f;
  const float dx = direction.x, dy = direction.y, g = param.fColorSampleOffset;
  // With a zero direction the loop below would never leave the picture.
  if ((dx == 0.0f && dy == 0.0f) || !Inside(start.x, start.y, nWidth, nHeight)) return;
  float sum1 = 0.0f, sum2 = 0.0f, weight1 = 0.0f, weight2 = 0.0f;
  for (float x = start.x, y = start.y; Inside(x, y, nWidth, nHeight); x += dx, y += dy) {
    const int32_t px = int32_t(std::nearbyint(x)), py = int32_t(std::nearbyint(y));
    const float w = float(pStructure[int64_t(py) * nPlaneStride + px]);
    const float x1 = x + g * dy, y1 = y - g * dx;
    if (Inside(x1, y1, nWidth, nHeight)) {
      sum1 += w * GetInterpolateValue(pGray.get(), x1, y1);
      weight1 += w;
    }
    const float x2 = x - g * dy, y2 = y + g * dx;
    if (Inside(x2, y2, nWidth, nHeight)) {
      sum2 += w * GetInterpolateValue(pGray.get(), x2, y2);
      weight2 += w;
    }
  }
  if (weight1 > 0.0f) color1 = sum1 / weight1;
  if (weight2 > 0.0f) color2 = sum2 / weight2;
}

float HoughCornerDetector::GetInterpolateValue(const uint8_t* plane, float x, float y) const {
  x = std::clamp(x, 0.0f, float(nWidth - 1));
  y = std::clamp(y, 0.0f, float(nHeight - 1));
  const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
  // In the last column or row the neighbour is the pixel itself, so the read stays inside the
  // plane.
  const int32_t x1 = std::min(x0 + 1, nWidth - 1), y1 = std::min(y0 + 1, nHeight - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  auto p = [&](int32_t px, int32_t py) { return float(plane[int64_t(py) * nPlaneStride + px]); };
  return (p(x0, y0) * (1.0f - fx) + p(x1, y0) * fx) * (1.0f - fy) + (p(x0, y1) * (1.0f - fx) + p(x1, y1) * fx) * fy;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
