// The cut's costs: smoothness weights from local contrast, edges and the
// selection's size; the decay that makes pixels far from the brush across
// strong gradients cheap to give up; the location, brush and stretch
// corrections of the data term; and the graph over trimapRect.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

// The tangents of 22.5 and 67.5 degrees. Together with their negatives they split the quotient
// gx/gy into four sectors of 45 degrees, one for each link direction of a pixel.
constexpr float kTan22 = 0.41421357f;
constexpr float kTan67 = 2.4142137f;

struct Span {
  int32_t x0, y0, x1, y1;  // x1, y1 exclusive, inside the image
};

// The rectangles walked here are the run's own and lie inside the image,
// where the clip changes nothing; a rectangle reaching past it (the grown
// trimap rectangle at an image border) would read the planes and the
// integral image past their rows.

Span Clip(const QvRect& r, int32_t w, int32_t h) {
  // The far side is summed in 64 bits, so x + width cannot overflow before it is cut to the image.
  // A rectangle wholly outside gets its far side below its near side; the two tests below turn
  // that into an empty span, which loops simply skip.
  Span s{std::max(r.x, 0), std::max(r.y, 0), int32_t(std::min<int64_t>(int64_t(r.x) + r.width, w)),
         int32_t(std::min<int64_t>(int64_t(r.y) + r.height, h))};
  if (s.x1 < s.x0) s.x1 = s.x0;
  if (s.y1 < s.y0) s.y1 = s.y0;
  return s;
}

// Squared distance over the three planes, without a root. The offsets are relative to the row
// pointers, so q may be negative when it names a pixel in a row above.
float ColourDistance(const float* b, const float* g, const float* r, ptrdiff_t p, ptrdiff_t q) {
  const float db = b[p] - b[q], dg = g[p] - g[q], dr = r[p] - r[q];
  return db * db + dg * dg + dr * dr;
}

// The minimum is taken link by link, so a weak up link of e lowers the up link of `into` and
// leaves its diagonals alone.
void MinInto(Grabcut::EdgeEnergy& into, const Grabcut::EdgeEnergy& e) {
  into.upLeft = std::min(into.upLeft, e.upLeft);
  into.up = std::min(into.up, e.up);
  into.upRight = std::min(into.upRight, e.upRight);
  into.right = std::min(into.right, e.right);
}

}  // namespace

// ---- smoothness ----

