// The face-swap engine object behind the factory: both interfaces over one
// set of detectors, settings and worker threads. Its operations live in one
// file per concern (FaceSwapObject.cpp: construction, settings, the host's
// images).
//
// The object holds no lock: the host calls it from one thread at a time
// and, while a background run is active, only the progress queries and the
// two cancel operations (the flags they touch are atomics).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/resize/SizeConvert.h"
#include "engutil/numerics/tqMatrix.h"
#include "faceswap/models/detector/BoostEyeDetector.h"
#include "engutil/shapemodel/FAAligner.h"
#include "faceswap/models/smile/SmileShutter.h"
#include "faceswap/clone/MeanValueCloneFaceSwap.h"
#include "faceswap/engine/SwapHistory.h"
#include "faceswap/engine/FaceSwapRecords.h"
#include "faceswap/include/YoskaInterfaces.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvRect;

class FaceSwap;
class ImageAligner;
class AffineTransform;

// ---- the session's geometry helpers ----
// Left, top, right, bottom from x, y, width, height, and back.
YK_Rect ykRect(const QvRect& r);
QvRect qvRect(const YK_Rect& r);
// The 9 values row by row into the first 3 rows and columns of m, and back;
// m has at least 3 rows and 3 columns.
void HomographyToMatrix(const float* h, engutil::TqMatrix<float>& m);
void MatrixToHomography(const engutil::TqMatrix<float>& m, float* h);
// Scales width x height so that it covers the box, the relatively smaller
// side brought exactly to it; false, scale 1 and the sizes unchanged, when
// a side already lies within the box.
bool tq_NeedScaleForGraphcut(int& width, int& height, int boxWidth, int boxHeight, float& scale);
// Eyes by vote count, highest first.
bool SortEyeInfo(BoostEye a, BoostEye b);

// One band of a colour-to-grey conversion: B, G, R rows in, grey rows out.
struct FS_TParam_BGRToGray {
  const unsigned char* pSrc;
  int32_t nSrcStep;
  unsigned char* pDst;
  int32_t nDstStep;
  int32_t nWidth;
  int32_t nHeight;
};

// A worker's slot: what its next cycle does.
struct FS_WorkerTask {
  enum : int32_t { kNone = 0, kBGRToGray = 1 };
  int32_t nIndex = -1;
  FaceSwap* pOwner = nullptr;
  int32_t nTaskType = kNone;
  void* pParam = nullptr;
};

struct FS_AutoswapTask {
  FaceSwap* pOwner = nullptr;
  YK_Image result{};
  int32_t nBaseImageId = 0;
};

struct FS_ProductionTask {
  FaceSwap* pOwner = nullptr;
  YK_Image result{};
  YK_MaskImage mask{};
  QvImage* pScratch = nullptr;  // released by the production thread after its run
};

// Whether a paste uses colour-equalised pixels: 0 yes, 1 no, 2 equalise
// and keep the result only where the faces stay alike (then set to 0 or 1).
enum ImageEqualizationMode : int32_t {
  EQUALIZATION_APPLY = 0,
  EQUALIZATION_NONE = 1,
  EQUALIZATION_AUTO = 2,
};
// Which composite is being made (the equalisation's acceptance limits).
enum ImageCompositeMode : int32_t {
  COMPOSITE_BY_IMAGE_ALIGNMENT = 0,
  COMPOSITE_BY_FACE_ALIGNMENT = 1,
  COMPOSITE_BY_BRUSH = 2,
};

class FaceSwap final : public IFaceSwap, public IFaceSwapEx, public CActionManager {
 public:
  FaceSwap();
  ~FaceSwap() override;
  FaceSwap(const FaceSwap&) = delete;
  FaceSwap& operator=(const FaceSwap&) = delete;

  // ---- IYoskaBase (both views answer the same) ----
  HRESULT QueryInterface(const VxInterfaceId& iid, void** ppInterface) override;

