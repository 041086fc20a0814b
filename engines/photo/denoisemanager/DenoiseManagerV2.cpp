/*
 * Denoises a picture of four 16-bit samples per pixel in overlapping grid units on worker threads,
 * then cross-fades the units where they overlap. Setting a source drops all strip state, fills the
 * strength tables and measures the chroma noise; a request then plans the grid, makes the units
 * and runs denoise, top blend and left blend in that order. A full-height request is one pass.
 * Shorter ones form a sequence from top to bottom, with rows finished too early waiting in an
 * overflow buffer and block edges carried to the next band. Memory failures arrive as exceptions
 * or as a mark in the current MemoryRestoreScope, so both are checked.
 */
#include "photo/denoisemanager/DenoiseManagerV2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Four samples of two bytes. Picture strides count bytes, while the blend functions below count
// strides in 16-bit samples, hence the factors of 4 there.
constexpr int kBytesPerPixel = 8;
// Rows of full-width context above and below a request denoised on its own.
constexpr int kOwnBandBorder = 64;


template <typename T>
T* ManagedAlloc(uint64_t count) {
  // A product that does not fit asks for the largest size instead of a small wrapped one, which
  // would yield a block too short for its user. A count of 0 still asks for 8 bytes.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
  return static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(std::max<uint64_t>(bytes, 8), 32));
}

