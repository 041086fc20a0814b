// The circular, zoom and motion blurs' manager: one blur at a time. A Set
// builds the intermediate pictures from the source; each Get writes one
// rectangle of the blurred result. Pixels are four unsigned 16-bit channels
// (blue, green, red, alpha), 8 bytes a pixel, format code 0.
//
// All pixel work runs on the manager's workers, one band of rows each, one
// stage at a time; the caller's thread only dispatches and waits. Samples
// enter the intermediate pictures through the pre-gamma table and leave them
// through the post-gamma table, so blurring happens on values raised to the
// power 1 / 2.8.
//
// Motion blur turns the picture so that the motion runs horizontally,
// smears every turned row with a brightness-weighted running sum and turns
// the result back per Get. The smear is one-sided: each result pixel
// averages the picture from itself back along (-cos angle, sin angle).
// Circular and zoom blur answer E_NOTIMPL until their polar stages are in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IBlur.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A growable array that owns 32-byte aligned storage. A count not above the
// capacity reuses the storage; a larger one frees it and allocates anew.
// Allocation failure leaves the buffer empty (no throw).
template <typename T>
class AutoBuffer {
 public:
  AutoBuffer() = default;
  ~AutoBuffer() { Release(); }
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  // False (and the buffer empty) when the storage cannot be had.
  bool Resize(size_t count);
  void Release();
  T* Data() const { return m_pAligned; }
  size_t Count() const { return m_nCount; }
  size_t Capacity() const { return m_nCapacity; }

 private:
  void* m_pRaw = nullptr;
  T* m_pAligned = nullptr;
  size_t m_nAllocated = 0;
  size_t m_nCapacity = 0;
  size_t m_nCount = 0;
};

// The worker record: one per worker, owned by the manager.
struct RadialBlurThreadParam {
  class RadialBlurManager* pManager = nullptr;
  uint32_t* pWeightRow = nullptr;
  uint8_t* pSrcData = nullptr;
  uint8_t* pDstData = nullptr;
  uint8_t** ppSrcRows = nullptr;
  uint8_t** ppDstRows = nullptr;
  uint16_t** ppPolar = nullptr;
  uint16_t** ppBlurredPolar = nullptr;
  int32_t nStartRow = 0;
  int32_t nEndRow = 0;
};

class RadialBlurManager {
 public:
  // The stage each worker runs.
  enum Stage : uint32_t {
    kStageToPolar = 1,
    kStageCircularBlur = 2,
    kStageZoomBlur = 3,
    kStageHorizontalBlur = 4,
    kStagePolarToImage = 5,
    kStageChunkToPolar = 6,
    kStagePolarToChunk = 7,
    kStageNormalTransform = 8,
  };

