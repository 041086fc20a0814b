/*
 * Finds the cheapest seams through the overlap of two equally sized images and turns them into a
 * cut map or a diagnostic picture. Initialize builds per-pixel and 15 x 15 block difference maps,
 * the latter on worker threads that live as long as the object. A search turns these maps and two
 * edge images into a cost map, then runs Dijkstra's algorithm over a node grid with a closed
 * one-cell border. GetPath follows the stored directions back from the end, so the grid must be
 * reset before another search but not before the path is read. Cost map and grid exist between
 * m_fnPrepareSearch and m_fnEndSearch, while the difference maps stay until Uninitialize.
 */
#include "panorama/geometry/seamsearch/SeamSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/draw/LineWalk.h"
#include "engutil/morphology/MorphologyTool.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

// Steps as (x, y), indexed by a node's stored direction, which names the step that reached the
// node. The search adds an entry and GetPath subtracts it, so both depend on this one table. The
// order also affects which of several equally cheap paths is found.
const int g_neighbor_offset[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

namespace {

constexpr float kInv255 = 0.003921569f;
constexpr int32_t kBlockRadius = 7;       // the 15 x 15 window
constexpr int32_t kBlockSamples = 225;
constexpr float kBlockSamplesSquared = 50625.0f;  // 225^2
constexpr float kZeroCostBelow = 0.002f;
constexpr float kTripleCostAbove = 0.5f;
constexpr float kEdgeCost = 100.0f;
// One below the unreached mark, so that a saturated cost still counts as reached and a node's
// first candidate is accepted.
constexpr uint32_t kMostCost = kUnreachedCost - 1;
constexpr float kScaleFloor = 1.1920929e-7f;

// The block is zeroed because later code leaves some elements unwritten, such as block differences
// outside the overlap. A count of 0 still allocates one float. SeamFloatFree releases the block
// with free, which matches posix_memalign.
SeamFloats AllocateFloats(size_t count) {
  void* block = nullptr;
  if (posix_memalign(&block, 16, std::max<size_t>(count, 1) * sizeof(float)) != 0) throw std::bad_alloc();
  std::memset(block, 0, std::max<size_t>(count, 1) * sizeof(float));
  return SeamFloats(static_cast<float*>(block));
}

inline uint8_t* PixelAt(const QvImage* image, int32_t x, int32_t y) {
  return image->imageData + int64_t{y} * image->rowStride + int64_t{x} * image->channels;
}

// Halves away from zero for the step costs (0 ... 51000): a float widened to
// double plus one half is exact, so truncation rounds it as lround does.
inline uint32_t RoundHalfAway(float v) { return static_cast<uint32_t>(double(v) + 0.5); }

// A step onto a pixel of cost `to` from one of cost `from`.
inline uint32_t StepCost(float to, float from) { return RoundHalfAway(255.0f * (to + from)); }

bool IsEightBit(const QvImage* image, int channels) {
  return image && image->imageData && image->depth == 8 && image->channels == channels && image->width > 0 &&
         image->height > 0 && int64_t{image->rowStride} >= int64_t{image->width} * channels;
}

// The search's queue. A step costs at most round(255 (100 + 100)) = 51000
// (two edge pixels; every other pixel costs at most 9), so every cost queued
// lies less than kBuckets above the cost taken last, and one bucket per cost
// modulo kBuckets orders the queue without comparisons (Dial's method).
// Entries of equal cost come out last in, first out. A bit per
// bucket marks the non-empty ones, so that a gap of many costs is passed 64
// buckets a step.
class StepCostQueue {
 public:
  static constexpr uint32_t kBuckets = 65536;
  static_assert(kBuckets > 51000, "a bucket per step cost");

  StepCostQueue() : m_heads(new uint32_t[kBuckets]), m_used(kBuckets / 64, 0) {}

  bool Empty() const { return m_count == 0; }

  // cost is at or above the cost taken last and less than kBuckets above it.
  void Push(uint32_t cost, uint32_t node) {
    // Entries are named by index because m_entries may move when it grows. Slots given back by Pop
    // are reused first, so the vector grows no larger than the greatest number of entries waiting
    // at once.
    uint32_t e = m_free;
    if (e != kNone) {
      m_free = m_entries[e].next;
      m_entries[e] = Entry{node, kNone};
    } else {
      e = uint32_t(m_entries.size());
      m_entries.push_back(Entry{node, kNone});
    }
    const uint32_t b = cost & (kBuckets - 1);
    uint64_t& word = m_used[b >> 6];
    const uint64_t bit = uint64_t{1} << (b & 63);
    // A bucket's entries are a list from its head; the first one queued,
    // at its end, has no next.
    if (word & bit)
      m_entries[e].next = m_heads[b];
    else
      word |= bit;
    m_heads[b] = e;
    ++m_count;
  }

  // The latest entry of the lowest cost; the queue is not empty.
  uint32_t Pop() {
    // The scan starts at the bucket of the last cost and masks off the lower bits of that word.
    // Those buckets stand for costs almost kBuckets higher and are seen only after the scan has
    // gone round.
    const uint32_t from = m_last & (kBuckets - 1);
    uint32_t w = from >> 6;
    uint64_t word = m_used[w] & (~uint64_t{0} << (from & 63));
    while (!word) {
      w = (w + 1) & (kBuckets / 64 - 1);
      word = m_used[w];
    }
    const uint32_t b = (w << 6) | uint32_t(__builtin_ctzll(word));
    // The distance is taken modulo kBuckets to recover the full cost. With m_last at 65530 and the
    // next entry in bucket 4, (4 - 65530) mod 65536 is 10, so m_last becomes 65540.
    m_last += (b - from) & (kBuckets - 1);
    const uint32_t e = m_heads[b];
    const uint32_t node = m_entries[e].node;
    // Taking the last entry of a bucket clears its bit and leaves the head stale, which is
    // harmless because Push reads a head only where the bit is set.
    if (m_entries[e].next == kNone)
      m_used[w] &= ~(uint64_t{1} << (b & 63));
    else
      m_heads[b] = m_entries[e].next;
    m_entries[e].next = m_free;
    m_free = e;
    --m_count;
    return node;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    uint32_t node;
    uint32_t next;
  };
  // Read only where the bucket's bit is set.
  std::unique_ptr<uint32_t[]> m_heads;
  std::vector<uint64_t> m_used;
  std::vector<Entry> m_entries;
  uint32_t m_free = kNone;
  uint32_t m_last = 0;
  size_t m_count = 0;
};

}  // namespace

void SeamFloatFree::operator()(float* map) const { std::free(map); }

// ---- set-up ----

SeamSearch::SeamSearch() {
  const int32_t count = std::max(engutil::GetHardwareThreadCount(), 1);
  m_pThreadParams.reset(new SeamSearchThreadParam[size_t(count)]);
  m_pThreadControls.reset(new PThreadControl[size_t(count)]);
  m_pThreadStarted.reset(new bool[size_t(count)]());
  m_nThreadCount = count;
  // Each thread receives a pointer to its own element of m_pThreadParams and reaches its control
  // through the owner, so neither array may be reallocated while threads run. A thread that fails
  // to start is recorded, and ComputeBlockDifferenceMap does its rows instead.
  for (int32_t t = 0; t < count; ++t) {
    m_pThreadParams[t] = SeamSearchThreadParam{t, this};
    m_pThreadStarted[t] = m_pThreadControls[t].CreateThreadRun(&SeamSearch::ComputeBlockDiffMultiCore,
                                                               &m_pThreadParams[t]) == 0;
  }
}

SeamSearch::~SeamSearch() {
  Uninitialize();
  // The threads are closed before the arrays are released, because the worker loop uses its
  // control and its parameter record.
  for (int32_t t = 0; t < m_nThreadCount; ++t) m_pThreadControls[t].CloseThread();
  m_pThreadControls.reset();
  m_pThreadParams.reset();
  m_nThreadCount = 0;
}

// Every check comes before Uninitialize, so a rejected call returns false and leaves earlier maps
// usable. The steps depend on each other: the overlap map decides which pixels enter
// m_channelDiff, and the block sums read m_channelDiff.
bool SeamSearch::Initialize(QvImage* color1, QvImage* mask1, QvImage* color2, QvImage* mask2) {
  if (!IsEightBit(color1, 3) || !IsEightBit(color2, 3) || !IsEightBit(mask1, 1) || !IsEightBit(mask2, 1))
    return false;
  const int32_t w = color1->width, h = color1->height;
  for (const QvImage* image : {color2, mask1, mask2}) {
    if (image->width != w || image->height != h) return false;
  }
  if (color2->rowStride != color1->rowStride || mask2->rowStride != mask1->rowStride) return false;
  // The queue names grid cells by 32-bit index.
  if ((int64_t{w} + 2) * (int64_t{h} + 2) > int64_t{UINT32_MAX}) return false;
  Uninitialize();
  m_nWidth = w;
  m_nHeight = h;
  // The mask's stride in bytes serves as the row length of the maps in floats. A mask 100 pixels
  // wide with a stride of 104 gives rows of 104 floats, of which the last 4 stay zero.
  m_nMapRowLength = mask1->rowStride;
  m_nColorStride = color1->rowStride;
  const size_t mapSize = size_t(m_nMapRowLength) * size_t(h);
  // A failed allocation leaves nothing half prepared behind it.
  try {
    m_pPixelDiffMap = AllocateFloats(mapSize);
    m_pBlockDiffMap = AllocateFloats(mapSize);
    m_pBlueDiffMap = AllocateFloats(mapSize);
    m_pGreenDiffMap = AllocateFloats(mapSize);
    m_pRedDiffMap = AllocateFloats(mapSize);
    SetValidMap(mask1, mask2);
    ComputePixelDifferenceMap(color1, color2);
    ComputeBlockDifferenceMap();
  } catch (...) {
    Uninitialize();
    throw;
  }
  return true;
}

// Returns the object to its state before Initialize but keeps the worker threads, so that
// Initialize can be called again. Swapping with an empty vector gives back the memory, which
// clear() would keep.
void SeamSearch::Uninitialize() {
  ReleaseCostMap();
  ReleaseNodes();
  m_pPixelDiffMap.reset();
  m_pBlockDiffMap.reset();
  m_pBlueDiffMap.reset();
  m_pGreenDiffMap.reset();
  m_pRedDiffMap.reset();
  std::vector<uint8_t>().swap(m_channelDiff);
  m_pMask1.reset();
  m_pMask2.reset();
  m_pOverlapMap.reset();
  m_pDebugImage.reset();
  m_nWidth = m_nHeight = 0;
  m_nMapRowLength = 0;
  m_nColorStride = 0;
}

// ---- difference maps ----

void SeamSearch::SetValidMap(QvImage* mask1, QvImage* mask2) {
  const QvSize size{mask1->width, mask1->height};
  m_pOverlapMap.reset(qvCreateImageAndChkBuf(size, 8, 1));
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x)
      *PixelAt(m_pOverlapMap.get(), x, y) = (*PixelAt(mask1, x, y) && *PixelAt(mask2, x, y)) ? 255 : 0;
  }
  m_pMask1.reset(qvCreateImageAndChkBuf(size, 8, 1));
  m_pMask2.reset(qvCreateImageAndChkBuf(QvSize{mask2->width, mask2->height}, 8, 1));
  for (int32_t y = 0; y < size.height; ++y) {
    std::memcpy(PixelAt(m_pMask1.get(), 0, y), PixelAt(mask1, 0, y), size_t(size.width));
    std::memcpy(PixelAt(m_pMask2.get(), 0, y), PixelAt(mask2, 0, y), size_t(size.width));
  }
}

