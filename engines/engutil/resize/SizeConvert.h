// Resizes one plane of interleaved samples between two sizes fixed in
// advance (Initialize). A call cuts its destination rows into more chunks
// than it has workers and hands them out from one atomic counter: the
// calling thread takes chunks too, and the call waits only for chunks that
// were taken, so a worker that wakes late finds nothing left and the call
// does not wait for it. Each row is worked out alone, so the bytes are the
// same whichever thread takes which chunk. Sizes and steps count samples of
// the plane's type.
//
// Every resize call allocates its tables and intermediate rows 16-byte
// aligned, runs, and frees them, so the object holds no large buffers between
// calls. One call at a time per object: the worker records, the task code and
// the tables are shared by all of its workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engutil/threads/PThreadTool.h"
#include "engutil/resize/SizeConvertRows.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Unless an engine's settings say otherwise (VariantSettings.h): selector
// values from 1; super-sampling that is not a reduction of both sides does
// nothing; the 8-bit nearest neighbour divides in double precision; the
// bilinear and super-sampling passes hand out chunks of rows in pairs.
namespace settings {
namespace resize_defaults {
inline constexpr int kResizeFirstAlgorithm = 1;
inline constexpr bool kResizeSuperFallsBackToBilinear = false;
inline constexpr bool kResizeNearestSingleFloat = false;
inline constexpr bool kResizeCeilingSlices = false;
}  // namespace resize_defaults
using namespace resize_defaults;
}  // namespace settings

// The selector values; the photo engines number theirs differently.
enum Ambrel_Resize_Algorithm {
  RESIZE_BILINEAR = settings::kResizeFirstAlgorithm,
  RESIZE_SUPER_SAMPLING = settings::kResizeFirstAlgorithm + 1,
  RESIZE_NEAREST = settings::kResizeFirstAlgorithm + 2,
  RESIZE_SUPER = RESIZE_SUPER_SAMPLING,
};
using Resize_Algorithm = Ambrel_Resize_Algorithm;

class SizeConvert;

struct SizeConvertThreadParam {
  SizeConvert* pOwner;
  int32_t nIndex;  // the worker's intermediate row
  uint32_t nCall;  // the call the worker was queued for
};

// What one call works on; written before the call's chunks are handed out
// and read only by a thread holding one of them.
struct SizeConvertCall {
  const void* pSrc;
  void* pDst;
  int32_t nChannels;
  int32_t nHeight;
  int32_t nChunkRows;
};

// Fixed shares of rows over T workers, for callers that split rows so.
// Slices of rows in pairs (ShareRows with pairs): R = H / T (H < T * T) or
// ceil(H / T), rounded down to even; the last worker also takes what is
// left, all rows when R is 0.
RowSlice EvenRowSlice(int32_t index, int32_t threads, int32_t height);
// ceil(i * H / T) to ceil((i + 1) * H / T); some workers get none when T > H.
RowSlice CeilingRowSlice(int32_t index, int32_t threads, int32_t height);

// Task codes of m_nTask.
enum SizeConvertTask : int32_t {
  kTaskBilinear = 1,
  kTaskBilinearHalf = 3,
  kTaskSuperHorizontal = 4,
  kTaskSuperVertical = 5,
  kTaskNearest16 = 6,
  kTaskMaskHalf = 7,
};

// Frees a block from posix_memalign.
struct PosixBlockFree {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using AlignedArray = std::unique_ptr<T[], PosixBlockFree>;

class SizeConvert : public SizeConvertSizes {
 public:
  SizeConvert();
  // Waits for the workers' turns still queued (they read this object), as
  // SetThreadPool does; a call itself never waits for a late one.
  ~SizeConvert();
  SizeConvert(const SizeConvert&) = delete;
  SizeConvert& operator=(const SizeConvert&) = delete;

  void InitialThread();
  // Not owned; private pools that shells made before stay with them.
  void SetThreadPool(PThreadPool* pool);

  void Resize(const unsigned char* src, unsigned char* dst, Ambrel_Resize_Algorithm algorithm, int32_t channels);
  // Only the same-size copy and one-channel nearest neighbour.
  void Resize(const int16_t* src, int16_t* dst, Ambrel_Resize_Algorithm algorithm, int32_t channels);

  // The worker-run forms answer false also when a worker's turn failed
  // (the destination is then incomplete).
  bool Bilinear(const unsigned char* src, unsigned char* dst, int32_t channels);
  // Refuses anything but a reduction of both sides, and sources with a side
  // above 32767 (the start and count tables are 16-bit).
  bool SuperResize(const unsigned char* src, unsigned char* dst, int32_t channels);
  // One channel only, on the calling thread.
  bool NearestNeighborResize(const unsigned char* src, unsigned char* dst, int32_t channels);
  bool NearestNeighborResizeMultiThread(const int16_t* src, int16_t* dst, int32_t channels);
  // Keeps every set pixel of a mask that some destination pixel samples.
  // Only reductions are meaningful; toward a larger side the sampled pairs
  // are clamped into the source.
  void DownScaleMaskExtended(const unsigned char* src, unsigned char* dst);

