/*
 * Denoises one grid unit of the picture: the 16-bit BGRA pixels become padded Y, U and V planes,
 * the chroma is halved, the planes are denoised and mixed with the source, and the chroma is
 * scaled back to full size. Where the settings ask for it, the chroma detail lost by halving is
 * kept aside as a difference and added back at the end. The result goes to the unit's overlap
 * strips, the output picture and the overflow rows. The converter, resizer, pool and job are
 * members set anew along the way, so one object works on one unit at a time. A failed block leaves
 * as std::bad_alloc before anything is delivered.
 */
#include "photo/denoisemanager/GridDenoiser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A block of `count` elements from engutil::g_memory_manager (alignment 32) for the
// holder's lifetime, or until Free; std::bad_alloc when it cannot be had.
template <typename T>
class ManagedBlock {
 public:
  // m_p must stay declared before m_hold: its null initialiser then runs first and cannot wipe the
  // address the holder has just stored. When the body throws, m_hold is already constructed, so
  // its destructor still runs.
  explicit ManagedBlock(uint64_t count) : m_hold(m_p, count) {
    if (!m_p) throw std::bad_alloc();
  }
  // Gives a large plane back before the end of the scope. The pointer is cleared, so get() returns
  // null afterwards.
  void Free() { engutil::g_memory_manager.AlignedFree(m_p), m_p = nullptr; }
  T* get() const { return m_p; }

 private:
  T* m_p = nullptr;
  engutil::AutoAlignedMallocByManager<T> m_hold;
};

inline int RoundUpEven(int n) { return (n + 1) & ~1; }

// Adds in 32 bits and then clamps, so 30000 + 10000 gives 32767 and not a negative sample.
inline int16_t SaturatingAdd(int16_t a, int16_t b) {
  return int16_t(std::clamp(int32_t(a) + int32_t(b), -32768, 32767));
}

// A sample as it enters a gradient: the YCC range starts at 0, and what a
// light chroma pass may leave below it counts as 0.
inline int32_t GradientSample(int16_t v) { return v > 0 ? v : 0; }

// Columns 1 ... width - 2 of one edge-map row and its two ends; the rows
// above and below lie `stride` away.
void EdgeMapRow(const int16_t* row, uint8_t* edges, int width, int64_t stride) {
  const int16_t* a = row - stride;
  const int16_t* b = row + stride;
  for (int x = 1; x < width - 1; ++x) {
    const int32_t a0 = GradientSample(a[x - 1]), a1 = GradientSample(a[x]), a2 = GradientSample(a[x + 1]);
    const int32_t r0 = GradientSample(row[x - 1]), r2 = GradientSample(row[x + 1]);
    const int32_t b0 = GradientSample(b[x - 1]), b1 = GradientSample(b[x]), b2 = GradientSample(b[x + 1]);
    // Horizontal and vertical Sobel sums. An upright step from 0 to 1000 gives gx = 4000 and gy =
    // 0; the sum of the two magnitudes is what EdgeStrength maps to a byte.
    const int32_t gx = (a2 + 2 * r2 + b2) - (a0 + 2 * r0 + b0);
    const int32_t gy = (b0 + 2 * b1 + b2) - (a0 + 2 * a1 + a2);
    edges[x] = GridDenoiser::EdgeStrength((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy));
  }
  // The end columns lack a neighbour on one side, so they repeat the value next to them.
  edges[0] = edges[1];
  edges[width - 1] = edges[width - 2];
}

}  // namespace

GridDenoiser::GridDenoiser() {
  m_nUsedThreadNumber = engutil::g_cpu_count.GetSuggestedThreadNumber();
  InitialThread();
}

GridDenoiser::~GridDenoiser() {
  // The shells go first, while the records they were set up with still exist.
  m_pShells.reset();
  m_pWorkRecords.reset();
}

// Each record keeps the address of this object for the thread entry, so the object must not move
// once the workers are made.
GridDenoiser* GridDenoiser::InitialThread() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &GridDenoiser::GridDenoiserMultiCore,
              [this](GridDenoiserWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = m_nUsedThreadNumber = count;
  return this;
}

void GridDenoiser::SetDenoiseParameter(DenoiseParameter parameter) {
  m_parameter = parameter;
  m_sourceMixer.SetDenoiseParameter(m_parameter);
  m_shell.SetDenoiseParameter(m_parameter);
}