// Per pixel, the squared channel differences on a 0 to 1 scale are summed, giving 0 to 3:
// differences of 51, 0 and 0 give 0.2 squared, or 0.04. The float maps are filled for the whole
// crop, but m_channelDiff only inside the overlap, with a fourth byte of 1 that lets the block
// sums count their samples.
void SeamSearch::ComputePixelDifferenceMap(QvImage* color1, QvImage* color2) {
  float* maps[3] = {m_pBlueDiffMap.get(), m_pGreenDiffMap.get(), m_pRedDiffMap.get()};
  m_channelDiff.assign(size_t(m_nWidth) * size_t(m_nHeight) * 4, 0);
  const QvImage* overlap = m_pOverlapMap.get();
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      const uint8_t* a = PixelAt(color1, x, y);
      const uint8_t* b = PixelAt(color2, x, y);
      const size_t at = size_t(y) * size_t(m_nMapRowLength) + size_t(x);
      float sum = 0.0f;
      uint8_t k[3];
      for (int c = 0; c < 3; ++c) {
        k[c] = uint8_t(std::abs(int(a[c]) - int(b[c])));
        const float d = float(k[c]) * kInv255;
        maps[c][at] = d;
        sum += d * d;
      }
      m_pPixelDiffMap[at] = sum;
      if (!overlap || *PixelAt(overlap, x, y)) {
        uint8_t* sample = &m_channelDiff[(size_t(y) * size_t(m_nWidth) + size_t(x)) * 4];
        sample[0] = k[0], sample[1] = k[1], sample[2] = k[2], sample[3] = 1;
      }
    }
  }
}

