// The denoise manager's settings record, unit grid, unit walk and seam
// blend. Weights are Q15 (32768 = 1.0): a weight w gives the unit's pixel
// the share w and the pixel already in the result the share 32768 - w.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "photo/denoise/DenoiseManager.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Cuts the 16-aligned YV12 picture into overlapping units, runs the caller's stages on each and
// cross-fades the outcomes into one result picture. ProcessUnits drives it: GetBestGridSize picks
// a unit shape under the area limit, GetUnitPlacements lays the units out row by row, and
// CopyAndBlend joins each to what is already in the result. The walk order matters, because a unit
// fades over pixels that its left and upper neighbours must have written before it. Weight tables
// are members filled for one walk and dropped when it ends. Chroma reuses the luma geometry
// halved.
inline namespace VX_PHOTO_NS {

namespace {

constexpr int32_t kGridStep = 256;
// Kept below kGridStep, so a unit of 256 or more pixels still advances by at least 128 after its
// overlap is taken off.
constexpr int32_t kMaxOverlap = 128;

// Rounds up for a numerator of 0 or more and a denominator above 0: 512 over 448 gives 2, and 0
// gives 0.
int64_t CeilDiv(int64_t numerator, int64_t denominator) { return (numerator + denominator - 1) / denominator; }

// Copies rows of `width` bytes between planes of their own strides.
void CopyRows(const uint8_t* pSrc, int64_t nSrcStride, uint8_t* pDst, int64_t nDstStride, int32_t nWidth,
              int32_t nHeight) {
  for (int32_t r = 0; r < nHeight; ++r) std::memcpy(pDst + r * nDstStride, pSrc + r * nSrcStride, nWidth);
}

// The scalar form, which also defines the rounding the vector form has to match. With a = 200, b =
// 100 and w = 8192 (a quarter) the sum is 4112384, and the shift gives 125.
inline uint8_t BlendPixel(uint32_t a, uint32_t b, uint32_t w) {
  return static_cast<uint8_t>((w * a + (32768u - w) * b + 16384u) >> 15);
}

// 16 pixels: w * a + (32768 - w) * b = 32768 * b + w * (a - b), so the blend
// is b + ((w * (a - b) + 16384) >> 15) with an arithmetic shift, the same
// value as the unsigned formula. Each 32-bit lane of the multiply-add holds
// (a - b) * w + 1 * 16384.
inline __m128i Blend16(__m128i a, __m128i b, __m128i wLow, __m128i wHigh) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(16384);
  const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
  const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
  const __m128i one = _mm_set1_epi16(1);
  auto half8 = [&](__m128i aa, __m128i bb, __m128i w) {
    // The differences lie in -255 ... 255 and so need the signed 16-bit lanes the bytes were
    // widened to.
    const __m128i d = _mm_sub_epi16(aa, bb);
    // The multiply-add takes w as signed 16 bits, so weights must stay within 0 ... 32767. The
    // pair (d, 1) times (w, 16384) adds the rounding half in the same instruction. For a = 200, b
    // = 100, w = 8192 the lane holds 835584, which shifts to 25 and gives 125 with b added.
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(d, one), _mm_unpacklo_epi16(w, half));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(d, one), _mm_unpackhi_epi16(w, half));
    return _mm_add_epi16(bb, _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15)));
  };
  return _mm_packus_epi16(half8(aLow, bLow, wLow), half8(aHigh, bHigh, wHigh));
}

