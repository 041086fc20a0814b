/*
 * Cuts a picture into foreground and background by repeated colour modelling and graph cuts.
 * InitializeBuffers must come first; then the trimap is marked, BeginRun seeds two colour
 * mixtures, RunIteration relearns them from the current labels, builds a graph and cuts it, and
 * FinishRun does the closing passes. During the iterations the label plane holds 1 for background
 * and 0 for foreground, and it links the steps: the cut writes it and the next learning pass reads
 * it. Row work is shared among workers by row index, and a time budget is tested between steps.
 */
#include "engutil/segmentation/Grabcut.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/segmentation/SegmentationSettings.h"
#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

constexpr int kComponents = kGrabcutComponentCount;

template <typename T>
void FreeBlock(T*& block) {
  SegmentationFree(block);
  block = nullptr;
}

// A new 32-byte aligned block of `count` elements for a pointer already
// freed and nulled.
template <typename T>
void TakeBlock(T*& block, int64_t count) {
  block = static_cast<T*>(SegmentationMalloc(uint64_t(count) * sizeof(T)));
}

// -(d'.inverse.d) - log root determinant over all nine inverse entries, or
// the lowest float for a component of no weight or determinant.
float BlendScore(const Gaussian& g, const float* mean) {
  // Written as a negated test so that a NaN weight or determinant is turned away too.
  if (!(g.m_fWeight > 0.0f && g.m_fDeterminant > 0.0f)) return -FLT_MAX;
  const float d[3] = {mean[0] - g.m_pfMean[0], mean[1] - g.m_pfMean[1], mean[2] - g.m_pfMean[2]};
  const float* inv = g.m_pfInverse;
  const float q = (inv[0] * d[0] + inv[1] * d[1] + inv[2] * d[2]) * d[0] +
                  (inv[3] * d[0] + inv[4] * d[1] + inv[5] * d[2]) * d[1] +
                  (inv[6] * d[0] + inv[7] * d[1] + inv[8] * d[2]) * d[2];
  return -q - g.m_fLogRootDeterminant;
}

int ClampBlockSize(int level) { return std::min(std::max(level, 1), 8); }

}  // namespace

void Grabcut::SetTimeConstraintMs(int ms) {
  // HaveTime and GetRemainTime take the same lock, so the limit may be changed from another thread
  // during a run.
  PAutoLock lock(m_lock);
  m_nTimeLimitMs = ms;
}

void Grabcut::ReleaseBuffers() {
  FreeBlock(m_pMask);
  FreeBlock(m_pTrimap);
  FreeBlock(m_pEdgeEnergy);
  FreeBlock(m_pTrimapScratch);
  FreeBlock(m_pMaskScratch);
  FreeBlock(m_pProtect);
}

// The picture and its colour planes are borrowed, so they are only forgotten here; the mixture
// models and tables are not touched.
void Grabcut::Uninitialize() {
  m_graph.Uninitialize();
  ReleaseBuffers();
  m_pImage = nullptr;
  m_pfRed = m_pfGreen = m_pfBlue = nullptr;
  m_nWidth = m_nHeight = m_nStride = m_nAlignedHeight = m_nImageStride = 0;
  m_bMaskRecoded = false;
}

void Grabcut::ReleaseTables() {
  if (!m_pGmmTables) return;
  // The tables were built by placement new in raw storage, so each is destroyed by hand before the
  // storage goes back.
  for (int t = 0; t < kGrabcutTableCount; ++t) m_pGmmTables[t].~GMMTable();
  ::operator delete(m_pGmmTables);
  m_pGmmTables = nullptr;
}

