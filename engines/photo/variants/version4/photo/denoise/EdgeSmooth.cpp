#include "photo/denoise/EdgeSmooth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "photo/denoise/LazyWorkers.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

uint8_t table_gradient_to_angle[511][512];
uint8_t table_direction_to_mask[256];

namespace {

constexpr int32_t kBlock = 16;
constexpr int32_t kSmoothGroup = 8;
constexpr int32_t kMinMagnitude2 = 3600;  // a gradient of 60 and below is flat
constexpr int32_t kMaxSmoothDifference = 50;
constexpr uint8_t kNoDirection = 255;

// Neighbour bits and their offsets.
struct Neighbour {
  uint8_t bit;
  int dx, dy;
};
constexpr Neighbour kNeighbours[8] = {{0x80, -1, -1}, {0x40, 0, -1}, {0x20, 1, -1}, {0x10, -1, 0},
                                      {0x08, 1, 0},   {0x04, -1, 1}, {0x02, 0, 1},  {0x01, 1, 1}};

uint8_t AngleCode(int i, int j) {
  if (i == 0 && j == 0) return 0;
  double angle = std::atan2(double(j), double(i)) * 180.0 / M_PI;
  if (angle < 0) angle += 180.0;
  if (angle <= 11.25 || angle > 168.75) return 0x01;
  // Bins of 22.5 degrees from 11.25, upper bounds included.
  int bin = 1;
  for (double upper = 33.75; angle > upper; upper += 22.5) ++bin;
  return uint8_t(1u << bin);
}

void FillTables() {
  for (int r = 0; r < 511; ++r) {
    for (int c = 0; c < 511; ++c) table_gradient_to_angle[r][c] = AngleCode(r - 255, c - 255);
    table_gradient_to_angle[r][511] = 0;
  }
  std::memset(table_direction_to_mask, 0, sizeof(table_direction_to_mask));
  table_direction_to_mask[0x01] = 0x18;
  table_direction_to_mask[0x02] = 0x3C;
  table_direction_to_mask[0x04] = 0x24;
  table_direction_to_mask[0x08] = 0x66;
  table_direction_to_mask[0x10] = 0x42;
  table_direction_to_mask[0x20] = 0xC3;
  table_direction_to_mask[0x40] = 0x81;
  table_direction_to_mask[0x80] = 0x99;
}

void EnsureTables() {
  static std::once_flag once;
  std::call_once(once, FillTables);
}

uint8_t Rotl(uint8_t f) { return uint8_t((f << 1) | (f >> 7)); }
uint8_t Rotr(uint8_t f) { return uint8_t((f >> 1) | (f << 7)); }

int32_t Floor16(int32_t n) { return n > 0 ? n / kBlock * kBlock : 0; }

// A map code, 0 left of column 0 and from column w16 on.
uint8_t CodeAt(const uint8_t* row, int32_t x, int32_t w16) { return (x < 0 || x >= w16) ? 0 : row[x]; }

bool AllEqual(const uint8_t* p, int32_t n, uint8_t v) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

// Zeroes the given rows of a map that lie in the image.
void ZeroRows(uint8_t* map, int32_t stride, int32_t height, std::initializer_list<int32_t> rows) {
  for (int32_t y : rows)
    if (y >= 0 && y < height) std::memset(map + int64_t(y) * stride, 0, size_t(stride));
}

void ZeroTail(uint8_t* row, int32_t w16, int32_t width) {
  if (width > w16) std::memset(row + w16, 0, size_t(width - w16));
}

template <typename T>
void AllocateBuffer(T*& buffer, uint64_t count) {
  engutil::g_memory_manager.AlignedFree(buffer);
  buffer = nullptr;
  void* block = engutil::g_memory_manager.AlignedMalloc(count * sizeof(T), 32);
  if (!block) throw std::bad_alloc();
  buffer = static_cast<T*>(block);
}

template <typename T>
void FreeBuffer(T*& buffer) {
  engutil::g_memory_manager.AlignedFree(buffer);
  buffer = nullptr;
}

}  // namespace

EdgeSmooth::EdgeSmooth(int32_t nThreadNumber) : m_nRequestedThreadNumber(nThreadNumber) {
  EnsureTables();
  InitialThread();
}

EdgeSmooth::~EdgeSmooth() {
  UninitialThread();
  FreeBuffers();
}