void SeamSearch::Proc_ComputeBlockDiffMap(int32_t firstRow) { m_fnBlockDiffRows(firstRow, m_nThreadCount); }

// Per row: the column sums of the overlap's differences and their count
// over the window's rows, then a sliding sum over the window's columns; the
// window's pixels outside the crop or the overlap count as the centre. The
// samples outside the overlap are zero with a count of 0, so the column sums
// are plain sums of whole rows (15 rows of at most 255 fit 16 bits).
void SeamSearch::m_fnBlockDiffRows(int32_t firstRow, int32_t step) {
  // Callers share the rows out by giving each its own firstRow and a common step, so no two write
  // the same element of m_pBlockDiffMap and no lock is needed. With 4 workers, worker 1 takes rows
  // 1, 5, 9 and so on.
  const size_t len = size_t(m_nMapRowLength);
  const int32_t w = m_nWidth;
  const size_t rowBytes = size_t(w) * 4;
  const QvImage* overlap = m_pOverlapMap.get();
  // Four sums (blue, green, red, count) per column, kBlockRadius zero
  // columns on each side.
  std::vector<uint16_t> columns(size_t(w + 2 * kBlockRadius) * 4, 0);
  uint16_t* const inner = columns.data() + size_t(kBlockRadius) * 4;
  for (int32_t y = firstRow; y < m_nHeight; y += std::max(step, 1)) {
    const int32_t y0 = std::max(y - kBlockRadius, 0), y1 = std::min(y + kBlockRadius, m_nHeight - 1);
    std::fill(inner, inner + rowBytes, uint16_t{0});
    for (int32_t wy = y0; wy <= y1; ++wy) {
      const uint8_t* samples = &m_channelDiff[size_t(wy) * rowBytes];
      for (size_t i = 0; i < rowBytes; ++i) inner[i] = uint16_t(inner[i] + samples[i]);
    }
    int32_t window[4] = {0, 0, 0, 0};
    // The window starts with the 14 columns left of the first entering one, of which the first 7
    // are zero padding. Each step adds one column, uses the sum and then drops the leftmost, so
    // the sum covers exactly 15 columns when it is read.
    for (int32_t i = 0; i < 2 * kBlockRadius; ++i)
      for (int c = 0; c < 4; ++c) window[c] += columns[size_t(i) * 4 + c];
    for (int32_t x = 0; x < w; ++x) {
      // Columns x - 7 ... x + 7 of the image are x ... x + 14 here.
      const uint16_t* entering = &columns[size_t(x + 2 * kBlockRadius) * 4];
      for (int c = 0; c < 4; ++c) window[c] += entering[c];
      if (*PixelAt(overlap, x, y)) {
        const uint8_t* centre = &m_channelDiff[size_t(y) * rowBytes + size_t(x) * 4];
        // At a corner of a fully overlapping crop the window holds 8 x 8 = 64 samples, so the
        // centre's difference is added 161 more times. Without this, windows at the border would
        // look cheaper than those inside.
        const int32_t missing = kBlockSamples - window[3];
        float squares = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float s = float(window[c] + missing * centre[c]) * kInv255;
          squares += s * s;
        }
        // Dividing by 225 squared makes this the squared mean difference, on the same 0 to 3 scale
        // as the pixel map. A uniform difference of 51 in one channel sums to 45 after scaling,
        // and 2025 / 50625 is 0.04, the pixel map's value too.
        m_pBlockDiffMap[size_t(y) * len + size_t(x)] = squares / kBlockSamplesSquared;
      }
      const uint16_t* leaving = &columns[size_t(x) * 4];
      for (int c = 0; c < 4; ++c) window[c] -= leaving[c];
    }
  }
}