void Grabcut::InitializeBuffers(const SegmentationPicture& picture, GrabcutMode mode) {
  if (!m_pGmmTables) {
    auto* raw = static_cast<GMMTable*>(::operator new(sizeof(GMMTable) * kGrabcutTableCount));
    int made = 0;
    try {
      // The counter holds the finished tables, so a throw destroys exactly those, and m_pGmmTables
      // is set only once all exist.
      for (; made < kGrabcutTableCount; ++made) new (&raw[made]) GMMTable(kComponents);
    } catch (...) {
      while (made > 0) raw[--made].~GMMTable();
      ::operator delete(raw);
      throw;
    }
    m_pGmmTables = raw;
  }

  m_nWidth = picture.nWidth;
  m_nHeight = picture.nHeight;
  m_nImageStride = picture.nStride;
  m_pImage = picture.pData;
  m_pfBlue = picture.pBlue;
  m_pfGreen = picture.pGreen;
  m_pfRed = picture.pRed;
  // Rounds up to a multiple of 16: a width of 100 gives a stride of 112. The float colour planes
  // are indexed with this stride too, while the byte picture uses its own, in bytes.
  m_nStride = (m_nWidth + 15) & ~15;
  m_nAlignedHeight = (m_nHeight + 15) & ~15;
  m_mode = mode;

  const int64_t plane = int64_t{m_nStride} * m_nAlignedHeight;
  FreeBlock(m_pMask);
  TakeBlock(m_pMask, plane);
  FreeBlock(m_pTrimap);
  TakeBlock(m_pTrimap, plane);
  FreeBlock(m_pEdgeEnergy);
  TakeBlock(m_pEdgeEnergy, plane);
  FreeBlock(m_pTrimapScratch);
  TakeBlock(m_pTrimapScratch, plane);
  FreeBlock(m_pMaskScratch);
  TakeBlock(m_pMaskScratch, int64_t{m_nStride} * (m_nHeight + 4));
  if constexpr (settings::kGrabcutProtectPlane) {
    FreeBlock(m_pProtect);
    TakeBlock(m_pProtect, plane);
  }
  m_morphology.Initialize(m_nWidth, m_nHeight);
  ResetLabelsAndModels();
}

// Returns to all background with a zeroed trimap and unseeded models, so regions must be marked
// again afterwards. The plane sizes rely on the stride and heights set by InitializeBuffers.
void Grabcut::ResetLabelsAndModels() {
  const int64_t plane = int64_t{m_nStride} * m_nAlignedHeight;
  std::memset(m_pMask, 1, size_t(plane));
  std::memset(m_pTrimap, 0, size_t(plane) * sizeof(TrimapValue));
  std::memset(m_pTrimapScratch, 0, size_t(plane) * sizeof(TrimapValue));
  std::memset(m_pMaskScratch, 0, size_t(m_nStride) * size_t(m_nHeight + 4));
  std::memset(static_cast<void*>(m_pEdgeEnergy), 0, size_t(plane) * sizeof(EdgeEnergy));
  if constexpr (settings::kGrabcutProtectPlane) std::memset(m_pProtect, 255, size_t(plane));

  delete m_pForegroundGmm;
  m_pForegroundGmm = nullptr;
  m_pForegroundGmm = new GMM(kComponents, 3);
  delete m_pBackgroundGmm;
  m_pBackgroundGmm = nullptr;
  m_pBackgroundGmm = new GMM(kComponents, 3);

  m_bModelReady = false;
  m_bMaskRecoded = false;
  m_nProtectDepth = 0;
  m_nGamma = 50;
  m_nHardWeight = 401;
  m_nCoarseLevel = 3;
  m_nBlockSize = 1;
}

// ---- trimap ----

void Grabcut::SetTrimap(int x1, int y1, int x2, int y2, TrimapValue value) {
  // Corners may come in any order and lie beyond the picture: x from 120 to -5 in a width of 100
  // becomes 0 to 99, and a rectangle fully outside gives an empty loop.
  const int left = std::max(0, std::min(x1, x2)), right = std::min(m_nWidth - 1, std::max(x1, x2));
  const int top = std::max(0, std::min(y1, y2)), bottom = std::min(m_nHeight - 1, std::max(y1, y2));
  const uint8_t label = value == TRIMAP_BACKGROUND ? 1 : 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      m_pTrimap[size_t(y) * m_nStride + x] = value;
      m_pMask[size_t(y) * m_nStride + x] = label;
      if constexpr (settings::kGrabcutProtectPlane)
        m_pProtect[size_t(y) * m_nStride + x] = value == TRIMAP_BACKGROUND ? 255 : 0;
    }
}