void EdgeSmooth::FreeBuffers() {
  FreeBuffer(m_pSmoothMap);
  FreeBuffer(m_pDirectionMap);
  FreeBuffer(m_pAnalysisMap);
  FreeBuffer(m_pNeighborMap);
  FreeBuffer(m_pHorizontalDiff);
  FreeBuffer(m_pHorizontalSum);
  m_nWidth = m_nHeight = m_nAlignedWidth = m_nAlignedHeight = 0;
}

void EdgeSmooth::Initialize(int32_t width, int32_t height) {
  if (width == m_nWidth && height == m_nHeight) return;
  m_nWidth = width;
  m_nHeight = height;
  m_nAlignedWidth = (std::max(width, 0) + 15) / 16 * 16;
  m_nAlignedHeight = (std::max(height, 0) + 15) / 16 * 16;
  const uint64_t bytes = uint64_t(m_nAlignedWidth) * uint64_t(m_nAlignedHeight);
  const uint64_t words = uint64_t(m_nAlignedWidth) * uint64_t(m_nAlignedHeight + 2);
  try {
    AllocateBuffer(m_pSmoothMap, bytes);
    AllocateBuffer(m_pDirectionMap, bytes);
    AllocateBuffer(m_pAnalysisMap, bytes);
    AllocateBuffer(m_pNeighborMap, bytes);
    AllocateBuffer(m_pHorizontalDiff, words);
    AllocateBuffer(m_pHorizontalSum, words);
  } catch (...) {
    // The buffers made so far stay owned; the next Initialize of this size
    // allocates again instead of finding the size current.
    m_nWidth = m_nHeight = 0;
    throw;
  }
}

void EdgeSmooth::Uninitialize() { FreeBuffers(); }

void EdgeSmooth::InitialThread() {
  StartWorkersOnce(m_nThreadNumber, m_nRequestedThreadNumber, &EdgeSmooth::EdgeSmoothMultiCore,
                   [this](ThreadParameter& record, int32_t i) {
                     record.nThreadIndex = i;
                     record.pOwner = this;
                   },
                   m_pThreadParameter, m_pThreadShell, m_pThreadPool);
}

void EdgeSmooth::UninitialThread() {
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  m_nThreadNumber = 0;
}

void EdgeSmooth::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

// ---- row kernels ----

void EdgeSmooth::SobelEdgeHorizontal(const uint8_t* source, int32_t width, int32_t height, int32_t sourceStride,
                                     int32_t firstRow, int32_t rowStep) {
  const int32_t w16 = Floor16(width);
  if (w16 == 0) return;
  for (int32_t y = firstRow; y < height; y += rowStep) {
    const uint8_t* p = source + int64_t(y) * sourceStride;
    int16_t* sum = m_pHorizontalSum + int64_t(y + 1) * m_nAlignedWidth;
    int16_t* diff = m_pHorizontalDiff + int64_t(y + 1) * m_nAlignedWidth;
    for (int32_t x = 0; x < w16; ++x) {
      const int l = p[x > 0 ? x - 1 : 0];
      const int r = p[x < w16 - 1 ? x + 1 : w16 - 1];
      sum[x] = int16_t(l + 2 * p[x] + r);
      diff[x] = int16_t(l - r);
    }
  }
}

void EdgeSmooth::SobelEdgeVertical(uint8_t* directionMap, int32_t width, int32_t height, int32_t mapStride,
                                   int32_t firstRow, int32_t rowStep) const {
  const int32_t w16 = Floor16(width);
  for (int32_t y = firstRow; y < height; y += rowStep) {
    const int16_t* d0 = m_pHorizontalDiff + int64_t(y) * m_nAlignedWidth;
    const int16_t* d1 = d0 + m_nAlignedWidth;
    const int16_t* d2 = d1 + m_nAlignedWidth;
    const int16_t* s0 = m_pHorizontalSum + int64_t(y) * m_nAlignedWidth;
    const int16_t* s2 = s0 + 2 * m_nAlignedWidth;
    uint8_t* out = directionMap + int64_t(y) * mapStride;
    for (int32_t x = 0; x < w16; ++x) {
      const int32_t gx = d0[x] + 2 * d1[x] + d2[x];
      const int32_t gy = s0[x] - s2[x];
      int32_t r = 255, c = 255;
      if (gx * gx + gy * gy > kMinMagnitude2) {
        r = (gy + 1022) >> 2;
        c = (gx + 1022) >> 2;
      }
      out[x] = table_gradient_to_angle[r][c];
    }
  }
}