// Clearing the caller's pointer matters beyond the release: tests such as !m_pOverflow and
// !m_pBlendWeight read null as "not there", and the cleanup functions may run twice.
template <typename T>
void ManagedFree(T*& p) {
  engutil::g_memory_manager.AlignedFree(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

// The offset is worked out in 64 bits, so a tall picture with a wide stride does not wrap. With a
// stride of 1600 bytes, row 2 and column 3 lie at 2 * 1600 + 3 * 8 = 3224 bytes.
inline uint16_t* Pixel16(uint8_t* buffer, int64_t stride, int y, int x) {
  return reinterpret_cast<uint16_t*>(buffer + int64_t(y) * stride + int64_t(x) * kBytesPerPixel);
}

}  // namespace

// ---- construction ----

DenoiseManagerV2::DenoiseManagerV2() {
  // Runs before there are workers, so its loop over the denoisers does nothing; InitialThread
  // hands each new denoiser the parameters itself.
  ApplyParameters();
  InitialThread();
}

// The strips of the units and the carried blocks are raw pointers into managed memory. Resetting
// the arrays alone would lose them, so they are released through FreeUnits and ReleaseBuffer.
DenoiseManagerV2::~DenoiseManagerV2() {
  m_pShells.reset();
  m_pWorkRecords.reset();
  m_pGridDenoisers.reset();
  FreeUnits();
  ReleaseBuffer();
}

void DenoiseManagerV2::InitialThread() {
  // The workers are made once. The count is set only after everything is built, so an exception on
  // the way leaves it at 0 and no loop over the workers reaches a half-made array.
  if (m_nWorkerCount != 0) return;
  const int32_t n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  std::unique_ptr<GridDenoiser[]> denoisers(new GridDenoiser[n]);
  MakeWorkers(n, &DenoiseManagerV2::GridDenoiseMultiCore,
              [this](DenoiseManagerWorkRecord& record, int32_t i) {
                // The index selects the worker's own GridDenoiser in RunUnit, so no two workers
                // share one; the owner pointer lets the static thread function get back to this
                // object.
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_pGridDenoisers = std::move(denoisers);
  m_nWorkerCount = n;
  for (int32_t i = 0; i < n; ++i) {
    m_pGridDenoisers[i].SetDenoiseParameter(m_parameter);
    if (m_pThreadPool) m_pShells[i].SetThreadPool(m_pThreadPool);
  }
}

void DenoiseManagerV2::SetThreadPool(PThreadPool* pool) {
  // The pool is borrowed: it is passed on here but not released by the destructor, so it has to
  // outlive its use by these members.
  m_pThreadPool = pool;
  m_colorConvert.SetThreadPool(pool);
  m_shell.SetThreadPool(pool);
  m_sourceMixer.SetThreadPool(pool);
  m_noiseEstimator.SetThreadPool(pool);
  m_resizer.SetThreadPool(pool);
  for (int32_t i = 0; i < m_nWorkerCount; ++i) m_pShells[i].SetThreadPool(pool);
}

// ---- settings ----

void DenoiseManagerV2::ApplyParameters() {
  const int iso = m_sourceImage.raw_iso_speed;
  DenoiseInternalParameter& ip = m_parameter.internalParameter;
  // Light mode needs all the conditions at once. ISO 800 with luma strength 0, chroma strength 100
  // and chroma detail 200 turns it on; ISO 0, ISO 1600 or a luma strength of 1 turns it off.
  const bool light = iso >= 1 && iso <= 1599 && m_parameter.nLumaStrength == 0 &&
                     m_parameter.nChromaStrength <= 128 && m_parameter.nChromaDetail >= 127;
  // The two flags are opposites and are derived anew on each call, so values for them given
  // through SetDenoiseInternalParameter do not last. They must be set before the parameters are
  // handed out below, because the receivers are given the whole structure.
  ip.bLightChromaMode = light;
  ip.bPyramidChromaPass = !light;
  m_sourceMixer.SetDenoiseParameter(m_parameter);
  m_shell.SetDenoiseParameter(m_parameter);
  m_noiseEstimator.SetDenoiseParameter(m_parameter);
  for (int32_t i = 0; i < m_nWorkerCount; ++i) m_pGridDenoisers[i].SetDenoiseParameter(m_parameter);
}

// Each setter returns early on an unchanged value. Otherwise the new value goes straight to the
// denoisers the workers use, so a setter must not run while a request is being processed.
#define VX_DENOISE_SETTER(Name, field)            \
  void DenoiseManagerV2::Name(int32_t value) {    \
    if (m_parameter.field == value) return;       \
    m_parameter.field = value;                    \
    ApplyParameters();                            \
  }
VX_DENOISE_SETTER(SetDenoiseLumaStrength, nLumaStrength)
VX_DENOISE_SETTER(SetDenoiseChromaStrength, nChromaStrength)
VX_DENOISE_SETTER(SetDenoiseLumaDetail, nLumaDetail)
VX_DENOISE_SETTER(SetDenoiseChromaDetail, nChromaDetail)
VX_DENOISE_SETTER(SetDenoiseLumaContrast, nLumaContrast)
#undef VX_DENOISE_SETTER

void DenoiseManagerV2::SetDenoiseParameter(DenoiseParameter parameter) {
  m_parameter = parameter;
  ApplyParameters();
}

void DenoiseManagerV2::SetDenoiseInternalParameter(DenoiseInternalParameter parameter) {
  m_parameter.internalParameter = parameter;
  ApplyParameters();
}

void DenoiseManagerV2::SetDenoiseMaxMemoryUsageMB(int32_t mib) {
  if (mib == m_parameter.nMaxMemoryMB) return;
  // The limit is used twice: as the memory manager's cap here, and in
  // GetBestGridSizeAndThreadNumber, where it bounds how many units are denoised at the same time.
  m_parameter.nMaxMemoryMB = mib;
  // In 64 bits: no cap wraps, and a negative limit keeps no spare block.
  engutil::g_memory_manager.SetMaxMemorySize(uint64_t(std::max<int64_t>(int64_t(mib) * 1048576, 0)));
}

int DenoiseManagerV2::GridOverlap() const {
  // Everything that lays out units or sizes strips takes the overlap from here, so that unit
  // positions, strip sizes and blend weights agree on the same held value.
  return std::clamp(m_parameter.internalParameter.nGridOverlap, 0, kMaxGridOverlap);
}

// ---- source pictures ----

bool DenoiseManagerV2::SetSourceImage(DenoiseImage image) {
  // Only the description is stored, not the pixels. They are read again during each request, down
  // to the alpha copy at its end, so the caller's buffer must stay alive and unchanged while this
  // source is in use.
  if (!image.buffer) return false;
  return SetSource(image, false);
}

bool DenoiseManagerV2::SetSourceImageChunk(DenoiseImageChunk chunk) {
  if (!chunk.rows) return false;
  return SetSource(chunk, true);
}

template <typename Source>
bool DenoiseManagerV2::SetSource(const Source& source, bool chunked) {
  engutil::MemoryRestoreScope scope;
  try {
    // The strip state goes before the new source is stored: without a running sequence, a strip of
    // the new picture cannot continue from rows kept of the old one.
    m_bChunkedSource = chunked;
    m_bStripContinues = false;
    m_nRowsDone = 0;
    ReleaseBuffer();
    if constexpr (std::is_same_v<Source, DenoiseImage>)
      m_sourceImage = source;
    else
      m_sourceChunk = source;
    float luma = 1.0f, chroma = 1.0f;
    GetStrengthRatioByISOSpeed(source.raw_iso_speed, luma, chroma);
    // Kept for SetChromaEnhanceScale, which works out the scales at each request, because the
    // chroma strength may change after the source is set.
    m_fChromaISORatio = chroma;
    m_shell.InitialStrengthTable(source.resize_ratio, source.raw_iso_speed, luma, chroma);
    m_sourceMixer.SetResizeRatioForContrastStrength(source.resize_ratio);
    ApplyParameters();
    for (int32_t i = 0; i < m_nWorkerCount; ++i)
      m_pGridDenoisers[i].InitialStrengthTable(source.resize_ratio, source.raw_iso_speed, luma, chroma);
    MeasureChromaNoise(chunked);
    ReleaseBuffer();
  } catch (const std::bad_alloc&) {
    // The new source is already stored at this point, but its tables or noise levels may be
    // incomplete; false tells the caller that the setup did not finish.
    return false;
  }
  // An allocation may also fail without an exception and only leave its mark in the scope, so
  // reaching this line is not yet success.
  return !scope.AllocationFailed();
}

void DenoiseManagerV2::MeasureChromaNoise(bool chunked) {
  const int width = chunked ? m_sourceChunk.width : m_sourceImage.width;
  const int height = chunked ? m_sourceChunk.height : m_sourceImage.height;
  const int iso = chunked ? m_sourceChunk.raw_iso_speed : m_sourceImage.raw_iso_speed;
  // A picture without rows or columns has no noise to measure, and a
  // negative side would size the planes from a wrapped count and read
  // pixels that are not there.
  if (width <= 0 || height <= 0) return;
  // The sides are rounded up so that halving them leaves no remainder: 4000 x 3008 has 12,032,000
  // samples, and each half plane 2000 x 1504 = 3,008,000, which is full / 4.
  const int W16 = RoundUp16Wide(width), H16 = RoundUp16Wide(height);
  const uint64_t full = uint64_t(W16) * uint64_t(H16);
  int16_t *first = nullptr, *second = nullptr, *halfFirst = nullptr, *halfSecond = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> holdHalfFirst(halfFirst, full / 4), holdHalfSecond(halfSecond, full / 4);
  {
    // The full-size planes live only in this block. They are given back before the estimator runs,
    // which lowers the peak memory use.
    engutil::AutoAlignedMallocByManager<int16_t> holdFirst(first, full), holdSecond(second, full);
    if (chunked)
      m_colorConvert.ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(
          reinterpret_cast<const uint16_t* const*>(m_sourceChunk.rows), first, second, width, height, W16);
    else
      m_colorConvert.ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(
          reinterpret_cast<const uint16_t*>(m_sourceImage.buffer), first, second, width, height, m_sourceImage.stride,
          W16);
    m_resizer.Initialize(W16, H16, W16, W16 / 2, H16 / 2, W16 / 2);
    // A refusal by the resizer is passed on as lack of memory, so SetSource answers false instead
    // of going on with noise measured from unfilled planes.
    if (!m_resizer.Resize(first, halfFirst, RESIZE_BILINEAR, 1) ||
        !m_resizer.Resize(second, halfSecond, RESIZE_BILINEAR, 1))
      throw std::bad_alloc();
  }
  // The estimate covers width / 2 by height / 2 samples at a stride of W16 / 2, which leaves out
  // the padding made by the rounding. ISO 0 selects the JPEG estimator, any other speed the raw
  // one.
  for (int k = 0; k < 2; ++k) {
    const int16_t* half = k == 0 ? halfFirst : halfSecond;
    if (iso == 0)
      m_noiseEstimator.EstimateNoiseJPEG(half, width / 2, height / 2, W16 / 2, m_fChromaNoise[k], true);
    else
      m_noiseEstimator.EstimateNoiseRaw(half, width / 2, height / 2, W16 / 2, m_fChromaNoise[k], false);
  }
}

void DenoiseManagerV2::ReleaseBuffer() {
  ManagedFree(m_pBlendWeight);
  // The count must fall together with the pointer, since InitializeBlendWeightTable compares it to
  // decide whether the table can be kept.
  m_nBlendWeightCount = 0;
  FreeCarriedStrips();
  FreeStripBuffers();
  engutil::g_memory_manager.FreeUnused();
}

bool DenoiseManagerV2::HasSourcePixels() const {
  return m_bChunkedSource ? m_sourceChunk.rows != nullptr : m_sourceImage.buffer != nullptr;
}

const uint16_t* DenoiseManagerV2::SourcePixel(int x, int y) const {
  // A chunked source is a table of row pointers and has no stride. Neither branch checks the
  // range; GetDenoiseImage has refused requests reaching outside the picture before CopyAlpha
  // calls this.
  if (m_bChunkedSource) return reinterpret_cast<const uint16_t*>(m_sourceChunk.rows[y] + int64_t(x) * kBytesPerPixel);
  return Pixel16(m_sourceImage.buffer, m_sourceImage.stride, y, x);
}

// ---- the grid plan ----

int DenoiseManagerV2::ComputeUnitSizeByMaxMemoryUsage(int mib, int) {
  // Turns the cap into a number of pixels at 40 bytes each: 1024 MiB allow about 26.8 million. A
  // cap of 0 means no limit, and from 81,920 MiB on the quotient reaches 2^31, which also counts
  // as none.
  if (mib == 0) return kNoRowLimit;
  const float pixels = float(int64_t(mib) * 1048576) / 40.0f;
  // A float at or past 2^31 has no int: such a cap limits nothing, and a
  // negative one leaves no rows rather than a wrapped count.
  if (pixels >= 2147483647.0f) return kNoRowLimit;
  return std::max(int(pixels), 0);
}

void DenoiseManagerV2::GetBestGridSizeAndThreadNumber(RECT region, int* gridWidth, int* gridHeight, int* mainThreads,
                                                      int* subThreads) const {
  const int W16 = RoundUp16Wide(int(int32_t(region.right) - int32_t(region.left)));
  const int H16 = RoundUp16Wide(int(int32_t(region.bottom) - int32_t(region.top)));
  const int64_t limit = ComputeUnitSizeByMaxMemoryUsage(m_parameter.nMaxMemoryMB, 0);
  const int t = engutil::g_cpu_count.GetSuggestedThreadNumber();
  const int n = std::max(1, std::min(t, engutil::g_cpu_count.GetPhysicalCoreNumber()));
  // A picture smaller than the grid shrinks the grid to its own rounded size, which makes
  // GetColumnsAndRows answer a single unit.
  const int gw = std::min(W16, kGridSize), gh = std::min(H16, kGridSize);
  int columns = 0, rows = 0;
  GetColumnsAndRows(W16, H16, gw, gh, columns, rows);
  const int64_t unit = int64_t(gw) * gh;
  int main = 0;
  // When the limit cannot hold one unit for each of the n threads, fewer units run at once. With n
  // = 8, t = 16 and room for 3.5 units, 3 main threads run, each with 16 / 3 = 5 sub-threads.
  // Otherwise there are no more main threads than units.
  if (limit < int64_t(n) * unit)
    main = int(std::max<int64_t>(unit > 0 ? limit / unit : 1, 1));
  else
    main = int(std::min<int64_t>(n, int64_t(columns) * rows));
  // At least one main thread remains even when the limit is smaller than a unit, and the division
  // for the sub-threads needs a divisor above 0.
  main = std::max(main, 1);
  *gridWidth = gw;
  *gridHeight = gh;
  *mainThreads = main;
  *subThreads = std::max(t / main, 1);
}

void DenoiseManagerV2::GetColumnsAndRows(int width, int height, int gridWidth, int gridHeight, int& columns,
                                         int& rows) const {
  // Units start every grid - overlap pixels, and a remainder adds one more. With grid 400 and
  // overlap 100 the step is 300: a size of 1000 gives 600 / 300 + 1 = 3 units, and 1100 gives 700
  // / 300 + 1 + 1 = 4. Holding the step at 1 or more avoids a division by zero.
  const int overlap = GridOverlap();
  const auto count = [overlap](int size, int grid) {
    if (size == grid) return 1;
    const int r = std::max(size - grid, 0), step = std::max(grid - overlap, 1);
    return r / step + 1 + (r % step != 0 ? 1 : 0);
  };
  columns = count(width, gridWidth);
  rows = count(height, gridHeight);
}

void DenoiseManagerV2::GetGridInfo(int column, int row, int, int, int gridWidth, int gridHeight, int pictureWidth,
                                   int pictureHeight, int& x, int& y, int& width, int& height) const {
  // Uses the same step as GetColumnsAndRows; the last unit is cut at the picture's edge. With grid
  // 400, overlap 100 and width 1100, column 3 starts at 900 and is 200 wide.
  const int overlap = GridOverlap();
  x = column * (gridWidth - overlap);
  y = row * (gridHeight - overlap);
  width = std::min(x + gridWidth, pictureWidth) - x;
  height = std::min(y + gridHeight, pictureHeight) - y;
}

int DenoiseManagerV2::AlignedEndToGridBoundary(int position, int limit, int gridSize, int overlap) {
  // Finds where the units needed for the rows before `position` end. The end minus the overlap is
  // at least `position` unless the limit cuts it, so those rows need no later unit for blending.
  // With grid 400 and overlap 100, position 600 gives 700, but 650 gives 1000, because rows 600 to
  // 649 also belong to the unit that starts at 600.
  const int step = std::max(gridSize - overlap, 1);
  if (position <= 0) return 0;
  if (position < step) return std::min(limit, gridSize * ((position + step - 1) / step));
  return int(std::min<int64_t>(limit, gridSize + int64_t(step) * ((position - 1) / step)));
}

// ---- blending ----

uint16_t DenoiseManagerV2::BlendSample(uint16_t a, uint16_t b, int32_t w) {
  // The weight of `a` is in 1/16384, and 8192 rounds to nearest. Moving the samples around zero
  // keeps the sum near 2^29 at most, well inside 32 bits. For a = 1000, b = 2000 and w = 4096, the
  // result is a quarter of a and three quarters of b, 1750.
  int32_t t = (int32_t(a) - 32768) * w + (int32_t(b) - 32768) * (16384 - w) + 8192;
  t >>= 14;
  return uint16_t(std::clamp(t, -32768, 32767) + 32768);
}

void DenoiseManagerV2::InitializeBlendWeightTable(int overlap) {
  if (overlap <= 0) return;
  // The block is replaced only when the overlap changes, but the weights are always filled in
  // again. This must finish before a blend job starts, as the workers read the table without a
  // lock.
  if (overlap != m_nBlendWeightCount || !m_pBlendWeight) {
    ManagedFree(m_pBlendWeight);
    m_pBlendWeight = ManagedAlloc<int16_t>(uint64_t(overlap));
    m_nBlendWeightCount = overlap;
  }
  // The ramp has flat ends of a sixteenth of the overlap, where one unit counts alone. For an
  // overlap of 64, G is 4 and the span 56: k = 0 to 3 give 0, k = 32 gives 28 * 16384 / 56 = 8192,
  // and k = 60 onwards gives 16384. The weight belongs to the lower or right unit.
  const int G = overlap / 16, span = overlap - 2 * G;
  for (int k = 0; k < overlap; ++k) {
    int32_t w = 0;
    if (k < G)
      w = 0;
    else if (k > overlap - G)
      w = 16384;
    else
      w = std::clamp(int32_t(int64_t(k - G) * 16384 / span), 0, 16384);
    m_pBlendWeight[k] = int16_t(w);
  }
}

void DenoiseManagerV2::BlendTopBGRA(const uint16_t* source, uint16_t* destination, int width, int height,
                                    int sourceStride, int destinationStride, int first) const {
  // The in-place form: the destination supplies the upper unit's rows and takes the result.
  BlendTopBGRA(source, destination, destination, width, height, sourceStride, destinationStride, destinationStride,
               first);
}

void DenoiseManagerV2::BlendTopBGRA(const uint16_t* source, const uint16_t* second, uint16_t* destination, int width,
                                    int height, int sourceStride, int secondStride, int destinationStride,
                                    int first) const {
  for (int i = 0; i < height; ++i) {
    // One weight serves the whole row. `first` is the row's place in the overlap, so a blend split
    // over two buffers continues the ramp: after 10 rows in the first buffer, the second call
    // starts at weight 10 and not at 0.
    const int32_t w = m_pBlendWeight[first + i];
    const uint16_t* a = source + int64_t(i) * sourceStride;
    const uint16_t* b = second + int64_t(i) * secondStride;
    uint16_t* d = destination + int64_t(i) * destinationStride;
    for (int x = 0; x < 4 * width; ++x) d[x] = BlendSample(a[x], b[x], w);
  }
}

void DenoiseManagerV2::BlendLeftBGRA(const uint16_t* source, uint16_t* destination, int width, int height,
                                     int sourceStride, int destinationStride) const {
  // Here the weight changes with the column and starts at column 0, so `destination` must point at
  // the unit's left edge. Rows need no offset, and a call may cover any part of them.
  for (int i = 0; i < height; ++i) {
    const uint16_t* a = source + int64_t(i) * sourceStride;
    uint16_t* d = destination + int64_t(i) * destinationStride;
    for (int j = 0; j < width; ++j)
      for (int c = 0; c < 4; ++c) d[4 * j + c] = BlendSample(a[4 * j + c], d[4 * j + c], m_pBlendWeight[j]);
  }
}

void DenoiseManagerV2::FillBlack(unsigned char* picture, int width, int height, int stride) {
  // Clears the pixels only, not the bytes between the end of a row and the next stride; alpha
  // becomes 0 as well.
  if (!picture || width <= 0) return;
  for (int y = 0; y < height; ++y) std::memset(picture + int64_t(y) * stride, 0, size_t(width) * kBytesPerPixel);
}

uint16_t* DenoiseManagerV2::ResultPixel(const GridProcessInfo& unit, int y, int x) const {
  // Result rows past the limit lie in the overflow buffer. Its columns are counted from the
  // picture's left edge, not from the output's, so x is used there without subtracting start_x.
  // With start_y 500 and a limit of 100, y = 620 is row 120, which is overflow row 20.
  const DenoiseImage& out = *unit.pOutputImage;
  const int row = y - out.start_y;
  if (row < unit.nOutputRowLimit) return Pixel16(out.buffer, out.stride, row, x - out.start_x);
  return Pixel16(reinterpret_cast<uint8_t*>(unit.pOverflowBuffer), unit.nOverflowPitch, row - unit.nOutputRowLimit,
                 x);
}

// Rows [y, y + count) of the picture at columns [x, x + width) of a unit's
// result area, split between the output and the overflow rows: fn(pointer
// to the first pixel, stride in samples, first row index, rows).
template <typename Fn>
static void ForResultRows(const GridProcessInfo& unit, int y, int count, int x, Fn&& fn) {
  const DenoiseImage& out = *unit.pOutputImage;
  const int row = y - out.start_y;
  // With a limit of 100, row 90 and a count of 30, fn gets 10 rows in the output with first index
  // 0, then 20 rows from overflow row 0 with first index 10. Callers need that index to find the
  // matching strip row and blend weight.
  const int inside = std::clamp(unit.nOutputRowLimit - row, 0, count);
  if (inside > 0) fn(Pixel16(out.buffer, out.stride, row, x - out.start_x), int(out.stride / 2), 0, inside);
  if (count - inside > 0)
    fn(Pixel16(reinterpret_cast<uint8_t*>(unit.pOverflowBuffer), unit.nOverflowPitch,
               row + inside - unit.nOutputRowLimit, x),
       unit.nOverflowPitch / 2, inside, count - inside);
}

void DenoiseManagerV2::BlendGridTop(DenoiseImage*, int columns, int row, int column) {
  const GridProcessInfo& u = m_pUnits[int64_t(row) * columns + column];
  const int to = u.nTopOverlap, lo = u.nLeftOverlap;
  if (to <= 0 || row <= 0) return;
  const int dL = int(u.rcDelivered.left), dT = int(u.rcDelivered.top);
  const int dW = int(u.rcDelivered.right - u.rcDelivered.left);
  const GridProcessInfo& up = m_pUnits[int64_t(row - 1) * columns + column];
  const int upH = int(up.rcDelivered.bottom - up.rcDelivered.top);
  const int cornerColumns = std::min(lo, up.nLeftOverlap);
  // The corner, where up to four units meet: this unit's top strip is faded into the last rows of
  // the upper unit's left strip. The upper unit's left blend then carries the result into the
  // picture, so every top blend must be finished before any left blend starts.
  if (cornerColumns > 0 && upH >= to && up.pLeftStrip)
    BlendTopBGRA(u.pTopStrip, up.pLeftStrip + int64_t(upH - to) * up.nLeftOverlap * 4, cornerColumns, to, dW * 4,
                 up.nLeftOverlap * 4, 0);
  if (dW - lo <= 0) return;
  // Right of the corner, the result area holds the upper unit's rows, and this unit's top strip is
  // faded into them. The strip is packed, dW pixels to a row, and its first lo columns were used
  // for the corner.
  ForResultRows(
      u, dT, to, dL + lo,
      [&](uint16_t* d, int stride, int first, int rows) {
        BlendTopBGRA(u.pTopStrip + int64_t(first) * dW * 4 + lo * 4, d, dW - lo, rows, dW * 4, stride, first);
      });
}

void DenoiseManagerV2::BlendGridLeft(DenoiseImage*, int columns, int row, int column) {
  const GridProcessInfo& u = m_pUnits[int64_t(row) * columns + column];
  const int to = u.nTopOverlap, lo = u.nLeftOverlap;
  if (lo <= 0 || column <= 0) return;
  const int dL = int(u.rcDelivered.left), dT = int(u.rcDelivered.top);
  const int dH = int(u.rcDelivered.bottom - u.rcDelivered.top);
  if (dH - to <= 0) return;
  // Starts below the top overlap: those rows were mixed into the upper unit's left strip by
  // BlendGridTop, or into the carried corner in the first row of a band. Blending them here too
  // would apply the left fade twice.
  ForResultRows(
      u, dT + to, dH - to, dL,
      [&](uint16_t* d, int stride, int first, int rows) {
        BlendLeftBGRA(u.pLeftStrip + int64_t(to + first) * lo * 4, d, lo, rows, lo * 4, stride);
      });
}

void DenoiseManagerV2::BlendGridTopFromPrevBuffer(DenoiseImage*, int columns, int row, int column) {
  const GridProcessInfo& u = m_pUnits[int64_t(row) * columns + column];
  const int to = u.nTopOverlap, lo = u.nLeftOverlap;
  if (to <= 0 || !m_pPrevBlocks || column >= m_nCarriedColumns) return;
  // Stands in for BlendGridTop in the first row of a later band, whose upper neighbours belonged
  // to the previous band. Their units are freed by now, so their edges come from the carried block
  // of the same column.
  const CarriedBlock& prev = m_pPrevBlocks[column];
  const int ov = m_nCarriedOverlap;
  const int dL = int(u.rcDelivered.left), dT = int(u.rcDelivered.top);
  const int dW = int(u.rcDelivered.right - u.rcDelivered.left);
  // (a) The corner: a vertical cross-fade kept in the previous block, which
  // the left blend with the previous band then carries into the output.
  const int cornerRows = std::min(to, prev.nCornerRows), cornerColumns = std::min(lo, prev.nCornerColumns);
  if (cornerRows > 0 && cornerColumns > 0)
    BlendTopBGRA(u.pTopStrip, prev.pCorner, cornerColumns, cornerRows, dW * 4, ov * 4, 0);
  // (b) The rest, blended with the previous band's bottom rows where they
  // are kept, else the unit's own rows.
  const int width = dW - lo;
  if (width <= 0) return;
  const int x0 = dL + lo;
  // The kept columns need not match this unit's. If columns 100 to 299 are kept and the unit goes
  // from x0 = 50 over 300 columns, `from` is 50 and `to2` is 250: the columns between are blended,
  // and the 50 on each side take the unit's own samples.
  const int from = std::clamp(prev.nBottomOrigin - x0, 0, width);
  const int to2 = std::clamp(prev.nBottomOrigin + prev.nBottomColumns - x0, from, width);
  const int bottomRows = std::min(to, prev.nBottomRows);
  const int gw = m_nCarriedGridWidth;
  ForResultRows(
      u, dT, to, x0,
      [&](uint16_t* d, int stride, int first, int rows) {
        for (int i = 0; i < rows; ++i) {
          const int r = first + i;
          const uint16_t* top = u.pTopStrip + int64_t(r) * dW * 4 + lo * 4;
          uint16_t* dst = d + int64_t(i) * stride;
          if (r < bottomRows && to2 > from) {
            std::memcpy(dst, top, size_t(from) * kBytesPerPixel);
            const uint16_t* bottom = prev.pBottom + int64_t(r) * gw * 4 + int64_t(x0 + from - prev.nBottomOrigin) * 4;
            // Blends a single row, so the strides do not matter and are 0; r picks the weight of
            // this row within the overlap.
            BlendTopBGRA(top + from * 4, bottom, dst + from * 4, to2 - from, 1, 0, 0, 0, r);
            std::memcpy(dst + to2 * 4, top + to2 * 4, size_t(width - to2) * kBytesPerPixel);
          } else {
            std::memcpy(dst, top, size_t(width) * kBytesPerPixel);
          }
        }
      });
}

void DenoiseManagerV2::BlendGridLeftFromPrevBuffer(DenoiseImage*, int columns, int row, int column) {
  const GridProcessInfo& u = m_pUnits[int64_t(row) * columns + column];
  const int to = u.nTopOverlap, lo = u.nLeftOverlap;
  if (to <= 0 || lo <= 0 || column <= 0 || !m_pPrevBlocks || column >= m_nCarriedColumns) return;
  // Uses the corner after BlendGridTopFromPrevBuffer has faded this unit's top strip into it, and
  // blends it sideways into rows the left neighbour's top blend has written. It therefore has to
  // wait for the whole top job.
  const CarriedBlock& prev = m_pPrevBlocks[column];
  const int rows = std::min(to, prev.nCornerRows), cols = std::min(lo, prev.nCornerColumns);
  if (rows <= 0 || cols <= 0) return;
  const int ov = m_nCarriedOverlap;
  ForResultRows(
      u, int(u.rcDelivered.top), rows, int(u.rcDelivered.left),
      [&](uint16_t* d, int stride, int first, int n) {
        BlendLeftBGRA(prev.pCorner + int64_t(first) * ov * 4, d, cols, n, ov * 4, stride);
      });
}

// ---- chroma enhance ----

void DenoiseManagerV2::SetChromaEnhanceScale() {
  float s[2];
  // Noise levels of 47 and 0.1 at strength 255 and ratio 1 give the held ends 2.0 and 0.2. A
  // strength of 0 gives 1 and 1, and the denoisers then keep the noise deviation they had.
  ChromaEnhanceScale(m_fChromaNoise, m_parameter.nChromaStrength, m_fChromaISORatio, s);
  m_shell.SetChromaEnhanceScale(s[0], s[1]);
  for (int32_t i = 0; i < m_nWorkerCount; ++i) {
    m_pGridDenoisers[i].SetChromaEnhanceScale(s[0], s[1]);
    if (m_parameter.nChromaStrength != 0)
      m_pGridDenoisers[i].SetChromaNoiseDeviation(m_fChromaNoise[0], m_fChromaNoise[1]);
  }
}

// ---- units and jobs ----

DenoiseManagerV2::Plan DenoiseManagerV2::MakePlan(const RECT& whole) const {
  Plan p;
  const int w = int(whole.right - whole.left), h = int(whole.bottom - whole.top);
  const int W16 = RoundUp16Wide(w), H16 = RoundUp16Wide(h);
  if (m_parameter.internalParameter.bUseGrid) {
    GetBestGridSizeAndThreadNumber(whole, &p.gridWidth, &p.gridHeight, &p.mainThreads, &p.subThreads);
  } else {
    // Without the grid the whole area is one unit, and all workers become sub-threads of the
    // single main thread.
    p.gridWidth = W16;
    p.gridHeight = H16;
    p.mainThreads = 1;
    p.subThreads = m_nWorkerCount;
  }
  // The workers there are, whatever the machine says now.
  p.mainThreads = std::clamp(p.mainThreads, 1, std::max(m_nWorkerCount, 1));
  if (g_ambrel_config.nDumpInfo != 0)
    engutil::tq_dprintf("whole(%d, %d), grid(%d, %d), thread main %d, sub %d", W16, H16, p.gridWidth, p.gridHeight,
                        p.mainThreads, p.subThreads);
  GetColumnsAndRows(W16, H16, p.gridWidth, p.gridHeight, p.columns, p.rows);
  return p;
}

bool DenoiseManagerV2::Delivered(const GridProcessInfo& u) {
  return u.rcDelivered.right > u.rcDelivered.left && u.rcDelivered.bottom > u.rcDelivered.top;
}

void DenoiseManagerV2::MakeUnits(const Plan& plan, DenoiseImage& output, const RECT& whole, const RECT& requested,
                                 bool strip, bool firstBand) {
  FreeUnits();
  const int w = int(whole.right - whole.left), h = int(whole.bottom - whole.top);
  const int ov = GridOverlap();
  const int64_t count = int64_t(plan.columns) * plan.rows;
  m_pUnits.reset(new GridProcessInfo[size_t(count)]);
  // Set before the strips are allocated: if one of them throws, FreeUnits still reaches those
  // already made.
  m_nUnitCount = count;
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c) {
      GridProcessInfo& u = m_pUnits[int64_t(r) * plan.columns + c];
      u.pSourceImage = &m_sourceImage;
      u.pSourceChunk = &m_sourceChunk;
      u.bChunkedSource = m_bChunkedSource;
      u.pOutputImage = &output;
      int x = 0, y = 0, uw = 0, uh = 0;
      GetGridInfo(c, r, plan.columns, plan.rows, plan.gridWidth, plan.gridHeight, w, h, x, y, uw, uh);
      u.rcUnit = {whole.left + x, whole.top + y, whole.left + x + uw, whole.top + y + uh};
      // The part of the unit that was asked for. The full unit rectangle is kept beside it.
      u.rcDelivered = {std::max(u.rcUnit.left, requested.left), std::max(u.rcUnit.top, requested.top),
                       std::min(u.rcUnit.right, requested.right), std::min(u.rcUnit.bottom, requested.bottom)};
      if (uw <= 0 || uh <= 0 || !Delivered(u)) {
        // A unit outside the request keeps its place in the table, because neighbours are found by
        // row * columns + column, but it gets an empty rectangle and no strips, and RunUnit passes
        // over it.
        u.rcDelivered = {u.rcUnit.left, u.rcUnit.top, u.rcUnit.left, u.rcUnit.top};
        continue;
      }
      const int dW = int(u.rcDelivered.right - u.rcDelivered.left);
      const int dH = int(u.rcDelivered.bottom - u.rcDelivered.top);
      u.nLeftOverlap = c == 0 ? 0 : std::min(ov, dW);
      u.nTopOverlap = r == 0 ? 0 : std::min(ov, dH);
      if (strip) {
        // The first row of the first band has nothing above it. In a later band the same row
        // overlaps the previous band and needs a top strip although r is 0.
        if (r == 0 && firstBand) {
          u.nTopOverlap = 0;
          u.bSkipTopBlend = true;
        } else if (r == 0) {
          u.nTopOverlap = std::min(ov, dH);
        }
        u.nOutputRowLimit = m_nOutputRowLimit;
        u.pOverflowBuffer = reinterpret_cast<uint16_t*>(m_pOverflow);
        u.nOverflowPitch = m_nOverflowPitch;
      }
      // The left strip covers all delivered rows and the top strip all delivered columns, so the
      // corner is present in both; the blends rely on this.
      if (u.nLeftOverlap > 0) u.pLeftStrip = ManagedAlloc<uint16_t>(uint64_t(dH) * u.nLeftOverlap * 4);
      if (u.nTopOverlap > 0) u.pTopStrip = ManagedAlloc<uint16_t>(uint64_t(u.nTopOverlap) * dW * 4);
    }
}

void DenoiseManagerV2::FreeUnits() {
  // May be called again without harm, as the count is 0 after the first call.
  for (int64_t i = 0; i < m_nUnitCount; ++i) {
    ManagedFree(m_pUnits[i].pLeftStrip);
    ManagedFree(m_pUnits[i].pTopStrip);
  }
  m_pUnits.reset();
  m_nUnitCount = 0;
}

bool DenoiseManagerV2::RunJob(Job job, int workers, int columns, int rows, DenoiseImage* output) {
  // The job, the counter and the records are written before the workers start, and must not change
  // until ForkJoin has returned.
  m_nJob.store(job);
  m_nNextUnit.store(0);
  workers = std::clamp(workers, 1, m_nWorkerCount);
  for (int i = 0; i < workers; ++i) {
    DenoiseManagerWorkRecord& r = m_pWorkRecords[i];
    r.nColumns = columns;
    r.nRows = rows;
    r.pOutput = output;
  }
  return ForkJoin(m_pShells.get(), workers);
}

void* DenoiseManagerV2::GridDenoiseMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& record = *static_cast<const DenoiseManagerWorkRecord*>(param);
  DenoiseManagerV2& m = *record.pOwner;
  const int64_t total = int64_t(record.nColumns) * record.nRows;
  for (;;) {
    int64_t i = m.m_nNextUnit.load();
    // A failed exchange reloads i, so each index goes to one worker: if two read 5, one claims it
    // and the other tries again with 6. The counter may pass the total, which is why the index is
    // checked after it is claimed.
    while (!m.m_nNextUnit.compare_exchange_weak(i, i + 1)) {
    }
    if (i >= total) break;
    m.RunUnit(record, i);
  }
  return nullptr;
}

void DenoiseManagerV2::RunUnit(const DenoiseManagerWorkRecord& record, int64_t index) {
  GridProcessInfo& u = m_pUnits[index];
  if (!Delivered(u)) return;
  const int columns = record.nColumns;
  const int r = int(index / columns), c = int(index % columns);
  switch (m_nJob.load()) {
    case kJobDenoise: {
      // The denoiser works on a copy, so changes to the fields stay out of the shared table, while
      // the strip and output pointers still lead to the same memory.
      GridProcessInfo copy = u;
      m_pGridDenoisers[record.nIndex].GetDenoiseImage(&copy);
      break;
    }
    case kJobBlendTop:
      if (r > 0) BlendGridTop(record.pOutput, columns, r, c);
      break;
    case kJobBlendTopStrip:
      // Set only in the first row of the first band; the rows below it blend with units of their
      // own band, and the first row of later bands with the carried blocks.
      if (u.bSkipTopBlend) break;
      if (r > 0)
        BlendGridTop(record.pOutput, columns, r, c);
      else
        BlendGridTopFromPrevBuffer(record.pOutput, columns, r, c);
      break;
    case kJobBlendLeft:
    case kJobBlendLeftStrip:
      if (c > 0) BlendGridLeft(record.pOutput, columns, r, c);
      break;
    default:
      break;
  }
}

bool DenoiseManagerV2::StartProcessGridMultithread(DenoiseImage& output, RECT whole, RECT requested) {
  // True says only that the workers ran. Lack of memory travels through the scope, which
  // GetDenoiseImage checks afterwards.
  if (engutil::MemoryRestoreScope::CurrentAllocationFailed()) return true;
  bool ran = true;
  try {
    SetChromaEnhanceScale();
    const Plan plan = MakePlan(whole);
    MakeUnits(plan, output, whole, requested, false, false);
    for (int i = 0; i < plan.mainThreads; ++i) m_pGridDenoisers[i].SetUsedThreadNumber(plan.subThreads);
    ran = RunJob(kJobDenoise, plan.mainThreads, plan.columns, plan.rows, &output);
    const int ov = GridOverlap();
    if (ran && ov > 0 && m_nUnitCount > 1) {
      InitializeBlendWeightTable(ov);
      // The left job runs only after the top job has ended, as the left blend reads corners that
      // the top blend writes.
      ran = RunJob(kJobBlendTop, plan.mainThreads, plan.columns, plan.rows, &output) &&
            RunJob(kJobBlendLeft, plan.mainThreads, plan.columns, plan.rows, &output);
    }
  } catch (const std::bad_alloc&) {
    engutil::MemoryRestoreScope::MarkCurrentFailed();
  }
  FreeUnits();
  return ran;
}

void DenoiseManagerV2::PrepareCarriedStrips(const Plan& plan, bool firstBand) {
  const int ov = GridOverlap();
  const bool same = m_pPrevBlocks && m_nCarriedColumns == plan.columns && m_nCarriedOverlap == ov &&
                    m_nCarriedGridWidth == plan.gridWidth;
  // Blocks with an unchanged layout are kept between bands, since they hold the previous band's
  // edges. The first band always starts with new ones.
  if (!firstBand && same) return;
  FreeCarriedStrips();
  if (ov <= 0) return;
  m_pPrevBlocks.reset(new CarriedBlock[size_t(plan.columns)]);
  // Two tables, because a band saves its own edges before it has blended with those of the
  // previous band; one table would overwrite rows that are still needed.
  m_pCurrentBlocks.reset(new CarriedBlock[size_t(plan.columns)]);
  // Set before the allocations, so that FreeCarriedStrips finds the blocks already made when a
  // later one throws.
  m_nCarriedColumns = plan.columns;
  m_nCarriedOverlap = ov;
  m_nCarriedGridWidth = plan.gridWidth;
  for (int c = 0; c < plan.columns; ++c)
    for (CarriedBlock* b : {&m_pPrevBlocks[c], &m_pCurrentBlocks[c]}) {
      b->pCorner = ManagedAlloc<uint16_t>(uint64_t(ov) * ov * 4);
      b->pBottom = ManagedAlloc<uint16_t>(uint64_t(ov) * plan.gridWidth * 4);
    }
}

void DenoiseManagerV2::FreeCarriedStrips() {
  for (int c = 0; c < m_nCarriedColumns; ++c)
    for (CarriedBlock* table : {m_pPrevBlocks.get(), m_pCurrentBlocks.get()}) {
      if (!table) continue;
      ManagedFree(table[c].pCorner);
      ManagedFree(table[c].pBottom);
    }
  m_pPrevBlocks.reset();
  m_pCurrentBlocks.reset();
  m_nCarriedColumns = 0;
}

void DenoiseManagerV2::SaveCarriedStrips(const DenoiseImage&, const Plan& plan) {
  // Must run between the denoise job and the blends. The left blend mixes the next column into
  // these result rows, while the next band needs each unit's own samples to fade against.
  if (!m_pCurrentBlocks) return;
  const int ov = m_nCarriedOverlap, gw = m_nCarriedGridWidth;
  const int r = plan.rows - 1;
  for (int c = 0; c < plan.columns && c < m_nCarriedColumns; ++c) {
    const GridProcessInfo& u = m_pUnits[int64_t(r) * plan.columns + c];
    CarriedBlock& b = m_pCurrentBlocks[c];
    // Cleared first, so that a column without a delivered unit carries nothing instead of edges
    // left from an earlier band.
    b.nBottomRows = b.nCornerRows = b.nBottomColumns = b.nCornerColumns = 0;
    if (!Delivered(u)) continue;
    const int dL = int(u.rcDelivered.left), dT = int(u.rcDelivered.top);
    const int dW = int(u.rcDelivered.right - u.rcDelivered.left);
    const int dH = int(u.rcDelivered.bottom - u.rcDelivered.top);
    const int lo = u.nLeftOverlap, to = u.nTopOverlap;
    // The unit's last rows, below its top strip: result rows as job 1 left them.
    const int rows = std::min(ov, dH - to);
    // The columns under the left strip are left out; they are kept apart as the corner, which
    // still needs its sideways blend. With an overlap of 100 and 100 top rows, a unit of 400 rows
    // keeps 100, and one of 150 rows keeps 50.
    const int width = std::min(dW - lo, gw);
    const int y0 = dT + dH - rows;
    b.nBottomOrigin = dL + lo;
    if (rows > 0 && width > 0) {
      // Fetched row by row, since these rows may lie partly in the output and partly in the
      // overflow buffer.
      for (int i = 0; i < rows; ++i)
        std::memcpy(b.pBottom + int64_t(i) * gw * 4, ResultPixel(u, y0 + i, dL + lo), size_t(width) * kBytesPerPixel);
      b.nBottomRows = rows;
      b.nBottomColumns = width;
    }
    if (c > 0 && lo > 0 && rows > 0) {
      for (int i = 0; i < rows; ++i)
        std::memcpy(b.pCorner + int64_t(i) * ov * 4, u.pLeftStrip + int64_t(dH - rows + i) * lo * 4,
                    size_t(lo) * kBytesPerPixel);
      b.nCornerRows = rows;
      b.nCornerColumns = lo;
    }
  }
}

bool DenoiseManagerV2::StartProcessPartialGridMultithread(DenoiseImage& output, RECT whole, RECT requested) {
  if (engutil::MemoryRestoreScope::CurrentAllocationFailed()) return true;
  const int H = SourceHeight();
  const bool firstBand = output.start_y == 0;
  const bool lastBand = output.start_y + output.height == H;
  bool ran = true;
  try {
    SetChromaEnhanceScale();
    const Plan plan = MakePlan(whole);
    MakeUnits(plan, output, whole, requested, true, firstBand);
    PrepareCarriedStrips(plan, firstBand);
    for (int i = 0; i < plan.mainThreads; ++i) m_pGridDenoisers[i].SetUsedThreadNumber(plan.subThreads);
    ran = RunJob(kJobDenoise, plan.mainThreads, plan.columns, plan.rows, &output);
    // The last band has no successor, so it saves nothing.
    if (ran && !lastBand) SaveCarriedStrips(output, plan);
    const int ov = GridOverlap();
    if (ran && ov > 0) {
      InitializeBlendWeightTable(ov);
      ran = RunJob(kJobBlendTopStrip, plan.mainThreads, plan.columns, plan.rows, &output);
      // Runs on the calling thread between the two jobs: the corners are ready only after the top
      // job, and the left job leaves these rows out.
      if (ran && !firstBand)
        for (int c = 1; c < plan.columns; ++c) BlendGridLeftFromPrevBuffer(&output, plan.columns, 0, c);
      ran = ran && RunJob(kJobBlendLeftStrip, plan.mainThreads, plan.columns, plan.rows, &output);
    }
    FreeUnits();
    // The edges just saved become the previous ones for the next band, and the old blocks are
    // reused for its saving.
    if (m_pPrevBlocks) std::swap(m_pPrevBlocks, m_pCurrentBlocks);
    if (lastBand) FreeCarriedStrips();
  } catch (const std::bad_alloc&) {
    engutil::MemoryRestoreScope::MarkCurrentFailed();
  }
  // Reached with units still present only after an exception; otherwise they are already gone.
  FreeUnits();
  return ran;
}

// ---- delivery ----

DenoiseManagerV2::StripState DenoiseManagerV2::GetStripState() const {
  StripState s;
  s.nOverflowFirst = m_nOverflowFirst;
  s.nOverflowEnd = m_nOverflowEnd;
  s.nRowsDone = m_nRowsDone;
  s.nStripOverlap = m_nStripOverlap;
  s.nCarriedColumns = m_nCarriedColumns;
  s.bStripContinues = m_bStripContinues;
  s.bOverflowBuffer = m_pOverflow != nullptr;
  return s;
}

void DenoiseManagerV2::CopyAlpha(DenoiseImage& out) const {
  // The blends treat alpha like any other sample, so the source's alpha is put back over the
  // finished output. Running this earlier would let a blend change it again.
  for (int y = 0; y < out.height; ++y) {
    uint16_t* d = Pixel16(out.buffer, out.stride, y, 0);
    for (int x = 0; x < out.width; ++x) d[4 * x + 3] = SourcePixel(out.start_x + x, out.start_y + y)[3];
  }
}

void DenoiseManagerV2::FreeStripBuffers() {
  ManagedFree(m_pOverflow);
  ManagedFree(m_pStripOverlap);
  m_nKeptOverlap = 0;
}

bool DenoiseManagerV2::GetDenoiseImage(DenoiseImage& output, GetDenoiseImageMode mode) {
  // An empty request is refused without writing to the buffer; the refusals below fill it with
  // black first.
  if (output.width <= 0 || output.height <= 0) return false;
  engutil::MemoryRestoreScope scope;
  const int W = SourceWidth(), H = SourceHeight();
  const auto black = [&] {
    FillBlack(output.buffer, output.width, output.height, output.stride);
    return false;
  };
  // In 64 bits, so a large start plus a size cannot wrap and pass the range check. That check also
  // means that a height of H or more can only be exactly H, starting at row 0.
  const int64_t right = int64_t(output.start_x) + output.width, bottom = int64_t(output.start_y) + output.height;
  if (mode == DENOISE_IMAGE_MODE_BLACK ||
      (m_parameter.nLumaStrength == 0 && m_parameter.nChromaStrength == 0) || output.start_x < 0 ||
      output.start_y < 0 || right > W || bottom > H || !HasSourcePixels() || !output.buffer)
    return black();
  bool ran = true;
  try {
    if (output.height >= H) {
      if (output.start_x == 0 && output.width == W) {
        m_nOutputRowLimit = output.height;
        ran = StartProcessGridMultithread(output, RECT{0, 0, W, H}, RECT{0, 0, W, H});
      } else {
        ran = DenoiseOnItsOwn(output, W, H);
      }
    } else {
      // Below 0 the strip repeats more rows than agreed, 0 is a failed run and 1 is success.
      const int delivered = DeliverStrip(output, W, H);
      if (delivered < 0) {
        if constexpr (settings::kWrongOverlapWarning)
          if (g_ambrel_config.nDumpInfo != 0) engutil::tq_dprintf("Warning!! Wrong Overlap Parameter");
        FillBlack(output.buffer, output.width, output.height, output.stride);
        engutil::g_memory_manager.FreeUnused();
        return false;
      }
      ran = delivered > 0;
    }
  } catch (const StripBuffersUnavailable&) {
    engutil::MemoryRestoreScope::MarkCurrentFailed();
    if constexpr (settings::kStripBuffersFailureThrows) {
      FillBlack(output.buffer, output.width, output.height, output.stride);
      throw;
    }
  } catch (const std::bad_alloc&) {
    engutil::MemoryRestoreScope::MarkCurrentFailed();
  }
  if (!ran || scope.AllocationFailed()) return black();
  CopyAlpha(output);
  // Spare blocks are kept between strips for reuse and given back once the bottom row is
  // delivered.
  if (bottom == H) engutil::g_memory_manager.FreeUnused();
  return true;
}

bool DenoiseManagerV2::StripInSequence(const DenoiseImage& out, int H) const {
  const int sy = out.start_y, h = out.height;
  // Row 0 does not always start a sequence: after a first strip no taller than the overlap, the
  // next may begin at row 0 again and repeat it.
  const bool first = sy == 0 && !m_bStripContinues;
  if (first) return true;
  if (!m_pOverflow) return false;  // no sequence running
  // The number of rows in this strip that were delivered before. With 500 rows done, a start at
  // 480 repeats 20, while a start at 510 gives -10, a gap.
  const int k = m_nRowsDone - sy;
  if (k < 0 || k > h) return false;  // a gap, or more rows repeated than the strip has
  // The strip-overlap buffer holds the rows of the overlap it was made for.
  if (k > m_nKeptOverlap) return false;
  const bool last = sy + h == H;
  // Such a strip could not fill the overlap buffer with its own last rows for the strip after it.
  // The last strip keeps nothing and may be shorter.
  if (!last && h < m_nKeptOverlap) return false;
  return true;
}

int DenoiseManagerV2::DeliverStrip(DenoiseImage& out, int W, int H) {
  const bool first = out.start_y == 0 && !m_bStripContinues;
  if (!first && m_pOverflow && m_nRowsDone - out.start_y > std::max(m_nStripOverlap, 0)) return -1;
  // A strip out of sequence is computed separately and leaves the overflow rows, the carried
  // blocks and the row count alone, so the running sequence can still go on.
  if (!StripInSequence(out, H)) return DenoiseOnItsOwn(out, W, H) ? 1 : 0;
  // A strip that failed ends the sequence: what it kept is not whole, so
  // the next strip is denoised on its own instead of from those rows.
  try {
    if (DeliverStripInSequence(out, W, H)) return 1;
  } catch (const std::bad_alloc&) {
    EndStripSequence();
    throw;
  }
  EndStripSequence();
  return 0;
}

void DenoiseManagerV2::EndStripSequence() {
  // With the overflow buffer gone, StripInSequence refuses whatever does not start a new sequence.
  FreeStripBuffers();
  FreeCarriedStrips();
  m_bStripContinues = false;
  m_nRowsDone = 0;
}

bool DenoiseManagerV2::DeliverStripInSequence(DenoiseImage& out, int W, int H) {
  const int sx = out.start_x, sy = out.start_y, w = out.width, h = out.height;
  const bool first = sy == 0 && !m_bStripContinues;
  // Later strips use the overlap the buffer was made for, so changing the setting during a
  // sequence has no effect on its layout.
  const int V = first ? std::max(m_nStripOverlap, 0) : m_nKeptOverlap;
  const bool last = sy + h == H;
  const int64_t rowBytes = int64_t(w) * kBytesPerPixel;
  int s = 0, n = h, k = 0;
  if (first) {
    FreeStripBuffers();
    // Wide enough for a whole picture row, because overflow columns are counted from the picture's
    // left edge.
    m_nOverflowPitch = int32_t(std::max<int64_t>(int64_t(W) * kBytesPerPixel, out.stride));
    m_nOverflowFirst = m_nOverflowEnd = 0;
    m_nRowsDone = 0;
    FreeCarriedStrips();
    try {
      // kGridSize rows are enough: the band's last unit ends fewer than kGridSize rows past the
      // strip.
      m_pOverflow = ManagedAlloc<uint8_t>(uint64_t(kGridSize) * m_nOverflowPitch);
      if (V > 0) m_pStripOverlap = ManagedAlloc<uint8_t>(uint64_t(V) * m_nOverflowPitch);
    } catch (const std::bad_alloc&) {
      throw StripBuffersUnavailable();
    }
    m_nKeptOverlap = V;
  } else {
    k = m_nRowsDone - sy;
    // The kept rows end at the last delivered row, so the k repeated ones are the last k of the
    // buffer: with V = 64 and k = 20, rows 44 to 63.
    for (int i = 0; i < k; ++i)
      std::memcpy(out.buffer + int64_t(i) * out.stride,
                  m_pStripOverlap + int64_t(V - k + i) * m_nOverflowPitch + int64_t(sx) * kBytesPerPixel,
                  size_t(rowBytes));
    s = m_nRowsDone;
    n = h - k;
  }
  const int e = s + n;
  // Rows an earlier band finished beyond its strip are taken from the overflow buffer. This must
  // come before the next band is run, which writes over that buffer.
  if (s > 0 && m_nOverflowEnd > s)
    for (int y = s; y < std::min(m_nOverflowEnd, e); ++y)
      std::memcpy(out.buffer + int64_t(y - sy) * out.stride,
                  m_pOverflow + int64_t(y - m_nOverflowFirst) * m_nOverflowPitch + int64_t(sx) * kBytesPerPixel,
                  size_t(rowBytes));
  const int ov = GridOverlap();
  const int G = AlignedEndToGridBoundary(e, H, kGridSize, ov);
  // The last `ov` rows of a band still have to be blended with the next band, so they do not count
  // as finished, unless the band reaches the picture's bottom.
  const int Gp = G == H ? G : G - ov;
  bool ran = true;
  // With grid 400, overlap 100 and a tall picture, a first strip of 250 rows makes the band 0 to
  // 400 and finishes 300 rows. The next strip, 250 to 500, copies 50 rows from the overflow; its
  // band is 300 to 700, with 200 rows going to the output and 200 to the overflow, of which those
  // before 600 are finished. A strip that lies within the finished rows runs no band.
  if (Gp > m_nOverflowEnd) {
    const int E0 = s > 0 ? m_nOverflowEnd : 0;
    const int d = std::max(0, E0 - s);
    m_nOutputRowLimit = n - d;
    DenoiseImage band = out;
    band.height = G - E0;
    band.start_y = E0;
    band.buffer = out.buffer + int64_t(k + d) * out.stride;
    ran = StartProcessPartialGridMultithread(band, RECT{0, E0, W, G}, RECT{sx, E0, sx + w, G});
    m_nOverflowFirst = e;
    m_nOverflowEnd = Gp;
  }
  // What the next strip repeats.
  const auto keep = [&](int rows, int firstKept) {
    for (int i = 0; i < rows; ++i)
      std::memcpy(m_pStripOverlap + int64_t(firstKept + i) * m_nOverflowPitch + int64_t(sx) * kBytesPerPixel,
                  out.buffer + int64_t(h - rows + i) * out.stride, size_t(rowBytes));
  };
  if (!ran || engutil::MemoryRestoreScope::CurrentAllocationFailed()) return false;
  if (last) {
    EndStripSequence();
  } else if (first && h <= V) {
    // A short first strip is stored at the end of the buffer, where the copy of repeated rows
    // looks for it: with V = 64 and 32 rows, in rows 32 to 63.
    keep(h, V - h);
    m_bStripContinues = true;
    m_nRowsDone = e;
  } else {
    // Needs at least V rows in the strip; StripInSequence and the branch above make sure of that.
    keep(V, 0);
    m_bStripContinues = false;
    m_nRowsDone = e;
  }
  return true;
}

bool DenoiseManagerV2::DenoiseOnItsOwn(DenoiseImage& out, int W, int H) {
  // Context rows keep the edges of the request away from the edges of the band, and are cut off
  // again below. With an overlap of 50, rows 500 to 599 are computed from rows 436 to 663, as far
  // as the picture has them.
  const int border = std::max(GridOverlap(), kOwnBandBorder);
  const int y0 = std::max(0, out.start_y - border), y1 = std::min(H, out.start_y + out.height + border);
  DenoiseImage band = out;
  band.width = W;
  band.height = y1 - y0;
  band.stride = W * kBytesPerPixel;
  band.start_x = 0;
  band.start_y = y0;
  band.buffer = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(band.buffer, uint64_t(band.stride) * uint64_t(band.height));
  const int32_t limit = m_nOutputRowLimit;
  m_nOutputRowLimit = band.height;
  const bool ran = StartProcessGridMultithread(band, RECT{0, y0, W, y1}, RECT{0, y0, W, y1});
  // The limit belongs to the strip code and is put back whether the run succeeded or not.
  m_nOutputRowLimit = limit;
  if (!ran) return false;
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.buffer + int64_t(y) * out.stride,
                band.buffer + int64_t(out.start_y - y0 + y) * band.stride + int64_t(out.start_x) * kBytesPerPixel,
                size_t(out.width) * kBytesPerPixel);
  return true;
}

