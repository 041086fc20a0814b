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
//
// Circular and zoom blur resample the picture once per Set into a polar
// picture (angle and radius axes); a Get that must blur pads the samples
// whose polar position lies outside the picture with mirrored copies, blurs
// every polar column with a weighted running sum and resamples its
// rectangle back. Gets with unchanged rounded parameters only resample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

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

  // Circular and zoom sources with the centre in pixels of the picture
  // (not limited to it). E_FAIL for an invalid record or a centre that
  // ProcseeImageInfo refuses; std::bad_alloc when the polar pictures
  // cannot be had.
  HRESULT SetCircularBlurImage(RadialBlurImage& image, float fCenterX, float fCenterY);
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk& image, float fCenterX, float fCenterY);
  HRESULT SetZoomBlurImage(RadialBlurImage& image, float fCenterX, float fCenterY);
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk& image, float fCenterX, float fCenterY);
  // The blurred rectangle for a strength (0 ... 100) and a direction (-100
  // ... 100, the share of the half-length the window is moved by); neither
  // range is enforced. E_FAIL, nothing written, for an invalid record, a
  // size other than the Set's, another kind, missing pictures, a rectangle
  // that is empty or not inside the picture, a whole-form stride below the
  // rectangle's row, or a non-finite strength or direction. Whole-form rows
  // are written nStride apart.
  HRESULT GetCircularBlurImage(RadialBlurImage& image, float fStrength, float fDirection);
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fDirection);
  HRESULT GetZoomBlurImage(RadialBlurImage& image, float fStrength, float fDirection);
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fDirection);

  // The polar grid of a W x H picture about (cx, cy): maxR, the angle count
  // A and the angle step. E_FAIL for a non-finite centre or one whose
  // maxR passes twice the picture's diagonal (plus 2); std::bad_alloc for
  // a grid whose rows could not be addressed.
  struct PolarGrid {
    int32_t nMaxR = 0;
    int32_t nAngles = 0;
    double dStep = 0;
  };
  static HRESULT ProcseeImageInfo(int32_t nWidth, int32_t nHeight, float fCenterX, float fCenterY, PolarGrid& grid);
  // atan2(dy, dx) in single precision, moved into [0, 2 pi).
  static float CalculateAngleWithDiffXDiffY(float dx, float dy);
  // The circular strength s' (the blur arc is s' / 100 x 180 degrees) and
  // the zoom factor.
  static float CircularConvertedStrength(float fStrength);
  static float ZoomFactor(float fStrength);

  // The blur windows of every row, as unwrapped row numbers: circular rows
  // are taken modulo A, zoom rows clamped into 0 ... R - 1 (rows past an
  // end count as copies of it). Circular: 2G + 1 rows about i, moved by the
  // direction. Zoom: 2h + 1 rows, h growing from 0 at the centre to D at
  // the rim.
  static void CircularCreateBlurStartEndTable(int32_t nAngles, float fArc, float fDirection,
                                              std::vector<int32_t>& start, std::vector<int32_t>& end);
  static void ZoomCreateBlurStartEndTable(int32_t nRows, float fZoom, float fDirection, std::vector<int32_t>& start,
                                          std::vector<int32_t>& end);

  // One hole of a circular radius column: rows start ... end (cyclic,
  // inclusive), filled from start up to middle and from end down to
  // middle + 1; `order` is its place in the filling order.
  struct PaddingHole {
    int32_t start = 0, end = 0, middle = 0, length = 0, order = 0;
  };
  static std::vector<PaddingHole> FindCircularHoles(const int32_t* limit, int32_t nAngles, int32_t r,
                                                    float fDirection);
  // Pads radius column r of a circular polar picture (A rows) in place.
  static void PadCircularColumn(uint16_t* const* rows, int32_t r, int32_t nAngles, const int32_t* limit,
                                float fDirection);
  // Pads angle column k of a zoom polar picture (R rows, A columns).
  static void PadZoomColumn(uint16_t* const* rows, int32_t k, int32_t nAngles, int32_t nRows, const int32_t* limit);
  void ProcessCircularBoundary(int32_t r, uint16_t* const* rows);
  void ProcessZoomBoundary(int32_t k, uint16_t* const* rows);

  // The colour weight of a polar sample: 1 far outside the picture, else 3,
  // or 3 + floor(channel sum / 65535) with the brightness switch on.
  static uint32_t ColourWeight(const uint16_t* sample, bool bFarOutside, bool bBrightness);
  // The weights of every row of one column of the current polar picture.
  void CalColorWeightTable(uint16_t* const* rows, int32_t nColumn, int32_t* weights) const;

  // The current polar grid and pictures (null rows when there are none).
  const PolarGrid& GetPolarGrid() const { return m_grid; }
  const int32_t* GetLimitTable() const { return m_LimitTable.Data(); }
  uint8_t* const* GetPolarRows() const { return m_PolarImage.ppRows; }
  uint8_t* const* GetBlurredPolarRows() const { return m_BlurredPolarImage.ppRows; }
  // How many times a Get blurred the polar picture since construction.
  int64_t GetPolarBlurCount() const { return m_nPolarBlurCount; }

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
  template <typename Record>
  HRESULT SetPolar(Record& image, float fCenterX, float fCenterY, int32_t nKind);
  template <typename Record>
  HRESULT GetPolar(Record& image, float fStrength, float fDirection, int32_t nKind);
  void BlurPolar(float fStrength, float fDirection);
  void PolarFromCartesian(const RadialBlurThreadParam& p, bool bChunk);
  void PolarToCartesian(const RadialBlurThreadParam& p, bool bChunk);
  void CircularPolarVerticalBlur(uint16_t* const* src, uint16_t* const* dst, int32_t nFirst, int32_t nEnd);
  void ZoomPolarVerticalBlur(uint16_t* const* src, uint16_t* const* dst, int32_t nFirst, int32_t nEnd);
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
  // The polar grid of the current Set, the cosine and sine of every angle,
  // the blur windows of the current blur, the direction it used, whether a
  // blurred polar picture exists and how many blurs ran.
  PolarGrid m_grid;
  std::vector<double> m_cosTable, m_sinTable;
  std::vector<int32_t> m_windowStart, m_windowEnd;
  float m_fDirection = 0;
  int64_t m_nJobOutStride = 0;  // bytes between whole-form result rows
  bool m_bPolarBlurred = false;
  int64_t m_nPolarBlurCount = 0;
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