void EdgeSmooth::AnalysisEdgeDirection(const uint8_t* directionMap, uint8_t* analysisMap, uint8_t* smoothMap,
                                       int32_t width, int32_t height, int32_t directionStride,
                                       int32_t analysisStride, int32_t smoothStride, int32_t firstRow,
                                       int32_t rowStep) {
  const int32_t w16 = Floor16(width);
  for (int32_t y = firstRow + 2; y < height - 2; y += rowStep) {
    const uint8_t* rows[3] = {directionMap + int64_t(y - 1) * directionStride,
                              directionMap + int64_t(y) * directionStride,
                              directionMap + int64_t(y + 1) * directionStride};
    uint8_t* analysed = analysisMap + int64_t(y) * analysisStride;
    uint8_t* weight = smoothMap + int64_t(y) * smoothStride;
    for (int32_t bx = 0; bx < w16; bx += kBlock) {
      if (AllEqual(rows[1] + bx, kBlock, 0)) {
        std::memset(weight + bx, 2, kBlock);
        std::memset(analysed + bx, 0, kBlock);
        continue;
      }
      for (int32_t x = bx; x < bx + kBlock; ++x) {
        int count[8] = {};
        for (const uint8_t* row : rows)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const uint8_t code = CodeAt(row, x + dx, w16);
            // Only single orientation bits count.
            if (code != 0 && (code & (code - 1)) == 0) ++count[__builtin_ctz(code)];
          }
        int best = 0, distinct = 0, total = 0;
        for (int j = 0; j < 8; ++j) {
          if (count[j] > count[best]) best = j;
          if (count[j] > 0) ++distinct;
          total += count[j];
        }
        const int max = count[best];
        const uint8_t own = rows[1][x];
        weight[x] = (own == 0 || distinct <= 3) ? 2 : 0;
        if (own == 0 || distinct > 3)
          analysed[x] = 0;
        else
          analysed[x] = total > 2 * max ? own : uint8_t(1u << best);
      }
    }
    ZeroTail(analysed, w16, width);
    ZeroTail(weight, w16, width);
  }
}

void EdgeSmooth::RefineEdgeDirectionByNeighbor(const uint8_t* analysisMap, uint8_t* directionMap,
                                               uint8_t* smoothMap, int32_t width, int32_t height,
                                               int32_t analysisStride, int32_t directionStride,
                                               int32_t smoothStride, int32_t firstRow, int32_t rowStep) {
  EnsureTables();  // the kernels also run without an object
  const int32_t w16 = Floor16(width);
  for (int32_t y = firstRow + 2; y < height - 2; y += rowStep) {
    const uint8_t* a = analysisMap + int64_t(y) * analysisStride;
    uint8_t* out = directionMap + int64_t(y) * directionStride;
    uint8_t* weight = smoothMap + int64_t(y) * smoothStride;
    for (int32_t bx = 0; bx < w16; bx += kBlock) {
      if (AllEqual(a + bx, kBlock, 0)) {
        std::memset(out + bx, kNoDirection, kBlock);
        continue;
      }
      for (int32_t x = bx; x < bx + kBlock; ++x) {
        const uint8_t m = table_direction_to_mask[a[x]];
        bool isolated = true;
        for (const Neighbour& n : kNeighbours)
          if ((m & n.bit) && CodeAt(a + int64_t(n.dy) * analysisStride, x + n.dx, w16) != 0) isolated = false;
        if (isolated && out[x] != 0) weight[x] = 0;
        out[x] = (a[x] == 0 || isolated) ? kNoDirection : a[x];
      }
    }
    ZeroTail(out, w16, width);
    ZeroTail(weight, w16, width);
  }
}

