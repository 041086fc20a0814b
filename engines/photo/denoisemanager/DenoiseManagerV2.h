// The noise reduction behind the engine's denoise interface: the settings,
// the source picture (16-bit ProPhoto BGRA, whole or as row pointers), the
// ISO strength ratios and the chroma noise of the source, and the delivery
// of the denoised picture, whole or strip by strip.
//
// A request is cut into overlapping grid units of at most 1024 x 1024 under
// the memory limit; the workers take units from one atomic counter and
// denoise each with their own GridDenoiser, on the facade's pool. The seams
// are then cross-faded, the horizontal ones first, then the vertical ones.
// In strip delivery the finished rows below a strip (the overflow buffer),
// the last rows of each strip (the strip-overlap buffer) and the bottom
// rows of the last band (the carried strips) are kept for the next call.
//
// Requests outside the strip sequence (a gap, a strip repeating more rows
// than it has, a middle strip shorter than the strip overlap, a first strip
// below row 0, a whole-height output narrower than the picture) are
// denoised on their own, from a band of full-width rows around them; the
// strip state then stays as it was.
//
// Memory. GetDenoiseImage and the source operations open a memory scope of
// their own and read its failure mark, so that no earlier or foreign failed
// allocation blacks a call, while one of its own does.
//
// One caller at a time; no operation may run while GetDenoiseImage runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "photo/colour/ColorConvert.h"
#include "photo/denoise/ChromaRestore.h"
#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/FilterUtility.h"
#include "photo/denoisemanager/GridDenoiser.h"
#include "photo/denoise/NoiseEstimator.h"
#include "photo/denoise/SourceMixer.h"
#include "photo/include/DenoiseRecords.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/include/IDenoise.h"
#include "photo/multiscale/MultiScaleDenoiserShell.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

struct TqRect;