// Blends `count` pixels of one row, weights from pWeight (one per pixel) or,
// with pWeight null, the one weight nWeight.
void BlendRow(const uint8_t* pSrc, uint8_t* pDst, int32_t nCount, const int16_t* pWeight, int16_t nWeight,
              bool bVector) {
  // Shared by both loops: the scalar loop picks up where the last full block of 16 ended, and does
  // the whole row when bVector is false.
  int32_t c = 0;
  if (bVector) {
    const __m128i constant = _mm_set1_epi16(nWeight);
    // Each step loads 16 destination bytes before it stores any, which equals the pixel-by-pixel
    // result only if source and destination do not share memory. That is why the caller decides
    // bVector.
    for (; c + 16 <= nCount; c += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + c));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDst + c));
      const __m128i wLow = pWeight ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(pWeight + c)) : constant;
      const __m128i wHigh = pWeight ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(pWeight + c + 8)) : constant;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + c), Blend16(a, b, wLow, wHigh));
    }
  }
  for (; c < nCount; ++c) {
    const uint32_t w = static_cast<uint16_t>(pWeight ? pWeight[c] : nWeight);
    pDst[c] = BlendPixel(pSrc[c], pDst[c], w);
  }
}

// Whether the byte ranges the two planes' rows span meet.
bool PlanesOverlap(const uint8_t* pSrc, const uint8_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                   int32_t nDstStride) {
  const auto span = [&](const uint8_t* p, int32_t stride) {
    // Offset of the last row from the first. It is negative for a bottom-up plane, whose lowest
    // address is then its last row; the min and max below cover both directions.
    const int64_t last = static_cast<int64_t>(nHeight - 1) * stride;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t low = base + static_cast<uintptr_t>(std::min<int64_t>(last, 0));
    const uintptr_t high = base + static_cast<uintptr_t>(std::max<int64_t>(last, 0)) + nWidth;
    return std::pair<uintptr_t, uintptr_t>(low, high);
  };
  const auto s = span(pSrc, nSrcStride), d = span(pDst, nDstStride);
  // Half-open ranges: planes that merely touch end to end do not count as meeting.
  return s.first < d.second && d.first < s.second;
}

// An element of a weight table: i * 32768 / n, truncated.
int16_t Weight(int32_t i, int32_t n) { return static_cast<int16_t>(static_cast<int64_t>(i) * 32768 / n); }

int16_t* NewWeightTable(int64_t count) {
  void* block = engutil::g_memory_manager.AlignedMalloc(static_cast<uint64_t>(count) * sizeof(int16_t), 32);
  if (!block) throw std::bad_alloc();
  return static_cast<int16_t*>(block);
}

void FillEdge(int16_t* pTable, int32_t n) {
  for (int32_t i = 0; i < n; ++i) pTable[i] = Weight(i, n);
}

// Taking the smaller index makes the corner meet its neighbours without a jump. In row 10, each
// column from 10 on has the weight of index 10, the constant used for the rest of that row; below
// the diagonal the weights follow the column, as in the rows under the corner.
void FillCorner(int16_t* pTable, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) pTable[i * n + j] = Weight(std::min(i, j), n);
}

// Takes the pointer by reference and clears it, so a table already dropped is not freed a second
// time by a later call.
void FreeTable(int16_t*& pTable) {
  engutil::g_memory_manager.AlignedFree(pTable);
  pTable = nullptr;
}

// A plane buffer from the memory manager for the holder's lifetime.
class UnitPlane {
 public:
  // Throws instead of holding null, so Get gives a usable block for the holder's whole life. When
  // a later plane fails, unwinding frees those already built.
  explicit UnitPlane(int64_t bytes) : m_pBlock(static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32))) {
    if (!m_pBlock) throw std::bad_alloc();
  }
  ~UnitPlane() { engutil::g_memory_manager.AlignedFree(m_pBlock); }
  // Copying is barred because two holders would free the same block.
  UnitPlane(const UnitPlane&) = delete;
  UnitPlane& operator=(const UnitPlane&) = delete;
  uint8_t* Get() const { return m_pBlock; }

 private:
  uint8_t* m_pBlock;
};

}  // namespace