// Unlike in SetTrimap, a rectangle that is reversed or reaches outside is ignored, not clipped.
// Pixels inside become unknown, so the cut decides them, and they count as foreground in the first
// learning pass.
void Grabcut::SetForegroundRect(SegmentationRect rect) {
  if (!(0 <= rect.nLeft && rect.nLeft <= rect.nRight && rect.nRight < m_nWidth)) return;
  if (!(0 <= rect.nTop && rect.nTop <= rect.nBottom && rect.nBottom < m_nHeight)) return;
  for (int y = rect.nTop; y <= rect.nBottom; ++y)
    for (int x = rect.nLeft; x <= rect.nRight; ++x) {
      m_pTrimap[size_t(y) * m_nStride + x] = TRIMAP_UNKNOWN;
      m_pMask[size_t(y) * m_nStride + x] = 0;
      if constexpr (settings::kGrabcutProtectPlane) m_pProtect[size_t(y) * m_nStride + x] = 0;
    }
}

// Grows a band of background N pixels wide around the marked areas. The square window is split
// into a row pass and a column pass; with N = 3 a lone mark at x = 5 covers x = 2 to 8.
void Grabcut::SetTrimapBoundary() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride, N = m_nBlockSize;
  std::memcpy(m_pTrimapScratch, m_pTrimap, size_t(S) * size_t(m_nAlignedHeight) * sizeof(TrimapValue));
  // Rows: a running count of non-zero values in the window.
  for (int y = 0; y < H; ++y) {
    const TrimapValue* src = m_pTrimap + size_t(y) * S;
    TrimapValue* dst = m_pTrimapScratch + size_t(y) * S;
    int inside = 0;
    for (int x = 0; x <= std::min(W - 1, N - 1); ++x) inside += src[x] != 0;
    for (int x = 0; x < W; ++x) {
      if (x + N < W) inside += src[x + N] != 0;
      if (x - N - 1 >= 0) inside -= src[x - N - 1] != 0;
      if (dst[x] == TRIMAP_NONE && inside > 0) dst[x] = TRIMAP_BACKGROUND;
    }
  }
  // Columns of the scratch into the trimap.
  std::vector<int> inside(size_t(W), 0);
  for (int y = 0; y <= std::min(H - 1, N - 1); ++y)
    for (int x = 0; x < W; ++x) inside[x] += m_pTrimapScratch[size_t(y) * S + x] != 0;
  // The column pass counts in the scratch, which already holds the row growth, so the corners of
  // the square are filled as well.
  for (int y = 0; y < H; ++y) {
    if (y + N < H)
      for (int x = 0; x < W; ++x) inside[x] += m_pTrimapScratch[size_t(y + N) * S + x] != 0;
    if (y - N - 1 >= 0)
      for (int x = 0; x < W; ++x) inside[x] -= m_pTrimapScratch[size_t(y - N - 1) * S + x] != 0;
    TrimapValue* row = m_pTrimap + size_t(y) * S;
    for (int x = 0; x < W; ++x)
      if (row[x] == TRIMAP_NONE && inside[x] > 0) row[x] = TRIMAP_BACKGROUND;
  }
}

// ---- colour models ----