// Thread body: one pass over this worker's rows per start signal, until WaitForStart returns
// false. The signal must follow the work, since ComputeBlockDifferenceMap takes it to mean that
// the rows are complete.
void* SeamSearch::ComputeBlockDiffMultiCore(void* param) {
  auto* p = static_cast<SeamSearchThreadParam*>(param);
  PThreadControl& control = p->pOwner->m_pThreadControls[p->nIndex];
  while (control.WaitForStart()) {
    p->pOwner->Proc_ComputeBlockDiffMap(p->nIndex);
    control.SignalComplete();
  }
  return nullptr;
}

// All workers are started before the first wait, so they run side by side. On return the whole
// block map is filled.
void SeamSearch::ComputeBlockDifferenceMap() {
  for (int32_t t = 0; t < m_nThreadCount; ++t) {
    if (m_pThreadStarted[t]) m_pThreadControls[t].SignalStart();
  }
  // A worker whose thread could not start, or whose cycle failed, has its
  // rows done here, so that no row is left out.
  for (int32_t t = 0; t < m_nThreadCount; ++t) {
    if (!m_pThreadStarted[t] || m_pThreadControls[t].WaitComplete(-1) != 0) Proc_ComputeBlockDiffMap(t);
  }
}

// Rebuilds both difference maps on the calling thread, where first row 0 and step 1 cover every
// row. The maps and the overlap must already exist, and the images must have the prepared size.
void SeamSearch::ComputeDifferenceMap(QvImage* color1, QvImage* color2) {
  ComputePixelDifferenceMap(color1, color2);
  m_fnBlockDiffRows(0, 1);
}

// ---- cost map ----

void SeamSearch::AllocateCostMap() {
  // The search range is the whole crop. The map is zeroed because ComputeCostMap leaves pixels
  // outside the overlap unwritten unless an edge lies on them.
  m_searchRange = QvRect{0, 0, m_nWidth, m_nHeight};
  m_nCostMapRowLength = m_nWidth;
  m_pCostMap.reset(new float[size_t(m_nWidth) * size_t(m_nHeight)]());
}

void SeamSearch::ReleaseCostMap() {
  m_pCostMap.reset();
  m_nCostMapRowLength = 0;
  m_searchRange = QvRect{0, 0, 0, 0};
}

void SeamSearch::ComputeCostMap(QvImage* edge1, QvImage* edge2) {
  const size_t len = size_t(m_nMapRowLength);
  for (int32_t y = 0; y < m_nHeight; ++y) {
    // The row pointer is shifted by the origin of the search range, so that it can be indexed with
    // crop coordinates.
    float* row = m_pCostMap.get() + size_t(y - m_searchRange.y) * size_t(m_nCostMapRowLength) - m_searchRange.x;
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (*PixelAt(m_pOverlapMap.get(), x, y)) {
        const size_t at = size_t(y) * len + size_t(x);
        // The mean of both maps is sharpened at its ends: differences of 0.3 and 0.9 give 0.6,
        // which is tripled to 1.8, while a mean of 0.001 becomes 0, so that a seam may wander
        // freely through matching areas.
        float c = (m_pPixelDiffMap[at] + m_pBlockDiffMap[at]) * 0.5f;
        if (c > kTripleCostAbove) c *= 3.0f;
        if (c < kZeroCostBelow) c = 0.0f;
        row[x] = c;
      }
      // Edges are applied last and override the difference cost, also outside the overlap. At 100
      // against at most 9 elsewhere, they are crossed only when a detour would cost more. Only the
      // exact value 255 marks an edge.
      if (*PixelAt(edge1, x, y) == 255 || *PixelAt(edge2, x, y) == 255) row[x] = kEdgeCost;
    }
  }
}

// Gives the same step cost as the search loop, read directly from the cost map. Both nodes must be
// inner ones, since border nodes have no crop position.
uint32_t SeamSearch::GetCost(const DP_Node* from, const DP_Node* to, Direction) const {
  const auto at = [&](const DP_Node* n) {
    return m_pCostMap[size_t(n->y - m_searchRange.y) * size_t(m_nCostMapRowLength) + size_t(n->x - m_searchRange.x)];
  };
  return StepCost(at(to), at(from));
}

// ---- node grid ----

void SeamSearch::AllocateNodes() {
  // One extra cell on each side puts crop pixel (x, y) at grid cell (x + 1, y + 1). The nodes have
  // no positions until ResetNodes runs.
  m_nGridWidth = m_nGridStride = m_nGridExtentX = m_nWidth + 2;
  m_nGridHeight = m_nGridExtentY = m_nHeight + 2;
  const size_t count = size_t(m_nGridWidth) * size_t(m_nGridHeight);
  m_pNodes.reset(new DP_Node[count]);
  for (size_t i = 0; i < count; ++i) m_pNodes[i] = DP_Node{-1, -1, 0, 0, kNoDirection, 0, kUnreachedCost};
}

void SeamSearch::ReleaseNodes() { m_pNodes.reset(); }