void GridDenoiser::SetUsedThreadNumber(int32_t n) {
  // The edge-map job runs on the first n shells, of which there are T.
  n = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
  m_colorConvert.SetUsedThreadNumber(n);
  m_sourceMixer.SetUsedThreadNumber(n);
  m_shell.SetUsedThreadNumber(n);
  m_filterUtility.SetUsedThreadNumber(n);
  m_resizer.SetUsedThreadNumber(n);
  m_nUsedThreadNumber = n;
}

void GridDenoiser::InitialStrengthTable(float fResizeRatio, int nISOSpeed, float fLumaRatio, float fChromaRatio) {
  m_sourceMixer.SetResizeRatioForContrastStrength(fResizeRatio);
  m_shell.InitialStrengthTable(fResizeRatio, nISOSpeed, fLumaRatio, fChromaRatio);
}

void GridDenoiser::PreparePool(int64_t samples) {
  // No stage of the unit cuts more shares than its full planes give.
  const int32_t n = SharesFor(samples, m_nUsedThreadNumber);
  const int32_t have = m_threadPool.m_nThreadCount;
  // A pool that is large enough and within the allowed number is kept from unit to unit, and the
  // helpers still point to it. With 3 shares needed and 4 threads allowed, a pool of 3 or 4 stays,
  // while one of 2 or 6 is made again.
  if (have > 0 && have >= n && have <= m_nUsedThreadNumber) return;
  m_threadPool.CreateThread(n, 0);
  PThreadPool* pool = &m_threadPool;
  m_colorConvert.SetThreadPool(pool);
  m_sourceMixer.SetThreadPool(pool);
  m_shell.SetThreadPool(pool);
  m_filterUtility.SetThreadPool(pool);
  m_resizer.SetThreadPool(pool);
  // The shells of the suggested thread number get the pool, held to those
  // made: a number grown since InitialThread would reach past the array.
  const int32_t shells = std::min<int32_t>(engutil::g_cpu_count.GetSuggestedThreadNumber(), m_nThreadNumber);
  for (int32_t i = 0; i < shells; ++i) m_pShells[i].SetThreadPool(pool);
}

template <typename T>
void GridDenoiser::Resize(const T* source, T* destination, int64_t samples) {
  // Works on the geometry of the last m_resizer.Initialize, which the caller must have set for
  // exactly these two planes. The sample count only decides the number of shares.
  m_resizer.SetUsedThreadNumber(SharesFor(samples, m_nUsedThreadNumber));
  if (m_resizer.Resize(source, destination, RESIZE_BILINEAR, 1)) return;
  // Turns the pool refused or could not run are done again on the calling
  // thread: only a resize that fails there too is memory running out.
  m_resizer.SetThreadPool(nullptr);
  const bool done = m_resizer.Resize(source, destination, RESIZE_BILINEAR, 1);
  // The pool is put back before the throw, so a failed unit does not leave the resizer without
  // threads for the next one.
  m_resizer.SetThreadPool(m_threadPool.m_nThreadCount > 0 ? &m_threadPool : nullptr);
  if (!done) throw std::bad_alloc();
}

// ---- plane operations ----

void GridDenoiser::PadImage(int16_t* plane, int w, int h, int W, int H) {
  if (w < W && h > 0 && w > 0)
    for (int64_t y = 0; y < h; ++y) {
      int16_t* row = plane + y * W;
      std::fill(row + w, row + W, row[w - 1]);
    }
  if (h <= 0) return;
  for (int64_t y = h; y < H; ++y) std::memcpy(plane + y * W, plane + int64_t(h - 1) * W, size_t(W) * 2);
}

void GridDenoiser::CalculateResizeDifference(const int16_t* full, int16_t* half, int16_t* difference, int W,
                                             int H) {
  m_resizer.Initialize(W, H, W, W / 2, H / 2, W / 2);
  Resize(full, half, int64_t(W) * H);
  // Without a difference plane only the halved chroma is wanted.
  if (!difference) return;
  m_resizer.Initialize(W / 2, H / 2, W / 2, W, H, W);
  // The difference plane first holds the half plane scaled back up and is then overwritten in
  // place with what the halving lost: a reference of 1000 against a rebuilt 940 leaves 60.
  Resize(half, difference, int64_t(W) * H);
  const uint64_t samples = uint64_t(W) * uint64_t(H);
  const int16_t* reference = full;
  int16_t* median = nullptr;
  std::unique_ptr<ManagedBlock<int16_t>> medianBlock;
  if (m_parameter.internalParameter.nResizeDiffRestoreMethod == RESIZE_DIFF_RESTORE_STRENGTH_ADAPTIVE) {
    medianBlock = std::make_unique<ManagedBlock<int16_t>>(samples);
    median = medianBlock->get();
    FilterUtility::MedianFilter(full, median, W, H, W, W, 2);
    // In this mode the loss is measured from the median-filtered plane. The block is held outside
    // the branch because the loop below still reads it.
    reference = median;
  }
  for (uint64_t i = 0; i < samples; ++i) difference[i] = int16_t(uint16_t(reference[i]) - uint16_t(difference[i]));
}