// ---- resize helpers ----

void DenoiseManagerV2::CalculateResizeDifference(int16_t* plane, int16_t* half, int16_t* difference, int width,
                                                 int height) {
  // Halves the plane, enlarges it again and keeps what was lost on the way. A null `difference`
  // asks for the half plane only.
  m_resizer.Initialize(width, height, width, width / 2, height / 2, width / 2);
  if (!m_resizer.Resize(plane, half, RESIZE_BILINEAR, 1)) throw std::bad_alloc();
  if (!difference) return;
  m_resizer.Initialize(width / 2, height / 2, width / 2, width, height, width);
  if (!m_resizer.Resize(half, difference, RESIZE_BILINEAR, 1)) throw std::bad_alloc();
  const uint64_t samples = uint64_t(width) * uint64_t(height);
  int16_t* median = nullptr;
  const int16_t* reference = plane;
  engutil::AutoAlignedMallocByManager<int16_t> hold(median, 0);
  if (m_parameter.internalParameter.nResizeDiffRestoreMethod == RESIZE_DIFF_RESTORE_STRENGTH_ADAPTIVE) {
    engutil::AutoAlignedMallocByManager<int16_t> block(median, samples);
    FilterUtility::MedianFilter(plane, median, width, height, width, width, 2);
    // The subtraction wraps to 16 bits, and a wrapping addition undoes it exactly: 30000 -
    // (-10000) is stored as -25536, and -10000 + -25536 wraps back to 30000. In this mode the
    // difference is taken from the median-filtered plane instead of the plane itself.
    for (uint64_t i = 0; i < samples; ++i) difference[i] = int16_t(uint16_t(median[i]) - uint16_t(difference[i]));
    return;
  }
  for (uint64_t i = 0; i < samples; ++i) difference[i] = int16_t(uint16_t(reference[i]) - uint16_t(difference[i]));
}

int DenoiseManagerV2::ResizeImage(const int16_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                                  int16_t* destination, int destinationWidth, int destinationHeight,
                                  int destinationStride, int interpolation) {
  if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
      destinationHeight <= 0)
    return -1;
  // Equal sizes need no resampling. The rows are copied one at a time because the two strides may
  // differ; strides count samples here, and the planes must not overlap.
  if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
    for (int y = 0; y < sourceHeight; ++y)
      std::memcpy(destination + int64_t(y) * destinationStride, source + int64_t(y) * sourceStride,
                  size_t(sourceWidth) * 2);
    return 0;
  }
  m_resizer.Initialize(sourceWidth, sourceHeight, sourceStride, destinationWidth, destinationHeight,
                       destinationStride);
  return m_resizer.Resize(source, destination, ResamplerAlgorithm(interpolation), 1) ? 0 : -1;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