// Lays plane pointers over one contiguous YV12 buffer without owning it; V comes before U. For
// 1024 x 512, V starts at byte 524288 and U at 655360. The sides should be even, so that the
// quarter-size chroma planes come out exact; a null buffer gives null planes.
DenoiseImageYUV MakeDenoiseImageYUV(uint8_t* pYV12, int32_t nWidth, int32_t nHeight) {
  const int64_t area = static_cast<int64_t>(nWidth) * nHeight;
  DenoiseImageYUV image;
  image.nWidth = nWidth;
  image.nHeight = nHeight;
  image.nStride = nWidth;
  image.pY = pYV12;
  image.pV = pYV12 ? pYV12 + area : nullptr;
  image.pU = pYV12 ? pYV12 + area * 5 / 4 : nullptr;
  return image;
}

int32_t DenoiseBytesPerPixel(int32_t nPixelFormat) {
  switch (nPixelFormat) {
    case DENOISE_PIXEL_FORMAT_SRGB_BGRA32:
      return 4;
    case DENOISE_PIXEL_FORMAT_PROPHOTO_BGRA64:
      return 8;
    default:
      // 0 marks a format of unknown size and must be checked before the value is used as a pixel
      // size.
      return 0;
  }
}

// 16 pixels per factor step, at most 128: factor 3 gives 48, 8 and above give 128, 0 or less gives
// none. Testing the factor before multiplying keeps a huge one from overflowing. Multiples of 16
// keep the halved chroma overlap exact.
int32_t DenoiseLumaOverlap(const DenoiseParameter& parameter) {
  const int32_t factor = parameter.internalParameter.nOverlapFactor;
  if (factor <= 0) return 0;
  return factor >= kMaxOverlap / 16 ? kMaxOverlap : 16 * factor;
}

int32_t DenoiseManager::ComputeUnitSizeByMaxMemoryUsage(int32_t nMegabytes) {
  if (nMegabytes == 0) return INT32_MAX;
  // 100 MB gives 1610000 pixels. 46 MB gives 44000, less than one 256 x 256 unit, so only a
  // picture with a side shorter than 256 can still fit; 47 MB gives 73000, enough for one.
  const int64_t size = static_cast<int64_t>(nMegabytes) * 29000 - 1290000;
  return static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
}

void DenoiseManager::TakeSourceSize(int32_t nWidth, int32_t nHeight) {
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  const auto align = [](int32_t size) {
    // 1000 becomes 1008. The cap is the largest multiple of 16 an int32_t holds, so sizes near the
    // limit do not wrap.
    return static_cast<int32_t>(std::min<int64_t>((static_cast<int64_t>(size) + 15) / 16 * 16, INT32_MAX & ~15));
  };
  m_nAlignedWidth = align(nWidth);
  m_nAlignedHeight = align(nHeight);
}

// Scores each candidate by the picture area left after taking off one overlap per seam. For 1024 x
// 512, overlap 64 and a limit of 300000, 1024 x 256 needs two seams down and scores 1024 * 384 =
// 393216; 512 x 512 needs two across and scores 896 * 512 = 458752, so it wins.
void DenoiseManager::GetBestGridSize(int32_t* pGridWidth, int32_t* pGridHeight) const {
  const int64_t W = m_nAlignedWidth, H = m_nAlignedHeight;
  const int64_t ov = DenoiseLumaOverlap(m_parameter);
  const int64_t unitSize = m_parameter.internalParameter.nUnitSize;
  // Stays -1 when even the smallest candidate is over the limit, which ProcessUnits turns into
  // false.
  int32_t gridWidth = -1, gridHeight = -1;
  int64_t best = 0;
  const int64_t rows = CeilDiv(std::max<int64_t>(H, 0), kGridStep);
  const int64_t cols = CeilDiv(std::max<int64_t>(W, 0), kGridStep);
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t uh = std::min<int64_t>(kGridStep * (i + 1), H);
    for (int64_t j = 0; j < cols; ++j) {
      const int64_t uw = std::min<int64_t>(kGridStep * (j + 1), W);
      // Wider candidates of this height do not fit either.
      if (unitSize < uh * uw) break;
      // Number of further units needed after the first. A side no longer than the overlap can only
      // be the picture's own, where none is needed, and the test keeps the divisor above 0.
      const int64_t nx = uw > ov ? CeilDiv(W - uw, uw - ov) : 0;
      const int64_t ny = uh > ov ? CeilDiv(H - uh, uh - ov) : 0;
      const int64_t score = (W - nx * ov) * (H - ny * ov);
      // Among equal scores the later (taller, then wider) unit wins.
      if (score >= best) {
        best = score;
        gridWidth = static_cast<int32_t>(uw);
        gridHeight = static_cast<int32_t>(uh);
      }
    }
  }
  if (pGridWidth) *pGridWidth = gridWidth;
  if (pGridHeight) *pGridHeight = gridHeight;
}