// Needed before every search, because the previous one leaves nodes closed and costs lowered.
// Masked-out nodes are closed last, since the loop here opens all the inner ones.
void SeamSearch::ResetNodes() {
  for (int32_t gy = 1; gy < m_nGridExtentY - 1; ++gy) {
    for (int32_t gx = 1; gx < m_nGridExtentX - 1; ++gx)
      m_pNodes[size_t(gy) * size_t(m_nGridStride) + size_t(gx)] =
          DP_Node{gx - 1, gy - 1, gx, gy, kNoDirection, 0, kUnreachedCost};
  }
  InitializeInflatedNodes();
  SetInvalidNode();
}

// The closed border acts as a sentinel: the search can look at all 8 neighbours of an inner node
// without testing bounds, and never steps onto the border.
void SeamSearch::InitializeInflatedNodes() {
  for (int32_t gy = 0; gy < m_nGridHeight; ++gy) {
    for (int32_t gx = 0; gx < m_nGridWidth; ++gx) {
      if (gx != 0 && gy != 0 && gx != m_nGridWidth - 1 && gy != m_nGridHeight - 1) continue;
      m_pNodes[size_t(gy) * size_t(m_nGridStride) + size_t(gx)] =
          DP_Node{-1, -1, gx, gy, kNoDirection, 1, kUnreachedCost};
    }
  }
}

void SeamSearch::SetInvalidNode() {
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (!*PixelAt(m_pMask1.get(), x, y) || !*PixelAt(m_pMask2.get(), x, y))
        m_pNodes[size_t(y + 1) * size_t(m_nGridStride) + size_t(x + 1)].closed = 1;
    }
  }
}

// Closes the nodes from (x, y) to the right side of the crop. Every step changes the row by at
// most one, so no path can cross this line, not even diagonally. The next ResetNodes lifts it.
void SeamSearch::SetInvalidCirclePath(int32_t x, int32_t y) {
  // A row outside the grid would close nodes past its end.
  if (y < 0 || y >= m_nHeight) return;
  for (int32_t column = std::max(x, 0); column < m_nWidth; ++column)
    m_pNodes[size_t(y + 1) * size_t(m_nGridStride) + size_t(column + 1)].closed = 1;
}

DP_Node* SeamSearch::m_fnNodeAt(const QvPoint& p) const {
  // No grid, or a point outside its inner cells, has no node (it would be
  // read past the grid).
  if (!m_pNodes) return nullptr;
  const auto gx = static_cast<int64_t>(float(int64_t{p.x} - m_nGridOriginX) * m_fCoordinateScale);
  const auto gy = static_cast<int64_t>(float(int64_t{p.y} - m_nGridOriginY) * m_fCoordinateScale);
  if (gx < 1 || gy < 1 || gx >= m_nGridWidth - 1 || gy >= m_nGridHeight - 1) return nullptr;
  return &m_pNodes[size_t(gy) * size_t(m_nGridStride) + size_t(gx)];
}

// ---- paths ----

void SeamSearch::ComputePath(const QvPoint& start) { m_fnSearchFrom(start, nullptr); }

// Dijkstra's algorithm from start, which ends when stopAt is settled or, with null, when
// everything reachable is. It expects freshly reset nodes. If start itself is closed, nothing is
// reached and every direction stays unset.
void SeamSearch::m_fnSearchFrom(const QvPoint& start, const DP_Node* stopAt) {
  DP_Node* first = m_fnNodeAt(start);
  if (!first) return;
  // A node's cost may fall while an older entry of it waits: the entry of
  // the lower cost comes out first, the older one finds the node closed.
  // Among equal costs the node queued last is taken first.
  StepCostQueue queue;
  DP_Node* const nodes = m_pNodes.get();
  // Read once: the node writes below could alias them.
  ptrdiff_t offsets[8];
  for (int j = 0; j < 8; ++j) offsets[j] = ptrdiff_t{g_neighbor_offset[j][1]} * m_nGridStride + g_neighbor_offset[j][0];
  const size_t stride = size_t(m_nGridStride);
  // A copy of the costs laid out like the node grid, with a zero border, so that one index and one
  // set of offsets serve both nodes and costs.
  std::unique_ptr<float[]> grid(new float[stride * size_t(m_nGridHeight)]);
  {
    const float* const costs = m_pCostMap.get();
    const size_t costRow = size_t(m_nCostMapRowLength);
    std::fill(grid.get(), grid.get() + stride, 0.0f);
    std::fill(grid.get() + stride * size_t(m_nGridHeight - 1), grid.get() + stride * size_t(m_nGridHeight), 0.0f);
    for (int32_t gy = 1; gy + 1 < m_nGridHeight; ++gy) {
      float* row = grid.get() + size_t(gy) * stride;
      const int32_t y = gy - 1 - m_searchRange.y;
      row[0] = row[stride - 1] = 0.0f;
      std::memcpy(row + 1, costs + size_t(y) * costRow - m_searchRange.x, (stride - 2) * sizeof(float));
    }
  }
  const float* const costs = grid.get();
  // The start keeps kNoDirection: it is closed before its neighbours are examined, so no step can
  // give it a direction. GetPath relies on this to recognise the start.
  first->cost = 0;
  queue.Push(0, uint32_t(first - nodes));
  while (!queue.Empty()) {
    // Entries that were overtaken by a cheaper one are still queued and are skipped here. If the
    // last one taken is closed too, the queue is exhausted and the search ends.
    DP_Node* node = nodes + queue.Pop();
    while (node->closed && !queue.Empty()) node = nodes + queue.Pop();
    if (node->closed) break;
    node->closed = 1;
    // A settled node's cost and direction, and those of every node on its
    // path, are final.
    if (node == stopAt) break;
    const ptrdiff_t at = node - nodes;
    const float here = costs[at];
    const uint64_t reached = node->cost;
    for (int j = 0; j < 8; ++j) {
      DP_Node* next = node + offsets[j];
      if (next->closed) continue;
      // Saturating: a sum past kMostCost would wrap round and look cheap.
      const uint64_t sum = reached + StepCost(costs[at + offsets[j]], here);
      const uint32_t candidate = sum > kMostCost ? kMostCost : uint32_t(sum);
      // The strict comparison keeps the direction found first when costs are equal and avoids
      // queueing the node again.
      if (candidate < next->cost) {
        next->cost = candidate;
        next->direction = uint8_t(j);
        queue.Push(candidate, uint32_t(next - nodes));
      }
    }
  }
}

