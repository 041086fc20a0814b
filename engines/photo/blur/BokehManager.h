// The bokeh blur's manager. A Set reduces the 16-bit BGRA source into up to
// three float BGRA levels whose long sides are at most 1600, 1200 and 800
// (m_max_scale_length), each with a float weight plane: the first reduction
// mixes bright detail back in, level 0 then gets highlight weights (bright
// pixels raised in colour and weighted up to about 10; alpha 0 gives colour
// and weight 0), and the smaller levels are area-averaged from level 0,
// weights included.
//
// A Get picks the level whose work suits the request, builds the aperture
// for the shape and strength, pads the window's rectangle on that level by
// half the aperture and correlates it on the workers: colour is divided by
// the sum of the weighted highlight weights, alpha by the kernel's sum, so
// that bright pixels spread into the aperture's shape. Mirror-symmetric
// kernels are folded first (mirrored rows or columns added), so only half of
// them is applied. The blurred rectangle is then resampled into the caller's
// 16-bit window.
//
// Allocation failures leave every call as std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "photo/blur/BokehKernel.h"
#include "photo/blur/ImageRowHeader.h"
#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Preview 0, production 1; any other value counts as preview.
inline constexpr BokehProcessMode kBokehPreview = static_cast<BokehProcessMode>(0);
inline constexpr BokehProcessMode kBokehProduction = static_cast<BokehProcessMode>(1);

class BokehManager {
 public:
  static constexpr int kMaxLevels = 3;
  // The long-side caps of the levels, {1600, 1200, 800}; filled at load
  // time and again by InitStaticMembers, which returns true.
  static int32_t m_max_scale_length[kMaxLevels];
  static bool InitStaticMembers();

  enum ConvolutionType : int32_t {
    CONVOLUTION_2D = 0,
    CONVOLUTION_2D_SYMMETRIC_X = 1,  // no shape leads here; nothing runs
    CONVOLUTION_2D_SYMMETRIC_Y = 2,
    CONVOLUTION_SPARSE = 3,  // no shape leads here; nothing runs
    CONVOLUTION_SPARSE_SYMMETRIC_X = 4,
    CONVOLUTION_SPARSE_SYMMETRIC_Y = 5,
  };
  enum ThreadStage : int32_t {
    STAGE_IDLE = 0,
    STAGE_2D = 1,
    STAGE_2D_SYMMETRIC_Y = 2,
    STAGE_SPARSE_SYMMETRIC_X = 3,
    STAGE_SPARSE_SYMMETRIC_Y = 4,
  };

  // The rows (or columns) of one convolution, handed out first in, first
  // out under the manager's lock.
  struct WorkQueue {
    std::vector<int32_t> items;
    size_t next = 0;
  };

  // One worker's arguments. Strides count floats; the sources point at the
  // rectangle's first pixel inside the padding.
  struct BokehThreadParam {
    BokehManager* manager = nullptr;
    const float* colour = nullptr;
    int32_t colourStride = 0;
    const float* weight = nullptr;
    int32_t weightStride = 0;
    float* output = nullptr;
    int32_t outputStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    WorkQueue* columnQueue = nullptr;
    WorkQueue* rowQueue = nullptr;
    const float* tapWeights = nullptr;
    const int32_t* colourOffsets = nullptr;
    const int32_t* weightOffsets = nullptr;
  };

  explicit BokehManager(unsigned long value = 0);
  ~BokehManager();
  BokehManager(const BokehManager&) = delete;
  BokehManager& operator=(const BokehManager&) = delete;

  // Frees every level picture, the result picture and the work buffer and
  // forgets the source; returns S_OK.
  HRESULT ReleaseBuffer();

  // The pool of the convolution's workers; the manager does not own it.
  void SetThreadPool(PThreadPool* pool);

  // The whole source picture (position 0, 0, full size). E_FAIL, changing
  // nothing, for a window that breaks the rules or is not the whole picture.
  HRESULT SetBokehImage(BokehImage source);
  HRESULT SetBokehImageChunk(BokehImageChunk source);
  // One window of the blurred picture into the caller's pixels. E_FAIL,
  // writing nothing, before a Set, for a window that breaks the rules or a
  // shape outside 0 to 3.
  HRESULT GetBokehImage(BokehImage output, BokehProcessMode mode, BokehShape shape, int32_t strength);
  HRESULT GetBokehImageChunk(BokehImageChunk output, BokehProcessMode mode, BokehShape shape, int32_t strength);
  // Recorded only: the output is the same either way. Returns S_OK.
  HRESULT SetEnableNewAlgorithm(bool enable);

