// One grid unit of a denoise request, from the 16-bit ProPhoto BGRA source
// to the denoised unit in the output picture, its two overlap strips and
// the overflow rows: the unit in YCC planes padded to multiples of 16, the
// chroma halved (keeping the detail the halving loses when the chroma
// detail asks for it), the multi-scale shell on copies, the source mixer,
// the chroma restore (steered by edge maps of the denoised chroma with the
// edge-adaptive method), the chroma doubled, and YCC back to BGRA.
//
// Threads. The object owns its pool, started at the first unit with the
// workers the unit's stages can use, at most the used thread number (and
// restarted when a unit needs more or the used number fell below it);
// every stage of a unit runs on it from the calling thread, so no wait is
// nested on the pool. One caller uses an object at a time.
//
// Memory. Every plane of a unit comes from engutil::g_memory_manager at alignment 32
// and is freed before GetDenoiseImage returns. All of them are taken before
// the first pixel is written out, so a unit that throws std::bad_alloc has
// written nothing into the output, the strips or the overflow buffer.
//
// Planes are signed 16-bit with strides in samples (bytes for edge maps);
// the full planes of a unit are W x H at stride W, the half planes W/2 x
// H/2 at stride W/2.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/colour/ColorConvert.h"
#include "photo/denoise/ChromaRestore.h"
#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/FilterUtility.h"
#include "photo/denoise/SourceMixer.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/multiscale/MultiScaleDenoiserShell.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class GridDenoiser;

// One edge-map worker's share: rows index + 1, index + 1 + n, ...
struct GridDenoiserWorkRecord {
  int32_t nIndex = 0;
  GridDenoiser* pOwner = nullptr;
  const int16_t* pSource = nullptr;
  uint8_t* pEdgeMap = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;  // samples of the plane, bytes of the map
};

class GridDenoiser {
 public:
  enum JobKind : int32_t { kJobNone = 0, kJobEdgeMap = 1 };
  // Gradient sums at or above this give the strongest edge.
  static constexpr int32_t kEdgeSumCeiling = 4096;

  // Default settings, an empty pool, and the workers (InitialThread).
  // Throws std::bad_alloc.
  GridDenoiser();
  ~GridDenoiser();
  GridDenoiser(const GridDenoiser&) = delete;
  GridDenoiser& operator=(const GridDenoiser&) = delete;

  // T new records and shells, T the suggested thread number now, which
  // also becomes the used thread number; the shells get the pool at the
  // next unit. Throws std::bad_alloc (the old workers then stay).
  GridDenoiser* InitialThread();
  void SetDenoiseParameter(DenoiseParameter parameter);
  // The per-unit worker count of every stage, kept within 1 ... T.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }
  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  void SetChromaEnhanceScale(float fU, float fV) { m_shell.SetChromaEnhanceScale(fU, fV); }
  void SetChromaNoiseDeviation(float fU, float fV) { m_shell.SetChromaNoiseDeviation(fU, fV); }
  void GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower, float& fChromaLower) const {
    m_shell.GetMultiScaleStrength(fLumaHigh, fChromaHigh, fLumaLower, fChromaLower);
  }
  // The mixer's resize ratio, then the shell's strength tables.
  void InitialStrengthTable(float fResizeRatio, int nISOSpeed, float fLumaRatio, float fChromaRatio);

  // Denoises one unit (the record is the caller's own copy). The record is
  // not checked: a non-empty unit, rcDelivered inside rcUnit, and strips
  // and an overflow buffer large enough for what is written. Throws
  // std::bad_alloc before anything is written.
  void GetDenoiseImage(GridProcessInfo* info);

  // Pads a w x h plane at stride W to W x H: each row's samples from w on
  // repeat its last one, then rows from h on repeat row h - 1.
  static void PadImage(int16_t* plane, int w, int h, int W, int H);
  // Halves `full` (W x H) into `half`; with a difference plane also gives
  // the detail the halving lost: full (its 5 x 5 median with the
  // strength-adaptive method) minus the doubled half, 16-bit wrap-around.
  void CalculateResizeDifference(const int16_t* full, int16_t* half, int16_t* difference, int W, int H);
  // Doubles the unit's own ((w + 1) / 2) x ((h + 1) / 2) half samples into
  // `full` (stride s, half stride s / 2); unless plain, adds the doubled
  // chroma to what `full` holds over w x h instead, saturated to 16 bits.
  void UpscaleAndRestoreDifference(const int16_t* half, int16_t* full, int w, int h, int stride, int bufferHeight,
                                   bool plain);
  // The Sobel edge map of one plane on the workers: each inner sample
  // EdgeStrength(|Gx| + |Gy|), negative samples taken as 0; each row's end
  // columns and the first and last rows repeat their inner neighbours.
  void GetEdgeMap(const int16_t* plane, uint8_t* edges, int width, int height, int stride);
  // min(sum, 4096) x 255 / 4096, as the fixed-point x 4080 >> 16.
  static uint8_t EdgeStrength(int32_t gradientSum);

  // The workers' function: the owner's edge-map job on the record's rows.
  static void* GridDenoiserMultiCore(void* record);

 private:
  // The pool, handed to every member, with as many workers as the largest
  // stage of a unit of `samples` samples cuts shares (see ShareCount.h).
  void PreparePool(int64_t samples);
  void RunEdgeMapShare(const GridDenoiserWorkRecord& record) const;
  // The resizer's whole plane; a slice that the pool refused runs again on
  // the resizer's private workers, and one that fails there too makes the
  // unit fail (std::bad_alloc), so that no half-written plane goes on.
  template <typename T>
  void Resize(const T* source, T* destination, int64_t samples);
  // Writes `columns` x `rows` of the output planes, from sample `offset`.
  void WriteOut(const int16_t* Y, const int16_t* U, const int16_t* V, int64_t offset, uint8_t* destination,
                int columns, int rows, int64_t destinationStride, int W);

  ColorConvert m_colorConvert;
  SourceMixer m_sourceMixer;
  MultiScaleDenoiserShell m_shell;
  ChromaRestore m_chromaRestore;
  FilterUtility m_filterUtility;
  ResamplerSizeConvert m_resizer;
  DenoiseParameter m_parameter;
  JobKind m_nJob = kJobNone;
  std::unique_ptr<GridDenoiserWorkRecord[]> m_pWorkRecords;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  // Declared last, so stopped first: no member runs on it by then.
  PThreadPool m_threadPool;
  int32_t m_nThreadNumber = 0;  // records and shells
  int32_t m_nUsedThreadNumber = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