// Gives the points strictly between start and end, for a search that ran from the same start. A
// straight path from (1, 1) to (4, 1) gives (2, 1) and (3, 1). An empty path can therefore mean
// neighbouring ends as well as failure; only the returned kUnreachedCost tells that the end was
// not reached or a point has no node.
unsigned int SeamSearch::GetPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) const {
  path.clear();
  const DP_Node* last = m_fnNodeAt(end);
  const DP_Node* first = m_fnNodeAt(start);
  if (!last || !first) return kUnreachedCost;
  const unsigned int cost = last->cost;
  if (last->direction == kNoDirection) return cost;
  const DP_Node* node = last;
  while (node != first) {
    path.push_back(QvPoint{node->x, node->y});
    const int* offset = g_neighbor_offset[node->direction];
    // Undoes the step that reached this node, which leads to its predecessor. The walk ends at the
    // start, or at a node without a direction.
    node -= ptrdiff_t{offset[1]} * m_nGridStride + offset[0];
    if (node->direction == kNoDirection) break;
  }
  std::reverse(path.begin(), path.end());
  // The end was collected first, so after the reversal it is last and is removed. The path cannot
  // be empty here, because an end equal to the start has no direction and returned above.
  path.pop_back();
  return cost;
}

// Searches and puts both ends back around the inner points. When the end cannot be reached, the
// result is just the two ends and the cost is kUnreachedCost. The nodes must have been reset by
// the caller.
std::vector<QvPoint> SeamSearch::m_fnFullPath(const QvPoint& start, const QvPoint& end, unsigned int* cost) {
  m_fnSearchFrom(start, m_fnNodeAt(end));
  std::vector<QvPoint> path;
  const unsigned int found = GetPath(path, start, end);
  if (cost) *cost = found;
  path.insert(path.begin(), start);
  path.push_back(end);
  return path;
}

// The cost map must be allocated before it is filled, and the grid before it is reset. The grid is
// then ready for one search; callers that run more reset it themselves.
void SeamSearch::m_fnPrepareSearch(QvImage* edge1, QvImage* edge2) {
  AllocateCostMap();
  ComputeCostMap(edge1, edge2);
  AllocateNodes();
  ResetNodes();
}

void SeamSearch::m_fnEndSearch() {
  ReleaseNodes();
  ReleaseCostMap();
}

bool SeamSearch::m_fnFitsCrop(const QvImage* image, int channels) const {
  return IsEightBit(image, channels) && image->width == m_nWidth && image->height == m_nHeight;
}

// ---- the cut map ----

void SeamSearch::InitializeCutMap(QvImage* cutMap, QvImage* edge2) {
  for (int32_t y = 0; y < m_nHeight; ++y) {
    uint8_t* row = PixelAt(cutMap, 0, y);
    std::memset(row, 0, size_t(m_nWidth) * size_t(cutMap->channels));
    for (int32_t x = 0; x < m_nWidth; ++x) {
      // A bitwise AND, so the result is 255 only where both the second edge image and the first
      // mask hold 255. These edge pixels form the outline to which the seams are added.
      const uint8_t v = uint8_t(*PixelAt(edge2, x, y) & *PixelAt(m_pMask1.get(), x, y));
      for (int c = 0; c < cutMap->channels; ++c) row[x * cutMap->channels + c] = v;
    }
  }
}

void SeamSearch::DrawPathOnCutMap(QvImage* cutMap, const std::vector<QvPoint>& path) {
  for (const QvPoint& p : path) {
    if (!m_fnInCrop(p)) continue;
    std::memset(PixelAt(cutMap, p.x, p.y), 255, size_t(cutMap->channels));
  }
}

// The drawn lines are filled first and pixels outside the overlap set to 128 afterwards, so that
// the grey value does not disturb the filling and replaces whatever was drawn or filled there.
bool SeamSearch::GetCutMap(QvImage* cutMap) {
  engutil::MorphologyTool morphology;
  morphology.Initialize(cutMap->width, cutMap->height);
  // An unfilled cut map would put the seam anywhere: no cut then.
  if (!morphology.FillHole(cutMap->imageData, cutMap->rowStride, 3)) return false;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (!*PixelAt(m_pMask1.get(), x, y) || !*PixelAt(m_pMask2.get(), x, y))
        std::memset(PixelAt(cutMap, x, y), 128, size_t(cutMap->channels));
    }
  }
  return true;
}