void Grabcut::BuildGmmUseHistogram() {
  std::vector<int> fgHist(512, 0), bgHist(512, 0);
  int nf = 0, nb = 0;
  for (int y = 0; y < m_nHeight; ++y) {
    const uint8_t* px = m_pImage + size_t(y) * m_nImageStride;
    const uint8_t* labels = m_pMask + size_t(y) * m_nStride;
    for (int x = 0; x < m_nWidth; ++x) {
      // The top three bits of each channel pick the bin: bytes 255, 128 and 0 give 7 * 64 + 4 * 8
      // + 0 = 480.
      const int bin = (px[4 * x] >> 5) * 64 + (px[4 * x + 1] >> 5) * 8 + (px[4 * x + 2] >> 5);
      if (labels[x] == 1) {
        ++bgHist[bin];
        ++nb;
      } else {
        ++fgHist[bin];
        ++nf;
      }
    }
  }
  struct Walk {
    GMM* model;
    const std::vector<int>& hist;
    float step;
    int running = 0;
    int next = 1;
  };
  Walk walks[2] = {{m_pForegroundGmm, fgHist, float(nf) / float(m_pForegroundGmm->m_nComponentCount)},
                   {m_pBackgroundGmm, bgHist, float(nb) / float(m_pBackgroundGmm->m_nComponentCount)}};
  for (int bin = 0; bin < 512; ++bin) {
    // Bin centres on a 0 to 1 scale: the step is 32/255 and the half step 16/255, so index 7 gives
    // 240/255, about 0.941.
    const float centre[3] = {float(bin >> 6) * 0.1254902f + 0.0627451f, float((bin >> 3) & 7) * 0.1254902f + 0.0627451f,
                             float(bin & 7) * 0.1254902f + 0.0627451f};
    for (Walk& w : walks) {
      w.running += w.hist[bin];
      const int K = w.model->m_nComponentCount;
      // One full bin can seed several components: with 1000 pixels and 5 components the step is
      // 200, and a first bin of 450 seeds two. A label with no pixels has step 0, so all its means
      // land on the centre of bin 0.
      while (float(w.running) >= float(w.next) * w.step && w.next <= K) {
        std::memcpy(w.model->m_ppGaussian[w.next - 1]->m_pfMean, centre, sizeof(centre));
        ++w.next;
      }
    }
  }
  m_bModelReady = true;
  LearnGmm();
}

// Seeds without looking at the picture: the means lie evenly on the grey line, at 0, 0.25, 0.5,
// 0.75 and 1 for five components.
void Grabcut::BuildGmm() {
  for (GMM* model : {m_pForegroundGmm, m_pBackgroundGmm}) {
    const int K = model->m_nComponentCount;
    for (int k = 0; k < K; ++k) {
      const float v = (1.0f / float(K - 1)) * float(k);
      float* mean = model->m_ppGaussian[k]->m_pfMean;
      mean[0] = mean[1] = mean[2] = v;
    }
  }
  m_bModelReady = true;
  LearnGmm();
}

// Each source component is averaged into the target component it matches best, judged both ways.
// Two may meet in the same target, the second then seeing the already moved mean. Covariances stay
// as they are.
void Grabcut::SetGMMInitial(GMM* source, signed char foreground) {
  // The target needs learned means and determinants before it can be matched, so the seeding that
  // BeginRun does happens here if it has not been done yet.
  if (!m_bModelReady) {
    m_nBlockSize = ClampBlockSize(m_nCoarseLevel);
    SetTrimapBoundary();
    BuildGmmUseHistogram();
  }
  GMM* target = foreground ? m_pForegroundGmm : m_pBackgroundGmm;
  for (int i = 0; i < source->m_nComponentCount; ++i) {
    const Gaussian& gi = *source->m_ppGaussian[i];
    int best = 0;
    float bestScore = -FLT_MAX;
    for (int e = 0; e < target->m_nComponentCount; ++e) {
      const Gaussian& ge = *target->m_ppGaussian[e];
      // A side that scores the lowest float keeps the sum from beating the start value, so with no
      // usable pair component 0 is taken.
      const float score = BlendScore(ge, gi.m_pfMean) + BlendScore(gi, ge.m_pfMean);
      if (score > bestScore) {
        bestScore = score;
        best = e;
      }
    }
    Gaussian& ge = *target->m_ppGaussian[best];
    for (int c = 0; c < 3; ++c) ge.m_pfMean[c] = (gi.m_pfMean[c] + ge.m_pfMean[c]) * 0.5f;
    ge.m_fWeight = (gi.m_fWeight + ge.m_fWeight) * 0.5f;
  }
  float total = 0.0f;
  for (int e = 0; e < target->m_nComponentCount; ++e) total += target->m_ppGaussian[e]->m_fWeight;
  // Averaging can shift the sum of the weights, so they are scaled back to a total of 1.
  for (int e = 0; e < target->m_nComponentCount; ++e) target->m_ppGaussian[e]->m_fWeight /= total;
}