void EdgeSmooth::CalculateNeighborDistance(const uint8_t* directionMap, uint8_t* neighborMap, int32_t width,
                                           int32_t height, int32_t directionStride, int32_t neighborStride,
                                           bool clear, int32_t firstRow, int32_t endRow) {
  const int32_t w16 = Floor16(width);
  if (endRow == -1) endRow = height;
  endRow = std::min(endRow, height - 2);
  if (clear)
    for (int32_t y = std::max(firstRow, 0); y <= endRow && y < height; ++y)
      std::memset(neighborMap + int64_t(y) * neighborStride, 0, size_t(std::max(width, 0)));
  for (int32_t y = std::max(firstRow, 0); y < endRow; ++y) {
    const uint8_t* f = directionMap + int64_t(y) * directionStride;
    const uint8_t* below = f + directionStride;
    uint8_t* nb = neighborMap + int64_t(y) * neighborStride;
    uint8_t* nbBelow = nb + neighborStride;
    for (int32_t x = 0; x < w16; ++x) {
      const uint8_t code = f[x];
      const uint8_t wide = uint8_t(code | Rotl(code) | Rotr(code));
      if (x + 1 < w16 && (f[x + 1] & wide)) {
        nb[x] |= 0x08;
        nb[x + 1] |= 0x10;
      }
      if (x > 0 && (below[x - 1] & wide)) {
        nb[x] |= 0x04;
        nbBelow[x - 1] |= 0x20;
      }
      if (below[x] & wide) {
        nb[x] |= 0x02;
        nbBelow[x] |= 0x40;
      }
      if (x + 1 < w16 && (below[x + 1] & wide)) {
        nb[x] |= 0x01;
        nbBelow[x + 1] |= 0x80;
      }
    }
    ZeroTail(nb, w16, width);
  }
}

void EdgeSmooth::RefineEdgeDirectionByOverlapDirection(uint8_t* directionMap, uint8_t* scratch,
                                                       const uint8_t* neighborMap, int32_t width, int32_t height,
                                                       int32_t directionStride, int32_t scratchStride,
                                                       int32_t neighborStride) {
  EnsureTables();  // the kernels also run without an object
  const int32_t w16 = Floor16(width);
  if (w16 == 0 || height < 5) return;
  std::memcpy(scratch, directionMap + int64_t(2) * directionStride, size_t(w16));
  for (int32_t l = 2; l <= height - 3; ++l) {
    const uint8_t* saved = scratch + int64_t(l & 1) * scratchStride;
    uint8_t* next = scratch + int64_t((l + 1) & 1) * scratchStride;
    std::memcpy(next, directionMap + int64_t(l + 1) * directionStride, size_t(w16));
    uint8_t* row = directionMap + int64_t(l) * directionStride;
    const uint8_t* nb = neighborMap + int64_t(l) * neighborStride;
    for (int32_t bx = 0; bx < w16; bx += kBlock) {
      if (AllEqual(saved + bx, kBlock, kNoDirection)) continue;
      bool full[kBlock];
      for (int32_t i = 0; i < kBlock; ++i) {
        const uint8_t m = table_direction_to_mask[saved[bx + i]];
        full[i] = (nb[bx + i] & m) == m;
      }
      // TL, T, TR, L, centre, R, BL, B, BR: each step over the block's
      // pixels writes distinct positions and reads only what it writes.
      for (int step = 0; step < 9; ++step) {
        const int dx = step % 3 - 1, dy = step / 3 - 1;
        for (int32_t i = 0; i < kBlock; ++i) {
          const int32_t x = bx + i;
          if (dx == 0 && dy == 0) {
            if (!full[i]) row[x] = kNoDirection;
            continue;
          }
          const int32_t nx = x + dx;
          if (nx < 0 || nx >= w16 || !full[i]) continue;
          uint8_t& target = row[int64_t(dy) * directionStride + nx];
          if (target == kNoDirection) target = saved[x];
        }
      }
    }
  }
}