void GridDenoiser::UpscaleAndRestoreDifference(const int16_t* half, int16_t* full, int w, int h, int stride,
                                               int bufferHeight, bool plain) {
  // Only the picture's part is scaled, without the padding, and odd sizes are rounded up: w = 1001
  // reads 501 half columns and writes 1002. The stride and the buffer height must have room for
  // the rounded size.
  m_resizer.Initialize((w + 1) / 2, (h + 1) / 2, stride / 2, RoundUpEven(w), RoundUpEven(h), stride);
  const int64_t samples = int64_t(RoundUpEven(w)) * RoundUpEven(h);
  // In the plain case the full plane is pure output and its old content does not matter. Otherwise
  // it holds the difference on entry and the finished chroma on return.
  if (plain) {
    Resize(half, full, samples);
    return;
  }
  ManagedBlock<int16_t> doubled(uint64_t(stride) * uint64_t(bufferHeight));
  Resize(half, doubled.get(), samples);
  // Saturated: a restored difference that lifts a saturated chroma edge
  // past the range would otherwise wrap into the opposite colour.
  for (int64_t y = 0; y < h; ++y) {
    int16_t* f = full + y * stride;
    const int16_t* d = doubled.get() + y * stride;
    for (int x = 0; x < w; ++x) f[x] = SaturatingAdd(f[x], d[x]);
  }
}

uint8_t GridDenoiser::EdgeStrength(int32_t gradientSum) {
  const int32_t s = std::clamp(gradientSum, 0, kEdgeSumCeiling);
  // The ceiling must not exceed 4112, which maps to 255; 4113 would map to 256 and wrap to 0 in
  // the byte.
  return uint8_t((s * 4080) >> 16);
}

void GridDenoiser::GetEdgeMap(const int16_t* plane, uint8_t* edges, int width, int height, int stride) {
  // The border copies take row 1 and row height - 2 and the row ends column
  // width - 2: a smaller plane would have them read before the map.
  if (width < 2 || height < 2) return;
  m_nJob = kJobEdgeMap;
  const ShareCountScope shares(m_nUsedThreadNumber, SharesFor(int64_t(width) * height, m_nUsedThreadNumber));
  // Read after the scope above is in place. The shares step through the rows by the same member,
  // so it must not change until they have finished, or rows would be skipped or done twice.
  const int32_t n = m_nUsedThreadNumber;
  for (int32_t i = 0; i < n; ++i) {
    GridDenoiserWorkRecord& r = m_pWorkRecords[i];
    r.pSource = plane;
    r.pEdgeMap = edges;
    r.nWidth = width;
    r.nHeight = height;
    r.nStride = stride;
  }
  RunShares(m_pShells.get(), n, [this](int32_t i) { RunEdgeMapShare(m_pWorkRecords[i]); });
  // The first and last rows have no neighbour on one side and repeat the row next to them. This
  // has to wait until the shares have written those rows.
  std::memcpy(edges, edges + stride, size_t(width));
  std::memcpy(edges + int64_t(height - 1) * stride, edges + int64_t(height - 2) * stride, size_t(width));
}

void* GridDenoiser::GridDenoiserMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const GridDenoiserWorkRecord*>(record);
  // The entry only acts while the owner's job is the edge map, so the job has to be set before the
  // shells start.
  if (r.pOwner->m_nJob != kJobEdgeMap) return nullptr;
  r.pOwner->RunEdgeMapShare(r);
  return nullptr;
}

void GridDenoiser::RunEdgeMapShare(const GridDenoiserWorkRecord& r) const {
  const int64_t s = r.nStride;
  // The rows are dealt out in turn, leaving out the first and the last. With 10 rows and 4 shares,
  // share 0 takes rows 1 and 5 and share 3 takes rows 4 and 8. No two shares write the same row,
  // so no lock is needed.
  for (int y = r.nIndex + 1; y < r.nHeight - 1; y += m_nUsedThreadNumber)
    EdgeMapRow(r.pSource + y * s, r.pEdgeMap + y * s, r.nWidth, s);
}

// ---- the unit ----