void Grabcut::CreateGmmTable() { FillCombinedGmmTables(m_pGmmTables, *m_pForegroundGmm, *m_pBackgroundGmm); }

void Grabcut::DoExpectationStep() {
  for (GMM* model : {m_pForegroundGmm, m_pBackgroundGmm})
    for (int k = 0; k < model->m_nComponentCount; ++k) model->m_ppGaussian[k]->CleanSum();
  // The workers read these tables, so they are filled before the task starts.
  CreateGmmTable();
  RunTask(GRABCUT_TASK_EXPECTATION);
  // Merged in double, in worker order, and stored once in the float sums.
  GrabcutModelTotals foreground, background;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    foreground.Add(WorkerRecord(i).foregroundTotals);
    background.Add(WorkerRecord(i).backgroundTotals);
  }
  foreground.StoreInto(*m_pForegroundGmm);
  background.StoreInto(*m_pBackgroundGmm);
}

void Grabcut::AssignModelRow(float* blue, float* green, float* red, uint8_t* labels, int16_t* components,
                             GMM* foreground, GMM* background) {
  AssignModelRowByTables(m_pGmmTables, m_nWidth, blue, green, red, labels, components, foreground, background);
}

void Grabcut::DoMaximizationStep() {
  m_pForegroundGmm->UpdateGmm();
  m_pBackgroundGmm->UpdateGmm();
}

void Grabcut::LearnGmm() {
  DoExpectationStep();
  DoMaximizationStep();
}

// ---- smoothness and the graph ----

void Grabcut::ComputeBeta() {
  // Beta is one over twice the mean squared colour distance between neighbouring pixels, so the
  // picture's own contrast sets what counts as an edge. A pixel looks only up-left, up, up-right
  // and right, which takes every neighbour pair once: a 2 by 2 picture has 6 pairs.
  const int W = m_nWidth, H = m_nHeight, S = m_nStride;
  auto distance = [&](size_t p, size_t q) {
    const float db = m_pfBlue[p] - m_pfBlue[q], dg = m_pfGreen[p] - m_pfGreen[q], dr = m_pfRed[p] - m_pfRed[q];
    return db * db + dg * dg + dr * dr;
  };
  double sum = 0.0;
  int64_t pairs = 0;
  for (int y = 0; y < H; ++y) {
    double rowSum = 0.0;
    for (int x = 0; x < W; ++x) {
      const size_t p = size_t(y) * S + x;
      if (y > 0) {
        if (x > 0) rowSum += distance(p, p - S - 1), ++pairs;
        rowSum += distance(p, p - S), ++pairs;
        if (x + 1 < W) rowSum += distance(p, p - S + 1), ++pairs;
      }
      if (x + 1 < W) rowSum += distance(p, p + 1), ++pairs;
    }
    sum += rowSum;
  }
  const float total = float(sum);
  // A total of 8 over 4 pairs gives 1 / (16 / 4) = 0.25. A flat picture gives 0, and links then
  // differ only by their direction.
  m_fBeta = (total != 0.0f && pairs > 0) ? 1.0f / ((total * 2.0f) / float(pairs)) : 0.0f;
}