// Draws the second image's outline, then a seam for each usable pair of ends, then the closed
// contours, and finally fills the result. All lines must be in place before the filling. It
// returns 0 for unsuitable input and for a failed filling; a skipped pair or contour does not
// change the result.
int SeamSearch::ComputeCutMap(QvImage* cutMap, const std::vector<std::vector<QvPoint>>& paths,
                              const std::vector<std::vector<QvPoint>>& contours, QvImage* edge1, QvImage* edge2) {
  // Before Initialize, or with maps smaller than the crop, the search would
  // read and write past (or through) them. Path ends outside the crop have
  // no node and are skipped.
  if (!m_fnPrepared() || !m_fnFitsCrop(cutMap, 1) || !m_fnFitsCrop(edge1, 1) || !m_fnFitsCrop(edge2, 1)) return 0;
  InitializeCutMap(cutMap, edge2);
  m_fnPrepareSearch(edge1, edge2);
  for (const std::vector<QvPoint>& ends : paths) {
    if (ends.size() < 2 || !m_fnInCrop(ends[0]) || !m_fnInCrop(ends[1])) continue;
    ResetNodes();
    DrawPathOnCutMap(cutMap, m_fnFullPath(ends[0], ends[1], nullptr));
  }
  for (const std::vector<QvPoint>& contour : contours) DealWithCirlcePath(cutMap, contour);
  m_fnEndSearch();
  return GetCutMap(cutMap) ? 1 : 0;
}

// Replaces a closed contour by two seams that share their ends, close to its rightmost point. The
// first search may not cross the line from that point to the right side and so has to go round the
// other way; the second is free to take the direct way.
void SeamSearch::DealWithCirlcePath(QvImage* cutMap, const std::vector<QvPoint>& contour) {
  // (An empty contour has no rightmost point; without a grid no search.)
  if (contour.empty() || !m_pNodes) return;
  const size_t n = contour.size();
  size_t r = 0;
  // Among points with the same greatest x, the last one wins.
  for (size_t i = 1; i < n; ++i) {
    if (contour[i].x >= contour[r].x) r = i;
  }
  // (r - 2) mod n, kept non-negative for n = 1.
  const QvPoint start = contour[(r + 2 * n - 2) % n];
  const QvPoint end = contour[(n + r + 2) % n];
  if (!m_fnInCrop(contour[r]) || !m_fnInCrop(start) || !m_fnInCrop(end)) return;
  ResetNodes();
  SetInvalidCirclePath(contour[r].x, contour[r].y);
  m_fnSearchFrom(start, m_fnNodeAt(end));
  std::vector<QvPoint> first;
  GetPath(first, start, end);
  // This lifts the barrier and clears the costs of the first search, whose path must already have
  // been copied out.
  ResetNodes();
  const std::vector<QvPoint> second = m_fnFullPath(start, end, nullptr);
  // The first path lacks its two ends, which the second one supplies.
  DrawPathOnCutMap(cutMap, first);
  DrawPathOnCutMap(cutMap, second);
}

// ---- the diagnostic picture ----

void SeamSearch::ComputeAssignedPath(QvImage* output, QvPoint start, QvPoint end, QvImage* edge1, QvImage* edge2,
                                     int intensityFactor) {
  // As for the cut map: no search on missing or too small maps, or from ends
  // outside the crop.
  if (!m_fnPrepared() || !m_fnFitsCrop(output, 3) || !m_fnFitsCrop(edge1, 1) || !m_fnFitsCrop(edge2, 1)) return;
  if (!m_fnInCrop(start) || !m_fnInCrop(end)) return;
  m_fnPrepareSearch(edge1, edge2);
  unsigned int cost = 0;
  const std::vector<QvPoint> path = m_fnFullPath(start, end, &cost);
  GetAssignedPathImage(path, cost, output, intensityFactor, edge1, edge2);
  m_fnEndSearch();
}

// Paints the averaged differences as grey relative to the largest one in the overlap, then the
// edges, then the path, so later layers cover earlier ones. In blue, green, red order the first
// edges are blue, the second green and the path red.
void SeamSearch::GetAssignedPathImage(const std::vector<QvPoint>& path, unsigned int cost, QvImage* output,
                                      int intensityFactor, QvImage* edge1, QvImage* edge2) {
  const size_t len = size_t(m_nMapRowLength);
  const auto both = [&](int32_t x, int32_t y) {
    return *PixelAt(m_pMask1.get(), x, y) && *PixelAt(m_pMask2.get(), x, y);
  };
  const auto value = [&](int32_t x, int32_t y) {
    const size_t at = size_t(y) * len + size_t(x);
    return (m_pPixelDiffMap[at] + m_pBlockDiffMap[at]) * 0.5f;
  };
  float most = 0.0f;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    std::memset(PixelAt(output, 0, y), 0, size_t(m_nWidth) * 3);
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (both(x, y)) most = std::max(most, value(x, y));
    }
  }
  // The floor prevents a division by zero when the images agree throughout the overlap.
  const float scale = std::max(most, kScaleFloor);
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      uint8_t* px = PixelAt(output, x, y);
      if (both(x, y)) {
        // intensityFactor brightens the picture: with a factor of 2, half of the largest
        // difference already gives 255, and anything above it is clamped.
        const long grey = std::lround(value(x, y) / scale * float(intensityFactor) * 255.0f);
        std::memset(px, int(std::clamp(grey, 0L, 255L)), 3);
      }
      if (*PixelAt(edge1, x, y) == 255) px[0] = 255, px[1] = 0, px[2] = 0;
      if (*PixelAt(edge2, x, y) == 255) px[0] = 0, px[1] = 255, px[2] = 0;
    }
  }
  for (const QvPoint& p : path) {
    if (!m_fnInCrop(p)) continue;
    uint8_t* px = PixelAt(output, p.x, p.y);
    px[0] = 0, px[1] = 0, px[2] = 255;
  }
  if (!path.empty()) engutil::qvPutText(output, path.front(), 0xffff00, 15, "%d", static_cast<int>(cost));
}

// ---- geometry helpers ----