void GridDenoiser::WriteOut(const int16_t* Y, const int16_t* U, const int16_t* V, int64_t offset,
                            uint8_t* destination, int columns, int rows, int64_t destinationStride, int W) {
  // The offset counts samples into planes of pitch W, while the destination stride counts bytes, 8
  // to a pixel. An empty rectangle writes nothing, which callers rely on when a delivered part has
  // no columns left.
  if (columns <= 0 || rows <= 0) return;
  m_colorConvert.SetUsedThreadNumber(SharesFor(int64_t(columns) * rows, m_nUsedThreadNumber));
  m_colorConvert.ConvertYCCToProPhotoRGBBGRA64MultiThread(Y + offset, U + offset, V + offset,
                                                          reinterpret_cast<uint16_t*>(destination), columns, rows,
                                                          W, int(destinationStride));
}

void GridDenoiser::GetDenoiseImage(GridProcessInfo* info) {
  const GridProcessInfo& g = *info;
  const int L = int(g.rcUnit.left), T = int(g.rcUnit.top);
  const int w = int(g.rcUnit.right - g.rcUnit.left), h = int(g.rcUnit.bottom - g.rcUnit.top);
  const int W = RoundUp16(w), H = RoundUp16(h);
  PreparePool(int64_t(W) * H);
  // The half planes are W / 2 x H / 2, so W and H must be even for a quarter of the samples to
  // hold them.
  const uint64_t full = uint64_t(W) * uint64_t(H), quarter = full / 4;
  const int method = m_parameter.internalParameter.nResizeDiffRestoreMethod;
  // Up to a chroma detail of 128 no difference is computed, and RU and RV are first filled by the
  // plain upscale.
  const bool restore = method != RESIZE_DIFF_RESTORE_NONE && m_parameter.nChromaDetail > 128;

  ManagedBlock<int16_t> Y(full), U(full), V(full);
  m_colorConvert.SetUsedThreadNumber(SharesFor(int64_t(w) * h, m_nUsedThreadNumber));
  if (!g.bChunkedSource) {
    const DenoiseImage& s = *g.pSourceImage;
    const uint8_t* origin = s.buffer + int64_t(T) * s.stride + 8 * int64_t(L);
    m_colorConvert.ConvertProPhotoRGBBGRA64ToYCCMultiThread(reinterpret_cast<const uint16_t*>(origin), Y.get(),
                                                            U.get(), V.get(), w, h, s.stride, W);
  } else {
    ManagedBlock<const uint16_t*> rows{uint64_t(h)};
    uint8_t* const* chunk = g.pSourceChunk->rows;
    // Row i of the unit is picture row T + i, and each pointer is already moved to the unit's left
    // column.
    for (int i = 0; i < h; ++i) rows.get()[i] = reinterpret_cast<const uint16_t*>(chunk[T + i] + 8 * int64_t(L));
    m_colorConvert.ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(rows.get(), Y.get(), U.get(), V.get(), w, h, W);
  }
  PadImage(Y.get(), w, h, W, H);
  PadImage(U.get(), w, h, W, H);
  PadImage(V.get(), w, h, W, H);

  ManagedBlock<int16_t> halfU(quarter), halfV(quarter), denoisedU(quarter), denoisedV(quarter);
  ManagedBlock<int16_t> denoisedY(full), RU(full), RV(full);
  CalculateResizeDifference(U.get(), halfU.get(), restore ? RU.get() : nullptr, W, H);
  CalculateResizeDifference(V.get(), halfV.get(), restore ? RV.get() : nullptr, W, H);
  // The denoiser works in place on these copies. The source planes stay untouched, because the
  // mixer needs both versions afterwards.
  std::memcpy(denoisedU.get(), halfU.get(), quarter * 2);
  std::memcpy(denoisedV.get(), halfV.get(), quarter * 2);
  std::memcpy(denoisedY.get(), Y.get(), full * 2);
  // The full chroma is not read again: its halves and, where wanted, its differences are already
  // taken. Freeing it here keeps the peak memory of the denoising lower.
  U.Free();
  V.Free();

  DenoiseImageYUV denoised{W, H, W, denoisedY.get(), denoisedU.get(), denoisedV.get()};
  const DenoiseImageYUV source{W, H, W, Y.get(), halfU.get(), halfV.get()};
  m_shell.GetDenoiseImage(denoised);
  m_sourceMixer.GetDenoiseImage(source, denoised);

  std::unique_ptr<ManagedBlock<uint8_t>> edgeU, edgeV;
  if (method == RESIZE_DIFF_RESTORE_EDGE_ADAPTIVE) {
    edgeU = std::make_unique<ManagedBlock<uint8_t>>(full);
    edgeV = std::make_unique<ManagedBlock<uint8_t>>(full);
    ManagedBlock<uint8_t> halfEdgeU(quarter), halfEdgeV(quarter);
    GetEdgeMap(denoisedU.get(), halfEdgeU.get(), W / 2, H / 2, W / 2);
    GetEdgeMap(denoisedV.get(), halfEdgeV.get(), W / 2, H / 2, W / 2);
    m_resizer.Initialize(W / 2, H / 2, W / 2, W, H, W);
    Resize(halfEdgeU.get(), edgeU->get(), int64_t(W) * H);
    Resize(halfEdgeV.get(), edgeV->get(), int64_t(W) * H);
  }
  if (restore) {
    const auto m = ResizeDiffRestoreMethod(method);
    const int c = m_parameter.nChromaDetail;
    ChromaRestore::ProcessResizeDifference(RU.get(), RU.get(), W, H, W, m, c, edgeU ? edgeU->get() : nullptr);
    ChromaRestore::ProcessResizeDifference(RV.get(), RV.get(), W, H, W, m, c, edgeV ? edgeV->get() : nullptr);
  }
  edgeU.reset();
  edgeV.reset();

  // From here on RU and RV hold the finished full-size chroma that goes with denoisedY.
  UpscaleAndRestoreDifference(denoisedU.get(), RU.get(), w, h, W, H, !restore);
  UpscaleAndRestoreDifference(denoisedV.get(), RV.get(), w, h, W, H, !restore);
  halfV.Free();
  halfU.Free();
  denoisedV.Free();
  denoisedU.Free();
  Y.Free();

  // Nothing is taken from here on: the unit goes out whole or not at all.
  const int dL = int(g.rcDelivered.left), dT = int(g.rcDelivered.top);
  const int dW = int(g.rcDelivered.right - g.rcDelivered.left), dH = int(g.rcDelivered.bottom - g.rcDelivered.top);
  const int lo = g.nLeftOverlap, to = g.nTopOverlap;
  // Index in the unit's planes of the first delivered sample; the delivered rectangle may start
  // inside the unit.
  const int64_t origin = int64_t(dT - T) * W + (dL - L);
  const int16_t *oY = denoisedY.get(), *oU = RU.get(), *oV = RV.get();
  // Both strips are packed without gaps and start at the same corner, so the lo x to corner block
  // is written to each of them.
  if (lo > 0)
    WriteOut(oY, oU, oV, origin, reinterpret_cast<uint8_t*>(g.pLeftStrip), lo, dH, 8 * int64_t(lo), W);
  if (to > 0)
    WriteOut(oY, oU, oV, origin, reinterpret_cast<uint8_t*>(g.pTopStrip), dW, to, 8 * int64_t(dW), W);
  const int rest = dH - to, cw = w - lo;
  // Uses the unit's full width, not the delivered one: overflow rows receive all columns from lo
  // on, even where the output takes fewer.
  if (cw > 0 && rest > 0) {
    const DenoiseImage& out = *g.pOutputImage;
    const int r0 = dT - out.start_y + to, x0 = dL - out.start_x + lo;
    const int limit = g.nOutputRowLimit;
    auto* overflow = reinterpret_cast<uint8_t*>(g.pOverflowBuffer);
    // Overflow rows begin at picture column 0, whereas output rows begin at out.start_x.
    const int64_t overflowColumn = 8 * (int64_t(L) + lo);
    // Unit rows from `unitRow` on, unit columns lo ... w - 1.
    const auto toOverflow = [&](int unitRow, int rows, int firstOverflowRow) {
      WriteOut(oY, oU, oV, int64_t(unitRow) * W + lo,
               overflow + int64_t(firstOverflowRow) * g.nOverflowPitch + overflowColumn, cw, rows, g.nOverflowPitch,
               W);
    };
    if (r0 < limit) {
      // Rows up to the limit go to the output and the others to the overflow. With limit 300, r0
      // 200 and 250 rows left, 100 go to the output and 150 to the overflow from its row 0.
      const int k = std::min(limit - r0, rest);
      WriteOut(oY, oU, oV, origin + int64_t(to) * W + lo,
               out.buffer + int64_t(r0) * out.stride + 8 * int64_t(x0), dW - lo, k, out.stride, W);
      if (rest - k > 0) toOverflow((dT - T) + to + k, rest - k, 0);
    } else {
      // The whole rest lies below the limit: with r0 340 and limit 300 it starts at overflow row
      // 40.
      toOverflow((dT - T) + to, rest, r0 - limit);
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