void Grabcut::ComputeSmoothnessRow(float* blue, float* green, float* red, EdgeEnergy* energy, int row) {
  const int W = m_nWidth, N = m_nBlockSize, S = m_nStride;
  // Links weaken with distance: with gamma 50 and N = 2, the straight ones are scaled by 25 and
  // the diagonal ones by about 17.7.
  const float a = float(m_nGamma) / float(N);
  const float g = float(m_nGamma) / (1.4142135f * float(N));
  const float beta = m_fBeta;
  const float* table = m_expTable.m_pfTable;
  // T(c, d) between pixel x of this row and pixel x + dx of the row `dy`
  // node rows away.
  auto smooth = [&](int x, int dx, int dy) {
    const ptrdiff_t q = ptrdiff_t(dy) * S + x + dx;
    const float db = blue[x] - blue[q], dg = green[x] - green[q], dr = red[x] - red[q];
    const float d2 = db * db + dg * dg + dr * dr;
    return table[ExpTableLookup::IndexOfScaled(d2 * beta * ExpTableLookup::kScale)];
  };
  for (int x = 0; x < W; x += N) {
    EdgeEnergy& e = energy[x];
    // The first node row has nothing above it, so only the link to the right is set.
    if (row < N) {
      if (x < W - N) e.fRight = a * smooth(x, N, 0);
      continue;
    }
    if (x >= N) e.fUpLeft = g * smooth(x, -N, -N);
    e.fUp = a * smooth(x, 0, -N);
    if (x < W - N) {
      e.fUpRight = g * smooth(x, N, -N);
      e.fRight = a * smooth(x, N, 0);
    }
  }
}

void Grabcut::InitializeGraph() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride, N = m_nBlockSize;
  // Rounded up so that a partial block still gets a node: width 101 with N = 4 gives 26.
  if (!m_graph.Initialize((W + N - 1) / N, (H + N - 1) / N)) {
    m_bCutFailed = true;
    return;
  }
  m_graph.SetRemainTime(GetRemainTime());
  const float hard = float(m_nHardWeight);
  for (int y = 0; y < H; y += N)
    for (int x = 0; x < W; x += N) {
      const size_t p = size_t(y) * S + x;
      const TrimapValue v = m_pTrimap[p];
      if (v == TRIMAP_NONE) continue;
      const int nx = x / N, ny = y / N;
      // The first weight is small where the background model fits and the second where the
      // foreground model fits; the fixed labels below put 0 and the hard weight in the same two
      // places.
      if (v == TRIMAP_UNKNOWN) {
        const float pb = m_pBackgroundGmm->GetDifference(m_pfBlue[p], m_pfGreen[p], m_pfRed[p]);
        const float pf = m_pForegroundGmm->GetDifference(m_pfBlue[p], m_pfGreen[p], m_pfRed[p]);
        if constexpr (settings::kGrabcutProtectPlane && settings::kGrabcutDoubleLogWeights)
          m_graph.SetNodeWeight(nx, ny, ProtectFactor(p) * float(-std::log(double(pb))), float(-std::log(double(pf))));
        else if constexpr (settings::kGrabcutDoubleLogWeights)
          m_graph.SetNodeWeight(nx, ny, float(-std::log(double(pb))), float(-std::log(double(pf))));
        else
          m_graph.SetNodeWeight(nx, ny, -logf(pb), -logf(pf));
      } else if (v == TRIMAP_BACKGROUND) {
        m_graph.SetNodeWeight(nx, ny, 0.0f, hard);
      } else {
        m_graph.SetNodeWeight(nx, ny, hard, 0.0f);
      }
      const EdgeEnergy& e = m_pEdgeEnergy[p];
      // The border tests match those of ComputeSmoothnessRow, so only directions filled there are
      // read. A link is set once, from its lower node or, within a row, from its left one.
      if (y >= N) {
        if (x >= N && m_pTrimap[p - size_t(N) * S - N] != TRIMAP_NONE) m_graph.SetArcWeight(nx, ny, 0, e.fUpLeft, e.fUpLeft);
        if (m_pTrimap[p - size_t(N) * S] != TRIMAP_NONE) m_graph.SetArcWeight(nx, ny, 1, e.fUp, e.fUp);
      }
      if (x < W - N) {
        if (y >= N && m_pTrimap[p - size_t(N) * S + N] != TRIMAP_NONE)
          m_graph.SetArcWeight(nx, ny, 2, e.fUpRight, e.fUpRight);
        if (m_pTrimap[p + N] != TRIMAP_NONE) m_graph.SetArcWeight(nx, ny, 3, e.fRight, e.fRight);
      }
    }
}

