// The skin engine object: both interfaces of the public header, the state
// every portrait operation shares, the model loading, the 16-bit intake and
// colour conversions, the worker pool with one task slot a worker, the
// face's point sets, skin colour and feature drawing, the set-up of one face
// with its skin maps, and the whitening.
//
// Threads: the client's (one at a time), the model-loading thread, the
// collage thread and the workers. m_model_state is written by the loading
// thread and polled by the client, m_collage_state and the collage result
// by the collage thread; everything else is the client's or, for the
// length of one pooled operation, the workers' disjoint bands.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/smoothing/SumImageBoxFilter.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"
#include "engutil/resize/SizeConvert.h"
#include "engutil/clone/MeanValueClone.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/numerics/tqMatrix.h"
#include "skin/backlight/BackLight.h"
#include "skin/engine/SmoothingBands.h"
#include "skin/floodfill/SBFloodFillTool.h"
#include "skin/geometry/SkinBeautifyGeometry.h"
#include "skin/include/Faryn.h"
#include "skin/refine/EyelineRefinement.h"

namespace skin {
inline namespace VX_SKIN_NS {

using engutil::BoostFaceDetector;
using engutil::CloneImage;
using engutil::CloneMask;
using engutil::MeanValueClone;
using engutil::PCritSec;
using engutil::PThreadControl;
using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;
using engutil::RegFaceShapeAligner;
using engutil::SizeConvert;

class SkinBeautify;

// Model states.
inline constexpr SB_InternalModelState kModelNotLoaded = 0;
inline constexpr SB_InternalModelState kModelLoaded = 1;
inline constexpr SB_InternalModelState kModelLoadFailed = 2;

// Worker task kinds. Kinds without a body in this engine run nothing; the
// worker still reports the task done.
enum SB_TaskKind : int32_t {
  kTaskWeightedBlending = 1,
  kTaskWhiteningBlending = 2,
  kTaskBGRToYCbCr = 3,
  kTaskYCbCrToBGR = 4,
  kTaskBGRToGray = 5,
  kTaskBinaryMorph = 6,
  kTaskAutoFillSpot = 7,
  kTaskBilateralSmooth = 8,
  kTaskYCbCrToSimilarity = 9,
  kTaskComputeSpotResponseImages = 10,
  kTaskImageRotate = 11,
  kTaskProPhotoBGRAToYCbCr = 12,
  kTaskYCbCrToProPhotoBGRA = 13,
  kTaskProPhotoBGRAChunkToYCbCr = 14,
  kTaskYCbCrToProPhotoBGRAChunk = 15,
  kTaskRowRange = 16,
};

// A copy of the caller's descriptor, not of its pixels.
struct SB_CollageThreadParam {
  SkinBeautify* owner = nullptr;
  FY_Image image{};
};

// The fewest rows a band of the workers' colour conversions takes.
inline constexpr int32_t kConversionBandRows = 32;

// A band of rows of a row-by-row body (ForRowBands).
struct SB_TParam_RowRange {
  const std::function<void(int32_t top, int32_t rows)>* body = nullptr;
  int32_t top = 0;
  int32_t rows = 0;
};

// One worker's slot; param is null while the worker is idle.
struct SB_WorkerTask {
  int32_t index = 0;
  SkinBeautify* owner = nullptr;
  int32_t task = 0;
  void* param = nullptr;
};

// Band records of the pooled conversions (strides in bytes).
struct SB_TParam_BGRToYCbCr {
  const unsigned char* src;
  int32_t srcStep;
  unsigned char* dst;
  int32_t dstStep;
  int32_t width;
  int32_t height;
};
using SB_TParam_YCbCrToBGR = SB_TParam_BGRToYCbCr;

struct SB_TParam_BGRToGray {
  const unsigned char* src;
  int32_t srcStep;
  unsigned char* dst;
  int32_t dstStep;
  QvSize roiSize;
};

// Destination rows still to do, taken one at a time under m_queue_lock.
struct SB_RowQueue {
  std::vector<int32_t> rows;
  size_t next = 0;
};

struct SB_TParam_ImageRotate {
  SB_RowQueue* rowQueue;
  const unsigned char* src;  // one channel, 8-bit
  int32_t srcStep;
  QvRect srcRoi;  // the valid source area
  unsigned char* dst;
  int32_t dstStep;
  QvRect dstRoi;
  float xShift;
  float yShift;
  float cosAngle;
  float sinAngle;
};

// One band of a window-sum morphology pass (task kind 6): output pixel
// (x, y) of the band is valueIfEqual when the k x k window sum whose
// top-left is integral entry (x, y) equals target, else valueOtherwise.
struct SB_TParam_BinaryMorph {
  const int32_t* integral;  // the band's first integral row
  int32_t integralStep;     // in ints
  unsigned char* dst;       // the band's first output row
  int32_t dstStep;          // in bytes
  int32_t width;
  int32_t height;
  int32_t k;
  int32_t target;
  uint8_t valueIfEqual;
  uint8_t valueOtherwise;
};

// The skin colour model's constants for the similarity run: bin offsets
// and scales (the bins of the skin colour estimate) and the Gaussian
// coefficients of the direct form. The table-driven similarity carries the
// same constants in its tables and reads none of these.
struct SkinSimilarityParameter {
  float yOffset;
  float cbOffset;
  float crOffset;
  float yBinScale;
  float cbBinScale;
  float crBinScale;
  float yGaussCoeff;
  float cbGaussCoeff;
  float crGaussCoeff;
};
inline constexpr SkinSimilarityParameter kSkinSimilarityParameter{
    18.5f, 16.0f, 16.0f, 0.073903f, 0.0714285746f, 0.0714285746f, 0.000625f, 0.01f, 0.01f};

// One band of the similarity run (task kind 9): rows y ... y + height - 1
// of the map coordinates shared by the three images.
struct SB_TParam_YCbCrToSimilarity {
  const QvImage* src;   // YCbCr, four channels
  QvImage* dst;         // the similarity map
  const QvImage* gate;  // the face polygon map; may be null (no pixel gated in)
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  SkinSimilarityParameter param;
};

// One row slice of the conversions between the caller's 16-bit ProPhoto
// BGRA and the broadcast-safe planes (task kinds 12 and 13): image rows y
// ... y + height - 1, columns x ... x + width - 1, pair with plane rows
// planeRow ... (strides in bytes, planeStep in elements). The forward
// direction only reads `image`.
struct SB_TParam_ProPhotoBGRAToYCbCr {
  unsigned char* image;
  int32_t imageStride;
  int16_t* yPlane;
  int16_t* cbPlane;
  int16_t* crPlane;
  int32_t planeStep;
  int32_t planeRow;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
using SB_TParam_YCbCrToProPhotoBGRA = SB_TParam_ProPhotoBGRAToYCbCr;

// The same over an image held as row pointers indexed by absolute row
// (task kinds 14 and 15).
struct SB_TParam_ProPhotoBGRAChunkToYCbCr {
  unsigned char** rows;
  int16_t* yPlane;
  int16_t* cbPlane;
  int16_t* crPlane;
  int32_t planeStep;
  int32_t planeRow;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
using SB_TParam_YCbCrToProPhotoBGRAChunk = SB_TParam_ProPhotoBGRAChunkToYCbCr;

// One radius of the spot response (task kind 10 pulls these from a
// shared queue under m_queue_lock): the box side and the detection-size
// image that receives its response.
struct SpotResponseTask {
  int32_t radius;
  QvImage* response;
};

// One response worker: the shared queue and the read-only inputs; both
// integral images are (width + 1) x (height + 1) values, packed.
struct SB_TParam_ComputeSpotResponseImages {
  std::deque<SpotResponseTask>* taskQueue;
  const uint8_t* grey;
  int32_t greyStride;
  const uint8_t* skinMask;
  int32_t skinMaskStride;
  int32_t width;
  int32_t height;
  const float* integral;
  const double* squaredIntegral;
};

// A kept spot of the automatic removal (detection coordinates); `label` is
// the value of its pixels in the final label image.
struct SpotRegion {
  uint8_t peakValue;
  QvPoint peakPoint;
  QvRect rect;
  uint8_t label;
};

// One spot of the automatic removal: the spot (image coordinates, filled
// whole), its surroundings (the spot enlarged by the margin, clipped), a
// one-channel mask of the surroundings' size and a BGRA patch of the
// spot's size that the fill writes. The creator owns both images.
struct AutoFillSpotTask {
  QvRect spotRect;
  QvRect workRect;
  QvImage* mask;
  QvImage* patch;
};

// One fill worker (task kind 7): the shared queue, popped under
// m_queue_lock, and the worker's own clone.
struct SB_TParam_AutoFillSpot {
  std::deque<AutoFillSpotTask*>* taskQueue;
  MeanValueClone* meanValueClone;
  int32_t margin;
};

// One band of the blend toward a light tone (task kind 2); strides in bytes.
struct SB_TParam_WhiteningBlending {
  float strength;
  int32_t pixelStep;  // bytes a target pixel
  const unsigned char* reference;
  int32_t referenceStep;
  const unsigned char* mask;
  int32_t maskStep;
  unsigned char* target;
  int32_t targetStep;
  int32_t width;
  int32_t height;
};

// The facial region of the active face (made by the beautification set-up).
// Fields as the spot detection's record names them; the facial mask's own
// description calls them rect (x, y, width, height), scale_x, scale_y, mask,
// weight_map, feature_rects and feature_zones (barriers and
// enlargedBarriers), and the engine's member m_facial_region_mask
// (m_facial_mask), built from m_face_rect and m_face_align_data
// (m_active_face_rect, m_active_face_align). One record, one name each.
struct FacialRegionMask {
  FacialRegionMask() = default;
  ~FacialRegionMask() { Release(); }
  FacialRegionMask(const FacialRegionMask&) = delete;
  FacialRegionMask& operator=(const FacialRegionMask&) = delete;
  void Release() {
    engutil::qvReleaseImage(&skinMask);
    engutil::qvReleaseImage(&weightMap);
    barriers.clear();
    enlargedBarriers.clear();
  }

  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  QvImage* skinMask = nullptr;
  QvImage* weightMap = nullptr;
  std::vector<QvRect> barriers;
  std::vector<QvRect> enlargedBarriers;
};

// The BT.601 studio-swing weights: each class table entry is one of these
// times its index (or index - 16, index - 128), a single float product.
namespace bt601 {
inline constexpr float kBY = 0.098f, kGY = 0.504f, kRY = 0.257f;
inline constexpr float kBCb = 0.439f, kGCb = -0.291f, kRCb = -0.148f;
inline constexpr float kBCr = -0.071f, kGCr = -0.368f, kRCr = 0.439f;
inline constexpr float kYRgb = 1.164f, kCbB = 2.017f, kCrR = 1.596f, kCbG = -0.392f, kCrG = 0.813f;
}  // namespace bt601

// Horizontal and vertical factors by which a rectangle is scaled.
struct ImageScale {
  float sx;
  float sy;
};

// The process-wide transfer tables: linear 16-bit value + kSRGBEncodeOffset
// indexes the encode tables (the colour matrix overshoots to -70000 ...
// 139999); the short decode table is read at its middle with a signed index.
// The two 8-bit tables are the utility library's converter's.
inline constexpr int32_t kSRGBEncodeOffset = engutil::ColorConverter::kSRGBEncodeOffset;
inline constexpr int32_t kSRGBEncodeEntries = engutil::ColorConverter::kSRGBEncodeEntries;
inline uint8_t (&SRGBGammaEncodeTable)[kSRGBEncodeEntries] =
    engutil::ColorConverter::SRGBGammaEncodeTable;                                  // 8-bit sRGB codes
inline int32_t (&SRGBGammaDecodeTable)[256] = engutil::ColorConverter::SRGBGammaDecodeTable;  // linear, 0 ... 16383
extern int16_t SRGBGammaEncodeTableShortx64[kSRGBEncodeEntries];  // sRGB x 16320
extern int16_t SRGBGammaDecodeTableShort[65536];            // linear x 16383
// Fills the four once per process; later calls return at once.
void FillSRGBTransferTables();
// 1 once the class-level tables are filled.
extern const int g_static_tables_ready;
// One-key beautify's strengths per level 1 ... 5: smoothing, whitening,
// anti-shine, contrast.
extern const int32_t g_onekey_table[5][4];

class SkinBeautify : public ISkinBeautify, public ISkinBeautifyEx {
 public:
  SkinBeautify();
  ~SkinBeautify() override;
  SkinBeautify(const SkinBeautify&) = delete;
  SkinBeautify& operator=(const SkinBeautify&) = delete;

  // ---- both interfaces' root ----
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // ---- ISkinBeautify ----
  HRESULT SetInternalModelPaths(const char* cascadePath, const char* regressorPath) override;
  HRESULT GetInternalModelState(SB_InternalModelState& state) override;
  HRESULT AnalyzeImage(FY_Image image, int& faceCount, bool smallWorkSize, bool unused) override;
  HRESULT GetFaceInfos(FY_Rect* rects, int count) override;
  HRESULT GetFaceAlignmentData(const FY_Rect& face, SB_FaceAlignData& data) override;
  HRESULT SetFaceAlignmentData(const FY_Rect& face, const SB_FaceAlignData& data) override;
  HRESULT InitBeautify(FY_Image image, const FY_Rect& face, const SB_FaceAlignData& data) override;
  HRESULT UnInitBeautify() override;
  HRESULT AntiShine(FY_Image source, FY_Image destination, FY_Rect& modified, int strength) override;
  HRESULT AntiShineImageChunk(FY_ImageChunk source, FY_ImageChunk destination, FY_Rect& modified,
                              int strength) override;

  // ---- ISkinBeautifyEx ----
  // Declared in the order of ISkinBeautify's slots 13 to 36 (Faryn.h): the
  // compiler appends them to the first table as they are declared here,
  // while the extension's own table keeps its interface's order.
  HRESULT SkinSmooth(FY_Image source, FY_Image destination, FY_Rect& modified, int level, bool flag) override;
  HRESULT SpotRemovalAuto(FY_Image source, FY_Image destination, FY_Rect& modified) override;
  HRESULT SpotRemovalManual(FY_Image source, FY_MaskImage spotMask, FY_Image destination,
                            FY_Rect& modified) override;
  HRESULT SkinWhitening(FY_Image source, FY_Image destination, FY_Rect& modified, int level) override;
  HRESULT OneKeyBeautify(FY_Image source, FY_Image destination, FY_Rect& modified, int level) override;
  HRESULT AdjustContrast(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                         bool flag) override;
  HRESULT NoseEnhancement(FY_Image source, FY_Image destination, FY_Rect& modified, int level) override;
  HRESULT GetFaceMaskSize(int& width, int& height, int& stride) override;
  HRESULT GetFaceMask(FY_MaskImage& mask, FY_Rect& rect) override;
  HRESULT CollageDetectFace(FY_Image& image) override;
  HRESULT CollageGetDetectState(SB_CollageDetectState& state) override;
  HRESULT CollageGetDetectResult(FY_Rect& rect) override;
  HRESULT CollageCancelDetectFace() override;
  HRESULT SetEnableNewAlgorithm(bool enable) override;
  HRESULT SetSmoothUseProbMapOnly(bool enable) override;
  HRESULT SetDebugDumpFolder(const char* folder) override;
  HRESULT SetEnableDumpSkinMap(bool enable) override;
  HRESULT SetDumpAutoSpotRemovalInfo(bool enable) override;
  HRESULT SetDumpFacialMask(bool enable) override;
  HRESULT SetTestAlgorithmRatio1(float ratio) override;
  HRESULT SetTestAlgorithmRatio2(float ratio) override;
  HRESULT SetTestAlgorithmRatio3(float ratio) override;
  HRESULT ConvertProPhotoRGBtoSRGB(QvImage* source, QvImage* destination) override;
  HRESULT ConvertSRGBtoProPhotoRGB(QvImage* source, QvImage* destination) override;

  // The debug dump file of `stem`: "<folder>/<stem><suffix>.png", the
  // suffix "_new" while the new algorithm is on (SkinBeautifyEx.cpp).
  std::string DumpFileName(const char* stem) const;

  // ---- face components and skin colour (SkinBeautifyFace.cpp) ----

  // The landmarks rounded to the nearest pixel, moved to the work
  // rectangle's origin and clamped to m_work_ycbcr_image, into the face
  // region and contour polygons and the two eye and the mouth quads.
  void GetFaceComponent(const QvRect& workRect, const SB_FaceAlignData& landmarks);
  // The skin colour of the lower face of m_work_ycbcr_image (inside the
  // contour polygon, without the eye and mouth boxes): the soft-binned
  // luminance and chroma histograms (normalised to sum 1, and to peak 1 in
  // the distributions), their dominant bins and m_skin_y, m_skin_cb,
  // m_skin_cr. Neither argument is read. m_skin_estimate_failed is set
  // when the sample mask or the fill's buffer cannot be had.
  void EstimateSkinColor(const QvRect& face, const SB_FaceAlignData& landmarks);
  // The similarity of a YCbCr pixel is trunc(76.5 cb[Cb] cr[Cr] + y[Y]):
  // y[j] = 178.5 x the luminance distribution at j's hard bin, cb and cr
  // Gaussians exp(-0.01 (j - skin)^2) about the skin colour.
  void m_fnBuildSimilarityTables();

  // The triangles (q0, q1, q2) and (q2, q3, q0) filled with `value` and,
  // for thickness > 0, the four edges drawn that thick.
  static void DrawQuadRegion(QvImage* image, QvPoint q0, QvPoint q1, QvPoint q2, QvPoint q3, int thickness,
                             int value);
  // A hexagon about the quad whose long axis runs from q0 to q2 (q1 and q3
  // the sides): the sides pushed out by d = trunc(factor x axis) either way,
  // as two quadrilaterals filled and, for thickness > 0, outlined.
  static void DrawHexagonByQuadRegion(QvImage* image, QvPoint q0, QvPoint q1, QvPoint q2, QvPoint q3, float factor,
                                      int thickness, int value);

  // ---- skin maps (SkinBeautifyMaps.cpp) ----
  //
  // Maps are 8-bit one-channel images of m_work_rect's size, indexed from
  // its top-left corner. The calls that allocate answer false when an image
  // or a scratch block cannot be had; the maps they were writing are then
  // incomplete and the set-up must not be reported ready.

  // Every map made again for m_work_rect and filled from m_work_ycbcr_image
  // and the face components; m_skin_map_rect is m_work_rect afterwards.
  // False, every map released and m_skin_map_rect empty, when any image or
  // scratch block cannot be had. The rectangle is not read.
  bool CreateSkinMaps(const QvRect& rect, const SB_FaceAlignData& landmarks);
  // The binary, feather, region, face feather, whitening and face mask maps
  // from m_skin_probability_map and m_skin_similarity_map (both allocated
  // and filled, every other map allocated at the same size).
  bool ComputeSkinMaps(const QvRect& workRect, const SB_FaceAlignData& landmarks);
  // The target cleared, the tables built and the similarity written over
  // m_skin_region_rect (moved to m_work_rect's origin). The landmarks are
  // not read.
  void ImageToSkinSimilarityMap(QvImage* ycbcr, QvImage* target, const SB_FaceAlignData& landmarks);
  // The similarity of every pixel of `rect` (map coordinates, clipped to
  // the images), gated by m_skin_similarity_map, in row bands of at least
  // 150 rows on the workers.
  void MultiThreadYCbCrToSimilarity(const QvImage* ycbcr, QvImage* target, const QvRect& rect,
                                    const SkinSimilarityParameter& param);
  // The same over one rectangle on the calling thread: s = trunc(76.5 c +
  // y[Y]) with c = cb[Cb] cr[Cr], 0 where the gate is 0 and c < 0.06.
  void YCbCrToSimilarity(const QvImage* ycbcr, QvImage* target, const QvImage* gate, const QvRect& rect,
                         const SkinSimilarityParameter& param);
  void Proc_YCbCrToSimilarity(SB_TParam_YCbCrToSimilarity* param);
  // The same similarity computed from the parameters without the tables;
  // with m_dump_skin_map on, the luma Gaussian, the luma distribution, the
  // chroma Gaussian and the chroma distribution of each pixel are written
  // as images into m_dump_folder, named after `nameRect`.
  void YCbCrToSimilarityDebug(const QvImage* ycbcr, QvImage* target, const QvRect& rect,
                              const SkinSimilarityParameter& param, const QvRect& nameRect);
  // The feather map (a copy of the binary map) and m_face_feather_map
  // blurred, m_face_mask the blurred skin before the features are cut, the
  // eyes and mouth cut out of both; at most 800 x 800, scaled back
  // linearly.
  bool ComputeSkinFeatherMap(QvImage* feather, const QvPoint* eyeA, const QvPoint* eyeB, const QvPoint* mouth);
  // Probability above 70 is skin; then an opening and a closing with a
  // 5 x 5 square, the edge replicated.
  bool ComputeSkinBinaryMap(const QvImage* probability, QvImage* binary);
  // m_skin_similarity_map: the face region polygon drawn and filled from
  // the contour's seed (the first nine points' sum / 10).
  bool GetBaseFaceMap();
  // m_skin_region_rect (the face grown 0.3 of its width at the sides, 0.5
  // of its height above and 1.3 below, clipped) and its margin; the work
  // rectangle is that grown by the margin and clipped.
  QvRect EnlargeFaceROI(const QvRect& face, const QvSize& imageSize);
  // Each point clamped into 0 ... width - 1, 0 ... height - 1.
  static void CheckAlignPointsBoundary(QvPoint* points, const QvSize& size);
  // The rectangles above the face and beside and below the jaw cleared;
  // `points` are the 43 landmarks in map coordinates.
  void EraseNotSkinRegion(QvImage* map, const QvRect& workRect, const QvPoint* points, const QvSize& size) const;
  // The ellipse of a quad (corner, top, corner, bottom) filled with `value`
  // as a fan of triangles about the quad's centre.
  static void DrawEllipse(QvImage* image, const QvPoint* quad, int value);
  // The bin whose window (itself and its neighbours) weighs most; the
  // lowest of equal windows, 0 for an empty histogram.
  static void FindDominantYBin(const float* histogram, int& bin);
  // The 16 x 16 cell whose cross (itself and its four neighbours) weighs
  // most, scanned in index order; (0, 0) for an empty histogram.
  static void FindDominantCbCrBin(const float* histogram, int& cbBin, int& crBin);
  // Every map of the set-up released.
  void ReleaseSkinMaps();

  // ---- whitening (SkinBeautifyWhitening.cpp) ----

  // The luma of the skin of m_skin_map_rect lifted in m_dst_image (from
  // m_src_image): more for mid-dark skin, faded at the skin's edge, dark
  // features in the band above the eyes kept. `rect` is m_skin_map_rect.
  // False when the scratch image cannot be had or the rectangle does not
  // lie inside both working images. `lifted` (one channel, the rectangle's
  // size), when given, is 255 where a luma was changed and 0 elsewhere.
  // `narrow` and `out`, when given, are four-channel images of the
  // rectangle's size read and written in place of the working images'
  // rectangles.
  bool DoSkinWhitening(const QvRect& rect, int strength, QvImage* lifted = nullptr, const QvImage* narrow = nullptr,
                       QvImage* out = nullptr);
  // The whitening of m_skin_map_rect (DoSkinWhitening with `narrow` and
  // `out`) and the write-back of its lifted pixels into the destination's
  // 16-bit pixels; the maps' checks of SkinWhitening. E_FAIL when refused
  // or out of memory. Virtual so that a test can stand in for it.
  virtual HRESULT WhitenWorkRect(FY_Image destination, FY_Rect& modified, int strength, const QvImage* narrow,
                                 QvImage* out);
  // The grey of a four-channel region into a one-channel one, in row bands
  // of at least 100 rows on the workers; 0, or -1 when refused.
  int MultiThreadBGRToGray_8u_AC4C1R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                     const IppiSize& size);
  // Where the mask is not 0, the target's first three channels blended
  // toward (200, 200, 255) by mask / 255 x strength; the reference gives
  // the size and the pixel step.
  void MultiThreadWhiteningBlending(const QvImage* reference, const QvImage* mask, QvImage* target,
                                    float strength);
  void Proc_WhiteningBlending(SB_TParam_WhiteningBlending* param);

  // ---- spot filling (SkinBeautifySpotFill.cpp) ----

  // The mean B, G, R of m_src_image over the band of width `margin` about
  // the marked pixels of `mask` (one channel over `rect`, addressed at its
  // top-left pixel), inside `rect` and the facial region: weighted by
  // m_skin_binary_map, or plain where the band holds no skin; rounded to
  // nearest. False, the colour unchanged, when the band has no pixel in
  // the facial region or a scratch mask cannot be had.
  bool ComputeAverageSkinColor(const QvRect& rect, int margin, const uint8_t* mask, int maskStride,
                               uint8_t* colour);
  // The spot `spot` painted out into `patch` (8-bit BGRA of the spot's
  // size) from m_src_image: a membrane grown from `colour` (B, G, R) to the
  // skin about the spot, then, when a window of the nearby skin agrees
  // closely enough with the spot's surroundings under the sampled masked
  // difference, that window pasted seamlessly. `mask` addresses the spot's
  // top-left pixel; its pixels of exactly 255 guide the texture search.
  // The patch's alpha is m_src_image's. False, the patch untouched, when a
  // working image cannot be had.
  bool FillSpotRegionBySmartClone(const QvRect& spot, const uint8_t* colour, const uint8_t* mask, int maskStride,
                                  MeanValueClone* clone, QvImage* patch);
  // Every task's patch filled, the tasks taken from one queue by a worker
  // for each three spots (the calling thread alone for one worker); the
  // membrane of a spot without measurable surroundings starts from black.
  void MultiThreadAutoFillSpot(AutoFillSpotTask* tasks, int count, int margin);
  void Proc_AutoFillSpot(SB_TParam_AutoFillSpot* param);
  // A filled ellipse of 255 on 0 into a tightly packed width x height
  // buffer: a circle of radius width / 2 when square, else the circle of a
  // k x k square (k the larger side) resized by nearest neighbour.
  static void MakeEllipseMask(uint8_t* buffer, int width, int height);
  // Masked differences of two windows of one BGRA image, the windows at
  // `first` and `second` (top-left) and of the mask's size: |dB| + |dG| +
  // |dR| summed over the sampled pixels whose mask value is exactly 255.
  // The subsampled form takes every columnStep-th column of every
  // rowStep-th row and stops after a sampled row once the sum exceeds
  // `limit`; the average form samples by a fiftieth of the mask's sides
  // and answers sum / samples (0 without samples). The vector form is
  // empty on this platform and answers 0.
  static int ComputeSubsampleSADWithMask(const QvImage* image, const QvImage* mask, int columnStep, int rowStep,
                                         QvPoint first, QvPoint second, int limit);
  static float ComputeAverageSADWithMask(const QvImage* image, const QvImage* mask, QvPoint first, QvPoint second);
  static int ComputeSADWithMaskNeon(const QvImage* image, const QvImage* mask, QvPoint first, QvPoint second,
                                    int limit);

  // ---- the simpler spot fills (SkinBeautifySpotFillSimple.cpp) ----

  // Both read the spot from m_spot_mask_image and paint it out in
  // m_src_image; neither spot operation uses them. The smooth fill blends
  // a box-blurred copy (the spot set to `colour`) in through the feathered,
  // dilated mask; the clone fill grows `colour` into the spot's
  // surroundings by the inner-contour mean-value clone, inside the skin map
  // while m_clone_within_skin_map is on. False when a working image cannot
  // be had or the rectangle does not lie in both images.
  bool FillSpotRegionBySmooth(const QvRect& rect, int radius, const uint8_t* colour);
  bool FillSpotRegionByClone(const QvRect& rect, const uint8_t* colour);
  // Four-connected fills with `newValue` from every pixel of the
  // rectangle's top row, bottom row, left and right column, in that order,
  // that still holds `oldValue`; nothing unless image and buffer are given
  // and the rectangle is non-empty and inside the image.
  static void FloodFillFromBoundary(QvImage* image, const QvRect& rect, uint8_t oldValue, uint8_t newValue,
                                    uint8_t* buffer);

  // ---- spot detection (SkinBeautifySpotDetect.cpp) ----

  // The combined centre-surround response of `radii` over the grey image
  // where the skin mask is 255: per pixel the largest radius's response
  // plus half the mean of the others, at most 255. False, the output
  // untouched, when an integral or response image cannot be had.
  bool ComputeSpotResponse(const uint8_t* grey, int greyStride, const uint8_t* skinMask, int skinMaskStride,
                           uint8_t* out, int outStride, QvSize size, const int* radii, int radiusCount);
  // One response image per radius, a radius a worker, pulled from a queue.
  void MultiThreadComputeSpotResponseImages(const uint8_t* grey, int greyStride, const uint8_t* skinMask,
                                            int skinMaskStride, QvSize size, const float* integral,
                                            const double* squaredIntegral, const int* radii, int radiusCount,
                                            QvImage** responses);
  void Proc_ComputeSpotResponseImages(SB_TParam_ComputeSpotResponseImages* param);
  // The byte offsets of the eight ring points at distance d (up, up-right,
  // right, ..., up-left; diagonals at d / sqrt 2 rounded); answers d x stride.
  static int ComputeCircularOffset(int* offsets, int distance, int rowStride, int pixelStep);
  // response = min(255, round(weight x 2 / 255 x response)) in place.
  static void AdjustResponseByWeight(uint8_t* response, int responseStride, const uint8_t* weight, int weightStride,
                                     QvSize size);
  // The responding regions tested, scored and ranked: at most 100 spots,
  // best first, labelled 255, 253, ... in `label` (everything else 0).
  // False when the flood-fill tool cannot be had.
  bool DetermineSpotRegions(const uint8_t* grey, int greyStride, const uint8_t* response, int responseStride,
                            QvSize size, QvImage* label, std::vector<SpotRegion>& spots);
  // Size, shape, outline and strength tests of one component whose pixels
  // hold `value`; its peak response, where it lies and the response sum.
  static bool ProcessSpotRegion(const uint8_t* label, int labelStride, const uint8_t* response, int responseStride,
                                uint8_t value, const SBConnectedComponent& component, QvPoint& peakPoint,
                                uint8_t& peakValue, int& responseSum);
  // Spread of the inner outline's distances to its centroid over their
  // mean (0 for a circle); `label` addresses the w x h box's top-left.
  static float ComputeEllipseRatio(const uint8_t* label, int labelStride, int width, int height, uint8_t value);
  // How much brighter than the region the brighter pixels about it are.
  static float ComputeRegionVisibility(const uint8_t* grey, int greyStride, const uint8_t* label, int labelStride,
                                       QvSize size, const CandidateSpotRegion& candidate, uint8_t value);
  // True when a corner pixel of `rect` lies in one of the barriers.
  static bool IsIntersectWithBarrier(const QvRect& rect, const std::vector<QvRect>& barriers);
  void ComputeSpotScore(std::vector<CandidateSpotRegion>& candidates, const uint8_t* label, int labelStride,
                        uint8_t value, QvSize size, SBFloodFillTool& tool);
  // The spots mapped to the photo and filled into m_dst_image over the
  // union `changed` of their rectangles. False when a task's images cannot
  // be had (m_dst_image untouched then).
  bool AutoFillSpotRegions(QvSize size, const std::vector<SpotRegion>& spots, QvRect& changed);

  // ---- the facial mask (FacialRegionMask.cpp) ----

  // m_facial_mask for the active face over m_skin_map_rect: the binary skin
  // map (reduced so that the face is at most 480 pixels wide) with the
  // features cut out, the weight map and the feature squares (barriers)
  // with their zones (enlarged barriers and the nose box).
  void MakeFacialMask();
  // Into `weight` (mask size): the jaw at 255, the forehead graded 64 ...
  // 160 downwards, the neck 128 ... 32, drawn upright and turned back with
  // the face's roll about its centre. `p` holds the 43 landmarks in mask
  // coordinates, `face` the face size in mask pixels. False, the weight
  // cleared, when the upright drawing cannot be had.
  bool MakeFacialWeightMap(QvImage* weight, const QvPoint* p, QvSize face);

  // ---- edge-preserving smoothing and the weighted mix (SkinSmoother.cpp) ----

  // The source region (8-bit BGRA) smoothed into the destination region of
  // the same size: Y by the bilateral filter, Cb and Cr by a box mean, at
  // most 640 x 640 (shrunk and enlarged bilinearly), alpha 255. The result
  // is kept in m_smooth_cache_image and copied again while `refresh` is
  // false and the destination keeps its size. When an image or a float
  // plane cannot be had, m_smooth_failed is set, the destination region is
  // left as it was and no cache is kept.
  void BilateralSmoothImage(QvImage* source, QvImage* destination, bool refresh);
  // Y (first byte of each pixel) of the source region filtered into Y of
  // the destination region with spatial radius r, in bands of at least 150
  // rows on the workers; false when a band could not be filtered.
  bool MultiThreadBilateralSmoothOnYChannel(QvImage* source, QvImage* destination, int radius);
  void Proc_BilateralSmoothOnYChannel(SB_TParam_BilateralSmooth* param);
  // Box means over the (2r + 1)-square window of four-channel regions,
  // written at the window centres (a band of r is left): channels 0 ... 2
  // the mean (integer division), channel 3 the centre's. The four-argument
  // form weighs by the mask and copies the centre pixel where the mask's
  // window sums to 0 or its centre is below 128. A negative r writes nothing.
  static void SmoothImage(const QvImage* source, QvImage* destination, int r);
  static void SmoothImage(const QvImage* source, const QvImage* mask, QvImage* destination, int r);
  // Planar 4:2:2 video-range YCbCr into BGRA with the given alpha; an odd
  // last column is left. 0, -8 for a null pointer, -6 for a width below 2
  // or a height below 1.
  static int YCbCr422ToBGR_8u_P3C4R(const unsigned char* const planes[3], const int steps[3], unsigned char* dst,
                                    int dstStep, QvSize size, unsigned char alpha);
  // The weighted mix over the source region (destination and weight from
  // their own region origins), on the calling thread or in bands of at
  // least 150 rows on the workers.
  static void WeightedBlending(const QvImage* source, const QvImage* weight, QvImage* destination, int strength);
  void MultiThreadWeightedBlending(const QvImage* source, const QvImage* weight, QvImage* destination, int strength);
  static void Proc_WeightedBlending(SB_TParam_WeightedBlending* param);
  // destination = trunc(destination x + source (1 - x)), x = percent / 100,
  // bytes 0 ... 3 of every pixel of the source region.
  static void WeightedMerge(const QvImage* source, QvImage* destination, int percent);
  // The weight map of the probability map's region: probability minus the
  // eye and mouth protection (m_feather_weight_map), times the blurred skin
  // map (m_feather_weight_map_small) / 255, computed at most at 640 x 640.
  // False, `weight` incomplete, when a map is missing or a copy cannot be
  // had.
  bool ComputeWeightedBlendingMap(const QvImage* probability, QvImage* weight);
  // The nose-wing band (value 60, half-width 12) between the mapped
  // landmarks 6/13, 18, 20 and 21; nothing for a scale that is not a
  // positive finite number.
  static void DrawAlaProtectionBand(QvImage* mask, const SB_FaceAlignData& landmarks, const ImageScale& scale,
                                    QvPoint origin);

  // ---- the smoothing operation (SkinSmooth.cpp) ----

  // The smoothing of the prepared face without the whitening: false, dst
  // and `modified` untouched, when not prepared, for another size than the
  // prepared one, a level outside 0 ... 100 or a failure.
  bool DoSmoothImage(FY_Image source, FY_Image destination, FY_Rect& modified, int level, bool refresh);
  // Steps shared by both operations on the working images, which are of
  // m_skin_map_rect's size and hold that rectangle: filter, weight map,
  // blend.
  bool SmoothWorkImages(QvImage* source, QvImage* destination, int strength, bool refresh);
  // The two working images of m_skin_map_rect's size (m_smooth_work_source
  // and m_smooth_work_target), made on the first call of a preparation and
  // kept for the next; false, neither kept, when one cannot be had.
  bool SmoothWorkBuffers();
  // Releases the two.
  void ReleaseSmoothWorkBuffers();
  // `rect` of the caller's image converted into `target` (of rect's size)
  // on the workers.
  void IntakeWorkRect(FY_Image image, QvImage* target, const QvRect& rect);
  // `rect` of the 8-bit result (of rect's size) into the caller's 16-bit
  // destination on the workers: BGR from the result, or the caller's own
  // source value where the result equals `narrowSource` (the source's 8-bit
  // form of rect); the destination's alpha kept.
  void WriteSmoothResult(const QvImage* narrowSource, const QvImage* result, FY_Image source, FY_Image destination,
                         const QvRect& rect);

  // ---- one-key beautify (SkinBeautifyOneKey.cpp) ----

  // DoSmoothImage with the arguments as given, then both smoothing
  // intermediates released whatever the outcome; S_OK or E_FAIL.
  HRESULT SkinSmoothForOneKey(FY_Image source, FY_Image destination, FY_Rect& modified, int strength, bool flag);

  // ---- collage face detection (SkinBeautifyCollage.cpp) ----

  // Under m_collage_lock: 4 when a cancel was asked for, else `state`.
  void SetCollageDetectState(int state);
  static void* Thread_CollageDetectFace(void* param);
  // One face searched in `image` on the calling thread, on images of its
  // own (m_src_image is not touched): 2 done (m_collage_face_found and
  // m_collage_face_rect written), 3 failed, 4 stopped. No state is stored.
  int Proc_CollageDetectFace(FY_Image& image);

  // ---- face analysis (SkinBeautifyAnalysis.cpp) ----

  // The landmark step again for every stored face, from the kept grey and
  // working images; false, nothing changed, when either is missing, and
  // false with the list empty when a refiner cannot start.
  bool CalculateFaceAlignmentData();
  void SetActiveFace(const QvRect& face, const SB_FaceAlignData& landmarks);
  // Detected faces back into the W x H image: each side scaled and
  // rounded (halves to even), the corner clamped into the image and the
  // size cut at its right and bottom edges.
  static void MapFacesToImage(std::vector<engutil::BoostFace>& faces, float scaleX, float scaleY, int W, int H);
  // The faces of at least 4 merged detections, or all when none has as
  // many; the count for the caller (0 without faces).
  static int SelectFaces(const std::vector<engutil::BoostFace>& faces, std::vector<QvRect>& rects);

  // ---- mask tools (SkinBeautifyMasks.cpp) ----
  //
  // Masks are 8-bit, one channel, 0 background and 255 region. The scratch
  // copies and integral images live in m_work_buffer: two of these calls
  // must not run at once on one object. A call whose scratch block cannot
  // be had leaves its mask untouched.

  // The largest chessboard distance of a 255 pixel to a pixel that is not
  // 255 or to the image border (0 for none), over the whole image.
  int ComputeRegionThickness(const QvImage* mask);
  // The 0 regions that do not reach the border become 255, the others 0.
  // `ippBuffer` holds what ippiFloodFillGetSize answers for the mask's size;
  // the SB form takes a tool initialised to the mask's size. False, the
  // mask as it was, when a fill runs out of memory, for a null or
  // non-one-channel mask or a tool of another size.
  bool FillHoleBinaryByIPPFloodFill(QvImage* mask, Ipp8u* ippBuffer);
  bool FillHoleBinaryBySBFloodFill(QvImage* mask, SBFloodFillTool& tool);
  // Output (x, y) = valueIfEqual where the k x k window sum with top-left
  // integral entry (x, y) equals target, else valueOtherwise; over row
  // bands of at least 100 rows on the workers.
  void MultiThreadBinaryMorph(const int32_t* integral, int integralStep, unsigned char* dst, int dstStep,
                              const IppiSize& size, int k, int target, uint8_t valueIfEqual, uint8_t valueOtherwise);
  void Proc_BinaryMorph(SB_TParam_BinaryMorph* param);
  // Opening (true) or closing of the mask in place with a k x k square,
  // the mask's edge replicated outwards: the erosion keeps 255 where the
  // whole window is 255, the dilation makes 255 where any of it is not 0
  // (every result 0 or 255). Separable passes along the rows and down the
  // columns, streamed through strips of rows per worker band.
  void BinaryImageMorphing(unsigned char* mask, int stride, const IppiSize& size, int k, bool opening);
  // Erodes by a (2e + 1) square, then box-averages with radius b, in place;
  // outside the mask counts as 0 for the average.
  void BinaryImageToSkinFeatherImage(unsigned char* mask, int stride, const IppiSize& size, int erodeRadius,
                                     int blurRadius);
  // The radius-r box average of the source into the target, outside the
  // source counting as 0; r <= 0 copies.
  // False, the target untouched, when the scratch block cannot be had.
  bool FeatherMask(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, const IppiSize& size,
                   int radius);
  // The face skin mask over the work rectangle from the stored face
  // components: the contour filled, the eye and mouth boxes cut out.
  // Neither the rectangle nor the landmarks are read.
  void ComputeFaceSkinMask(QvImage* map, const QvRect& face, const SB_FaceAlignData& landmarks);
  // The same; false when the fill's memory cannot be had.
  bool DrawFaceSkinMask(QvImage* map);
  // `map` cleared, the open polygon of `count` points drawn with 255 and
  // filled from the seed of m_face_contour_polygon (its first nine points'
  // sum / 10); false when the fill's memory cannot be had.
  bool DrawAndFillOutline(QvImage* map, const QvPoint* polygon, int count);
  // Relative to `reference`: between the side contour landmarks, from a
  // third of a face height above m_active_face_rect down 2.5 face heights,
  // clamped into `bounds`. Its height may be zero or negative.
  QvRect GetPersonRegion(const QvRect& reference, const SB_FaceAlignData& landmarks, const QvSize& bounds) const;

  // ---- intake and conversions (SkinBeautifyIntake.cpp) ----

  // 16-bit ProPhoto into an 8-bit sRGB BGRA image of the same size with its
  // own storage. False, the destination untouched, for a null destination
  // or pixels, a size that differs or is negative, a format other than 0 or
  // a stride below one row of the source.
  bool InputFYImageToQvImage(FY_Image source, QvImage* destination);
  // m_src_image and m_dst_image made again at the source's size and
  // filled from the source and the destination; false when either cannot
  // be had or the intake refuses.
  bool InputWorkingImages(FY_Image source, FY_Image destination);
  // The same with only `rect` (inside both) converted, on the workers, for
  // operations that read and write nothing else of the two; images of the
  // right size that the engine owns are kept rather than made again.
  bool InputWorkingRect(FY_Image source, FY_Image destination, const QvRect& rect);
  // Attaches the mask's pixels to a one-channel header of its size; no
  // pixel is copied. False for a null header or pixels, a size that differs
  // or is negative, a format other than 0 or a stride below the width.
  bool InputFYMaskImageToQvImage(FY_MaskImage mask, QvImage* header);
  // The row converters: the 16-bit side's stride is used rounded down to an
  // even byte count. Nothing is checked.
  static void ConvertProPhotoRGBBGRA64ToSRGBBGRA32(const unsigned char* src, unsigned char* dst, int width,
                                                   int height, int srcStep, int dstStep);
  static void ConvertSRGBBGRA32ToProPhotoRGBBGRA64(const unsigned char* src, unsigned char* dst, int width,
                                                   int height, int srcStep, int dstStep);
  // Four-channel images, regions of equal size, on the pool; 0 or -1.
  int BGRAToYCbCr(const QvImage* source, QvImage* destination);
  int YCbCrToBGRA(const QvImage* source, QvImage* destination);
  // The fourth byte of the destination is never written. -1 for a null
  // pointer or a size that is not positive.
  static int BGRToYCbCr_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                QvSize size);
  static int YCbCrToBGR_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                QvSize size);
  static void ScaleRect(QvRect& rect, ImageScale scale, int imageWidth, int imageHeight);
  static CloneImage QvImageToCloneImage(const QvImage* image, const QvRect& rect);
  static CloneMask QvImageToCloneMask(const QvImage* image, const QvRect& rect);

  // ---- broadcast-safe planes (SkinBeautifyYCbCr16.cpp) ----
  //
  // The caller's 16-bit linear ProPhoto BGRA and three signed 16-bit planes
  // of studio-swing Y, Cb, Cr (8-bit levels x 128, offsets 16.5 and 128.5
  // levels). Four pixels a step with 16-bit multiply-adds, the rest of a
  // row by a scalar path with the same arithmetic; intermediate values are
  // saturated, never wrapped. Nothing is checked: the rectangle (x, y,
  // width, height) must lie in the image, plane rows planeRow ... planeRow
  // + height - 1 of planeStep elements must exist. The back direction
  // writes alpha 65535.
  static void ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(const unsigned char* bgra, int16_t* yPlane, int16_t* cbPlane,
                                                        int16_t* crPlane, int width, int height, int bgraStride,
                                                        int planeStep, int planeRow, int x, int y);
  static void ConvertBroadcastSafeYCbCrToProPhotoBGRA64(const int16_t* yPlane, const int16_t* cbPlane,
                                                        const int16_t* crPlane, unsigned char* bgra, int width,
                                                        int height, int planeStep, int bgraStride, int planeRow,
                                                        int x, int y);
  // Row r of the rectangle at rows[y + r] + 8 x bytes.
  static void ConvertProPhotoBGRA64ChunkToBroadcastSafeYCbCr(unsigned char* const* rows, int16_t* yPlane,
                                                             int16_t* cbPlane, int16_t* crPlane, int width,
                                                             int height, int planeStep, int planeRow, int x, int y);
  static void ConvertBroadcastSafeYCbCrToProPhotoBGRA64Chunk(const int16_t* yPlane, const int16_t* cbPlane,
                                                             const int16_t* crPlane, unsigned char* const* rows,
                                                             int width, int height, int planeStep, int planeRow,
                                                             int x, int y);
  // The same over `rect` cut into m_thread_count row slices on the workers
  // (the calling thread alone with one worker); plane row 0 is the
  // rectangle's top row.
  void MultiThreadProPhotoBGRAToYCbCr(const unsigned char* bgra, int bgraStride, int16_t* yPlane, int16_t* cbPlane,
                                      int16_t* crPlane, int planeStep, const QvRect& rect);
  void MultiThreadYCbCrToProPhotoBGRA(unsigned char* bgra, int bgraStride, int16_t* yPlane, int16_t* cbPlane,
                                      int16_t* crPlane, int planeStep, const QvRect& rect);
  void MultiThreadProPhotoBGRAChunkToYCbCr(unsigned char** rows, int16_t* yPlane, int16_t* cbPlane,
                                           int16_t* crPlane, int planeStep, const QvRect& rect);
  void MultiThreadYCbCrToProPhotoBGRAChunk(unsigned char** rows, int16_t* yPlane, int16_t* cbPlane,
                                           int16_t* crPlane, int planeStep, const QvRect& rect);
  void Proc_ProPhotoBGRAToYCbCr(SB_TParam_ProPhotoBGRAToYCbCr* param);
  void Proc_YCbCrToProPhotoBGRA(SB_TParam_YCbCrToProPhotoBGRA* param);
  void Proc_ProPhotoBGRAChunkToYCbCr(SB_TParam_ProPhotoBGRAChunkToYCbCr* param);
  void Proc_YCbCrToProPhotoBGRAChunk(SB_TParam_YCbCrToProPhotoBGRAChunk* param);

  // ---- anti-shine (SkinBeautifyAntiShine.cpp) ----

  // The shine threshold of the prepared face from planes of m_skin_map_rect:
  // mean + deviation of Y over m_skin_region_mask above 128, 16394 without
  // skin. The variance is taken as at least 0.
  float ComputeShineThreshold(const int16_t* yPlane, int planeStep) const;
  // The bright skin of the planes (m_skin_map_rect's size) darkened toward
  // the threshold and pulled toward the skin colour by `strength`, weighted
  // by m_face_feather_map; values saturated to 16 bits.
  void RemoveShine(int16_t* yPlane, int16_t* cbPlane, int16_t* crPlane, int planeStep, int strength) const;

  // ---- the worker pool (SkinBeautifyWorkers.cpp) ----

  // Builds m_thread_count workers, each waiting on its slot; the result of
  // the last thread start (0 without workers). When the controls or slots
  // cannot be had the object keeps no workers and m_thread_count is 0:
  // every job then runs on the calling thread.
  int InitWorkThreads();
  // Stops and joins the workers and frees the controls and slots.
  void UnInitWorkThreads();
  // Rotates the source region (clipped to the source) into the destination
  // region about the origin, then shifts: a destination pixel (x, y) reads
  // the source at (c (x - xShift) - s (y - yShift), s (x - xShift) + c (y -
  // yShift)), bilinearly; pixels whose 2 x 2 neighbourhood leaves the
  // clipped source are left. Rows are taken from one queue by the workers.
  void MultiThreadImageRotate_8u_C1R(const unsigned char* src, QvSize srcSize, int srcStep, QvRect srcRoi,
                                     unsigned char* dst, int dstStep, QvRect dstRoi, double angle, double xShift,
                                     double yShift);

  // 1 when either argument or the worker count is not positive, else
  // max(1, amount / minimum) limited to the worker count.
  int GetMultiThreadCount(int amount, int minimumPerWorker) const;
  // Band i of n over `rows` starts at floor(i * rows / n) (64-bit
  // product); band n - 1 ends at rows.
  static int32_t BandBoundary(int32_t i, int32_t rows, int32_t n);
  // `whole` cut into n bands of `rows` rows (BandBoundary), band i being a
  // copy of `whole` narrowed by cut(band, top, height), run as task `kind`
  // on workers 0 ... n - 1. With one band, or without storage for the
  // bounds and records, run(whole) on the calling thread. When a worker
  // failed, every band runs again here if `redo` (rules that may be
  // repeated); false when a failed worker's band was left.
  template <class Record, class Cut, class Run>
  bool RunRowBands(int n, int32_t kind, int32_t rows, const Record& whole, Cut cut, Run run, bool redo) {
    // Band i covers rows bounds[i] ... bounds[i + 1] - 1.
    engutil::TqAutoPtr<int32_t> bounds(n > 1 ? new (std::nothrow) int32_t[size_t(n) + 1] : nullptr);
    engutil::TqAutoPtr<Record> bands(bounds ? new (std::nothrow) Record[size_t(n)] : nullptr);
    if (!bands) {
      Record copy = whole;
      run(&copy);
      return true;
    }
    for (int i = 0; i <= n; ++i) bounds[i] = BandBoundary(i, rows, n);
    for (int i = 0; i < n; ++i) {
      bands[i] = whole;
      cut(bands[i], bounds[i], bounds[i + 1] - bounds[i]);
      m_worker_tasks[i].task = kind;
      m_worker_tasks[i].param = &bands[i];
    }
    if (DoMultiThreadProcess(n)) return true;
    if (!redo) return false;
    for (int i = 0; i < n; ++i) run(&bands[i]);
    return true;
  }
  // Runs the tasks set in slots 0 ... n - 1 and clears their params. A slot
  // whose worker thread is not running has its task run here. False when a
  // task failed (threw); n is at most m_thread_count.
  bool DoMultiThreadProcess(int n);
  // body(top, rows) over bands of `rows` rows, at least `minimum` a band,
  // on the workers (on the calling thread with one band). When a worker
  // failed (its body threw), every band runs again here if `repeatable`,
  // else the answer is false.
  bool ForRowBands(int32_t rows, int32_t minimum, const std::function<void(int32_t, int32_t)>& body,
                   bool repeatable = true);
  // Banded over the rows, at least 100 a band; 0, or -1 when refused.
  int MultiThreadBGRToYCbCr_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                    QvSize size);
  int MultiThreadYCbCrToBGR_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                    QvSize size);
  static void* Thread_SkinBeatufy(void* task);
  void RunTask(int32_t kind, void* param);
  void Proc_BGRToYCbCr_8u_AC4R(SB_TParam_BGRToYCbCr* param);
  void Proc_YCbCrToBGR_8u_AC4R(SB_TParam_YCbCrToBGR* param);
  void Proc_BGRToGray_8u_AC4C1R(SB_TParam_BGRToGray* param);
  void Proc_ImageRotate_8u_C1R(SB_TParam_ImageRotate* param);

  // ---- model loading ----
  static void* Thread_LoadModel(void* param);

  // Fills the class-level tables; 1. Runs once, at the plug-in's static
  // initialisation (g_static_tables_ready).
  static int InitStaticLookupTables();
  // min(k / 120, 1) and k / 255.
  static float m_darkness_weight_table[256];
  static float m_normalize_byte_table[256];
  // The per-channel BT.601 tables (studio swing).
  static float m_convert_b_to_y_table[256];
  static float m_convert_g_to_y_table[256];
  static float m_convert_r_to_y_table[256];
  static float m_convert_b_to_cb_table[256];
  static float m_convert_g_to_cb_table[256];
  static float m_convert_r_to_cb_table[256];
  static float m_convert_b_to_cr_table[256];
  static float m_convert_g_to_cr_table[256];
  static float m_convert_r_to_cr_table[256];
  static float m_convert_y_to_bgr_table[256];
  static float m_convert_cb_to_b_table[256];
  static float m_convert_cr_to_r_table[256];
  static float m_convert_cbcr_to_g_table[65536];  // index Cb * 256 + Cr

  // ---- state and switches ----
  // The members below carry the names of the engine object's own member
  // table. The descriptions of the extension settings, the face set-up and
  // the skin smoothing call some of them otherwise: m_beautify_ready is
  // m_is_beautify_ready there; m_dump_folder m_debug_dump_folder;
  // m_dump_suffix m_dump_name_suffix; m_dump_skin_map
  // m_enable_dump_skin_map; m_dump_auto_spot_info
  // m_dump_auto_spot_removal_info; m_test_ratio1 to 3
  // m_test_algorithm_ratio1 to 3; m_face_region_polygon
  // m_face_outline_points; m_face_contour_polygon m_lower_face_points;
  // m_left_eye_quad and m_right_eye_quad m_eye_quad_a and m_eye_quad_b;
  // m_y_distribution and m_cbcr_distribution m_y_histogram_peak and
  // m_cbcr_histogram_peak; m_similarity_y_table, _cb_ and _cr_
  // m_y_similarity_table, m_cb_ and m_cr_; m_smooth_blend_map
  // m_smooth_weight_map; m_smooth_cache_image m_smoothed_image_cache;
  // m_feather_weight_map and
  // m_feather_weight_map_small m_feature_protect_mask and
  // m_blurred_feather_map; m_workers m_worker_threads; m_worker_tasks
  // m_thread_tasks. One object, one name each: the table's.
  std::atomic<SB_InternalModelState> m_model_state{kModelNotLoaded};
  bool m_beautify_ready = false;
  bool m_clone_within_skin_map = true;
  std::string m_dump_folder;
  bool m_enable_new_algorithm = false;
  bool m_smooth_use_prob_map_only = false;
  bool m_dump_skin_map = false;
  bool m_dump_auto_spot_info = false;
  bool m_dump_facial_mask = false;
  std::string m_dump_suffix;
  float m_test_ratio1 = 0.5f;
  float m_test_ratio2 = 0.5f;
  float m_test_ratio3 = 0.5f;

  // ---- face detection and landmarks ----
  BoostFaceDetector m_face_detector{14};
  RegFaceShapeAligner m_shape_aligner{nullptr};
  std::vector<QvRect> m_face_rects;
  std::vector<SB_FaceAlignData> m_face_align_data;
  CBackLight m_backlight;
  // Built and destroyed with the object; the analysis makes one per face.
  EyelineRefinement m_eyeline_refinement;

  // ---- images of the current operation ----
  QvImage* m_src_image = nullptr;
  QvImage* m_dst_image = nullptr;
  QvImage* m_grey_image = nullptr;
  QvImage* m_spot_mask_image = nullptr;  // a header over the caller's mask
  // Member-table names; their other names are listed above m_model_state.
  QvImage* m_smooth_cache_image = nullptr;
  int32_t m_smooth_cache_margin = 0;
  // Set by the edge-preserving smoothing when it could not finish.
  bool m_smooth_failed = false;

  // ---- the active face ----
  QvRect m_active_face_rect{};
  SB_FaceAlignData m_active_face_align{};
  FacialRegionMask m_facial_mask;
  // Member-table names; their other names are listed above m_model_state.
  QvPoint m_face_region_polygon[14]{};
  QvPoint m_face_contour_polygon[10]{};
  QvPoint m_right_eye_quad[4]{};
  QvPoint m_left_eye_quad[4]{};
  QvPoint m_mouth_quad[4]{};
  MeanValueClone m_clone{0};
  MeanValueClone** m_worker_clones = nullptr;
  QvImage* m_skin_probability_map = nullptr;
  QvImage* m_skin_binary_map = nullptr;
  // Member-table names; their other names are listed above m_model_state.
  QvImage* m_smooth_blend_map = nullptr;
  QvImage* m_smooth_work_source = nullptr;
  QvImage* m_smooth_work_target = nullptr;
  // The whitening's YCbCr copy of the work rectangle, kept for the next
  // whitening of the preparation.
  QvImage* m_whitening_scratch = nullptr;
  QvImage* m_skin_feather_map = nullptr;
  QvImage* m_skin_region_mask = nullptr;
  QvImage* m_face_feather_map = nullptr;
  QvImage* m_face_mask = nullptr;
  QvImage* m_skin_similarity_map = nullptr;
  QvRect m_skin_map_rect{};
  QvRect m_skin_region_rect{};
  int32_t m_skin_region_margin = 2;
  // Member-table names; their other names are listed above m_model_state.
  QvImage* m_feather_weight_map = nullptr;
  QvImage* m_feather_weight_map_small = nullptr;
  QvImage* m_whitening_map = nullptr;
  QvImage* m_work_ycbcr_image = nullptr;
  QvRect m_work_rect{};
  float m_y_histogram[16];
  float m_cbcr_histogram[16 * 16];
  // Member-table names; their other names are listed above m_model_state.
  float m_y_distribution[16];
  float m_cbcr_distribution[16 * 16];
  int32_t m_dominant_y_bin = 0;
  int32_t m_dominant_cb_bin = 0;
  int32_t m_dominant_cr_bin = 0;
  bool m_skin_estimate_failed = false;
  // The width and height of the image the active face was prepared from;
  // (0, 0) while not ready.
  QvSize m_prepared_size{};
  float m_skin_y = 0;
  float m_skin_cb = 0;
  float m_skin_cr = 0;
  // Member-table names; their other names are listed above m_model_state.
  float m_similarity_y_table[256];
  float m_similarity_cb_table[256];
  float m_similarity_cr_table[256];
  AdaptiveBuffer<unsigned char> m_work_buffer;
  engutil::SumImageBoxFilter m_box_filter;

  // ---- threads and locks ----
  PThreadControl m_load_thread;
  LoadModelThreadParamter m_load_param;
  // Written by the collage thread before the state becomes 2, read by the
  // client after it has seen 2.
  bool m_collage_face_found = false;
  // Changed under m_collage_lock (or while no collage thread runs); the
  // thread reads the flag and the client polls the state without the lock.
  std::atomic<bool> m_collage_cancel{false};
  QvRect m_collage_face_rect{};
  std::atomic<SB_CollageDetectState> m_collage_state{0};
  PThreadControl m_collage_thread;
  SB_CollageThreadParam m_collage_param;
  PCritSec m_collage_lock;
  int32_t m_thread_count = 1;
  // Member-table names; their other names are listed above m_model_state.
  PThreadControl* m_workers = nullptr;
  SB_WorkerTask* m_worker_tasks = nullptr;
  PCritSec m_queue_lock;
  SizeConvert m_size_convert;
  // The workers' clones could not all be had: every face operation
  // answers E_FAIL.
  bool m_construction_failed = false;
  int32_t m_worker_clone_count = 0;

 private:
  // What the beautification's release frees, for the destructor.
  void m_fnReleaseFaceImages();
};

}  // namespace VX_SKIN_NS
}  // namespace skin