std::vector<DenoiseManager::UnitPlacement> DenoiseManager::GetUnitPlacements(int32_t nGridWidth,
                                                                           int32_t nGridHeight) const {
  std::vector<UnitPlacement> units;
  const int32_t W = m_nAlignedWidth, H = m_nAlignedHeight;
  if (nGridWidth <= 0 || nGridHeight <= 0 || W <= 0 || H <= 0) return units;
  const int32_t ov = DenoiseLumaOverlap(m_parameter);
  // One axis: count, step and remainder; a unit as wide as the picture is
  // the only one across (its step may be 0 or less).
  struct Axis {
    int32_t count, step, rem;
  };
  const auto axis = [ov](int32_t whole, int32_t unit) {
    if (unit >= whole) return Axis{1, unit, 0};
    // A unit shorter than the picture must be longer than the overlap, or the divisions below have
    // no valid step. Shapes from GetBestGridSize meet this.
    const int32_t step = unit - ov;
    return Axis{1 + static_cast<int32_t>(CeilDiv(whole - unit, step)), step, (whole - unit) % step};
  };
  const Axis ax = axis(W, nGridWidth), ay = axis(H, nGridHeight);
  units.reserve(static_cast<size_t>(ax.count) * ay.count);
  for (int32_t row = 0; row < ay.count; ++row) {
    for (int32_t col = 0; col < ax.count; ++col) {
      UnitPlacement u{};
      u.nOverlapX = col > 0 ? ov : 0;
      u.nOverlapY = row > 0 ? ov : 0;
      const bool lastCol = col == ax.count - 1 && ax.rem > 0;
      const bool lastRow = row == ay.count - 1 && ay.rem > 0;
      // The last unit shrinks to overlap plus remainder but not below 256. With whole 1024, unit
      // 512 and overlap 64, the step is 448, the count 3 and the remainder 64, so the last width
      // is max(128, 256) = 256. For shapes from GetBestGridSize it never exceeds the grid unit, so
      // the unit buffers suffice.
      u.nWidth = lastCol ? std::max(ov + ax.rem, kGridStep) : std::min(nGridWidth, W);
      u.nHeight = lastRow ? std::max(ov + ay.rem, kGridStep) : std::min(nGridHeight, H);
      u.nX = lastCol ? W - u.nWidth : col * ax.step;
      u.nY = lastRow ? H - u.nHeight : row * ay.step;
      // Widening to 256 makes the unit reach further back than its overlap. In the same example it
      // starts at 768 and skips 256 - 64 - 64 = 128 columns; the blend covers 896 ... 959, exactly
      // where the previous unit ends, and 960 ... 1023 are copied.
      u.nSkipX = lastCol ? u.nWidth - ax.rem - u.nOverlapX : 0;
      u.nSkipY = lastRow ? u.nHeight - ay.rem - u.nOverlapY : 0;
      units.push_back(u);
    }
  }
  return units;
}