  // (x, y) maps to (a x + c y + tx, b x + d y + ty).
  struct TransformMatrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  };
  struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  struct myPoint {
    int32_t x = 0, y = 0;
  };

  // The fields of RadialBlurImageChunk, in its order.
  struct RowsHeader {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nStride = 0;
    uint32_t nFormat = 0;
    uint8_t** ppRows = nullptr;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
  };

  // A picture the manager owns: the header, then the rows (32-byte aligned)
  // and the row-pointer array.
  class ChunkImage : public RowsHeader {
   public:
    ChunkImage() = default;
    ~ChunkImage();
    ChunkImage(const ChunkImage&) = delete;
    ChunkImage& operator=(const ChunkImage&) = delete;

    // `height` rows of `width` pixels, the rectangle the whole picture;
    // rows that are large enough are kept. Contents are not cleared. False,
    // with ppRows null, when any allocation fails.
    bool Allocate(int32_t width, int32_t height);
    // Frees the rows; ppRows becomes null.
    void ReleaseBuffer();


   private:
    std::unique_ptr<AutoBuffer<uint16_t>[]> m_rows;
    size_t m_nRowCount = 0;
    std::unique_ptr<uint8_t*[]> m_rowPointers;
    size_t m_nRowPointerCount = 0;
  };

  // A view of a caller's picture as row pointers.
  class RadialBlurImageWrapper : public RowsHeader {
   public:
    // With `withRect` the rectangle is copied and there is one row per row
    // of it, else the rectangle is the whole picture. False, with ppRows
    // null, when the row array cannot be allocated.
    bool Wrap(const RadialBlurImage& image, bool withRect);
    // The chunk's own rows; nothing is allocated.
    bool Wrap(const RadialBlurImageChunk& image, bool withRect);
    void Release();


   private:
    void CopyHeader(int32_t width, int32_t height, int32_t stride, uint32_t format, int64_t l, int64_t t, int64_t r,
                    int64_t b, bool withRect);
    std::unique_ptr<uint8_t*[]> m_rowPointers;
  };

  // The trail extension (turned-picture columns) and the mirror padding of
  // the source on each side (source pixels).
  struct PaddingInfo {
    uint32_t nLeftExtra = 0, nRightExtra = 0;
    int32_t nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
  };

  explicit RadialBlurManager(uint64_t nAffinityMask);
  ~RadialBlurManager();
  RadialBlurManager(const RadialBlurManager&) = delete;
  RadialBlurManager& operator=(const RadialBlurManager&) = delete;

  HRESULT SetThreadPool(PThreadPool* pool);
  HRESULT SetRadialBlurEnableBrightness(bool bEnable);
  HRESULT ReleaseBuffer();
  HRESULT ResetPreviousParameters();
  // Whether strength, direction or the brightness switch differ from the
  // remembered ones; when they do they are remembered.
  bool IsNeedToReBlur(int32_t nStrength, int32_t nDirection);
  static bool IsValidImage(const RadialBlurImage& image);
  static bool IsValidImage(const RadialBlurImageChunk& image);

  HRESULT SetCircularBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT GetCircularBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT SetZoomBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT GetZoomBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }

  // Motion sources: a length in source pixels; a strength 0 ... 100 on the
  // picture itself; a strength on a reference picture of the given size,
  // scaled to the picture passed. Angles in degrees.
  HRESULT SetMotionBlurImage(RadialBlurImage& image, uint32_t nLength, float fAngle);
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& image, uint32_t nLength, float fAngle);
  HRESULT SetMotionBlurImage(RadialBlurImage& image, float fStrength, float fAngle);
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fAngle);
  HRESULT SetMotionBlurImage(RadialBlurImage& image, float fStrength, float fAngle, int32_t nRefWidth,
                             int32_t nRefHeight);
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fAngle, int32_t nRefWidth,
                                  int32_t nRefHeight);
  HRESULT GetMotionBlurImage(RadialBlurImage& image);
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk& image);

  // The blur length of the strength forms (refWidth, refHeight > 0; the
  // picture's own size for the two-float form): E_INVALIDARG for a strength
  // outside 0 ... 100, a reference side of 0 or less, or a non-finite value.
  static HRESULT MotionBlurLength(double fStrength, int32_t nRefWidth, int32_t nRefHeight, int32_t nWidth,
                                  uint32_t& nLength);

  // Trail extension and mirror padding for a length, an angle and a ratio;
  // length 0 sets all six to 0.
  void UpdatePaddingInfo(uint32_t nLength, float fAngle, float fRatio);
  const PaddingInfo& GetPaddingInfo() const { return m_padding; }

  // The rotation of the Set for a picture, an angle and a length: F and the
  // scale s.
  void GetRotationMatrix(int32_t nWidth, int32_t nHeight, float fAngle, uint32_t nLength, TransformMatrix& matrix,
                         float& fScale) const;
  // The bounding box of the rectangle's four corners under the matrix.
  static void GetBoundingBox(RectF& rect, const TransformMatrix& matrix);
  // The inverse (identity when the determinant is 0).
  static TransformMatrix Invert(const TransformMatrix& matrix);
  // Sizes and allocates the turned and the blurred pictures.
  bool AllocateMotionBlurBuffer(int32_t nWidth, int32_t nHeight, uint32_t nLength, const TransformMatrix& matrix);

  const TransformMatrix& GetMotionTransform() const { return m_motionTransform; }
  const TransformMatrix& GetMotionInverseTransform() const { return m_motionInverseTransform; }
  float GetScale() const { return m_fScale; }
  int32_t GetKind() const { return m_nKind; }
  int32_t GetWorkerCount() const { return m_nThreadCount; }

  // Resamples `src` into `dst` (rows through its rectangle) through the
  // matrix and the 65,536-entry table, on the workers.
  void NormalTransform(uint8_t* const* ppSrcRows, int32_t nSrcWidth, int32_t nSrcHeight, uint8_t* const* ppDstRows,
                       int64_t dstLeft, int64_t dstTop, int64_t dstRight, int64_t dstBottom,
                       const TransformMatrix& matrix, const uint16_t* table);

  // Band i of N over R rows: B = ceiling(R / N) in single precision, rows
  // min(i B, R) ... min((i + 1) B, R).
  static void GetBand(int32_t nRows, int32_t nWorkers, int32_t nIndex, int32_t& nFirst, int32_t& nEnd);

  // One row of the horizontal blur, window 2b + 1, 64-bit sums. Columns
  // b ... width - b - 1 get the weighted means; the others are set to 0.
  // `weights` has room for `width` entries.
  static void HorizontalBlurRow(const uint16_t* src, uint16_t* dst, uint32_t* weights, int32_t nWidth, int32_t nHalf);

  // The worker function.
  static void* RadialBlurMultiCore(void* param);
  void MultiThreadKernelForHorizontalBlur(uint32_t* weights, int32_t nFirst, int32_t nEnd);
  void MultiThreadKernelForNormalTransform(int32_t nFirst, int32_t nEnd);

  static const std::array<uint16_t, 65536>& mp_pre_gamma_correction_array();
  static const std::array<uint16_t, 65536>& mp_post_gamma_correction_array();

 private:
  HRESULT SetMotionSource(const RadialBlurImageWrapper& source, uint32_t nLength, float fAngle);
  template <typename Record>
  HRESULT SetMotion(Record& image, uint32_t nLength, float fAngle);
  template <typename Record>
  HRESULT GetMotion(Record& image);
  // Runs one stage over `nRows` rows (from `nTop` for the rectangle stages)
  // on every worker and waits.
  void RunStage(uint32_t nStage, int32_t nTop, int32_t nRows);
  void RunOnBand(const RadialBlurThreadParam& param);

  uint64_t m_nAffinityMask;
  RadialBlurImage m_SourceImage{};
  RadialBlurImageChunk m_SourceImageChunk{};
  ChunkImage m_PolarImage;
  ChunkImage m_BlurredPolarImage;
  bool m_bEnableBrightness = true;
  AutoBuffer<int32_t> m_LimitTable;
  int32_t m_nPreviousStrength = 0;
  int32_t m_nPreviousDirection = 0;
  bool m_bPreviousBrightness = false;
  int32_t m_nKind = 0;  // 0 none, 1 circular, 2 zoom, 3 motion
  int32_t m_nImageWidth = 0, m_nImageHeight = 0, m_nImageStride = 0, m_nRadiusCount = 0;
  float m_fCenterX = 0, m_fCenterY = 0;
  int32_t m_nPolarCols = 0, m_nPolarRows = 0, m_nBlurredPolarCols = 0, m_nBlurredPolarRows = 0;
  float m_fBlurArc = 0, m_fZoomFactor = 0, m_fBlurLength = 0;
  double m_dAngleStep = 0;
  int32_t m_nPadCopies = 0, m_nPadReflections = 0;
  int64_t m_outLeft = 0, m_outTop = 0, m_outRight = 0, m_outBottom = 0;
  int32_t m_nOutHeight = 0, m_nOutWidth = 0, m_nOutWidthBytes = 0;

  TransformMatrix m_motionTransform;
  TransformMatrix m_motionInverseTransform;
  // The current resampling job (stage 8): the inverse of its matrix, the
  // source and destination rows and the table.
  const TransformMatrix* m_pCurrentMatrix = nullptr;
  TransformMatrix m_jobInverse;
  float m_fScale = 1;
  uint8_t* const* m_ppJobSrcRows = nullptr;
  uint8_t* const* m_ppJobDstRows = nullptr;
  const uint16_t* m_pJobTable = nullptr;
  int32_t m_nJobSrcWidth = 0, m_nJobSrcHeight = 0;
  int64_t m_jobDstLeft = 0, m_jobDstTop = 0;
  int32_t m_nJobLeft = 0, m_nJobRight = 0;
  PaddingInfo m_padding;

  ChunkImage m_TurnedImage;
  ChunkImage m_BlurredImage;
  RadialBlurImageWrapper m_MotionSource;
  RadialBlurImageWrapper m_MotionResult;
  std::unique_ptr<AutoBuffer<uint32_t>[]> m_WeightRows;

  uint32_t m_nStage = 0;
  int32_t m_nThreadCount = 0;
  std::unique_ptr<RadialBlurThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