float Grabcut::ProtectFactor(size_t p) const {
  if (!m_bUseProtect) return 1.0f;
  // The factor falls from 1 at protect 255 - c to 0.7 at 255 - c - g.
  const int g = int(0.7 * double(m_nProtectDepth));
  const int c = int(0.1 * double(m_nProtectDepth));
  if (g <= 0) return 1.0f;
  // With a depth of 100, g is 70 and c is 10: protect 245 gives 1, 210 gives 0.85, and 175 or less
  // gives 0.7.
  const int w = g + c + int(m_pProtect[p]) - 255;
  const int a = std::min(g, std::max(w, 0));
  return 0.3f / float(g) * float(a) + 0.7f;
}

bool Grabcut::MeasureProtectDepth() {
  if (!m_morphology.BoundGradient(m_pProtect, m_nStride, 1)) return false;
  int lowest = 255;
  for (int y = 0; y < m_nHeight; ++y) {
    const uint8_t* row = m_pProtect + size_t(y) * m_nStride;
    for (int x = 0; x < m_nWidth; ++x) lowest = std::min(lowest, int(row[x]));
  }
  m_nProtectDepth = 255 - lowest;
  return true;
}

void Grabcut::RestoreCutLabels() {
  // Only 255 maps to 0, so a second pass would turn the whole plane into 1; the flag prevents
  // that.
  if (!m_bMaskRecoded) return;
  const size_t bytes = size_t(m_nStride) * size_t(m_nHeight);
  for (size_t i = 0; i < bytes; ++i) m_pMask[i] = m_pMask[i] == 255 ? 0 : 1;
  m_bMaskRecoded = false;
}

// Writes the cut back as labels and returns how many pixels changed, so 0 means the labels have
// settled.
int Grabcut::UpdateSegmentation() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride, N = m_nBlockSize;
  int changed = 0;
  for (int y = 0; y < H; ++y) {
    const TrimapValue* trimap = m_pTrimap + size_t(y) * S;
    uint8_t* labels = m_pMask + size_t(y) * S;
    // The block's corner is visited before its other pixels, so its label is already new when
    // copied: with N = 4, pixel (6, 5) takes the label of (4, 4).
    const uint8_t* corner = m_pMask + size_t(y - y % N) * S;
    for (int x = 0; x < W; ++x) {
      uint8_t label;
      const TrimapValue v = trimap[x];
      if (v == TRIMAP_NONE || v == TRIMAP_BACKGROUND)
        label = 1;
      else if (v == TRIMAP_FOREGROUND)
        label = 0;
      else if (x % N == 0 && y % N == 0)
        label = m_graph.GetSegment(x / N, y / N) != 0 ? 1 : 0;
      else
        label = corner[x - x % N];
      changed += labels[x] != label;
      labels[x] = label;
    }
  }
  return changed;
}

// ---- iterations and the budget ----

bool Grabcut::HaveTime() {
  if constexpr (!settings::kSegmentationTimeBudget) return true;
  PAutoLock lock(m_lock);
  return HaveBudgetTime(uint64_t(m_nStartTimeMs), m_nTimeLimitMs);
}

int Grabcut::GetRemainTime() {
  PAutoLock lock(m_lock);
  return RemainingBudget(uint64_t(m_nStartTimeMs), m_nTimeLimitMs);
}

bool Grabcut::BeginRun(bool coarseToFine) {
  if constexpr (settings::kGrabcutStartTimeLocked) {
    PAutoLock lock(m_lock);
    m_nStartTimeMs = int64_t(GetTickMilliseconds());
  } else {
    m_nStartTimeMs = int64_t(GetTickMilliseconds());
  }
  if (!HaveTime()) return false;
  m_bCoarseToFine = coarseToFine;
  if (!m_bModelReady) {
    // The block size is set before SetTrimapBoundary, which uses it as the width of the band.
    if (coarseToFine) m_nBlockSize = ClampBlockSize(m_nCoarseLevel);
    SetTrimapBoundary();
    BuildGmmUseHistogram();
  }
  return HaveTime();
}

