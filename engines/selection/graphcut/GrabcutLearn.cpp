// Colour-model learning: the models seeded from colour histograms (with the
// optional split of a spread main foreground colour), the brush model, and
// the expectation and maximisation steps the run repeats between cuts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/host/SimdFlags.h"
#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

constexpr int kEntryFloats = 180;  // 15 rows x 12 floats
constexpr int kRowFloats = 12;

// `r` clipped to the W x H image: the processing and brush rectangles are
// the caller's to set, and a rectangle reaching past the image would read
// the planes and the source past their rows. Inside the image it is `r`.
QvRect ClipRect(const QvRect& r, int32_t w, int32_t h) {
  const int64_t x0 = std::max<int64_t>(r.x, 0);
  const int64_t y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, w);
  const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, h);
  if (x1 <= x0 || y1 <= y0) return QvRect{0, 0, 0, 0};
  return QvRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

int32_t RoundCount(float v) { return int32_t(v >= 0.0f ? v + 0.5f : v - 0.5f); }

void ClearHistogram(Grabcut::ColorHistogram& h) { std::memset(h, 0, sizeof(h)); }

// Component j below the list's count takes the cluster's share of all
// counts and its mean; the rest weight 0 at (0, 0, 0).
void SeedModel(GMM& model, const ColorClusterList& list) {
  int64_t total = 0;
  for (int32_t i = 0; i < list.count; ++i) total += list.clusters[i].count;
  for (int32_t j = 0; j < model.count; ++j) {
    Gaussian& g = *model.components[j];
    if (j < list.count && total > 0) {
      g.weight = float(list.clusters[j].count) / float(total);
      for (int c = 0; c < 3; ++c) g.mean[c] = list.clusters[j].mean[c];
    } else {
      g.weight = 0.0f;
      for (int c = 0; c < 3; ++c) g.mean[c] = 0.0f;
    }
  }
}

// Replaces the list's array by `clusters` (count entries, new[]).
void ReplaceClusters(ColorClusterList& list, ColorCluster* clusters, int32_t count) {
  delete[] list.clusters;
  list.clusters = clusters;
  list.count = count;
}

}  // namespace

bool Grabcut::MakeColorHistogram(ColorHistogram* foreground, ColorHistogram* background) const {
  // Before the segmenter's preparation there is no source or trimap to read.
  if (!foreground || !background || !sourceImage || !trimap) return false;
  const QvRect r = ClipRect(processRect, width, height);
  if (r.height <= 0) return false;
  int64_t fg = 0, bg = 0;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    const unsigned char* px = sourceImage + size_t(y) * size_t(sourceStep);
    const unsigned char* labels = trimap + size_t(y) * size_t(alignedWidth);
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      const unsigned char label = labels[x];
      if (label == 3) continue;
      const unsigned char* p = px + 3 * size_t(x);
      if (label == 1) {
        ++(*foreground)[p[0] >> 5][p[1] >> 5][p[2] >> 5];
        ++fg;
      } else {
        ++(*background)[p[0] >> 5][p[1] >> 5][p[2] >> 5];
        ++bg;
      }
    }
  }
  return fg > 0 && bg > 0;
}

bool Grabcut::MakeBrushColorHistogram(ColorHistogram* histogram) const {
  // Before the segmenter's preparation there is no source or trimap to read.
  if (!histogram || !sourceImage || !trimap) return false;
  const QvRect r = ClipRect(brushRect, width, height);
  if (r.height <= 0) return false;
  int64_t n = 0;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    const unsigned char* px = sourceImage + size_t(y) * size_t(sourceStep);
    const unsigned char* labels = trimap + size_t(y) * size_t(alignedWidth);
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      if (labels[x] != 1) continue;
      const unsigned char* p = px + 3 * size_t(x);
      ++(*histogram)[p[0] >> 5][p[1] >> 5][p[2] >> 5];
      ++n;
    }
  }
  return n > 0;
}