bool SeamSearch::IsInBoundary(int32_t x, int32_t y) const {
  // True where the full 15 x 15 block window fits inside the crop. With a width of 15, only x = 7
  // passes.
  return 6 < x && x < m_nWidth - 7 && 6 < y && y < m_nHeight - 7;
}

bool SeamSearch::IsPointInSearchRange(const QvPoint& point, const QvRect& rect) const {
  return point.x >= rect.x && point.y >= rect.y && int64_t{point.x} <= int64_t{rect.x} + rect.width &&
         int64_t{point.y} <= int64_t{rect.y} + rect.height;
}

bool SeamSearch::IsSearchRangeWithinImage(const QvRect& rect) const {
  // A rectangle that ends exactly at the image's border is accepted. The sums are formed in 64
  // bits so that large coordinates cannot overflow.
  return rect.x >= 0 && rect.y >= 0 && int64_t{rect.x} + rect.width <= m_nWidth &&
         int64_t{rect.y} + rect.height <= m_nHeight;
}

// Fills gaps between successive points with a straight line, so that neighbours differ by at most
// 1 in x and y. From (0, 0) to (3, 0) it inserts (1, 0) and (2, 0). Paths of fewer than two points
// stay as they are.
void SeamSearch::FixDiscontinuousPath(std::vector<QvPoint>& path) const {
  if (path.size() < 2) return;
  std::vector<QvPoint> fixed;
  fixed.reserve(path.size());
  fixed.push_back(path.front());
  for (size_t i = 1; i < path.size(); ++i) {
    const QvPoint a = path[i - 1], b = path[i];
    if (std::llabs(int64_t{b.x} - a.x) > 1 || std::llabs(int64_t{b.y} - a.y) > 1) {
      engutil::WalkBresenhamLine(a, b, [&](int64_t x, int64_t y) {
        // The line's own ends are left out, because a is already in the list and b is appended
        // below.
        if ((x != a.x || y != a.y) && (x != b.x || y != b.y)) fixed.push_back(QvPoint{int32_t(x), int32_t(y)});
      });
    }
    fixed.push_back(b);
  }
  path.swap(fixed);
}

// The scale takes effect in m_fnNodeAt, which multiplies a point's offset from the grid origin by
// it.
void SeamSearch::SetDownsamleScale(int32_t step, float scale) {
  m_nDownsampleStep = step;
  m_fCoordinateScale = scale;
}

// ---- debug output ----

void SeamSearch::SetStepNumber(int32_t step, const char* folder) {
  m_nStepNumber = step;
  // A null folder becomes the empty string. DumpDebugImage appends the step name directly, so the
  // folder needs its own trailing slash: "out/" with step 3 gives "out/step_3/".
  m_debugFolder = folder ? folder : "";
}

// Starts a new debug picture, dropping any earlier one. Unlike the diagnostic picture, it triples
// means above 0.5 as the cost map does, so strong differences stand out as they do for the search.
// Pixels outside the overlap are black unless they hold an edge.
void SeamSearch::InitializeDebugImage(QvImage* edge1, QvImage* edge2) {
  if (!m_fnPrepared() || !m_fnFitsCrop(edge1, 1) || !m_fnFitsCrop(edge2, 1)) return;
  m_pDebugImage.reset(qvCreateImageAndChkBuf(QvSize{m_nWidth, m_nHeight}, 8, 3));
  const size_t len = size_t(m_nMapRowLength);
  const auto boosted = [&](int32_t x, int32_t y) {
    const size_t at = size_t(y) * len + size_t(x);
    const float c = (m_pPixelDiffMap[at] + m_pBlockDiffMap[at]) * 0.5f;
    return c > kTripleCostAbove ? c * 3.0f : c;
  };
  float most = 0.0f;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (*PixelAt(m_pOverlapMap.get(), x, y)) most = std::max(most, boosted(x, y));
    }
  }
  const float scale = std::max(most, kScaleFloor);
  QvImage* image = m_pDebugImage.get();
  for (int32_t y = 0; y < m_nHeight; ++y) {
    for (int32_t x = 0; x < m_nWidth; ++x) {
      uint8_t* px = PixelAt(image, x, y);
      long grey = 0;
      if (*PixelAt(m_pOverlapMap.get(), x, y)) grey = std::lround(boosted(x, y) / scale * 255.0f);
      std::memset(px, int(std::clamp(grey, 0L, 255L)), 3);
      if (*PixelAt(edge1, x, y) == 255) px[0] = 255, px[1] = 0, px[2] = 0;
      if (*PixelAt(edge2, x, y) == 255) px[0] = 0, px[1] = 255, px[2] = 0;
    }
  }
}

void SeamSearch::DrawPathOnDebugImage(const std::vector<QvPoint>& path) {
  if (!m_pDebugImage) return;
  for (const QvPoint& p : path) {
    if (!m_fnInCrop(p)) continue;
    uint8_t* px = PixelAt(m_pDebugImage.get(), p.x, p.y);
    px[0] = 0, px[1] = 0, px[2] = 255;
  }
}

// Saves the picture and releases it, so another call does nothing until InitializeDebugImage runs
// again.
void SeamSearch::DumpDebugImage() {
  if (!m_pDebugImage) return;
  char step[32];
  std::snprintf(step, sizeof step, "step_%d/", m_nStepNumber);
  const std::string folder = m_debugFolder + step;
  // The result is not tested, so a folder that already exists is simply used. mkdir creates only
  // the last level; the parent folder must be there.
  mkdir(folder.c_str(), 0755);
  engutil::qvSaveImage((folder + "final_image.png").c_str(), m_pDebugImage.get());
  m_pDebugImage.reset();
}

}  // namespace panorama