void DenoiseManager::InitializeWeightTable(int32_t nLumaOverlap, int32_t nChromaOverlap) {
  if (nLumaOverlap <= 0 || nChromaOverlap <= 0) return;
  // Each old table is dropped and its pointer cleared before the new one is requested, so a throw
  // midway leaves every member either null or owning a block that UninitializeWeightTable can
  // free.
  FreeTable(m_pLumaEdgeWeight);
  m_pLumaEdgeWeight = NewWeightTable(nLumaOverlap);
  FreeTable(m_pLumaCornerWeight);
  m_pLumaCornerWeight = NewWeightTable(static_cast<int64_t>(nLumaOverlap) * nLumaOverlap);
  FreeTable(m_pChromaEdgeWeight);
  m_pChromaEdgeWeight = NewWeightTable(nChromaOverlap);
  FreeTable(m_pChromaCornerWeight);
  m_pChromaCornerWeight = NewWeightTable(static_cast<int64_t>(nChromaOverlap) * nChromaOverlap);
  FillEdge(m_pLumaEdgeWeight, nLumaOverlap);
  FillCorner(m_pLumaCornerWeight, nLumaOverlap);
  FillEdge(m_pChromaEdgeWeight, nChromaOverlap);
  FillCorner(m_pChromaCornerWeight, nChromaOverlap);
}

void DenoiseManager::UninitializeWeightTable() {
  FreeTable(m_pLumaEdgeWeight);
  FreeTable(m_pLumaCornerWeight);
  FreeTable(m_pChromaEdgeWeight);
  FreeTable(m_pChromaCornerWeight);
}

void DenoiseManager::CopyAndBlend(const uint8_t* pSrc, uint8_t* pDst, int32_t nWidth, int32_t nHeight,
                                  int32_t nSrcStride, int32_t nDstStride, int32_t nOverlapX, int32_t nOverlapY,
                                  const int16_t* pEdgeWeight, const int16_t* pCornerWeight) {
  if (nWidth <= 0 || nHeight <= 0) return;
  // An overlap wider or taller than the rows given would blend past them:
  // the zone is held to the rows, and the corner table keeps the row length
  // of the overlap it was made for.
  const int64_t nCornerStride = std::max(nOverlapX, 0);
  nOverlapX = std::clamp(nOverlapX, 0, nWidth);
  nOverlapY = std::clamp(nOverlapY, 0, nHeight);
  // Decided once for the whole plane rather than per row, since a row may also meet other rows of
  // the other plane.
  const bool bVector = !PlanesOverlap(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride);
  for (int32_t r = 0; r < nHeight; ++r) {
    const uint8_t* src = pSrc + static_cast<int64_t>(r) * nSrcStride;
    uint8_t* dst = pDst + static_cast<int64_t>(r) * nDstStride;
    if (r < nOverlapY) {
      if (nOverlapX > 0)
        BlendRow(src, dst, nOverlapX, pCornerWeight + r * nCornerStride, 0, bVector);
      // Right of the corner the fade runs only downwards, so the whole stretch takes the one
      // weight of its row.
      BlendRow(src + nOverlapX, dst + nOverlapX, nWidth - nOverlapX, nullptr, pEdgeWeight[r], bVector);
    } else {
      if (nOverlapX > 0) BlendRow(src, dst, nOverlapX, pEdgeWeight, 0, bVector);
      // Tolerates source and destination rows that share memory, which memcpy would not.
      std::memmove(dst + nOverlapX, src + nOverlapX, nWidth - nOverlapX);
    }
  }
}