void Grabcut::InitializeGmm() {
  // Models not made yet cannot be seeded (they would be written through null).
  if (!foregroundGmm || !backgroundGmm) {
    gmmReady = false;
    return;
  }
  ColorHistogram fgHistogram, bgHistogram;
  ClearHistogram(fgHistogram);
  ClearHistogram(bgHistogram);
  if (!MakeColorHistogram(&fgHistogram, &bgHistogram)) {
    gmmReady = false;
    return;
  }
  // The lists release their arrays on every way out, a failed split
  // included.
  ColorClusterList fgList, bgList;
  fgList.HistogramToClusters(fgHistogram);
  bgList.HistogramToClusters(bgHistogram);
  fgList.MergeClusters(foregroundGmm->count);
  bgList.MergeClusters(backgroundGmm->count);
  foregroundSplit = aggressiveSelectionMode ? false : SplitMainForegroundCluster(fgList, foregroundGmm->count);
  SeedModel(*foregroundGmm, fgList);
  SeedModel(*backgroundGmm, bgList);
  gmmReady = true;
}

bool Grabcut::SplitMainForegroundCluster(ColorClusterList& list, int32_t maxCount) {
  // A list without its array has no cluster to read.
  if (maxCount <= 0 || list.count <= 0 || !list.clusters) return false;
  int32_t main = -1;
  int64_t total = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    total += list.clusters[i].count;
    if (list.clusters[i].count > 0 && (main < 0 || list.clusters[i].count > list.clusters[main].count)) main = i;
  }
  if (main < 0) return false;
  const int32_t n = list.clusters[main].count;
  if (list.count >= 2) {
    int32_t second = 0;
    for (int32_t i = 0; i < list.count; ++i)
      if (i != main) second = std::max(second, list.clusters[i].count);
    if (second > 0 && (float(n) / float(total) < 0.5f || float(n - second) / float(total) < 0.2f)) return false;
  }

  const QvRect r = ClipRect(processRect, width, height);
  // No rectangle inside the image, or no planes yet: no grid to sample.
  if (r.width <= 0 || r.height <= 0 || !planeB || !trimap) return false;
  const int32_t stepX = std::max(r.width / 100, 1);
  const int32_t stepY = std::max(r.height / 100, 1);
  const int64_t columns = (int64_t(r.width) + stepX - 1) / stepX;
  const int64_t rows = (int64_t(r.height) + stepY - 1) / stepY;
  const int64_t points = columns * rows;
  RequestAdaptiveBuffer(points * 12);
  float* sb = reinterpret_cast<float*>(localBuffer.data);
  float* sg = sb + points;
  float* sr = sg + points;

  int32_t k = 0;
  double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  const size_t aw = size_t(alignedWidth);
  for (int32_t y = r.y; y < r.y + r.height; y += stepY) {
    for (int32_t x = r.x; x < r.x + r.width; x += stepX) {
      const size_t p = size_t(y) * aw + size_t(x);
      if (trimap[p] != 1) continue;
      const float v[3] = {planeB[p], planeG[p], planeR[p]};
      int32_t nearest = 0;
      float best = SquaredDistance(v, list.clusters[0].mean);
      for (int32_t i = 1; i < list.count; ++i) {
        const float d = SquaredDistance(v, list.clusters[i].mean);
        if (d < best) best = d, nearest = i;
      }
      if (nearest != main) continue;
      sb[k] = v[0], sg[k] = v[1], sr[k] = v[2];
      ++k;
      for (int c = 0; c < 3; ++c) {
        sum[c] += v[c];
        squares[c] += double(v[c]) * v[c];
      }
    }
  }
  if (k < 10) return false;
  float spread[3];
  for (int c = 0; c < 3; ++c) {
    const double m = sum[c] / k;
    spread[c] = float(std::sqrt(std::max(squares[c] / k - m * m, 0.0)));
  }
  if (spread[0] < 0.05882353f && spread[1] < 0.05882353f && spread[2] < 0.05882353f &&
      spread[0] + spread[1] + spread[2] < 0.11764706f)
    return false;

  ColorCluster halves[2];
  float halfSpread[2][3];
  if (!SplitToTwoCluster(sb, sg, sr, k, spread, halves, halfSpread)) return false;
  const int32_t a0 = halves[0].count, a1 = halves[1].count;
  if (a0 <= 0 || a1 <= 0) return false;
  float gap[3];
  for (int c = 0; c < 3; ++c) gap[c] = std::fabs(halves[0].mean[c] - halves[1].mean[c]);
  const int o = DominantChannel(gap);
  const float a = gap[o];
  if (a <= 0.0f) return false;
  bool accepted = a > 0.09803922f && halfSpread[0][o] < spread[o] && halfSpread[1][o] < spread[o] &&
                  (halfSpread[0][o] + halfSpread[1][o]) / a < 1.25f;
  if (!accepted) {
    float s = 0.0f;
    for (int h = 0; h < 2; ++h)
      for (int c = 0; c < 3; ++c) s += halfSpread[h][c];
    const float gaps = gap[0] + gap[1] + gap[2];
    accepted = s > 0.0f && gaps > 0.19607843f && s / gaps < 1.25f;
  }
  if (!accepted) return false;

  int32_t count = list.count + 1;
  ColorCluster* next = new ColorCluster[size_t(count)]();
  std::memcpy(next, list.clusters, sizeof(ColorCluster) * size_t(list.count));
  const int32_t first = RoundCount(float(a0) / float(a0 + a1) * float(n));
  next[main] = ColorCluster{first, {halves[0].mean[0], halves[0].mean[1], halves[0].mean[2]}, {0, 0, 0}};
  next[count - 1] = ColorCluster{n - first, {halves[1].mean[0], halves[1].mean[1], halves[1].mean[2]}, {0, 0, 0}};
  if (count > maxCount) {
    int32_t smallest = 0;
    for (int32_t i = 1; i < count; ++i)
      if (next[i].count < next[smallest].count) smallest = i;
    int32_t nearest = -1;
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
      if (i == smallest) continue;
      const float d = SquaredDistance(next[i].mean, next[smallest].mean);
      if (nearest < 0 || d < best) best = d, nearest = i;
    }
    ColorCluster& into = next[nearest];
    const ColorCluster& from = next[smallest];
    const float joined = float(into.count) + float(from.count);
    for (int c = 0; c < 3; ++c)
      into.mean[c] = joined > 0.0f ? (into.mean[c] * float(into.count) + from.mean[c] * float(from.count)) / joined
                                   : into.mean[c];
    into.count += from.count;
    if (smallest != count - 1) next[smallest] = next[count - 1];
    next[count - 1] = ColorCluster{};
    --count;
  }
  ReplaceClusters(list, next, count);
  return true;
}