  // The common core of both Gets: picks the level, blurs the window's
  // rectangle on it into the result picture and returns that rectangle.
  // The shape must be 0 to 3 and a source set.
  engutil::QvRect MakeScaledBokehImage(const engutil::QvRect& roi, const engutil::QvSize& fullSize, BokehProcessMode mode, BokehShape shape,
                              int32_t strength);
  // Preview: the first level whose cost is below 0.1, else the last.
  int DetermineScaleLevel(const engutil::QvRect& roi, const engutil::QvSize& fullSize) const;
  engutil::QvRect ComputeRequiredROI(const engutil::QvRect& roi, const engutil::QvSize& fullSize) const;
  // Makes *image a picture of that size, depth and channel count, keeping
  // one that already is.
  static void RecreateQvImage(engutil::QvImage** image, const engutil::QvSize& size, int depth, int channels);
  // The chunk form's own bilinear resampling (8-bit position weights) of
  // the level rectangle into the rows; reads only inside the rectangle.
  static void ResizeToChunkImage(const uint16_t* source, const IppiSize& sourceSize, int sourceStride,
                                 const IppiRect& levelRect, uint8_t** rows, int width, int height, float scaleX,
                                 float scaleY, float shiftX, float shiftY);

  // ---- the convolution ----
  static ConvolutionType GetConvolutionType(BokehShape shape);
  static bool IsSparseConvolutionType(ConvolutionType type);
  static bool IsSymmetricX(ConvolutionType type);
  static bool IsSymmetricY(ConvolutionType type);
  // The sum of every dense kernel value; 1 when it is not positive.
  void ComputeAlphaWeightSum();
  // The work buffer's start plus `offset`; advances `offset` by `bytes`.
  uint8_t* GetAdaptiveBuffer(int64_t& offset, int64_t bytes);
  // The level rectangle enlarged by h on every side into the padded areas,
  // edges repeated beyond the level picture.
  void GetPaddedSourceImageData(const engutil::QvRect& levelRect, int h, float* colour, int colourStride, float* weight,
                                int weightStride);
  void ComputeSymmetricBufferSize(ConvolutionType type, const IppiSize& size);
  void PrepareSparseKernelBuffer(float* weights, int32_t* colourOffsets, int colourStride, int32_t* weightOffsets,
                                 int weightStride);
  // One convolution of a size.width x size.height rectangle with the
  // current kernel; the pre-add geometry (and for sparse types the taps)
  // must have been set for it.
  void MultiThreadConvolution(const float* colour, int colourStride, const float* weight, int weightStride,
                              float* output, int outputStride, const IppiSize& size, const float* tapWeights,
                              const int32_t* colourOffsets, const int32_t* weightOffsets, ConvolutionType type);
  void DoConvolution2D(const BokehThreadParam& p, WorkQueue& rows);
  void DoConvolution2DSymmetricY(const BokehThreadParam& p, WorkQueue& rows);
  void DoConvolutionSparseSymmetricX(const BokehThreadParam& p, WorkQueue& columns);
  void DoConvolutionSparseSymmetricY(const BokehThreadParam& p, WorkQueue& rows);
  // Folds padded rows r - h + j and r + h - j (j < h) into pre-add row j,
  // row r into row h, over the padded columns -h ... width - 1 + h.
  void PreAddDataForSymmetricYKernel(const BokehThreadParam& p, int32_t row, float* preColour, float* preWeight);
  // Folds padded columns m - h + j and m + h - j (j < h) into pre-add column
  // j, column m into column h, for every padded row.
  void PreAddDataForSymmetricXKernel(const BokehThreadParam& p, int32_t column, float* preColour, float* preWeight);

  static void* BokehManagerMultiCore(void* param);
  int32_t GetThreadCount(int32_t n, int32_t per) const;
  void DoMultiThreadProcess(ThreadStage stage, int32_t count);

  // The four-channel sums as one SSE vector (true, the default) or as the
  // plain loop; both give the same floats.
  void SetUseSimd(bool simd) { m_bUseSimd = simd; }
  // Threads that ran the last convolution (the caller counts as one).
  int32_t GetLastThreadsUsed() const { return m_nLastThreadsUsed; }