  // ---- IFaceSwap ----
  HRESULT Initialize(void* pImageData, FS_RequestImageSizeCallback pfnRequestImageSize,
                     FS_RequestImageBufferCallback pfnRequestImageBuffer, void* pStateData,
                     FS_StateCallback pfnState) override;
  HRESULT NewSwapSession(FS_SwapMode mode, int previewMaxSize) override;
  HRESULT AddImage(const char* path, int& imageId) override;
  HRESULT Analyze() override;
  HRESULT GetAnalysisProgress(int& percent) override;
  HRESULT CancelAnalyze() override;
  HRESULT GetImageIdFromFaceId(int faceId, int& imageId) override;
  HRESULT GetImagePath(int imageId, char* buffer, int bufferSize) override;
  HRESULT GetFaceInfoCount(int imageId, int& count) override;
  HRESULT GetFaceInfos(int imageId, FS_FaceInfo* infos, int count) override;
  HRESULT GetCandidateInfoCount(int faceId, int& count) override;
  HRESULT GetCandidateInfos(int faceId, FS_CandidateInfo* infos, int count) override;
  HRESULT GetPreviewImageSize(int imageId, int& width, int& height) override;
  HRESULT CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                          const FS_FaceInfo* faces, int faceCount) override;
  HRESULT QueryCompositeFaceInfoCount(int& count) override;
  HRESULT QueryCompositeFaceInfos(FS_FaceInfo* infos, int count) override;
  HRESULT Undo() override;
  HRESULT Redo() override;
  HRESULT CanUndo(bool& can) override;
  HRESULT CanRedo(bool& can) override;
  HRESULT SetProductionBaseImage(int imageId) override;
  HRESULT GetProductionImageSize(int& width, int& height) override;
  HRESULT GetProductionCompositeImage(YK_Image result) override;
  HRESULT CancelProduction() override;
  HRESULT GetFaceAutoSwapBaseImageID(int& imageId) override;
  HRESULT GetFaceAutoSwapImage(YK_Image result, int baseImageId) override;
  HRESULT GetFaceAutoSwapProgress(int& percent) override;

  // ---- IFaceSwapEx ----
  HRESULT SetDebugDumpFolder(const char* folder) override;
  HRESULT EnableDumpAlignInfo(bool enable) override;
  HRESULT EnableDumpGraphcutInfo(bool enable) override;
  HRESULT EnableDumpFaceFeatures(bool enable) override;
  HRESULT EnableDumpRefineAlignmentInfo(bool enable) override;
  HRESULT EnableNewAlgorithm(bool enable) override;
  HRESULT EnableAlignFaceThroughRotation(bool enable) override;
  HRESULT CompositeByFaceEx(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                            const FS_FaceInfo* faces, int faceCount, float* homography, YK_MaskImage mask) override;
  HRESULT ConfirmManualEditEx(YK_Image result, float* homography, YK_MaskImage mask) override;
  HRESULT GetProductionCompositeImageEx(YK_Image result, YK_MaskImage mask) override;
  HRESULT SetAlignmentResizeMethod(AlignmentResizeMethod method) override;
  HRESULT SetEnableGuessStaticCamera(bool enable) override;
  HRESULT SetRefineGraphcutBoundary(bool enable) override;
  HRESULT ClearSwapFaceList(int baseImageId) override;
  HRESULT SetRefineImageAlignment(bool enable) override;
  HRESULT SetEnableCompositeModeAutoDecision(bool enable) override;
  HRESULT DetectEyeInfoCount(YK_Image image, int& first, int& second, int& third) override;
  HRESULT GetEyeInfos(FS_EyeInfo* infos, int count, YK_Image image) override;
  HRESULT SetAutoswapBaseMethod(int method) override;
  HRESULT EnableDumpAutoswapInfo(bool enable) override;
  HRESULT ComputeAutowapFaceInfo(int imageId) override;
  HRESULT GetSwapedFaceInfoCount(int& count) override;
  HRESULT GetSwapedFaceInfos(FS_SwapedFaceInfo* infos, int count) override;
  HRESULT SetGenerateRawImageFile(bool enable) override;
  HRESULT CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                          const FS_FaceInfo* faces, int faceCount, float* homography) override;
  HRESULT StartManualEdit(YK_Image result, YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect, int first,
                          int second, int third, const float* homography) override;
  HRESULT ManualEditCandidateImage(YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect, int first,
                                   int second, int third, float value) override;
  HRESULT ConfirmManualEdit(YK_Image result, float* homography) override;
  HRESULT CancelManualEdit() override;
  HRESULT SetCompositeByFaceMode(FS_CompositeFaceMode mode) override;
  HRESULT GetCompositeByFaceMode(FS_CompositeFaceMode& mode) override;
  HRESULT GetCandidateInfoCount(YK_MaskImage mask, int baseImageId, int& count) override;
  HRESULT GetCandidateInfos(YK_MaskImage mask, int baseImageId, FS_CandidateInfo* infos, int count) override;
  HRESULT CompositeByBrush(YK_Image result, int first, YK_MaskImage brush, int second) override;

  // ---- the undo history: records restore whole swap lists ----
  int32_t DoAction(const AM_UserAction& action) override;
  int32_t UnDoAction(const AM_UserAction& action) override;

  // ---- the session: lookups by id over the records ----
  // The first image with that id; index -1 and false when none.
  bool ImageIdToImageIndex(int imageId, int& index) const;
  // The face with that id in the active face list (m_vecFaces while the
  // working size is 1, else m_vecPreviewFaces); index written only when found.
  bool FaceIdToFaceIndex(int faceId, int& index) const;
  // The face's index, its group face's index and its image's index; false
  // when one is missing (imageIndex -1 for a missing image, the other
  // outputs untouched for a missing face or group face).
  bool IsBelongsToImage(int faceId, int& imageIndex, int& faceIndex) const;
  bool IsBelongsToImage(int faceId, int& imageIndex, int& faceIndex, int& groupFaceIndex) const;
  std::vector<ImageInfo>& Images() { return m_vecImages; }
  std::vector<FaceInfo>& Faces() { return m_vecFaces; }
  std::vector<FaceInfo>& PreviewFaces() { return m_vecPreviewFaces; }
  // The analysed image's copy that the auto-swap dump draws on (the object
  // owns and releases it).
  QvImage*& AutoswapDumpImage() { return m_pAutoswapDumpImage; }
  // The face list of the working size: m_vecFaces at size 1, else m_vecPreviewFaces.
  const std::vector<FaceInfo>& WorkingFaces() const { return m_nWorkingSize == 1 ? m_vecFaces : m_vecPreviewFaces; }
  std::vector<CompositeAction>& SwapList() { return m_vecSwapList; }
  int32_t WorkingSize() const { return m_nWorkingSize; }
  void SetWorkingSize(int32_t size) { m_nWorkingSize = size; }
  std::atomic<int32_t>& AnalyzedImageCount() { return m_nAnalyzedImageCount; }
  // The state callback, when the host set one.
  void SendState(FS_State state);

  // ---- what the engine's operations share ----

  // The host's callbacks with its context; 0 when the callback is not set.
  int RequestImageSize(const char* path, int& width, int& height);
  int RequestImageBuffer(const char* path, unsigned char* pixels, int width, int height, int stride);
  // `image` released, then an 8-bit three-channel image of the host's size
  // with the host's pixels; false, `image` null, when either callback fails
  // or the size cannot be an image (a side of 0 or less, more than 2^31 - 1
  // bytes).
  bool RequestImage(const char* path, QvImage*& image);
  int GenerateImageId() { return m_nImageIdCounter++; }
  void ResetImageIdCounter() { m_nImageIdCounter = 0; }
  int GenerateFaceId() { return m_nFaceIdCounter++; }
  void ResetFaceIdCounter() { m_nFaceIdCounter = 0; }
  // Points `header` at the host's pixels (no copy) when the image fits it:
  // same size, zero word 0, pixels set, a stride of at least one of its
  // rows; the mask form also needs a one-channel header. False, nothing
  // changed, otherwise.
  static bool InputYKImageToQvImage(YK_Image image, QvImage* header);
  static bool InputYKMaskImageToQvImage(YK_MaskImage mask, QvImage* header);
  // Colour equalisation (FaceSwapEqualize.cpp). Planes are 8-bit, one
  // channel; a mask selects the pixels where it is 255. Tables map old
  // values to new ones; while built they are 8.8 fixed point (level x 256).
  //
  // The table mapping the source's masked distribution onto the
  // reference's (same size as the source), its steps within the slopes
  // (maxSlope > 1, 0 < minSlope < 1 to apply). Nothing is written for null
  // arguments, a plane without pixels or a mask that selects none.
  static void ComputeEqualizeMatchTable(const QvImage* sourcePlane, const QvImage* referencePlane,
                                        const uint8_t* mask, int maskStride, uint8_t* table, float maxSlope,
                                        float minSlope);
  // Makes an 8.8 table of 256 entries run from 0 to 65280 without
  // falling, then keeps every step within maxStep (when above 256)
  // and minStep (when within 1 ... 255). A limit that cannot be met (the
  // steps do not sum to 65280) leaves the table monotone and unlimited.
  static void PostProcessMatchTable(uint16_t* table88, int maxStep, int minStep);
  // Each of the three tables halfway toward their mean.
  static void RegularizeMatchTable(uint8_t* tableB, uint8_t* tableG, uint8_t* tableR);
  // The table on the selected pixels; their mean absolute change (0 for none).
  static float EqualizeImageByMatchTable(QvImage* plane, const uint8_t* mask, int maskStride, const uint8_t* table);
  // Equalises a BGR image toward a reference of its size inside the mask;
  // with both face rectangles the result is kept only when it brings the
  // faces' means closer without spreading their variances apart.
  static void EqualizeSeamCutImage(QvImage* image, const QvImage* mask, const QvImage* reference,
                                   const QvRect* imageFace, const QvRect* referenceFace);
  // Average per-channel ratios (>= 1) of means and variances of two faces,
  // shrunk by an eighth on every side and clipped to A's size (1 and 1 when
  // one vanishes).
  static void ComputeFaceContrastRatio(const QvImage* const planesA[3], const QvRect& faceA,
                                       const QvImage* const planesB[3], const QvRect& faceB, float& meanRatio,
                                       float& varianceRatio);
  // Whether two BGR faces (shrunk and clipped as above, each to its image)
  // are alike enough to keep an equalised paste.
  static bool IsEqualizedFaceFeasible(const QvImage* imageA, const QvRect& faceA, const QvImage* imageB,
                                      const QvRect& faceB, ImageCompositeMode mode, float meanDifference);
  // |mean channel level of a - that of b| over the masked BGR pixels.
  static float ComputeAverageDifference(const uint8_t* a, int strideA, const uint8_t* b, int strideB,
                                        const uint8_t* mask, int maskStride, const IppiSize& size);
  // The truncated mean of a one-channel image; 0 when it has no pixels.
  static int ComputeBrightness(const QvImage* grey);
  // A new 960 x 1128 BGR picture of two distributions (257 values each, as
  // bars left and right; either may be null) and the table between them as
  // lines; the caller releases it. Null when it cannot be had.
  static QvImage* MakeEqualizationDebugImage(const float* cdfA, const float* cdfB, const uint8_t* table,
                                             int colour);

  // Compositing (FaceSwapComposite.cpp). Pastes the warped candidate
  // `source` (BGR, 255 in `sourceValid` where the warp gave a pixel) into
  // `composite` through `blendMask` (nonzero: paste; eroded by one pixel on
  // return) by the mean-value clone over roi grown by one pixel. Modes 0
  // and 2 equalise the source's colours toward the composite first; mode 2
  // keeps them only when the faces stay alike (both rectangles given) and
  // comes back 0 or 1. Nothing happens, mode unchanged, unless all four
  // images are 8-bit of one size (3, 1, 3, 1 channels) with roi inside them,
  // or when the work copies cannot be had.
  void CompositeImageByMask(const QvImage* source, const QvImage* sourceValid, QvImage* composite,
                            const QvImage* blendMask, const QvRect& roi, ImageEqualizationMode& mode,
                            ImageCompositeMode compositeMode, const QvRect* sourceFace, const QvRect* compositeFace);
  // After a paste: drops the replaced face and faces reaching outside the
  // working image from the composite-face list, and adds the pasted face
  // (index pastedFaceIndex, when in candidateImageFaces) mapped through the
  // candidate-to-composite homography as a new face of the composite image.
  // Nothing for a null image or homography, or an unknown image id.
  void RestoreCompositeFaces(int compositeImageId, QvImage* workingImage, int groupFaceId,
                             const std::vector<int32_t>& candidateImageFaces, const float* candidateToComposite,
                             int replacedFaceIndex, int pastedFaceIndex);
  // The image's preview copy fitted into the preview square, resized from
  // fullImage or, when null, from the host's pixels; kept when already of
  // that size, null when the host cannot give the image.
  void CacheBlendingImage(int imageIndex, QvImage* fullImage);
  // Clone records over `rect` of an 8-bit image, no copy: rectangles
  // (0, 0, rect width, rect height), the image's stride, the data at rect's
  // top-left pixel.
  static CloneImage QvImageToCloneImage(const QvImage* image, const QvRect& rect);
  static CloneMask QvImageToCloneMask(const QvImage* image, const QvRect& rect);

  // Gives workers 0 to n - 1 their filled task slots, waits for all of them
  // and clears their parameters; false when a worker's cycle failed or its
  // thread does not run (its task then did not happen).
  bool DoMultiThreadProcess(int n);

  int WorkerCount() const { return m_nWorkerCount; }
  FS_WorkerTask& WorkerTask(int i) { return m_pWorkerTasks[size_t(i)]; }
  AlignmentResizeMethod GetAlignmentResizeMethod() const { return m_nAlignmentResizeMethod; }
  const std::string& DebugDumpFolder() const { return m_strDebugDumpFolder; }

  // Face scoring (FaceSwapFaceScore.cpp). The score of the face at `face`
  // (original pixels) of the full-size grey image: eye measure plus smile
  // measure, higher is better.
  float ComputeFaceScore(const QvImage* grey, const engutil::QvRect& face);
  // The 96 x 96 patch normalised by the eyes (at (24, 20) and (72, 20), or
  // for the mouth patch at (18, -20) and (78, -20)) into the first 96 x 96
  // pixels of a one-channel destination; equal eyes give an all-0 patch.
  // False, nothing written, for a destination smaller than 96 x 96 (or not
  // 8-bit one-channel).
  static bool AffineTransformFaceByEyePos(const QvImage* src, QvImage* dst, const engutil::QvPoint& first,
                                          const engutil::QvPoint& second, bool mouthPatch);
  // The eye patch of an image that is one face; false, nothing written, as
  // AffineTransformFaceByEyePos.
  static bool AlignFaceImage(const QvImage* face, QvImage* dst);
  // The eye measure of the detections on an eye patch (the two with the
  // most votes count) and its weak part; the smile measure of a smile
  // decision and response.
  static float EyeScore(std::vector<BoostEye> eyes, float* eyeMin);
  static float SmileScore(bool smiling, float response, int32_t baseMethod);
  // The head-turn ratios of the eye centres and the nose; 0 where the eyes
  // coincide or the nose lies on the eye line.
  static void FeatureRatios(const engutil::QvPoint2D32f& firstEye, const engutil::QvPoint2D32f& secondEye, const engutil::QvPoint2D32f& nose,
                            float& ratio1, float& ratio2);
  // The seven feature points of the face at `face` (original pixels), found
  // upright (kind 1) or on the crop turned by -30 or +30 degrees (kinds 0
  // and 2), in pixels of `grey`: the eye centres, their midpoint, the nose,
  // the mouth corners and the mouth centre. False, points untouched, when
  // the crop or the fit fails.
  bool FaceFeaturePoints(const QvImage* grey, const engutil::QvRect& face, int32_t kind,
                         engutil::QvPoint2D32f points[7]);
  // The crop the points are fitted on: the face grown by its own size on
  // every side, clipped (its place in *region), turned for kinds 0 and 2
  // about the face centre *centre (crop pixels, integer halves).
  static engutil::QvImagePtr FeatureCrop(const QvImage* grey, const engutil::QvRect& face, int32_t kind,
                                         engutil::QvRect* region, engutil::QvPoint2D32f* centre);
  // A point of the crop of `kind` back in the unturned crop, turned about
  // `centre` by -`degrees` (kind 0) or +`degrees` (kind 2).
  static engutil::QvPoint2D32f TurnBack(const engutil::QvPoint2D32f& p, const engutil::QvPoint2D32f& centre,
                                        int32_t kind, float degrees);
  // Saves the crop of `face` grown by its own size (clipped) of the colour
  // image with filled circles at the feature points 0, 1, 3, 4 and 5 as
  // "<folder>/<stem>_face_<k>.png"; false when nothing was saved.
  static bool DumpFeatureCrop(const QvImage* colour, const engutil::QvRect& face,
                              const engutil::QvPoint2D32f points[7], const std::string& folder,
                              const std::string& stem, int k);
  // The file stem of a path: after its last slash or backslash, up to its
  // last dot.
  static std::string DumpStem(const std::string& path);
  // The feature points and ratios of the listed faces (indices into
  // m_vecFaces) on the full-size one-channel grey image they were found on;
  // the analysis-scale records at the same indices get the points scaled to
  // the analysis size and the same ratios. A face whose fit fails gets zero
  // points and ratios in both. Nothing is done for another image kind.
  void DetectFaceFeatures(const QvImage* grey, const std::vector<int32_t>& faceIndices);
  // The two head-turn ratios of a face from its eye centres and its nose.
  static void ComputeFaceFeatureRatio(FaceInfo& face);
  // With the face-features switch set and a dump folder given, saves each
  // face of the image with its feature points (DumpFeatureCrop) from the
  // full-size colour image into that folder, numbered by its place in the
  // image's face list.
  void DumpFaceFeatures(const QvImage* colour, const ImageInfo& image);

  // ---- the seam and alpha mask of a paste (FaceSwapSeam.cpp) ----
  // Labels are 8-bit one-channel: 255 take the source (candidate), 0 keep
  // the destination (composite), 1 ... 254 a preference for the cut (128
  // none). After a cut every label inside its region is 0 or 255; labels
  // outside it are not changed.
  enum REPLACED_MODE : int32_t { REPLACE_ALL = 0, REPLACE_IF_GREATER = 1, REPLACE_IF_LESS = 2 };
  // The cut between the warped source (BGR, valid where sourceValid is 255)
  // and the destination inside roi, run at `scale` (< 1: the region resized
  // to rint(side x scale)). Labels, sourceValid and source AND the rim of the
  // warped area and the region's border (except along the image's border)
  // go to the destination. Nothing is done (cost 0) for images missing or of
  // other sizes or kinds, or a region that is empty or leaves them. The four
  // images' regions of interest are left cleared.
  void ComputeBestSeam(QvImage* labels, QvImage* source, QvImage* sourceValid, QvImage* destination,
                       const QvRect& roi, float scale, bool equalizeAlways, float* seamCost,
                       const CompositeInfo* info) const;
  // Where the seam cut writes its pictures: the debug folder when the
  // switch is on and a folder is set, else nowhere.
  const char* GraphcutDumpFolder() const {
    return m_bDumpGraphcutInfo && !m_strDebugDumpFolder.empty() ? m_strDebugDumpFolder.c_str() : nullptr;
  }
  // The same at the scale that brings the region's shorter side to 200
  // pixels (1 when a side is 200 or less); that scale.
  float ComputeBestSeamInScaleSize(QvImage* labels, QvImage* source, QvImage* sourceValid, QvImage* destination,
                                   const QvRect& roi, bool equalizeAlways, float* seamCost,
                                   const CompositeInfo* info) const;
  void ComputeBestSeamInOriginalSize(QvImage* labels, QvImage* source, QvImage* sourceValid,
                                     QvImage* destination, const QvRect& roi, bool equalizeAlways, float* seamCost,
                                     const CompositeInfo* info) const;
  // A 0 / 255 seam mask cut again at full resolution in a band of
  // 4 x rint(1 / s) + 1 pixels either side of its edge (s the reduced cut's
  // scale); nothing for images of different sizes or a mask without labels.
  void RefineGraphCutRegion(QvImage* labels, QvImage* source, QvImage* sourceValid, QvImage* destination) const;
  // Softens the labels of a reduced cut image (roi: the unscaled region it
  // was cut from) toward the two faces and away from the other faces.
  static void AdjustAlphaMaskByCompositeInfo(QvImage* labels, const QvRect& roi, const CompositeInfo& info,
                                             float scale);
  // One soft capsule per rectangle, combined into map by per-pixel maximum.
  static void DrawBackgroundRegionByFaceRect(QvImage* map, const std::vector<QvRect>& rects);
  // Map overwritten with two soft capsules of `size` at the centres.
  static void DrawForegroundRegionByFaceRect(QvImage* map, const engutil::QvPoint& centre1,
                                             const engutil::QvPoint& centre2, int size);
  // 255 lines over the eyes, nose and mouth of the face mapped by H.
  static void MarkMustReplaceRegionBasedOnFaceFeatures(QvImage* labels, const FaceInfo& face, const float* H);
  // The labels of an image-mode swap: the region around both faces 128, a
  // 255 line between their centres, the other composite faces toward 1;
  // the cut region in roi.
  void DrawAlphaMapAccordingToFaceInfo(const float* H, QvImage* labels, QvRect& roi, int baseFaceId,
                                       QvRect baseFaceRect, QvRect candidateFaceRect) const;
  // The faces around one paste (the first argument is not read); indices
  // outside their lists give no rectangle.
  CompositeInfo GetCompositeInfo(int, int baseFaceIndex, int candidateImageIndex, int candidateFaceIndex,
                                 const float* H, const QvImage* compositeImage, const QvRect& roi) const;
  // Over the one-channel region: edge at its rim rising to inner at depth
  // `width`, written by `mode`.
  void DrawGradientRect(QvImage* image, uint8_t inner, uint8_t edge, int width, REPLACED_MODE mode) const;
  // The disc inscribed in the region, filled with value.
  void DrawCircle(QvImage* image, uint8_t value) const;
  // A 255 line of half-width radius between the two points mapped by H.
  static void DrawBrushOnMaskUseAlignedPoints(QvImage* mask, const engutil::QvPoint2D32f& p1,
                                              const engutil::QvPoint2D32f& p2, const float* H, int radius,
                                              bool noCapAtP1, bool noCapAtP2);
  // Whether the closed intervals [a0, a1] and [b0, b1] share a point.
  static bool IsSegmentOverlap(int a0, int a1, int b0, int b1);
  // On region-sized labels and source mask: labels AND the mask, then 0 on
  // the mask's boundary except along the image border (roi placed in an
  // image of imageSize).
  static void SetBackgroundPixelsBySrcValidRegion(QvImage* labels, QvImage* sourceValid, QvRect roi,
                                                  engutil::QvSize imageSize);
  // The composite's faces (indices into the working face list).
  std::vector<int32_t>& CompositeFaces() { return m_vecCompositeFaces; }

  // ---- composite by face and the swap list (FaceSwapSwapList.cpp) ----
  // The swap list holds one entry per face of the base image, keyed by its
  // base face index (an index into the active face list), kept ordered by
  // the base faces' areas, smallest first.
  //
  // The paste of one face into the host's preview composite after the
  // checks of CompositeByFaceEx: the entry updated, the decisions and the
  // original-size homography recorded, the list pushed for undo.
  HRESULT DoCompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                            const FS_FaceInfo* faces, int faceCount, float* homography, YK_MaskImage mask);
  // The face of the same person as face faceIndex in image targetImageId
  // (first match in its correspondence list); false when there is none
  // (targetImageIndex -1 for an unknown image).
  bool GetTargetFace(int faceIndex, int targetImageId, int& targetImageIndex, int& targetFaceIndex);
  // The swap list rebuilt unreplaced for the image's faces, the undo
  // history restarted with it; false, nothing changed, for an unknown id.
  bool SwitchBaseImage(int imageId);
  // The entry keyed baseFaceIndex set to the swap (its decisions cleared),
  // then the list sorted by base face area.
  void UpdateFaceSwapList(int baseFaceIndex, int swapFaceIndex, int swapImageIndex, FS_CompositeFaceMode mode);
  // The composite's faces from the host's list by id; false, emptied, when
  // an id is not a face of the session.
  bool FeedToCompositeFaces(const FS_FaceInfo* faces, int count);
  // The first entry keyed baseFaceIndex; null when none.
  CompositeAction* SwapEntry(int baseFaceIndex);
  // The decisions or the homography of the first entry keyed baseFaceIndex.
  void UpdateSwapAlgorithmDecision(int baseFaceIndex, bool usePureFaceHomography, bool faceAlignFallback,
                                   bool equalized);
  void UpdateSwapHomography(int baseFaceIndex, const float* homography);
  // The first composite face whose group face is face faceIndex; -1 when none.
  int GetCompositeFaceIndexOfAllFaces(int faceIndex) const;
  // Whether the two images have the same original size.
  bool IsCanReferenceGlobalMV(int imageIndex1, int imageIndex2) const;
  // Whether a listed face and rect cover at least 60 percent of each other.
  bool IsHaveSimiarFace(const std::vector<int32_t>& faceIndices, const QvRect& rect) const;
  int32_t BaseImageId() const { return m_nBaseImageId; }

  // ---- auto-swap (FaceSwapAutoSwap.cpp) ----
  // The face auto-swap takes for base face index baseFaceIndex: the best
  // face of similar pose when one scores above it, else the best of any
  // pose, else the face itself; its image's index in imageIndex.
  int ChooseAutoswapFace(int baseFaceIndex, int& imageIndex) const;
  // One auto-swap run: the face choice into the swap list, then the
  // composition; the state to report.
  FS_State Proc_Autoswap(YK_Image result, int baseImageId);
  // The swap list replayed onto copies of the base image, the preview-size
  // picture into result and the union of the pasted regions into mask:
  // 0 done, 1 failed, 2 cancelled (the session then reset).
  int MakeCompositeImageBySwapSequence(YK_Image result, int baseImageId, YK_MaskImage mask);
  // The session reset after a cancelled run (ClearAnalyzeData's).
  void DoCancelAutoSwap();
  // The alignment a composition runs for an entry in place of the one of
  // its mode (a test's stand-in); an empty function restores the modes'.
  // It gets the entry, the preview composite, the homography buffer and
  // its compute switch, the per-face mask, the equalisation mode and the
  // engine's two alignment decisions.
  using SwapAlignFunction =
      std::function<HRESULT(const CompositeAction& entry, QvImage* outputComposite, float* homography,
                            bool computeHomography, QvImage* labels, ImageEqualizationMode& equalization,
                            bool& usePureFaceHomography, bool& faceAlignFallback)>;
  void SetSwapAlignFunction(SwapAlignFunction f) { m_swapAlign = std::move(f); }

  // ---- production (FaceSwapProduction.cpp) ----
  // Waits for a run in progress or started, then starts one on
  // m_WorkThread with the cancel flag cleared (on the calling thread when no
  // thread can be had); `scratch`, if any, is released after the run.
  void StartProduction(YK_Image result, YK_MaskImage mask, QvImage* scratch);
  // One run and its state sent, the task's scratch released in between.
  void RunProductionTask(FS_ProductionTask& task);
  // The base and swap images reloaded from the host, the swap list replayed
  // at original size with the entries' recorded choices (the swap-list
  // stand-in alignment too), the picture into result and the union of the
  // pasted regions into mask. Both must have the base's original size.
  FS_State Proc_Production(YK_Image result, YK_MaskImage mask);
  // ---- candidates and the manual edit (FaceSwapManualEdit.cpp) ----
  // The images that could fill the region painted on image imageId: the
  // mask's content box grown by 0.15 of its size, mapped into each image of
  // the session through the painted image's entry for it (the identity when
  // none), cut to that image, kept when not empty. False, out empty, for an
  // unknown image or a refused mask.
  bool CollectMaskCandidates(YK_MaskImage mask, int imageId, std::vector<FS_CandidateInfo>& out) const;
  // H := H T(-p) R T(p) (R: `angle` degrees, from +x toward +y, times
  // `scale`) when the angle is not 0 or the scale not 1, then H := H T(tx, ty)
  // when the move is not 0. Nothing for a null H.
  static void AdjustHomography(float* H, int tx, int ty, int angle, float scale, const engutil::QvPoint& p);
  // Whether all four edit indices are set.
  bool IsManualEditOpen() const;
  // The edit's homography (base to target, analysis pixels) and its target
  // image's copy.
  const float* ManualEditHomography() const { return m_fManualEditHomography; }
  const QvImage* ManualEditImage() const { return m_pManualEditImage; }
  // The eye detector the face score uses, for tests that lift its time
  // limit (a loaded machine would otherwise decide what it finds).
  BoostEyeDetector& EyeDetectorForTest() { return m_EyeDetector; }

  // ---- face-mode alignment to the composite (FaceSwapFaceAlign.cpp) ----
  // Homographies map base (composite) points to candidate points; warping
  // the candidate with one gives it in the base frame. Faces come from the
  // working face list; the argument checks use m_vecFaces.
  //
  // Pastes the candidate face aligned by its eyes and nose: S_OK with the
  // face homography used written back, E_FAIL (nothing written) for null
  // images or homography, a mask not of the working base image's size, a
  // face that is not of its image, or a face homography that is not finite.
  HRESULT AlignFaceToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                   int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                   QvImage* candidateOutput, QvImage* outputComposite, float* homography,
                                   bool computeHomography, QvImage* labels, ImageEqualizationMode& equalization,
                                   int restoreFaceIndex);
  // The warp, labels, seam and paste with the face homography H.
  HRESULT DoAlignFaceToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                     int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                     QvImage* candidateOutput, QvImage* outputComposite, const float* H,
                                     QvImage* labels, ImageEqualizationMode& equalization, int restoreFaceIndex);
  // After an alignment's work: on success the homography used copied to
  // the caller's and any open manual edit closed; the result passed on.
  HRESULT FinishAlignment(HRESULT result, const float* used, float* homography);
  // The checks both alignment entries make before any work.
  bool CheckAlignmentArguments(int baseImageIndex, int baseFaceIndex, const QvImage* workingBase,
                               int candidateImageIndex, int candidateFaceIndex, const QvImage* candidateWorking,
                               const float* homography, const QvImage* labels) const;
  // The image homography (stored match, or the local one around the faces)
  // and the face homography corrected by the eyes and nose.
  void GetHomographyInFaceMode(float* imageH, float* faceH, int baseImageIndex, int baseFaceIndex,
                               int candidateImageIndex, int candidateFaceIndex);
  // The feature homography of the pair computed again and stored in both
  // images' entries for each other.
  void UpdatePreciseImageMatchInfo(int i, int j);
  // The homography of the regions around the two faces from the pair's
  // stored matches; false, H untouched, when it cannot be had.
  bool GetLocalHomography(int baseImageIndex, int baseFaceIndex, int candidateImageIndex, int candidateFaceIndex,
                          float* H);
  // The face's box in the image's analysis pixels.
  bool GetAlignmentFaceInfoByFaceIndex(const ImageInfo& image, int faceIndex, AlignmentFaceInfo& out) const;
  // H turned so the mapped base eye line runs along the candidate's, moved
  // so the mapped base nose lands on the candidate's; the pure similarity
  // instead when H scales the eye distance by more than 1.21.
  void RefineHomographyByFace(const FaceInfo& base, const FaceInfo& candidate, const float* H, float* out);
  // Rotation, uniform scale and translation putting the base eyes and nose
  // onto the candidate's.
  void ComputePureFaceHomography(const FaceInfo& base, const FaceInfo& candidate, float* out, AffineTransform&);
  // H := S(to) H S(from)^-1, S(s) = diag(sx, sy, 1).
  void RescaleHomography(float* H, const ImageScale& from, const ImageScale& to) const;
  // Clears the labels, then the alignment of the composite mode (0 image,
  // 1 face); 0 for another mode.
  HRESULT SwapSingleFace(QvImage* workingBase, QvImage* candidateWorking, QvImage* candidateOutput,
                         QvImage* outputComposite, int baseImageIndex, int candidateImageIndex, int restoreFaceIndex,
                         int baseFaceIndex, int candidateFaceIndex, float* homography, bool computeHomography,
                         QvImage* labels, ImageEqualizationMode& equalization);
  // The face-mode labels, warp and seam at working size inside the region
  // around both faces (written to roi); the seam's scale.
  float CompositeFaceBasedOnFaceAlign(QvImage* labels, const float* H, const float* Hinv, QvImage* candidateWorking,
                                      QvImage* W, QvImage* V, QvImage* workingBase, QvRect& roi, FaceInfo base,
                                      FaceInfo candidate, AffineTransform& transform, float* seamCost);
  // The rotation taking the direction a1 -> a2 onto b1 -> b2 (identity when
  // either has no length) into the 3 x 3 matrix out.
  static void GetRotateMatrixByEyes(engutil::TqMatrix<float>& out, const QvPoint2D32f& a1, const QvPoint2D32f& a2,
                                    const QvPoint2D32f& b1, const QvPoint2D32f& b2);
  static void PointListAffineTranform(QvPoint2D32f* points, int count, const float* H);
  // A rectangle of `size` centred on r's centre mapped by H.
  static void TransformRectToFixedSize(const QvRect& r, const float* H, QvRect& out, const engutil::QvSize& size);
  // 1 after resizing (algorithm 1 linear, 2 super-sampling, 3 nearest);
  // 0 for a null image or differing channel counts.
  static int ResizeImage(QvImage* src, QvImage* dst, engutil::Ambrel_Resize_Algorithm algorithm);
  // The equalised pair of regions around two faces (rect1, rect2) in images
  // of size1 and size2: each grown by 3 widths sideways, 3 heights up and
  // 1.5 down and clipped, then both brought to the larger width and height
  // (at least 150) inside their images.
  static void DetermineLocalAlignmentROI(QvRect& roi1, QvRect& roi2, const engutil::QvSize& size1,
                                         const engutil::QvSize& size2, const QvRect& rect1, const QvRect& rect2);
  // rect grown to width x height (half the difference left or top, the rest
  // right or bottom), pushed back inside, at most the image's size.
  static QvRect ExpandROIToTargetSize(const QvRect& rect, int width, int height, const engutil::QvSize& size);
  // The output stage of both alignments: H (working size) carried to the
  // output sizes, the candidate output warped, the labels resized, the
  // paste, then the composite's faces through Hinv. E_FAIL when the output
  // buffers cannot be had.
  HRESULT PasteAtOutputSize(int baseImageIndex, int baseFaceIndex, QvImage* workingBase, int candidateImageIndex,
                            int candidateFaceIndex, QvImage* candidateWorking, QvImage* candidateOutput,
                            QvImage* outputComposite, const float* H, const float* Hinv, const QvRect& roi,
                            QvImage* labels, ImageEqualizationMode& equalization, ImageCompositeMode compositeMode,
                            int restoreFaceIndex);

  // ---- image-mode alignment and original-size refinement
  // (FaceSwapImageAlign.cpp, FaceSwapRefine.cpp) ----
  // Pastes the candidate face aligned by the image region around it (or by
  // the face homography when the poses or seams call for it): S_OK with the
  // homography used written back; E_FAIL as AlignFaceToCompositeFace.
  HRESULT AlignImageToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                    int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                    QvImage* candidateOutput, QvImage* outputComposite, float* homography,
                                    bool computeHomography, QvImage* labels, ImageEqualizationMode& equalization,
                                    int restoreFaceIndex);
  HRESULT DoAlignImageToCompositeFace(int baseImageIndex, int baseFaceIndex, QvImage* workingBase,
                                      int candidateImageIndex, int candidateFaceIndex, QvImage* candidateWorking,
                                      QvImage* candidateOutput, QvImage* outputComposite, const float* imageH,
                                      const float* faceH, float* chosenH, QvImage* labels,
                                      ImageEqualizationMode& equalization, int restoreFaceIndex);
  // The image-mode labels (other composite faces kept), warp and seam for H
  // inside the wide region around both faces (written to roi).
  void CompositeFaceBasedOnImageAlign(QvImage* labels, const float* H, const float* Hinv, QvImage* workingBase,
                                      int baseImageIndex, int baseFaceIndex, QvImage* candidateWorking,
                                      int candidateImageIndex, int candidateFaceIndex, QvImage* W, QvImage* V,
                                      QvRect& roi, const FaceInfo& base, const FaceInfo& candidate,
                                      AffineTransform& transform, float* seamCost);
  // The decision's measures: the nose offset t of the image homography
  // (infinite for a face without size or points that are not finite), the
  // pose difference p and the offset the poses allow.
  static float NoseOffset(const FaceInfo& base, const FaceInfo& candidate, const float* Hinv);
  static float PoseDifference(const FaceInfo& base, const FaceInfo& candidate);
  static float AllowedNoseOffset(float p) { return 0.16f * p + 0.27f; }
  // Which alignments are tried (image, face) for t and the allowed offset.
  void ChooseAlignmentTries(float t, float tLimit, bool haveFaceHomography, bool& image, bool& face) const;
  // The factor the image seam's cost must exceed, as a multiple of the face
  // seam's, for the face alignment to win.
  static float FaceAlignmentFactor(float t, float p, float tLimit);
  // Whether the face alignment is chosen from the tries and seam costs
  // (costs still at the largest float were not computed).
  static bool IsFaceAlignmentChosen(bool imageTried, float t, float p, float tLimit, float imageCost,
                                    float faceCost);
  // rect := its intersection with roi (sizes below 1 become 0).
  static void ShrinkRectToMeetROI(QvRect& rect, const QvRect& roi);
  // The image homography refined at original size from block-matched
  // feature pairs; false (refined = H, or untouched for null arguments)
  // when no refinement was had.
  bool RefineHomographyAtOriginalSize(int baseImageIndex, int baseFaceIndex, QvImage* baseImage,
                                      int candidateImageIndex, int candidateFaceIndex, QvImage* candidateImage,
                                      const QvImage* W, const QvImage* V, const float* H, float* refined);
  // The stored matches of the pair as positions at original size, the
  // candidate's in the base frame, kept 8 pixels inside the base image with
  // a wholly valid 17 x 17 warp around them.
  bool CollectFeaturePairAtOriginalSize(int baseImageIndex, int candidateImageIndex, const float* H,
                                        const QvImage* V, std::vector<IA_FeaturePairInfo>& pairs) const;
  // The grey, 5 x 5 Gaussian-smoothed rect of a BGR image (borders
  // replicated); null for an empty rect or another image kind.
  static void GetLocalGreySmoothImage(const QvImage* colour, QvImage*& out, const QvRect& rect);
  bool GetLocalHomographyAtOriginalSize(int baseImageIndex, int baseFaceIndex, QvImage* baseImage,
                                        int candidateImageIndex, int candidateFaceIndex, QvImage* candidateImage,
                                        const std::vector<IA_FeaturePairInfo>& pairs, unsigned char* status,
                                        const float*, float* H);
  // One pair's block match of W's patch at point2 in the base window
  // around point1 (radius); 1 when point1 was moved to the best match.
  static int RefineFeaturePairAtOriginalSize(const QvImage* baseImage, const QvImage* W, IA_FeaturePairInfo& pair,
                                             int radius);
  // A picture of one pair's window, patch and points; the caller releases it.
  static QvImage* MakeRefineFeaturePairDebugImage(const QvImage* baseColour, const QvImage* baseGrey,
                                                  const QvRect& baseWindow, const QvImage* patchColour,
                                                  const QvImage* patchGrey, const QvRect& patchRect, int radius,
                                                  const engutil::QvPoint& basePoint,
                                                  const engutil::QvPoint& candidatePoint,
                                                  const engutil::QvPoint& refinedPoint);
  int32_t DumpCounter() const { return m_nDumpCounter; }

  // The analysis-size copy of the host's image; false (image null) when the
  // host cannot give it. With `zeroWhenMissing` a zero image is still made.
  bool RequestReducedImage(const ImageInfo& image, QvImage*& reduced, bool zeroWhenMissing);
  // Decisions taken at working size and replayed at original size.
  bool& UsePureFaceHomography() { return m_bUsePureFaceHomography; }
  bool& FaceAlignFallback() { return m_bFaceAlignFallback; }
  // The manual edit's base image, base face, target image, target face.
  void ManualEditIndices(int32_t out[4]) const {
    out[0] = m_nManualEditBaseImage;
    out[1] = m_nManualEditBaseFace;
    out[2] = m_nManualEditTargetImage;
    out[3] = m_nManualEditTargetFace;
  }
  void SetManualEditIndices(const int32_t in[4]) {
    m_nManualEditBaseImage = in[0];
    m_nManualEditBaseFace = in[1];
    m_nManualEditTargetImage = in[2];
    m_nManualEditTargetFace = in[3];
  }

  // ---- image matching and face correspondence (FaceSwapMatching.cpp) ----
  // Every image's match entries for every image of the session, itself
  // first: photo mode by features, n (n - 1) / 2 alignments, the reverse
  // entry by inversion; webcam mode by the global motion between frames of
  // one size and alike brightness, else by features. A cancel between pairs
  // resets the analysis data.
  void DetermineImageMatchInfoQELMode();
  void DetermineImageMatchInfoWebCamMode();
  // The homography from image a to image b (indices into m_vecImages) and
  // its inverse; with the align-info switch also the aligner's debug images.
  // False, both the identity, when the alignment fails or an index is
  // outside the session.
  bool GetHomography(ImageAligner& aligner, int a, int b, const std::vector<IA_FeatureMatchInfo>* matches,
                     std::vector<IA_FeatureMatchInfo>* inliers, float* H, float* Hinv,
                     const QvPoint2D32f* motion);
  // Links the faces of one person across the analysed images, closest
  // pairs first, by face centres mapped through each pair's homography.
  void FindCorrespondingFaces(std::vector<ImageInfo>& images);
  // At least 30 matches, 15 of them (by their first feature) within the
  // face grown by twice its size on every side, and those a larger share of
  // the matches than a third of the image share the region covers.
  static bool IsAlignmentResultValid(const engutil::QvSize& imageSize, const QvRect& face,
                                     const std::vector<SIFTFeature>& features,
                                     const std::vector<IA_FeatureMatchInfo>& matches);
  // The session as right after its images were added: ids and paths kept,
  // everything else reset, the image id counter kept.
  void ClearAnalyzeData();
  // The pair alignment GetHomography makes in place of the aligner's Align
  // (a test's stand-in); an empty function restores Align.
  using PairAlignFunction =
      std::function<int32_t(ImageAligner& aligner, int a, int b, float* H,
                            const std::vector<IA_FeatureMatchInfo>* matches,
                            std::vector<IA_FeatureMatchInfo>* inliers, const QvPoint2D32f* motion)>;
  void SetPairAlignFunction(PairAlignFunction f) { m_pairAlign = std::move(f); }

  // ---- the analysis run (FaceSwapAnalysis.cpp) ----
  // A three-channel B, G, R image into a one-channel image of its size,
  // in bands of about 150 rows on the workers (one piece on the calling
  // thread for fewer than 300 rows or a single worker). Nothing for null
  // images, other channel counts or sizes that differ.
  void MultiThreadBGRToGray(const QvImage* src, QvImage* dst);
  // The first rows of the bands a conversion of `height` rows is split
  // into, then `height`: {0, height} for one piece.
  std::vector<int32_t> GreyBandBounds(int32_t height) const;
  // One band's conversion (a worker's grey task).
  static void Proc_BGRToGray(const FS_TParam_BGRToGray* band);
  // The faces of the full-size colour image found on its detection copy
  // (fitted into 1200 x 1200), appended to both face lists with new ids and
  // scored on the full-size grey image; the image's face indices and score.
  void DetectFaces(const QvImage* colour, const QvImage* grey, ImageInfo& image);
  // The detector's faces with their rectangles scaled by `scale` and kept
  // inside width x height (ScaleRect); every other field copied.
  void RescaleFaces(const std::vector<engutil::BoostFace>& in, std::vector<engutil::BoostFace>& out,
                    const ImageScale& scale, int width, int height) const;
  // The analysis size and scale of the image and the SIFT features of its
  // analysis copy (fitted into 800 x 800).
  void DetectFeatures(QvImage* colour, ImageInfo& image);
  // The face boxes the aligner weighs features by: the analysis-scale
  // rectangles and kinds of the image's faces.
  void PrepareAlignmentFaceInfo(ImageInfo& image) const;
  // Each feature's location class and weight relative to the face boxes:
  // inside a face (1), in the body box below one (3, 0.5), in the band
  // around one (2, 1 ... 3), else as extracted.
  static void AssignFeatureLocationWeights(ImageInfo& image);
  // The analysis-size copy of `src` into *colour and, when `grey` is
  // given, its one-channel conversion into *grey (both replaced). Nothing
  // for a null source or colour address.
  void CreateScaleImage(const QvImage* src, QvImage** grey, QvImage** colour);
  // Writes nothing (the raw-file switch has no output).
  static void GenerateRawImageFile(const char* path, const QvImage* image);
  // The resize mode of the analysis copies: linear for setting 0, else
  // super-sampling.
  int AnalysisResizeMode() const;

  // ---- scale conversions (FaceSwapScale.cpp); scales are original over
  // reduced size, rounding to nearest with ties to even ----
  // x, y, width, height times the scale, the corner kept inside
  // width x height and the size cut at its edge.
  void ScaleRect(QvRect& rect, const ImageScale& scale, int width, int height) const;
  // An analysis-scale face rectangle in the pixels of the image of
  // `imageRect`'s size; unchanged when that image needs no reduction.
  void RescaleFace(FaceInfo& face, const QvRect& imageRect) const;
  void RescaleFeatures(QvPoint2D32f* points, int count, const ImageScale& scale) const;
  void RescaleFeatures(const QvPoint2D32f* in, QvPoint2D32f* out, int count, const ImageScale& scale) const;
  void RescaleFeatures(std::vector<SIFTFeature>& features, const ImageScale& scale);
  // S(target) x H x S(source)^-1, S(s) = diag(fScaleX, fScaleY, 1): a
  // homography between images at the source scales re-expressed between
  // the images at the target scales.
  void RescaleHomography(const float* in, float* out, const ImageScale& source, const ImageScale& target) const;

 private:
  void InitWorkThreads();
  void UnInitWorkThreads();
  static void* Thread_FaceSwap(void* pTask);
  // The analysis run on m_WorkThread; the run sends its final state.
  static void* Thread_Analyze(void* pOwner);
  // The auto-swap run on m_WorkThread (its task is m_AutoswapTask).
  static void* Thread_Autoswap(void* pTask);
  // The production run on m_WorkThread (its task is m_ProductionTask).
  static void* Thread_Production(void* pTask);
  void Proc_Analyze();
  // Releases the analysis, preview and grey copies of every image.
  void ReleaseSessionImages();

  // Host link.
  void* m_pImageCallbackData = nullptr;
  FS_RequestImageSizeCallback m_pfnRequestImageSize = nullptr;
  FS_RequestImageBufferCallback m_pfnRequestImageBuffer = nullptr;
  void* m_pStateCallbackData = nullptr;
  FS_StateCallback m_pfnStateCallback = nullptr;

  // Threads (the worker pool is made in the constructor's body).
  SmileShutter m_SmileShutter;
  engutil::PThreadControl m_WorkThread;
  FS_AutoswapTask m_AutoswapTask;
  FS_ProductionTask m_ProductionTask;
  int32_t m_nWorkerCount = 1;
  std::unique_ptr<engutil::PThreadControl[]> m_pWorkers;
  std::unique_ptr<FS_WorkerTask[]> m_pWorkerTasks;

  // Detectors and tools.
  engutil::BoostFaceDetector m_FaceDetector;
  MeanValueClone m_MeanValueClone;
  engutil::FAAligner m_FaceAligner;
  engutil::RegFaceShapeAligner m_ShapeAligner;
  BoostEyeDetector m_EyeDetector;

  // Session data.
  std::vector<ImageInfo> m_vecImages;
  std::vector<FaceInfo> m_vecFaces;
  std::vector<FaceInfo> m_vecPreviewFaces;
  std::vector<CompositeAction> m_vecSwapList;
  std::vector<int32_t> m_vecCompositeFaces;
  int32_t m_nBaseImageId = -1;
  int32_t m_nProductionWidth = 0;
  int32_t m_nProductionHeight = 0;
  int32_t m_nWorkingSize = 0;
  FS_SwapMode m_nSwapMode = FS_SWAP_MODE_PHOTO;
  int32_t m_nPreviewMaxSize = 0;
  int32_t m_nImageIdCounter = 0;
  int32_t m_nFaceIdCounter = 0;
  std::atomic<int32_t> m_nAnalyzedImageCount{0};
  std::vector<BoostEye> m_vecEyes;
  QvImage* m_pEyeImage = nullptr;
  std::vector<FS_SwapedFaceInfo> m_vecSwapedFaces;
  std::atomic<int32_t> m_nAutoswapDone{0};
  std::atomic<int32_t> m_nAutoswapTotal{1};
  int32_t m_nManualEditBaseImage = -1;
  int32_t m_nManualEditBaseFace = -1;
  int32_t m_nManualEditTargetImage = -1;
  int32_t m_nManualEditTargetFace = -1;
  float m_fManualEditHomography[9] = {};
  QvImage* m_pManualEditImage = nullptr;
  FS_CompositeFaceMode m_nCompositeFaceMode = FS_COMPOSITE_BY_IMAGE;
  bool m_bUsePureFaceHomography = false;
  bool m_bFaceAlignFallback = false;

  // Fixed sizes.
  const int32_t m_nDetectMaxWidth = 1200;
  const int32_t m_nDetectMaxHeight = 1200;
  const int32_t m_nAnalyzeMaxWidth = 800;
  const int32_t m_nAnalyzeMaxHeight = 800;
  const float m_fFaceRotateDegree = 30.0f;

  // Settings.
  bool m_bAlignFaceThroughRotation = true;
  bool m_bGuessStaticCamera = false;
  bool m_bRefineGraphcutBoundary = false;
  bool m_bNewAlgorithm = false;
  bool m_bCompositeModeAutoDecision = true;
  bool m_bRefineImageAlignment = true;
  bool m_bGenerateRawImageFile = false;
  AlignmentResizeMethod m_nAlignmentResizeMethod = ALIGNMENT_RESIZE_SUPER;
  int32_t m_nAutoswapBaseMethod = 0;

  // Debug switches.
  bool m_bDumpAlignInfo = false;
  bool m_bDumpGraphcutInfo = false;
  bool m_bDumpFaceFeatures = false;
  bool m_bDumpRefineAlignmentInfo = false;
  bool m_bDumpAutoswapInfo = false;
  std::string m_strDebugDumpFolder;
  QvImage* m_pAutoswapDumpImage = nullptr;

  // Run flags.
  std::atomic<bool> m_bCancelAnalyze{false};
  std::atomic<bool> m_bCancelProduction{false};
  int32_t m_nDumpCounter = 0;
  PairAlignFunction m_pairAlign;
  SwapAlignFunction m_swapAlign;
};

}  // namespace yoska