void Grabcut::InitializeBrushGmm() {
  delete brushGmm;
  brushGmm = nullptr;
  const QvRect& b = brushRect;
  if (b.width < 1 || b.height < 1 || b.x < 0 || b.y < 0 || int64_t(b.x) + b.width > width ||
      int64_t(b.y) + b.height > height || !planeB)  // no planes yet: nothing to read the colours from
    return;
  brushGmm = new GMM(3, 3);
  ColorHistogram histogram;
  ClearHistogram(histogram);
  if (!MakeBrushColorHistogram(&histogram)) {
    delete brushGmm;
    brushGmm = nullptr;
    return;
  }
  ColorClusterList list;
  list.HistogramToClusters(histogram);
  list.MergeClusters(brushGmm->count);
  SeedModel(*brushGmm, list);
  LearnBrushGmm();
}

namespace {

// The members of one row folded into each component's double totals, and
// the totals stored back (Gaussian::FoldRow, Gaussian::StoreTotals): float
// sums over a large region drift against each sample, and a region of one
// colour would not come out at a covariance of 0.001 I.
void FoldRows(GMM& model) {
  for (int32_t k = 0; k < model.count; ++k) model.components[k]->FoldRow();
}
void StoreTotals(GMM& model) {
  for (int32_t k = 0; k < model.count; ++k) model.components[k]->StoreTotals();
}

}  // namespace