namespace photo {
inline namespace VX_PHOTO_NS {

enum GetDenoiseImageMode : int32_t {
  DENOISE_IMAGE_MODE_NORMAL = 0,  // deliver the denoised picture
  DENOISE_IMAGE_MODE_BLACK = 1,   // deliver a black picture and fail
};

class DenoiseManagerV2;

struct DenoiseManagerWorkRecord {
  int32_t nIndex = 0;
  DenoiseManagerV2* pOwner = nullptr;
  int32_t nColumns = 0;
  int32_t nRows = 0;
  DenoiseImage* pOutput = nullptr;
};

class DenoiseManagerV2 {
 public:
  enum Job : int32_t {
    kJobNone = 0,
    kJobDenoise = 1,
    kJobBlendTop = 2,
    kJobBlendTopStrip = 3,
    kJobBlendLeft = 4,
    kJobBlendLeftStrip = 5,
  };
  static constexpr int32_t kGridSize = 1024;
  // Overlaps run 0 ... kGridSize / 2: the grid step stays positive and at
  // least the overlap, so that no pixel lies in more than two units' overlap
  // across a seam and no two units blend the same pixel within one job.
  static constexpr int32_t kMaxGridOverlap = kGridSize / 2;
  static constexpr int32_t kNoRowLimit = 2147483647;
  // The row cache or the strip-overlap buffer of a first strip could not be
  // had: out of GetDenoiseImage, after clearing the output, where the
  // engine's settings say so (kStripBuffersFailureThrows); otherwise the
  // call fails as for any other memory failure.
  struct StripBuffersUnavailable : std::bad_alloc {};

  // What the strip delivery keeps between calls.
  struct StripState {
    int32_t nOverflowFirst = 0;  // F
    int32_t nOverflowEnd = 0;    // E
    int32_t nRowsDone = 0;       // R
    int32_t nStripOverlap = 0;   // V
    int32_t nCarriedColumns = 0;
    bool bStripContinues = false;
    bool bOverflowBuffer = false;
  };

  // Default parameters applied, then the workers (InitialThread). Throws
  // std::bad_alloc.
  DenoiseManagerV2();
  ~DenoiseManagerV2();
  DenoiseManagerV2(const DenoiseManagerV2&) = delete;
  DenoiseManagerV2& operator=(const DenoiseManagerV2&) = delete;

  // n records, shells and grid denoisers, n the suggested thread number;
  // only while there are none. Throws std::bad_alloc.
  void InitialThread();
  void SetThreadPool(PThreadPool* pool);

  // 0 ... 255 each; an unchanged value does nothing.
  void SetDenoiseLumaStrength(int32_t value);
  void SetDenoiseChromaStrength(int32_t value);
  void SetDenoiseLumaDetail(int32_t value);
  void SetDenoiseChromaDetail(int32_t value);
  void SetDenoiseLumaContrast(int32_t value);
  void SetDenoiseParameter(DenoiseParameter parameter);
  void SetDenoiseInternalParameter(DenoiseInternalParameter parameter);
  // Also the cap of engutil::g_memory_manager, MiB x 1,048,576 bytes.
  void SetDenoiseMaxMemoryUsageMB(int32_t mib);
  void SetDenoiseImageOverlapSize(int32_t rows) { m_nStripOverlap = rows; }
  const DenoiseParameter& GetDenoiseParameter() const { return m_parameter; }

  // false when the buffer (row table) is null, nothing changed then; or
  // when memory ran out measuring the chroma noise.
  bool SetSourceImage(DenoiseImage image);
  bool SetSourceImageChunk(DenoiseImageChunk chunk);
  // Frees the blend table, the carried strips, the overflow and the
  // strip-overlap buffers; the source, parameters and noise levels stay.
  void ReleaseBuffer();

  // ---- suggested settings (DenoiseAutoParameter.cpp) ----
  // The five percentages for the picture's noise: S_OK with the record
  // filled; E_INVALIDARG for a null buffer (row table) or an empty picture
  // and E_OUTOFMEMORY when the estimate ran out of memory, the record then
  // as it was. Reads only the picture; uses the manager's converter,
  // resizer and estimator, so it must not run during GetDenoiseImage.
  HRESULT GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& out);
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& out);
  // The mapping from the luma and the two chroma noise levels (8-bit
  // levels) and the raw ISO speed to the five percentages.
  static void MapNoiseToAutoParameter(float nY, float nC1, float nC2, int iso, DenoiseAutoParameter& out);
  // The strength a chroma noise level asks for, at least 0 (also the
  // chroma enhance scales' curve).
  static float ChromaNoiseToStrength(float noise);

  // ---- debug pictures: none in this engine ----
  void SetDenoiseDebugImage(DenoiseImage) {}
  void GetDenoiseDebugImage(DenoiseImage&, DenoiseDebugImage) {}
  void GetDenoiseHistogram(float*, const TqRect&) {}

  static void GetStrengthRatioByISOSpeed(int iso, float& lumaRatio, float& chromaRatio);
  float GetChromaISORatio() const { return m_fChromaISORatio; }
  void GetChromaNoiseLevels(float& u, float& v) const { u = m_fChromaNoise[0], v = m_fChromaNoise[1]; }

  // ---- the grid plan ----
  static int ComputeUnitSizeByMaxMemoryUsage(int mib, int unused);
  void GetBestGridSizeAndThreadNumber(RECT region, int* gridWidth, int* gridHeight, int* mainThreads,
                                      int* subThreads) const;
  void GetColumnsAndRows(int width, int height, int gridWidth, int gridHeight, int& columns, int& rows) const;
  void GetGridInfo(int column, int row, int columns, int rows, int gridWidth, int gridHeight, int pictureWidth,
                   int pictureHeight, int& x, int& y, int& width, int& height) const;
  static int AlignedEndToGridBoundary(int position, int limit, int gridSize, int overlap);
  // nGridOverlap as the plan uses it, within 0 ... kMaxGridOverlap.
  int GridOverlap() const;