void EdgeSmooth::CalculateSmoothValue(const uint8_t* source, const uint8_t* directionMap, uint8_t* smoothMap,
                                      int32_t width, int32_t height, int32_t sourceStride, int32_t directionStride,
                                      int32_t smoothStride, int32_t firstRow, int32_t rowStep) {
  EnsureTables();  // the kernels also run without an object
  const int32_t w16 = Floor16(width);
  for (int32_t y = firstRow + 2; y < height - 2; y += rowStep) {
    const uint8_t* src = source + int64_t(y) * sourceStride;
    const uint8_t* d = directionMap + int64_t(y) * directionStride;
    uint8_t* out = smoothMap + int64_t(y) * smoothStride;
    for (int32_t gx = 0; gx < w16; gx += kSmoothGroup) {
      if (AllEqual(d + gx, kSmoothGroup, kNoDirection)) {
        std::memcpy(out + gx, src + gx, kSmoothGroup);
        continue;
      }
      for (int32_t x = gx; x < gx + kSmoothGroup; ++x) {
        const int e = src[x];
        const uint8_t m = table_direction_to_mask[d[x]];
        int m_value = e;
        if (m != 0) {
          int s = 0, n = 0;
          for (const Neighbour& nbr : kNeighbours) {
            if (!(m & nbr.bit)) continue;
            const int32_t nx = x + nbr.dx;
            // Outside the image's columns the pixel stands for itself.
            s += (nx < 0 || nx >= width) ? e : src[int64_t(nbr.dy) * sourceStride + nx];
            ++n;
          }
          m_value = n == 2 ? (s + 1) >> 1 : (s + 2) >> 2;
        }
        const int t = std::abs(e - m_value) > kMaxSmoothDifference ? e : m_value;
        const int v = (out[x] * (t - e) + 4 * e + 2) >> 2;
        out[x] = uint8_t(std::clamp(v, 0, 255));
      }
    }
    if (width > w16) std::memcpy(out + w16, src + w16, size_t(width - w16));
  }
}

void EdgeSmooth::BlendSourceAndSmoothValue(uint8_t* image, const uint8_t* smoothMap, int32_t width, int32_t height,
                                           int32_t imageStride, int32_t smoothStride, int32_t strength,
                                           int32_t firstRow, int32_t rowStep) {
  const int32_t w16 = Floor16(width);
  const uint32_t s = uint32_t(std::clamp(strength, 0, 256));
  for (int32_t y = firstRow + 4; y < height - 4; y += rowStep) {
    uint8_t* q = image + int64_t(y) * imageStride;
    const uint8_t* z = smoothMap + int64_t(y) * smoothStride;
    for (int32_t x = 3; x < w16 - 3; ++x) {
      // q * 256 + s * (z - q) modulo 2^16 is q * (256 - s) + z * s.
      const uint16_t v = uint16_t(uint32_t(q[x]) * 256u + s * uint32_t(z[x] - q[x]));
      q[x] = uint8_t(v >> 8);
    }
  }
}

// ---- jobs ----

void* EdgeSmooth::EdgeSmoothMultiCore(void* threadParam) {
  if (!threadParam) return nullptr;
  const ThreadParameter& p = *static_cast<const ThreadParameter*>(threadParam);
  EdgeSmooth& owner = *p.pOwner;
  const int32_t t = p.nThreadIndex, n = owner.m_nThreadNumber;
  switch (owner.m_nJob) {
    case 1:
      AnalysisEdgeDirection(p.pMap0, p.pMap1, p.pMap2, p.nWidth, p.nHeight, p.nStride0, p.nStride1, p.nStride2, t,
                            n);
      break;
    case 2:
      RefineEdgeDirectionByNeighbor(p.pMap0, p.pMap1, p.pMap2, p.nWidth, p.nHeight, p.nStride0, p.nStride1,
                                    p.nStride2, t, n);
      break;
    case 3:
      CalculateNeighborDistance(p.pMap, p.pNeighborMap, p.nWidth, p.nHeight, p.nMapStride, p.nNeighborStride,
                                p.bClear, p.nFirstRow, p.nEndRow);
      break;
    case 4:
      CalculateSmoothValue(p.pSource, p.pMap, p.pSmoothMap, p.nWidth, p.nHeight, p.nMapStride, p.nOutStride,
                           p.nStride2, t, n);
      break;
    case 5:
      BlendSourceAndSmoothValue(p.pTarget, p.pSmoothMap, p.nWidth, p.nHeight, p.nTargetStride, p.nOutStride,
                                p.nStrength, t, n);
      break;
    case 6:
      owner.SobelEdgeHorizontal(p.pSource, p.nWidth, p.nHeight, p.nMapStride, t, n);
      break;
    case 7:
      owner.SobelEdgeVertical(p.pMap, p.nWidth, p.nHeight, p.nMapStride, t, n);
      break;
    default:
      break;
  }
  return nullptr;
}

void EdgeSmooth::RunJob(int32_t job) {
  m_nJob = job;
  // The kernels allocate nothing and throw nothing.
  static_cast<void>(ForkJoin(m_pThreadShell.get(), m_nThreadNumber));
}