bool DenoiseManager::ProcessUnits(uint8_t* pSourceYV12, uint8_t* pResultYV12, const UnitStages& stages) {
  const int32_t W = m_nAlignedWidth, H = m_nAlignedHeight;
  if (W <= 0 || H <= 0 || !pSourceYV12 || !pResultYV12) return false;
  int32_t gw = W, gh = H;
  if (m_parameter.internalParameter.bUseGrid) GetBestGridSize(&gw, &gh);
  if (gw <= 0 || gh <= 0) return false;

  const DenoiseImageYUV source = MakeDenoiseImageYUV(pSourceYV12, W, H);
  DenoiseImageYUV result = MakeDenoiseImageYUV(pResultYV12, W, H);
  // One unit covers everything, so there are no seams: the stages work in place on a copy of the
  // source in the result, and neither tables nor unit buffers are needed.
  if (gw == W && gh == H) {
    std::memcpy(pResultYV12, pSourceYV12, static_cast<size_t>(W) * H * 3 / 2);
    if (stages) stages(result, source);
    return true;
  }

  const int32_t ov = DenoiseLumaOverlap(m_parameter);
  // The tables live for the walk only, whichever way it ends.
  struct TableScope {
    DenoiseManager* pManager;
    ~TableScope() { pManager->UninitializeWeightTable(); }
  } tableScope{this};
  // Without an overlap no tables are made, and CopyAndBlend does not read them.
  if (ov > 0 && ov / 2 > 0) InitializeWeightTable(ov, ov / 2);
  const int64_t unitArea = static_cast<int64_t>(gw) * gh;
  // Sized for the full grid unit and reused by each placement; smaller edge units are packed at
  // their own width.
  UnitPlane unitY(unitArea), unitU(unitArea / 4), unitV(unitArea / 4);

  const int32_t W2 = W / 2;
  for (const UnitPlacement& u : GetUnitPlacements(gw, gh)) {
    const int32_t uw = u.nWidth, uh = u.nHeight, uw2 = uw / 2;
    const int64_t lumaAt = static_cast<int64_t>(u.nY) * W + u.nX;
    // Halving is exact because positions, sizes and skips are all multiples of 16, as the picture
    // sides, the overlap and the 256 step are. An odd luma offset would shift chroma against luma.
    const int64_t chromaAt = static_cast<int64_t>(u.nY / 2) * W2 + u.nX / 2;
    DenoiseImageYUV unit{uw, uh, uw, unitY.Get(), unitU.Get(), unitV.Get()};
    const DenoiseImageYUV sourceAt{uw, uh, W, source.pY + lumaAt, source.pU + chromaAt, source.pV + chromaAt};
    // Each unit starts from the source, not from the result, so a seam fades between two
    // separately processed versions of the same pixels.
    CopyRows(sourceAt.pY, W, unit.pY, uw, uw, uh);
    CopyRows(sourceAt.pU, W2, unit.pU, uw2, uw2, uh / 2);
    CopyRows(sourceAt.pV, W2, unit.pV, uw2, uw2, uh / 2);
    if (stages) stages(unit, sourceAt);

    // Unit and result offsets move by the same skip, so pixels stay aligned while the part
    // finished by earlier units is left untouched.
    const int64_t skipLuma = static_cast<int64_t>(u.nSkipY) * uw + u.nSkipX;
    const int64_t resultLuma = static_cast<int64_t>(u.nY + u.nSkipY) * W + u.nX + u.nSkipX;
    CopyAndBlend(unit.pY + skipLuma, result.pY + resultLuma, uw - u.nSkipX, uh - u.nSkipY, uw, W, u.nOverlapX,
                 u.nOverlapY, m_pLumaEdgeWeight, m_pLumaCornerWeight);
    const int64_t skipChroma = static_cast<int64_t>(u.nSkipY / 2) * uw2 + u.nSkipX / 2;
    const int64_t resultChroma = static_cast<int64_t>(u.nY / 2 + u.nSkipY / 2) * W2 + u.nX / 2 + u.nSkipX / 2;
    for (auto plane : {std::make_pair(unit.pU, result.pU), std::make_pair(unit.pV, result.pV)})
      CopyAndBlend(plane.first + skipChroma, plane.second + resultChroma, uw2 - u.nSkipX / 2,
                   uh / 2 - u.nSkipY / 2, uw2, W2, u.nOverlapX / 2, u.nOverlapY / 2, m_pChromaEdgeWeight,
                   m_pChromaCornerWeight);
  }
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