void Grabcut::ComputeSmoothnessRow(const float* b, const float* g, const float* r, const unsigned char* edges,
                                   const int16_t* gx, const int16_t* gy, const int16_t* gs, EdgeEnergy* out,
                                   int32_t y, int32_t begin, int32_t end) const {
  // The row pointers and `out` are indexed by x directly. gridStep sets which pixels get weights
  // and the distance in the divisors, while levelStep sets how far away the compared pixel lies.
  const int32_t c = gridStep > 0 ? gridStep : 1;
  const int32_t s = levelStep;
  const double pixels = double(width) * double(height);
  const double area = double(enlargedTrimapRect.width) * double(enlargedTrimapRect.height) / pixels;
  // The strength grows with the side length of the rectangle relative to the image. A rectangle
  // over a quarter of the image gives sqrt(0.25) / 0.35 = 1.43, and one over the whole image
  // reaches the cap, 1 / 0.35. With no pixels the quotient above is meaningless, so the test picks
  // 0.
  const float scale =
      pixels > 0.0 ? std::min(std::max(float(std::sqrt(std::max(area, 0.0)) / 0.35), 0.0f), 2.857143f) : 0.0f;
  const float G = float(smoothnessWeight) * scale;
  const float a = G / float(c);
  // Diagonal neighbours are sqrt(2) farther apart, so their links are weaker by that factor.
  const float d = G / (1.4142135f * float(c));
  // Share of the weight that does not depend on contrast. It keeps a cost on cutting even where
  // the exponential has dropped to almost nothing.
  const float k = boundaryMode ? 0.15f : 0.1f;
  const ptrdiff_t up = -ptrdiff_t(s) * ptrdiff_t(alignedWidth);
  auto e = [&](int32_t x, ptrdiff_t offset) {
    return expTable.Expf(-localBeta * ColourDistance(b, g, r, x, x + offset));
  };
  for (int32_t x = begin; x < end; x += c) {
    // Damping per link, in the order upLeft, up, upRight, right. At most one entry drops below 1:
    // the link that runs along the gradient, and so crosses the edge.
    float t[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (edges && edges[x] != 0) {
      int bin = 3;
      if (gy[x] != 0) {
        // The division is done in float because integers would truncate the ratio. For gx = 30 and
        // gy = 40 it is 0.75, between the two tangents, so the upLeft link is damped. A ratio
        // beyond both sectors, or gy = 0, stays with the right link.
        const float ratio = float(gx[x]) / float(gy[x]);
        if (ratio > kTan22 && ratio <= kTan67)
          bin = 0;
        else if (ratio > -kTan22 && ratio <= kTan22)
          bin = 1;
        else if (ratio > -kTan67 && ratio <= -kTan22)
          bin = 2;
      }
      // A gradient of 100 halves the link and one of 300 leaves a quarter of it.
      t[bin] = 100.0f / (float(gs[x]) + 100.0f);
    }
    EdgeEnergy& o = out[x];
    // Half of the eight links are stored here; the other half belongs to the neighbours as their
    // own up or right links. The guards keep the offsets inside the planes, and a link without a
    // neighbour is left unwritten.
    if (y >= s) {
      if (x >= s) o.upLeft = (e(x, up - s) * d + k * d) * t[0];
      o.up = (e(x, up) * a + k * a) * t[1];
      if (x < width - s) o.upRight = (e(x, up + s) * d + k * d) * t[2];
    }
    if (x < width - s) o.right = (e(x, s) * a + k * a) * t[3];
  }
}

void Grabcut::ComputeLocalBeta() {
  // Stays 0 when no contrast can be measured. The exponent in ComputeSmoothnessRow is then 0 for
  // all colour differences, so contrast no longer influences the links.
  localBeta = 0.0f;
  // An object not bound to an image has no planes to read.
  if (!colorDiffIntegral) return;
  const Span e = Clip(enlargedTrimapRect, width, height);
  const int64_t w = e.x1 - e.x0, h = e.y1 - e.y0;
  // An empty rectangle has no contrast: its mean would divide by 0.
  if (w <= 0 || h <= 0) return;
  // The integral image has one more column than the image, so that the exclusive corners x1 and y1
  // can be read directly.
  const size_t is = size_t(width) + 1;
  auto I = [&](int32_t x, int32_t y) { return double(colorDiffIntegral[size_t(y) * is + size_t(x)]); };
  // Sum over the rectangle from its four corners, averaged over four differences per pixel. A sum
  // of 8000 over 10 by 10 pixels gives 8000 / 400 = 20, hence a beta of 0.025. The corners are
  // converted to double first, so an integer element type cannot wrap in the subtraction.
  const double m = (I(e.x0, e.y0) + I(e.x1, e.y1) - I(e.x1, e.y0) - I(e.x0, e.y1)) / (double(w) * double(h) * 4.0);
  if (m > 0.0) localBeta = float(0.5 / m);
}

void Grabcut::ComputeLocalEdgeRatio() {
  localEdgeRatio = 0.0f;
  // An object not bound to an image has no planes to read.
  if (!edgeMap) return;
  const Span s = Clip(strokeRect, width, height);
  const int64_t area = int64_t(s.x1 - s.x0) * int64_t(s.y1 - s.y0);
  if (area < 1) return;
  int64_t edges = 0;
  for (int32_t y = s.y0; y < s.y1; ++y) {
    const unsigned char* row = edgeMap + size_t(y) * size_t(alignedWidth);
    // Counts values of exactly 255, whereas ComputeSmoothnessRow treats any nonzero value as an
    // edge.
    for (int32_t x = s.x0; x < s.x1; ++x) edges += row[x] == 255;
  }
  localEdgeRatio = float(double(edges) / double(area));
}

// Widens weak links so that a cut finds a connected cheap path along an edge. It first closes the
// diagonals, then takes a minimum over the 3 by 3 neighbouring grid cells, done as a row pass
// followed by a column pass. It changes edgeEnergy in place, so calling it again widens further.
void Grabcut::EnhanceEdgeInSmoothness() {
  // An object not bound to an image has no planes to read.
  if (!edgeEnergy) return;
  const int32_t c = gridStep > 0 ? gridStep : 1;
  const Span t = Clip(trimapRect, width, height);
  if (t.x1 <= t.x0 || t.y1 <= t.y0) return;
  const size_t aw = size_t(alignedWidth);
  auto at = [&](int32_t x, int32_t y) -> EdgeEnergy& { return edgeEnergy[size_t(y) * aw + size_t(x)]; };
  for (int32_t y = t.y0; y < t.y1; y += c)
    for (int32_t x = t.x0; x < t.x1; x += c) {
      EdgeEnergy& e = at(x, y);
      // A diagonal may not be stronger than the axial links beside it, or it would hold two cells
      // together across a corner that those links leave open. The up and right values are not
      // changed in this loop, so the visiting order does not matter.
      e.upRight = std::min({e.upRight, e.up, e.right});
      if (x > t.x0) e.upLeft = std::min({e.upLeft, e.up, at(x - c, y).right});
    }
  // Rounded up, because a partial last step still holds a cell: 10 pixels at step 4 have cells at
  // 0, 4 and 8.
  const int32_t nodesX = (t.x1 - t.x0 + c - 1) / c;
  const int32_t nodesY = (t.y1 - t.y0 + c - 1) / c;
  std::vector<EdgeEnergy> temp(size_t(std::max(nodesX, nodesY)));
  for (int32_t y = t.y0; y < t.y1; y += c) {
    for (int32_t i = 0; i < nodesX; ++i) {
      const int32_t x = t.x0 + i * c;
      EdgeEnergy m = at(x, y);
      if (i > 0) MinInto(m, at(x - c, y));
      if (i + 1 < nodesX) MinInto(m, at(x + c, y));
      // Results wait in temp until the row is done. Links 0.9, 0.2, 0.9, 0.9 become 0.2, 0.2, 0.2,
      // 0.9; written in place, the 0.2 would run on to the end of the row.
      temp[size_t(i)] = m;
    }
    for (int32_t i = 0; i < nodesX; ++i) at(t.x0 + i * c, y) = temp[size_t(i)];
  }
  for (int32_t x = t.x0; x < t.x1; x += c) {
    for (int32_t j = 0; j < nodesY; ++j) {
      const int32_t y = t.y0 + j * c;
      EdgeEnergy m = at(x, y);
      if (j > 0) MinInto(m, at(x, y - c));
      if (j + 1 < nodesY) MinInto(m, at(x, y + c));
      temp[size_t(j)] = m;
    }
    for (int32_t j = 0; j < nodesY; ++j) at(x, t.y0 + j * c) = temp[size_t(j)];
  }
}

// ---- decay ----

float Grabcut::GetDecayMapUpperBound() const {
  const int32_t c = gridStep > 0 ? gridStep : 1;
  const Span t = Clip(trimapRect, width, height);
  double sum = 0.0;
  int64_t count = 0;
  float largest = 0.0f;
  if (strokeTrimap)
    for (int32_t y = t.y0; y < t.y1; y += c)
      for (int32_t x = t.x0; x < t.x1; x += c) {
        if (strokeTrimap[size_t(y) * size_t(alignedWidth) + size_t(x)] != 3) continue;
        float bg, fg;
        ComputeColorCosts(x, y, bg, fg);
        sum += bg;
        ++count;
        largest = std::max(largest, bg);
      }
  const double mean = count > 0 ? sum / double(count) : 1.0;
  if (energyOverlapMin > 0.38f || energyOverlapMax > 0.98f) return float(0.5 * mean);
  return std::min(largest, 10.0f);
}

int32_t Grabcut::UpdateDecayMapFromBrushCenterTo(int32_t x, int32_t y) {
  GetLinePoints_Bresenham walker;
  walker.Reserve(1000);
  return DecayRay(walker, x, y);
}

// Walks from the brush centre to (x, y) and adds up gradientSum once it has left the brush circle,
// writing the running total into decayMap. Gradients 5, 0, 7 store 5, 5, 12 and return 12. Targets
// inside the circle return 0, and the cells inside keep their 0.
int32_t Grabcut::DecayRay(GetLinePoints_Bresenham& walker, int32_t x, int32_t y) {
  auto inside = [this](int64_t px, int64_t py) {
    const int64_t dx = px - brushCenterX, dy = py - brushCenterY;
    return dx * dx + dy * dy <= int64_t(brushRadiusSquared);
  };
  // (Unbound maps would be read and written through null.)
  if (inside(x, y) || !decayMap || !gradientSum) return 0;
  walker.Init(brushCenterX, brushCenterY, x, y, width);
  const size_t n = walker.Count();
  const auto* points = walker.Points();
  size_t i = 0;
  while (i < n && inside(points[i].x, points[i].y)) ++i;
  int32_t sum = 0;
  bool storing = false;
  int32_t* last = nullptr;
  for (; i < n; ++i) {
    const int32_t px = points[i].x, py = points[i].y;
    // A brush centre outside the image gives points off it: they add and
    // hold nothing.
    if (px < 0 || py < 0 || px >= width || py >= height) continue;
    // gradientSum has rows of alignedWidth, decayMap rows of width; mixing the two would shear the
    // map.
    sum += gradientSum[size_t(py) * size_t(alignedWidth) + size_t(px)];
    int32_t* cell = decayMap + size_t(py) * size_t(width) + size_t(px);
    last = cell;
    // Rays of other workers cross these cells: whole-word relaxed access,
    // either ray's value may stay.
    if (!storing && __atomic_load_n(cell, __ATOMIC_RELAXED) == 0) storing = true;
    if (storing) __atomic_store_n(cell, sum, __ATOMIC_RELAXED);
  }
  // A ray that met no empty cell still records its total at its last cell.
  if (!storing && last) __atomic_store_n(last, sum, __ATOMIC_RELAXED);
  return sum;
}

// Sends rays to the border cells of the trimap rectangle, divided by thread count: one share takes
// all four sides, with two or three threads two shares take two sides each, and from four threads
// on each share takes one side. The slot count in GenerateDecayMap repeats this division, so both
// have to change together.
void Grabcut::UpdateDecayTempMapMT(int32_t share) {
  const Span t = Clip(trimapRect, width, height);
  // Rays come in four sides, one result slot each: a share past them has
  // no slot to write.
  if (share < 0 || share > 3) return;
  GetLinePoints_Bresenham walker;
  walker.Reserve(1000);
  int32_t largest = 0;
  auto ray = [&](int32_t x, int32_t y) { largest = std::max(largest, DecayRay(walker, x, y)); };
  const int32_t x1 = t.x1 - 1, y1 = t.y1 - 1;
  auto rows = [&](bool top, bool bottom) {
    for (int32_t x = t.x0; x <= x1; ++x) {
      if (top) ray(x, t.y0);
      if (bottom) ray(x, y1);
    }
  };
  auto columns = [&](bool left, bool right) {
    for (int32_t y = t.y0; y <= y1; ++y) {
      if (left) ray(t.x0, y);
      if (right) ray(x1, y);
    }
  };
  const int32_t n = threadCount;
  int32_t slot = share;
  if (t.x1 > t.x0 && t.y1 > t.y0) {
    if (n <= 1) {
      if (share != 0) return;
      rows(true, true);
      columns(true, true);
    } else if (n <= 3) {
      if (share == 0)
        rows(true, true);
      else if (share == 1)
        columns(true, true);
      else
        return;
    } else {
      switch (share) {
        case 0: rows(true, false); break;
        case 1: rows(false, true); break;
        case 2: columns(true, false); break;
        default: columns(false, true); break;
      }
    }
  } else if ((n <= 1 && share != 0) || (n > 1 && n <= 3 && share > 1)) {
    return;
  }
  sideMaxCost[slot] = largest;
}

void Grabcut::GenerateDecayMap() {
  // Set before any return, because InitializeGraph reads 0 as "no decay" and then leaves
  // decayWeightMap unread.
  decayRange = 0;
  // (Unbound maps would be cleared through null.)
  if (refinementPass == 1 || !decayMap || !decayWeightMap) return;
  const float f = GetDecayMapUpperBound();
  const size_t pixels = size_t(width) * size_t(height);
  // The rays take 0 as "not reached", so totals of an earlier run must be gone before they start.
  std::memset(decayMap, 0, pixels * sizeof(int32_t));
  for (int32_t& s : sideMaxCost) s = 0;
  Dispatch(kTaskDecayRays);
  const int32_t slots = threadCount <= 1 ? 1 : threadCount <= 3 ? 2 : 4;
  int32_t bound = 0;
  for (int32_t i = 0; i < slots; ++i) bound = std::max(bound, sideMaxCost[i]);
  // The totals are scaled against the costliest ray, but against no more than three times
  // maxGradientSum. The product is formed in 64 bits so that it cannot overflow.
  decayRange = int32_t(std::min<int64_t>(3 * int64_t(maxGradientSum), bound));
  std::memset(decayWeightMap, 0, pixels * sizeof(float));
  if (decayRange <= 0) return;
  const Span t = Clip(trimapRect, width, height);
  for (int32_t y = t.y0; y < t.y1; ++y)
    for (int32_t x = t.x0; x < t.x1; ++x) {
      const size_t p = size_t(y) * size_t(width) + size_t(x);
      const int32_t d = decayMap[p];
      // Linear up to decayRange, then flat. With f = 4 and a range of 300, a total of 75 gives 1
      // and anything from 300 on gives 4.
      decayWeightMap[p] = d < decayRange ? f * float(d) / float(decayRange) : f;
    }
}

// ---- the data term ----

bool Grabcut::IsAdjustWeightByLocation() const {
  if (refinementPass == 1) return false;
  if (IsMultipleColorGMM(brushGmm)) return true;
  const bool multicolourForeground = foregroundSplit || IsMultipleColorGMM(foregroundGmm);
  // The last test lets through a brush model that counts as neither multiple nor single coloured.
  return multicolourForeground && !IsSingleColorGMM(brushGmm);
}

void Grabcut::ComputeUnknownCosts(int32_t x, int32_t y, bool adjustByLocation, float& bg, float& fg) const {
  ComputeColorCosts(x, y, bg, fg);
  // (Unbound planes would be read through null.)
  if (refinementPass == 1 || !planeB) return;
  const size_t p = size_t(y) * size_t(alignedWidth) + size_t(x);
  const float z[3] = {planeB[p], planeG[p], planeR[p]};
  if (adjustByLocation && foregroundGmm && foregroundGmm->count > 0) {
    // The component is chosen by colour alone; its position is used only afterwards, to judge
    // whether the pixel lies far from where that colour was found.
    int32_t nearest = 0;
    float best = SquaredDistance(z, foregroundGmm->components[0]->mean);
    for (int32_t k = 1; k < foregroundGmm->count; ++k) {
      const float d = SquaredDistance(z, foregroundGmm->components[k]->mean);
      if (d < best) best = d, nearest = k;
    }
    const Gaussian& g = *foregroundGmm->components[nearest];
    // Distance in standard deviations, added over both axes. The floor of 1 keeps a very narrow
    // component from dividing by almost 0. At D = 6 the foreground cost rises by 2 and the
    // background cost falls by 2, though not below 0.
    const float D = std::fabs(g.meanX - float(x)) / std::max(g.stdX, 1.0f) +
                    std::fabs(g.meanY - float(y)) / std::max(g.stdY, 1.0f);
    if (D > 4.0f) {
      bg = std::max(bg - (D - 4.0f), 0.0f);
      fg = fg + (D - 4.0f);
    }
  }
  if (brushGmm && fg > 3.0f && bg > fg) {
    const float b = float(-std::log(double(ModelLikelihood(*brushGmm, z)))) - fg;
    if (b > 4.0f) {
      // Handles a colour that the foreground explains poorly, the background worse, and the brush
      // worse still. The shift moves the two costs towards each other and swaps them from b = 8
      // on: with fg = 4 and bg = 10, b = 6 makes both 7, and b = 8 gives fg = 10 and bg = 4.
      const float t = std::min((b - 4.0f) * 0.25f, 1.0f) * (bg - fg);
      fg += t;
      bg -= t;
    }
  }
}

// ---- the graph ----

void Grabcut::InitializeGraph() {
  const QvRect& t = trimapRect;
  const int32_t c = gridStep > 0 ? gridStep : 1;
  graphPadLeft = graphPadTop = graphPadRight = graphPadBottom = 0;
  // The first pass adds a spare row or column of cells on each side where the rectangle touches
  // the image border; later passes have none.
  if (refinementPass == 0) {
    graphPadLeft = t.x == 0;
    graphPadTop = t.y == 0;
    graphPadRight = int64_t(t.x) + t.width == width;
    graphPadBottom = int64_t(t.y) + t.height == height;
  }
  const int32_t columns = graphPadLeft + graphPadRight + std::max((t.width + c - 1) / c, 0);
  const int32_t rows = graphPadTop + graphPadBottom + std::max((t.height + c - 1) / c, 0);
  graph.Initialize(columns, rows);
  const bool adjust = IsAdjustWeightByLocation();
  CheckGMMQuality();
  // Has to run before the node loop, which reads decayRange and decayWeightMap.
  GenerateDecayMap();

  float mul = 1.0f, add = 0.0f;
  // The equality test also keeps the division below from having a zero divisor. If the stretch is
  // not wanted, the factors 1 and 0 leave the cost as it is.
  if (!(modelsSeparate || fgStrokeBgEnergyMax == fgStrokeBgEnergyMin || fgStrokeBgEnergyMin > 10.0f)) {
    mul = 3.0f / (fgStrokeBgEnergyMax - fgStrokeBgEnergyMin);
    add = 10.0f;
  }
  const Span s = Clip(t, width, height);
  // An object not bound to an image has no planes to read.
  if (!trimap) return;
  const size_t aw = size_t(alignedWidth);
  const float hard = float(hardLabelCost);
  auto cell = [&](int32_t x, int32_t y, int32_t& gx, int32_t& gy) {
    // Both positions are divided before subtracting, and the spare cell shifts the result: with
    // step 4, a rectangle at 0 and a left pad, x = 8 lands in column 3.
    gx = x / c - t.x / c + graphPadLeft;
    gy = y / c - t.y / c + graphPadTop;
  };
  for (int32_t y = s.y0; y < s.y1; y += c) {
    for (int32_t x = s.x0; x < s.x1; x += c) {
      const size_t p = size_t(y) * aw + size_t(x);
      unsigned char label = trimap[p];
      if (label == 0) continue;
      // In the first pass a 2 counts as fixed only if strokeTrimap has it too; otherwise the cell
      // is decided by its colour.
      if (refinementPass == 0 && label == 2 && strokeTrimap && strokeTrimap[p] != 2) label = 3;
      float bg, fg;
      if (label == 3) {
        if (edgeDominant)
          bg = fg = 1.0f;
        else
          ComputeUnknownCosts(x, y, adjust, bg, fg);
      } else if (label == 2) {
        fg = hard, bg = 0.0f;
      } else {
        fg = 0.0f, bg = hard;
      }
      if (decayRange > 0) {
        const float dw = decayWeightMap[size_t(y) * size_t(width) + size_t(x)];
        // Applies to fixed labels as well. A lower bg pulls the residual towards the sink, so
        // cells behind strong gradients are easier to give up.
        bg = bg > dw ? bg - dw : 0.0f;
      }
      // Uses the decayed cost. With energies from 2 to 8 the factor is 0.5, so a bg of 6 becomes
      // 13, which strengthens a preference for the foreground that was already there.
      if (!modelsSeparate && fg < bg && fg < 3.0f && bg < 10.0f) bg = bg * mul + add;
      // Neither model explains the colour: no preference, and a finite
      // residual the solver can compare (inf - inf would be NaN).
      if (std::isinf(bg) && std::isinf(fg)) bg = fg = hard;
      int32_t gx, gy;
      cell(x, y, gx, gy);
      Node3* node = graph.NodeAt(gx, gy);
      // CompleteGraph finds neighbours through these coordinates, so they must be set on each node
      // before it runs.
      node->x = gx;
      node->y = gy;
      // Positive ties the node to the source and negative to the sink. The plain fg is kept beside
      // it because SetGraphBoundaryEdgeWeight averages it.
      node->terminalResidual = bg - fg;
      node->sinkWeight = fg;
    }
  }
  // Neighbour pointers can be set only when all nodes exist, and the links below need those
  // pointers.
  graph.CompleteGraph();
  for (int32_t y = s.y0; y < s.y1; y += c) {
    for (int32_t x = s.x0; x < s.x1; x += c) {
      const size_t p = size_t(y) * aw + size_t(x);
      if (trimap[p] == 0) continue;
      int32_t gx, gy;
      cell(x, y, gx, gy);
      Node3* node = graph.Nodes().CellNode(gx, gy);
      // A cell the node pass did not take has no links to set.
      if (!node) continue;
      const EdgeEnergy& e = edgeEnergy[p];
      // Equal capacity both ways. Slots 0 to 3 from each cell reach every neighbouring pair once,
      // since slots 4 to 7 are the same links seen from the other end.
      auto link = [&](int k, float capacity) {
        Node3* m = node->neighbour[k];
        if (!m) return;
        node->residual[k] = capacity;
        m->residual[(k + 4) & 7] = capacity;
      };
      const bool up = y >= c, left = x >= c, right = x < width - c;
      if (up && left && trimap[p - size_t(c) * aw - size_t(c)] != 0) link(0, e.upLeft);
      if (up && trimap[p - size_t(c) * aw] != 0) link(1, e.up);
      if (up && right && trimap[p - size_t(c) * aw + size_t(c)] != 0) link(2, e.upRight);
      if (right && trimap[p + size_t(c)] != 0) link(3, e.right);
    }
  }
}

// ---- spare border cells ----

void Grabcut::SetGraphBoundaryNodeWeight(int32_t columns, int32_t rows, float backgroundCost, float foregroundCost) {
  // Cells are looked up in the graph's cell map, which holds only its own
  // grid: a side or count beyond it would index past the map.
  auto set = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= graph.Width() || y >= graph.Height()) return;
    Node3* n = graph.NodeAt(x, y);
    n->x = x;
    n->y = y;
    n->terminalResidual = backgroundCost - foregroundCost;
    n->sinkWeight = foregroundCost;
  };
  for (int32_t r = 0; r < rows; ++r) {
    if (graphPadLeft) set(0, r);
    if (graphPadRight) set(columns - 1, r);
  }
  for (int32_t q = 0; q < columns; ++q) {
    if (graphPadTop) set(q, 0);
    if (graphPadBottom) set(q, rows - 1);
  }
}