namespace {

// Every record takes the job's shared fields; index and owner stay.
template <typename Set>
void FillRecords(EdgeSmooth::ThreadParameter* records, int32_t count, Set&& set) {
  for (int32_t i = 0; i < count; ++i) set(records[i]);
}

}  // namespace

void EdgeSmooth::SobelEdgeHorizontalMultiThread(const uint8_t* source, int32_t width, int32_t height,
                                                int32_t sourceStride) {
  FillRecords(m_pThreadParameter.get(), m_nThreadNumber, [&](ThreadParameter& p) {
    p.pSource = source;
    p.nWidth = width;
    p.nHeight = height;
    p.nMapStride = sourceStride;
  });
  RunJob(6);
}

void EdgeSmooth::SobelEdgeVerticalMultiThread(uint8_t* directionMap, int32_t width, int32_t height,
                                              int32_t mapStride) {
  FillRecords(m_pThreadParameter.get(), m_nThreadNumber, [&](ThreadParameter& p) {
    p.pMap = directionMap;
    p.nWidth = width;
    p.nHeight = height;
    p.nMapStride = mapStride;
  });
  RunJob(7);
}

void EdgeSmooth::RunMapJob(int32_t job, const uint8_t* input, uint8_t* first, uint8_t* second, int32_t width,
                           int32_t height, int32_t inputStride, int32_t firstStride, int32_t secondStride) {
  FillRecords(m_pThreadParameter.get(), m_nThreadNumber, [&](ThreadParameter& p) {
    p.pMap0 = input;
    p.pMap1 = first;
    p.pMap2 = second;
    p.nWidth = width;
    p.nHeight = height;
    p.nStride0 = inputStride;
    p.nStride1 = firstStride;
    p.nStride2 = secondStride;
  });
  RunJob(job);
  // The rows no window reaches.
  ZeroRows(first, firstStride, height, {0, 1, height - 2, height - 1});
  ZeroRows(second, secondStride, height, {0, 1, height - 2, height - 1});
}

void EdgeSmooth::AnalysisEdgeDirectionMultiThread(const uint8_t* directionMap, uint8_t* analysisMap,
                                                  uint8_t* smoothMap, int32_t width, int32_t height,
                                                  int32_t directionStride, int32_t analysisStride,
                                                  int32_t smoothStride) {
  RunMapJob(1, directionMap, analysisMap, smoothMap, width, height, directionStride, analysisStride, smoothStride);
}

void EdgeSmooth::RefineEdgeDirectionByNeighborMultiThread(const uint8_t* analysisMap, uint8_t* directionMap,
                                                          uint8_t* smoothMap, int32_t width, int32_t height,
                                                          int32_t analysisStride, int32_t directionStride,
                                                          int32_t smoothStride) {
  RunMapJob(2, analysisMap, directionMap, smoothMap, width, height, analysisStride, directionStride, smoothStride);
}

void EdgeSmooth::CalculateNeighborDistanceMultiThread(const uint8_t* directionMap, uint8_t* neighborMap,
                                                      int32_t width, int32_t height, int32_t directionStride,
                                                      int32_t neighborStride) {
  const int32_t n = m_nThreadNumber;
  int32_t rows = height < n * n ? height / n : (height + n - 1) / n;
  // Fewer rows than workers: one-row slices, so that no two workers share
  // a row (the trailing workers' slices are empty).
  rows = std::max(rows, 1);
  for (int32_t k = 0; k < n; ++k) {
    ThreadParameter& p = m_pThreadParameter[k];
    p.pMap = const_cast<uint8_t*>(directionMap);
    p.pNeighborMap = neighborMap;
    p.nWidth = width;
    p.nHeight = height;
    p.nMapStride = directionStride;
    p.nNeighborStride = neighborStride;
    p.bClear = true;
    p.nFirstRow = k * rows;
    p.nEndRow = k == n - 1 ? height : k * rows + rows - 1;
  }
  RunJob(3);
  for (int32_t k = 0; k + 1 < n; ++k) {
    const int32_t y = k * rows + rows - 1;
    if (y < 0 || y > height - 3) continue;
    CalculateNeighborDistance(directionMap, neighborMap, width, height, directionStride, neighborStride, false, y,
                              y + 1);
  }
  ZeroRows(neighborMap, neighborStride, height, {0, 1, height - 2, height - 1});
}