float Grabcut::LearnBrushGmm() {
  // Without a brush model the pass would write through null.
  if (!brushGmm) return 0.0f;
  for (int32_t k = 0; k < brushGmm->count; ++k) brushGmm->components[k]->CleanSum();
  const QvRect& b = brushRect;
  const size_t aw = size_t(alignedWidth);
  for (int32_t y = b.y; y < b.y + b.height; ++y) {
    for (int32_t x = b.x; x < b.x + b.width; ++x) {
      const size_t p = size_t(y) * aw + size_t(x);
      if (trimap[p] != 1) continue;
      const float z[3] = {planeB[p], planeG[p], planeR[p]};
      brushGmm->components[BestComponent(*brushGmm, z)]->AddMember(z, x, y);
    }
    FoldRows(*brushGmm);
  }
  StoreTotals(*brushGmm);
  return brushGmm->UpdateGmm();
}

// Entry e, row r, component j, lane l: gmmTable[e * 180 + r * 12 + 4 j + l];
// lane l takes the model of bit 3 - l of e (0 foreground, 1 background).
void Grabcut::CreateGmmTable() {
  // Without the table or a model of three components the entries would be
  // written through null or read past the component arrays.
  if (!gmmTable || !foregroundGmm || !backgroundGmm || foregroundGmm->count < 3 || backgroundGmm->count < 3) return;
  for (int e = 0; e < 16; ++e) {
    float* entry = gmmTable + e * kEntryFloats;
    for (int l = 0; l < 4; ++l) {
      const GMM& model = ((e >> (3 - l)) & 1) ? *backgroundGmm : *foregroundGmm;
      for (int j = 0; j < 3; ++j) {
        const Gaussian& g = *model.components[j];
        float* at = entry + 4 * j + l;
        for (int c = 0; c < 3; ++c) at[c * kRowFloats] = g.mean[c];
        for (int i = 0; i < 9; ++i) at[(3 + i) * kRowFloats] = g.inverseCovariance[i];
        at[12 * kRowFloats] = g.logSqrtDeterminant;
        at[13 * kRowFloats] = g.weight;
        at[14 * kRowFloats] = g.determinant;
      }
    }
  }
}

void Grabcut::DoExpectationStep() {
  // Models or planes not made yet would be read and written through null.
  if (!foregroundGmm || !backgroundGmm || !planeB || !componentIndex) return;
  GMM* models[2] = {foregroundGmm, backgroundGmm};
  for (GMM* m : models)
    for (int32_t k = 0; k < m->count; ++k) m->components[k]->CleanSum();
  std::memset(componentIndex, 0, PlaneCount());
  expectationStep = gridStep == 1 ? 1 : 2;
  const int32_t s = expectationStep;
  const QvRect r = ClipRect(processRect, width, height);
  const size_t aw = size_t(alignedWidth);

  // The four-lane table holds three components a model: a model of fewer is
  // scored here, on the calling thread.
  const bool parallel = !boundaryMode && engutil::g_is_support_SSE2 && foregroundGmm->count >= 3 &&
                        backgroundGmm->count >= 3;
  if (parallel) {
    CreateGmmTable();
    Dispatch(kTaskAssignComponents);
  }
  for (int32_t y = r.y; y < r.y + r.height; y += s) {
    for (int32_t x = r.x; x < r.x + r.width; x += s) {
      const size_t p = size_t(y) * aw + size_t(x);
      const unsigned char label = trimap[p];
      if (boundaryMode ? (label != 1 && label != 2) : label == 3) continue;
      GMM& model = *models[segmentMap[p] == 0 ? 0 : 1];
      const float z[3] = {planeB[p], planeG[p], planeR[p]};
      if (!parallel) componentIndex[p] = static_cast<unsigned char>(BestComponent(model, z));
      model.components[componentIndex[p]]->AddMember(z, x, y);
    }
    for (GMM* m : models) FoldRows(*m);
  }
  for (GMM* m : models) StoreTotals(*m);
}

void Grabcut::DoMaximizationStep() {
  // Models not made yet would be updated through null.
  if (!foregroundGmm || !backgroundGmm) return;
  foregroundGmm->UpdateGmm();
  backgroundGmm->UpdateGmm();
  colorWeightScale = 1.0f;
  AdjustBackgroundColorModel(foregroundGmm, backgroundGmm);
}

void Grabcut::LearnGmm() {
  DoExpectationStep();
  DoMaximizationStep();
}

}  // namespace kelto