bool Grabcut::FinishRun() {
  // A run out of time leaves the labels in the cut's 0/1 coding.
  if (!HaveTime()) return false;
  if (m_nRefinementMode == 1) ApplyMatting();
  if constexpr (settings::kGrabcutFillsHoles) {
    // A fill that could not have its buffers fails the run as a cut out of
    // memory does, the labels as the iterations left them.
    if (!m_morphology.FillHoleBinary(m_pMask, m_nStride, INT_MAX)) {
      m_bCutFailed = true;
      return false;
    }
  }
  return HaveTime();
}

// A return of 0 may mean that no label changed or that the iteration stopped early; outOfTime
// tells them apart and is also raised for a failed cut when failures are reported.
int Grabcut::RunIteration(bool& outOfTime) {
  outOfTime = false;
  ++m_nIterationsRun;
  if (!HaveTime()) {
    outOfTime = true;
    return 0;
  }
  const int level = m_nCoarseLevel;
  // From level 3 the blocks go 3, 2, 1 over three iterations and then stay; in refinement mode 1
  // they stop at 2. The edge energies depend on the block size, so they are computed anew at each
  // step.
  if (m_bCoarseToFine && level != 0 && !(m_nRefinementMode == 1 && level == 1)) {
    m_nBlockSize = ClampBlockSize(level);
    m_nCoarseLevel = level - 1;
    RunTask(GRABCUT_TASK_EDGE_ENERGY);
  }
  // Learning uses the labels as they stand and must precede the graph, whose node weights are
  // scored with the new models.
  LearnGmm();
  if (!HaveTime()) {
    outOfTime = true;
    return 0;
  }
  InitializeGraph();
  if constexpr (settings::kSegmentationReportsFailure) {
    if (m_bCutFailed || m_graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD) < 0.0f) {
      m_bCutFailed = true;
      outOfTime = true;
      return 0;
    }
  } else {
    m_graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD);
  }
  return UpdateSegmentation();
}

int Grabcut::RefineOnce() {
  bool outOfTime = false;
  return RunIteration(outOfTime);
}

// ---- workers ----

void Grabcut::RunWorker(GrabcutThreadParam& param) {
  const int T = m_nThreadCount, S = m_nStride;
  if (m_nTaskCode == GRABCUT_TASK_EXPECTATION) {
    GMM& foreground = *param.pForegroundGmm;
    GMM& background = *param.pBackgroundGmm;
    param.foregroundTotals.Clear();
    param.backgroundTotals.Clear();
    // Worker 1 of 4 takes rows 1, 5, 9 and so on. The models in its record are emptied for each
    // row, so their float sums cover one row only and the long sums build up in the totals.
    for (int y = param.nIndex; y < m_nHeight; y += T) {
      for (GMM* model : {&foreground, &background})
        for (int k = 0; k < model->m_nComponentCount; ++k) model->m_ppGaussian[k]->CleanSum();
      const size_t row = size_t(y) * S;
      AssignModelRow(m_pfBlue + row, m_pfGreen + row, m_pfRed + row, m_pMask + row, param.components.data(),
                     &foreground, &background);
      param.foregroundTotals.Add(foreground);
      param.backgroundTotals.Add(background);
    }
  } else if (m_nTaskCode == GRABCUT_TASK_EDGE_ENERGY) {
    const int N = m_nBlockSize;
    // Only node rows are visited: with N = 2 and 3 workers, worker 1 takes rows 2, 8, 14 and so
    // on.
    for (int y = N * param.nIndex; y < m_nHeight; y += N * T) {
      const size_t row = size_t(y) * S;
      ComputeSmoothnessRow(m_pfBlue + row, m_pfGreen + row, m_pfRed + row, m_pEdgeEnergy + row, y);
    }
  }
}

void* Grabcut::GrabcutMultiCore(void* record) {
  if (!record) return nullptr;
  auto& param = *static_cast<GrabcutThreadParam*>(record);
  param.pOwner->RunWorker(param);
  return nullptr;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