  // ---- debug dumps; no operation calls them ----
  static void qvSaveBGRA64Image(engutil::QvImage* image, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void SaveBGRA64ChunkImage(const BokehImageChunk& image, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static void qvSaveFloatImage(engutil::QvImage* image, float low, float high, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // ---- the source levels ----
  // Builds every level from a 16-bit four-channel view of the whole
  // source. Pictures of levels beyond a smaller new count stay until
  // ReleaseBuffer. Throws std::bad_alloc; the levels may then be partly
  // rebuilt.
  void MakeScaledImages(ImageRowHeader& source);
  // Reduces a 16-bit picture to a smaller or equal size by highlight-
  // preserving steps of about one half, the last one to the destination's
  // size (equal sizes copy the rows).
  void BokehResizeImage(ImageRowHeader& source, ImageRowHeader& destination);
  // One bilinear reduction step mixing in up to t x 43000 / 65536 of the
  // brightest of the four neighbours in B, G and R (t in [0, 1]); the
  // fourth channel, when there is one, is the plain bilinear value.
  static void HighlightPreservedResize(ImageRowHeader& source, ImageRowHeader& destination, float t);
  // The highlight weighting of level 0 (colour float BGRA, weight float),
  // with a border of round(ceil(level-0 size / last level size)) pixels that
  // keeps weight 1 and its colour.
  void ApplyHighlight(engutil::QvImage* colour, engutil::QvImage* weight);

  int32_t GetLevelCount() const { return m_nLevelCount; }
  engutil::QvSize GetLevelSize(int level) const { return m_levelSize[level]; }
  engutil::QvImage* GetLevelColor(int level) const { return m_pLevelColor[level]; }
  engutil::QvImage* GetLevelWeight(int level) const { return m_pLevelWeight[level]; }
  int32_t GetChosenLevel() const { return m_nChosenLevel; }
  const BokehKernel& GetKernel() const { return m_kernel; }
  float GetKernelSum() const { return m_fKernelSum; }
  engutil::QvImage* GetResultImage() const { return m_pResultImage; }
  int32_t GetBufferCapacity() const { return m_buffer.capacity; }
  int32_t GetPreAddColourStride() const { return m_nPreAddColourStride; }
  int32_t GetPreAddWeightStride() const { return m_nPreAddWeightStride; }

 private:
  // Storage that only grows: 32-byte aligned, from engutil::g_memory_manager.
  struct AdaptiveBuffer {
    uint8_t* data = nullptr;
    int32_t capacity = 0;  // bytes
  };

  template <typename Record>
  HRESULT SetSource(Record& source);
  // The rectangle's unblurred level pixels into the result picture.
  void CopyUnblurred(const engutil::QvRect& levelRect);
  void Convolve(const engutil::QvRect& levelRect, ConvolutionType type);
  // The routine of `stage` on this thread, draining the record's queue.
  void RunStage(ThreadStage stage, const BokehThreadParam& p);
  bool PopItem(WorkQueue& queue, int32_t* item);
  template <bool kSimd>
  void Convolution2DRows(const BokehThreadParam& p, WorkQueue& rows);
  template <bool kSimd, bool kSparse>
  void SymmetricYRows(const BokehThreadParam& p, WorkQueue& rows);
  template <bool kSimd>
  void SparseSymmetricXColumns(const BokehThreadParam& p, WorkQueue& columns);
  // The dense symmetric-Y rows in planar form (AVX2, one alpha throughout
  // the padded source); first and last are the folded kernel rows' spans.
  void PlanarRows(const BokehThreadParam& p, WorkQueue& rows, const int32_t* first, const int32_t* last);

  unsigned long m_nValue;
  bool m_bSourceSet = false;
  bool m_bNewAlgorithm = false;
  int32_t m_nChosenLevel = 2;
  int32_t m_nLevelCount = 0;
  int32_t m_nSourceWidth = 0;
  int32_t m_nSourceHeight = 0;
  engutil::QvSize m_levelSize[kMaxLevels] = {};
  engutil::QvImage* m_pLevelColor[kMaxLevels] = {};
  engutil::QvImage* m_pLevelWeight[kMaxLevels] = {};
  engutil::QvImage* m_pResultImage = nullptr;
  AdaptiveBuffer m_buffer;
  int32_t m_nLastMode = 0;
  int32_t m_nLastShape = 0;
  int32_t m_nLastStrength = 50;
  BokehKernel m_kernel;
  float m_fKernelSum = 1.0f;
  int32_t m_nPreAddColumns = 0;
  int32_t m_nPreAddRows = 0;
  int32_t m_nPreAddColourStride = 0;
  int32_t m_nPreAddWeightStride = 0;
  ThreadStage m_eThreadStage = STAGE_IDLE;
  int32_t m_nThreadCount = 0;
  std::unique_ptr<BokehThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  PCritSec m_lock;  // guards the work queues
  bool m_bUseSimd = true;
  // Set by each convolution before its workers start: whether the planar
  // form runs, and with what alpha (sum over the kernel's sum) for every
  // pixel.
  bool m_bPlanarRows = false;
  bool m_bPlanarUnitTaps = false;  // every tap inside the spans is 1
  float m_fPlanarAlpha = 0.0f;
  int32_t m_nLastThreadsUsed = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