  // ---- delivery ----
  // The output rectangle of the picture into output.buffer; true on
  // success, else black rows where the buffer is given, and false.
  bool GetDenoiseImage(DenoiseImage& output, GetDenoiseImageMode mode = DENOISE_IMAGE_MODE_NORMAL);
  // Denoise the units of whole that meet requested, then blend them. false
  // when a unit failed otherwise than by memory (memory: std::bad_alloc is
  // caught, the call's failure mark says so).
  bool StartProcessGridMultithread(DenoiseImage& output, RECT whole, RECT requested);
  bool StartProcessPartialGridMultithread(DenoiseImage& output, RECT whole, RECT requested);
  static void* GridDenoiseMultiCore(void* record);

  // The two chroma enhance scales, from the chroma noise levels, the chroma
  // strength and the ISO chroma ratio, to the multi-scale denoiser and every
  // grid denoiser; (1, 1) at chroma strength 0. Before every band and every
  // whole-picture run.
  void SetChromaEnhanceScale();
  static void ChromaEnhanceScale(const float noise[2], int32_t chromaStrength, float isoRatio, float scale[2]);
  void InitializeBlendWeightTable(int overlap);
  const int16_t* GetBlendWeightTable() const { return m_pBlendWeight; }
  void BlendGridTop(DenoiseImage* output, int columns, int row, int column);
  void BlendGridLeft(DenoiseImage* output, int columns, int row, int column);
  void BlendGridTopFromPrevBuffer(DenoiseImage* output, int columns, int row, int column);
  void BlendGridLeftFromPrevBuffer(DenoiseImage* output, int columns, int row, int column);

  // Strides in 16-bit samples. Row i blends with weight table[first + i].
  void BlendTopBGRA(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                    int destinationStride, int first) const;
  void BlendTopBGRA(const uint16_t* source, const uint16_t* second, uint16_t* destination, int width, int height,
                    int sourceStride, int secondStride, int destinationStride, int first) const;
  // Column j blends with weight table[j].
  void BlendLeftBGRA(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                     int destinationStride) const;
  // a (weight w of 16384) over b, per 16-bit sample.
  static uint16_t BlendSample(uint16_t a, uint16_t b, int32_t w);
  static void FillBlack(unsigned char* picture, int width, int height, int stride);

  // Not used by the delivery (the grid units compute their own).
  void CalculateResizeDifference(int16_t* plane, int16_t* half, int16_t* difference, int width, int height);
  // 0 on success; -1 when the resize could not be done.
  int ResizeImage(const int16_t* source, int sourceWidth, int sourceHeight, int sourceStride, int16_t* destination,
                  int destinationWidth, int destinationHeight, int destinationStride, int interpolation);