void EdgeSmooth::CalculateSmoothValueMultiThread(const uint8_t* source, const uint8_t* directionMap,
                                                 uint8_t* smoothMap, int32_t width, int32_t height,
                                                 int32_t sourceStride, int32_t directionStride,
                                                 int32_t smoothStride) {
  FillRecords(m_pThreadParameter.get(), m_nThreadNumber, [&](ThreadParameter& p) {
    p.pSource = source;
    p.pMap = const_cast<uint8_t*>(directionMap);
    p.pSmoothMap = smoothMap;
    p.nWidth = width;
    p.nHeight = height;
    p.nMapStride = sourceStride;
    p.nOutStride = directionStride;
    p.nStride2 = smoothStride;
  });
  RunJob(4);
  for (int32_t y : {0, 1, height - 2, height - 1})
    if (y >= 0 && y < height && width > 0)
      std::memcpy(smoothMap + int64_t(y) * smoothStride, source + int64_t(y) * sourceStride, size_t(width));
}

void EdgeSmooth::BlendSourceAndSmoothValueMultiThread(uint8_t* image, const uint8_t* smoothMap, int32_t width,
                                                      int32_t height, int32_t imageStride, int32_t smoothStride,
                                                      int32_t strength) {
  FillRecords(m_pThreadParameter.get(), m_nThreadNumber, [&](ThreadParameter& p) {
    p.pTarget = image;
    p.pSmoothMap = const_cast<uint8_t*>(smoothMap);
    p.nWidth = width;
    p.nHeight = height;
    p.nTargetStride = imageStride;
    p.nOutStride = smoothStride;
    p.nStrength = strength;
  });
  RunJob(5);
}

// ---- whole operations ----

void EdgeSmooth::SobelEdgeDetector(const uint8_t* source, uint8_t* directionMap, int32_t width, int32_t height,
                                   int32_t sourceStride, int32_t mapStride) {
  if (width <= 0 || height <= 0) return;
  SobelEdgeHorizontalMultiThread(source, width, height, sourceStride);
  // The first and last image rows repeated in the guard rows.
  const size_t w16 = size_t(Floor16(width));
  for (int16_t* buffer : {m_pHorizontalDiff, m_pHorizontalSum}) {
    std::memcpy(buffer, buffer + m_nAlignedWidth, w16 * sizeof(int16_t));
    std::memcpy(buffer + int64_t(height + 1) * m_nAlignedWidth, buffer + int64_t(height) * m_nAlignedWidth,
                w16 * sizeof(int16_t));
  }
  SobelEdgeVerticalMultiThread(directionMap, width, height, mapStride);
}

void EdgeSmooth::SmoothEdgeDirection(uint8_t* image, uint8_t* directionMap, int32_t height, int32_t width,
                                     int32_t stride, int32_t mapStride, int32_t strength, bool refineByOverlap) {
  if (width <= 0 || height <= 0) return;
  const int32_t s = m_nAlignedWidth;
  AnalysisEdgeDirectionMultiThread(directionMap, m_pAnalysisMap, m_pSmoothMap, width, height, mapStride, s, s);
  RefineEdgeDirectionByNeighborMultiThread(m_pAnalysisMap, directionMap, m_pSmoothMap, width, height, s, mapStride,
                                           s);
  if (refineByOverlap) {
    CalculateNeighborDistanceMultiThread(directionMap, m_pNeighborMap, width, height, mapStride, s);
    RefineEdgeDirectionByOverlapDirection(directionMap, m_pAnalysisMap, m_pNeighborMap, width, height, mapStride,
                                          s, s);
  }
  CalculateSmoothValueMultiThread(image, directionMap, m_pSmoothMap, width, height, stride, mapStride, s);
  BlendSourceAndSmoothValueMultiThread(image, m_pSmoothMap, width, height, stride, s, strength);
}

void EdgeSmooth::EdgeDirectionSmooth(uint8_t* image, int32_t height, int32_t width, int32_t stride,
                                     int32_t strength, bool refineByOverlap) {
  SobelEdgeDetector(image, m_pDirectionMap, width, height, stride, m_nAlignedWidth);
  SmoothEdgeDirection(image, m_pDirectionMap, height, width, stride, m_nAlignedWidth, strength, refineByOverlap);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