// Links the spare cells to each other and to the cells beside them. columnDepth and rowDepth
// divide a row or column into a near and a far run, whose sink weights decide whether the links
// there count. Top and bottom come last, so their weights win on links shared at the corners.
void Grabcut::SetGraphBoundaryEdgeWeight(int32_t columns, int32_t rows, float diagonalWeight, float axialWeight,
                                         int32_t columnDepth, int32_t rowDepth) {
  auto node = [&](int32_t x, int32_t y) -> Node3* {
    if (x < 0 || y < 0 || x >= graph.Width() || y >= graph.Height()) return nullptr;
    return graph.Nodes().CellNode(x, y);
  };
  // Both directions, where both nodes exist; `k` is the slot from a to b.
  auto link = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, float w) {
    Node3* a = node(ax, ay);
    Node3* b = node(bx, by);
    if (!a || !b) return;
    const int dx = bx - ax, dy = by - ay;
    static const int slot[3][3] = {{0, 1, 2}, {7, -1, 3}, {6, 5, 4}};
    const int k = slot[dy + 1][dx + 1];
    if (k < 0) return;
    a->residual[k] = w;
    b->residual[(k + 4) & 7] = w;
  };
  // The weights of a run of cells: 0 for both when the run's mean sink
  // weight is under 1 (a missing node counts 0).
  auto weights = [&](bool alongRow, int32_t fixed, int32_t from, int32_t to, float& d, float& a) {
    d = diagonalWeight, a = axialWeight;
    if (to <= from) return;
    double sum = 0.0;
    for (int32_t i = from; i < to; ++i) {
      const Node3* n = alongRow ? node(i, fixed) : node(fixed, i);
      if (n) sum += n->sinkWeight;
    }
    // sinkWeight is the foreground cost, so a low mean marks a run that fits the foreground, and
    // its links to the border become free to cut. Weights 0.5, 0.5 and 2 with one missing node
    // average 0.75, which gives 0.
    if (sum / double(to - from) < 1.0) d = a = 0.0f;
  };
  float d, a;
  if (columns > 1) {
    if (graphPadLeft)
      for (int32_t r = 0; r < rows; ++r) {
        weights(true, r, 0, columnDepth, d, a);
        // The first row has no row above it, so just its sideways link is set.
        if (r == 0) {
          link(0, 0, 1, 0, a);
          continue;
        }
        link(1, r, 0, r - 1, d);
        link(0, r, 1, r - 1, d);
        link(0, r, 0, r - 1, a);
        link(0, r, 1, r, a);
      }
    if (graphPadRight)
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t e = columns - 1, i = columns - 2;
        weights(true, r, columnDepth, columns - 1, d, a);
        if (r == 0) {
          link(e, 0, i, 0, a);
          continue;
        }
        link(i, r, e, r - 1, d);
        link(e, r, i, r - 1, d);
        link(e, r, e, r - 1, a);
        link(e, r, i, r, a);
      }
  }
  if (rows > 1) {
    if (graphPadTop)
      for (int32_t q = 0; q < columns; ++q) {
        weights(false, q, 0, rowDepth, d, a);
        if (q > 0) link(q, 1, q - 1, 0, d);
        if (q < columns - 1) link(q, 1, q + 1, 0, d);
        link(q, 1, q, 0, a);
        if (q < columns - 1) link(q, 0, q + 1, 0, a);
      }
    if (graphPadBottom)
      for (int32_t q = 0; q < columns; ++q) {
        const int32_t e = rows - 1, i = rows - 2;
        weights(false, q, rowDepth, rows - 1, d, a);
        if (q > 0) link(q, e, q - 1, i, d);
        if (q < columns - 1) link(q, e, q + 1, i, d);
        link(q, e, q, i, a);
        if (q < columns - 1) link(q, e, q + 1, e, a);
      }
  }
}

}  // namespace kelto