  void GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower, float& fChromaLower) const {
    m_shell.GetMultiScaleStrength(fLumaHigh, fChromaHigh, fLumaLower, fChromaLower);
  }
  StripState GetStripState() const;
  int32_t GetWorkerCount() const { return m_nWorkerCount; }

 private:
  struct Plan {
    int gridWidth = 0, gridHeight = 0, mainThreads = 1, subThreads = 1, columns = 0, rows = 0;
  };
  // Per grid column of strip delivery: the previous and current corner
  // blocks and bottom strips, and what each holds.
  struct CarriedBlock {
    uint16_t* pCorner = nullptr;  // overlap x overlap, pitch overlap pixels
    uint16_t* pBottom = nullptr;  // overlap x grid width, pitch grid width pixels
    int32_t nCornerRows = 0, nCornerColumns = 0;
    int32_t nBottomRows = 0, nBottomColumns = 0, nBottomOrigin = 0;  // origin: picture x of column 0
  };

  void ApplyParameters();
  // Convert(luma, chroma 1, chroma 2, W16) fills the full planes.
  template <typename Convert>
  HRESULT EstimateAutoParameter(int width, int height, int iso, DenoiseAutoParameter& out, Convert&& convert);
  template <typename Source>
  bool SetSource(const Source& source, bool chunked);
  void MeasureChromaNoise(bool chunked);
  bool HasSourcePixels() const;
  const uint16_t* SourcePixel(int x, int y) const;
  int SourceWidth() const { return m_bChunkedSource ? m_sourceChunk.width : m_sourceImage.width; }
  int SourceHeight() const { return m_bChunkedSource ? m_sourceChunk.height : m_sourceImage.height; }

  Plan MakePlan(const RECT& whole) const;
  void MakeUnits(const Plan& plan, DenoiseImage& output, const RECT& whole, const RECT& requested, bool strip,
                 bool firstBand);
  void FreeUnits();
  // One job over the units on the first `workers` shells; false when a
  // unit failed otherwise than by memory; std::bad_alloc when one ran out.
  bool RunJob(Job job, int workers, int columns, int rows, DenoiseImage* output);
  void RunUnit(const DenoiseManagerWorkRecord& record, int64_t index);
  static bool Delivered(const GridProcessInfo& unit);

  // Strip delivery: 1 done, 0 failed, -1 a strip overlapping the previous
  // one by more than the strip overlap.
  int DeliverStrip(DenoiseImage& output, int W, int H);
  bool DeliverStripInSequence(DenoiseImage& output, int W, int H);
  // Frees what a strip sequence keeps; the next strip starts afresh.
  void EndStripSequence();
  bool StripInSequence(const DenoiseImage& output, int H) const;
  bool DenoiseOnItsOwn(DenoiseImage& output, int W, int H);
  void SaveCarriedStrips(const DenoiseImage& output, const Plan& plan);
  void PrepareCarriedStrips(const Plan& plan, bool firstBand);
  void FreeCarriedStrips();
  void FreeStripBuffers();
  // A pointer to the output row (when below the unit's row limit) or to
  // the overflow row that holds picture row y at picture column x.
  uint16_t* ResultPixel(const GridProcessInfo& unit, int y, int x) const;
  void CopyAlpha(DenoiseImage& output) const;

  DenoiseImage m_sourceImage;
  DenoiseImageChunk m_sourceChunk;
  DenoiseParameter m_parameter;
  float m_fChromaNoise[2] = {0.0f, 0.0f};
  ColorConvert m_colorConvert;
  SourceMixer m_sourceMixer;
  MultiScaleDenoiserShell m_shell;
  NoiseEstimator m_noiseEstimator;
  ChromaRestore m_chromaRestore;
  FilterUtility m_filterUtility;
  ResamplerSizeConvert m_resizer;
  int16_t* m_pBlendWeight = nullptr;
  int32_t m_nBlendWeightCount = 0;

  // Strip state.
  int32_t m_nCarriedColumns = 0;
  int32_t m_nCarriedOverlap = 0;
  int32_t m_nCarriedGridWidth = 0;
  std::unique_ptr<CarriedBlock[]> m_pPrevBlocks;
  std::unique_ptr<CarriedBlock[]> m_pCurrentBlocks;
  int32_t m_nOverflowFirst = 0;  // F
  int32_t m_nOverflowEnd = 0;    // E
  int32_t m_nOverflowPitch = 0;  // P, bytes
  uint8_t* m_pOverflow = nullptr;
  int32_t m_nOutputRowLimit = kNoRowLimit;
  int32_t m_nStripOverlap = 0;  // V
  uint8_t* m_pStripOverlap = nullptr;
  int32_t m_nKeptOverlap = 0;  // V when the sequence started: the rows of m_pStripOverlap

  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nWorkerCount = 0;
  std::atomic<int32_t> m_nJob{kJobNone};
  std::unique_ptr<DenoiseManagerWorkRecord[]> m_pWorkRecords;
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  std::unique_ptr<GridDenoiser[]> m_pGridDenoisers;
  std::unique_ptr<GridProcessInfo[]> m_pUnits;
  int64_t m_nUnitCount = 0;
  std::atomic<int64_t> m_nNextUnit{0};
  float m_fChromaISORatio = 1.0f;
  bool m_bChunkedSource = false;
  bool m_bStripContinues = false;
  int32_t m_nRowsDone = 0;  // R
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