  // Tables; a failed allocation prints its error and gives false.
  bool BilinearInitialize(int32_t channels);
  void BilinearUninitialize();
  bool SuperResizeInitialize(int32_t channels);
  void SuperResizeUninitialize();

  // Per-slice work over destination rows [first, end); end -1 is m_nDstHeight.
  // Each row through both passes: the vertical pass into the worker's
  // intermediate row `index`, the horizontal pass from it into `dst`.
  void BilinearRows(const unsigned char* src, unsigned char* dst, int32_t channels, int32_t index, int32_t first,
                    int32_t end);
  void BilinearHalfFast(const unsigned char* src, unsigned char* dst, int32_t dstWidth, int32_t first, int32_t end);
  void SuperResizeVertical(const unsigned char* src, int32_t channels, int32_t first, int32_t end);
  void SuperResizeHorizontal(unsigned char* dst, int32_t channels, int32_t first, int32_t end);
  void NearestNeighborResize(const int16_t* src, int16_t* dst, int32_t channels, int32_t first, int32_t end);
  void DownScaleMaskExtendedHalf(const unsigned char* src, unsigned char* dst, int32_t dstWidth, int32_t srcStep,
                                 int32_t dstStep, int32_t first, int32_t end);

  // The worker function: takes chunks of the call it was queued for while
  // that call has any left.
  static void* SizeConvertMultiCore(void* param);

  // Chunks a call's rows are cut into per thread that works on them, so
  // that a thread that starts late or is held up leaves little undone.
  static constexpr int32_t kChunksPerThread = 4;

  AlignedArray<int32_t> m_pColIndex;
  AlignedArray<int32_t> m_pRowIndex;
  AlignedArray<int16_t> m_pColWeight;  // (left, right) per destination column
  AlignedArray<int16_t> m_pRowWeight;  // (upper, lower) per destination row
  // The vertical pass writes only the source columns the horizontal pass
  // reads: runs of them (first column, end column, packed column; three
  // ints each) packed side by side in the intermediate rows, which are
  // m_nBufferColumns wide, one per worker; m_pColIndex then counts packed
  // columns.
  AlignedArray<int32_t> m_pColRuns;
  int32_t m_nColRuns;
  int32_t m_nBufferColumns;
  AlignedArray<int16_t> m_pBilinearBuffer;
  AlignedArray<int16_t> m_pSuperColStart;
  AlignedArray<int16_t> m_pSuperRowStart;
  AlignedArray<int16_t> m_pSuperColCount;
  AlignedArray<int16_t> m_pSuperRowCount;
  AlignedArray<uint16_t> m_pSuperColWeight;  // (first, last) per destination column
  AlignedArray<uint16_t> m_pSuperRowWeight;  // (first, last) per destination row
  AlignedArray<uint16_t> m_pSuperBuffer;
  uint16_t m_nSuperRowWeight;
  uint16_t m_nSuperColWeight;
  int32_t m_nTask;
  int32_t m_nThreadCount;
  std::unique_ptr<SizeConvertThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool;

 private:
  // Queues the helpers whose earlier turns have ended, takes chunks on the
  // calling thread, then waits until every chunk was done. False when a
  // helper's turn was refused or a chunk failed.
  bool m_fnRunTask(int32_t task, const void* src, void* dst, int32_t channels);
  // Takes and runs chunks of call `call` until none is left; `index` is the
  // thread's intermediate row.
  void m_fnTakeChunks(uint32_t call, int32_t index);
  void m_fnRunChunk(int32_t index, int32_t first, int32_t end);
  // Marks the shells whose turns have ended as free; with `wait`, waits
  // for every one still queued.
  void m_fnReapShells(bool wait);
  template <typename T>
  void m_fnCopyRows(const T* src, T* dst, int32_t channels) const;

  // The call now handed out: its number (bits 32-63), its chunk count
  // (16-31) and the next chunk to take (0-15).
  std::atomic<uint64_t> m_nChunkWord{0};
  std::atomic<int32_t> m_nChunksDone{0};
  std::atomic<bool> m_bChunkFailed{false};
  uint32_t m_nCall = 0;
  SizeConvertCall m_call{};
  // Per shell: queued, its turn not yet waited for.
  std::unique_ptr<bool[]> m_pShellQueued;
  // The caller parks here when the last chunks take long.
  std::mutex m_doneMutex;
  std::condition_variable m_doneCondition;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
