// The per-photo feature extractor: one object loads one photo at a time
// (pixels upright, orientation and date), finds and aligns its faces and
// describes each by its LBP histogram and keypoint descriptors. Each
// analysis thread owns one and reuses it for every photo; short-lived ones
// on the caller's stack serve single faces.
//
// Life: construct, AllocateResource, any number of photos, FreeResource.
// The work buffers live as long as the object and only grow; every request
// for memory is non-throwing and turns into a false or 0 result. One thread
// uses an object at a time; nothing inside is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engutil/shapemodel/FAAligner.h"
#include "engutil/sift/SIFTShare.h"
#include "face/base/use_opencv.h"
#include "face/detector/FaceDetector.h"
#include "face/features/FaceRecords.h"
#include "face/features/FaceSIFT.h"
#include "face/features/FaceTags.h"
#include "face/features/FeatureCache.h"
#include "face/features/LBP.h"
#include "face/features/MD5Util.h"
#include "face/include/FaceEmbedInterfaces.h"
#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

// What the caller plans to do with the object; stored, read by nothing.
using FS_ANALYZE_MODE = int32_t;

// The row stride of a packed blue-green-red picture: 3 x width + 3 rounded
// down to a multiple of 4.
constexpr int64_t PackedBGRStride(int64_t width) { return (3 * width + 3) & ~int64_t{3}; }

// The largest picture the loading takes, in bytes of its packed rows.
inline constexpr int64_t kMaxPhotoBytes = int64_t{1} << 30;

// Where the current photo's faces came from.
enum FS_Decision : int32_t {
  FS_UNDECIDED = 0,
  FS_DETECTED = 1,       // found by the detector during this analysis
  FS_FROM_METADATA = 2,  // the file's face regions
  FS_OTHER = 3,          // written back like 1, canvases built like 2
  FS_FROM_CACHE = 4,     // the feature cache
  FS_FROM_HOST = 5,      // the host's face information
};
// Whether the turned canvases must be built anew: the detector did not
// build them for the photo (every source but detection).
bool IsNeedToDoRotateImage(FS_Decision decision);

class CFeatureSelect {
 public:
  // The detection image: at most 800 x 800 grey pixels.
  static constexpr int32_t kDetectSide = 800;
  static constexpr uint32_t kDetectBytes = kDetectSide * kDetectSide;
  // The most faces a photo is taken to hold: as many of the detector's
  // smallest faces as tile its largest detection image side by side
  // (40 x 40). The detector's final merge joins faces that share most of
  // their area and drops one lying inside another, so a longer list is
  // none it gave; a cached list longer than a photo's share of this (see
  // MostFaces) is a miss.
  static constexpr int64_t kMostFaces =
      int64_t{kDetectSide / BoostFaceDetector::kSmallestFace} * (kDetectSide / BoostFaceDetector::kSmallestFace);
  // The normalised face crop: 96 x 96 grey pixels.
  static constexpr uint32_t kFaceBytes = 96 * 96;
  static constexpr int32_t kGradientSide = 95;

  // The process's feature cache, closed until the engine object opens it.
  static CFeatureCache g_feature_cache;

  // Builds the aligner, the Gaussian tables, the detector (its cascade
  // loaded beside the module, or from `cascadePath` when given) and the
  // descriptor geometry, and connects to a tag writer object of its own
  // (through the entry points of face/base/FaceEmbedEntries.h). Nothing is
  // thrown: when memory for the tables runs out, or no tag writer with both
  // views can be had, the object is unusable and AllocateResource answers 0.
  CFeatureSelect();
  explicit CFeatureSelect(const std::string& cascadePath);
  ~CFeatureSelect();
  CFeatureSelect(const CFeatureSelect&) = delete;
  CFeatureSelect& operator=(const CFeatureSelect&) = delete;

  // 1 when every work buffer the analysis needs was obtained; otherwise
  // everything is freed again and 0 is answered (another attempt may
  // follow).
  int32_t AllocateResource();
  // Empties the results and frees every work buffer, the gradient map and
  // the detector's and aligner's work memory. Harmless any number of times.
  void FreeResource();
  // Empties the four result lists.
  void Clear();

  void SetAnalyzeMode(FS_ANALYZE_MODE mode) { m_nAnalyzeMode = mode; }

  // Loads the photo into `buffer` as blue-green-red pixels, rows top to
  // bottom, rows PackedBGRStride(width) bytes, turned upright for EXIF
  // orientations 6 and 8; width and height receive the size after the
  // turn. Fills the item's photo_time (its EXIF digitised date, else the
  // file's status-change day), orientation, width and height (as stored)
  // and the load time. JPEG files (".jpg", ".JPG", ".jpeg", ".JPEG") are
  // decoded here; anything else, or with is_callback set, comes from the
  // host. False when no pixels could be had; the previous photo's results
  // are gone in every case.
  bool LoadPhotoAndTime(FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width, int& height);

  // The day code of the file's status-change time in local time; 0 when it
  // cannot be had.
  static int32_t GetFileCreateTime(const char* path);
  // The host's answers (plain callback, else Ex with the context, else 0).
  static int32_t RequestImageSize(const char* path, int& width, int& height);
  static int32_t RequestImageBuffer(const char* path, unsigned char* buffer, int width, int height, int stride);

  // The current photo's results: entry i of each list belongs to face i.
  const std::vector<FR_Face>& Faces() const { return m_Faces; }
  const std::vector<AuxTagInfo>& Tags() const { return m_Tags; }
  const std::vector<std::unique_ptr<CLBP>>& LBPFeatures() const { return m_LBPs; }
  const std::vector<std::unique_ptr<FaceSIFT>>& SIFTFeatures() const { return m_SIFTs; }

  // The last photo's timings, seconds.
  float LoadTime() const { return m_fLoadTime; }
  float ResizeTime() const { return m_fResizeTime; }
  float DetectTime() const { return m_fDetectTime; }

  // The switches the engine's analysis thread copies in before its first
  // photo.
  void SetEmbedSwitches(bool read, bool write) {
    m_bEmbedRead = read;
    m_bEmbedWrite = write;
  }
  void SetReDetectFace(bool redetect) { m_bReDetect = redetect; }
  // Whether LoadPhotoAndTime may ask the host for pixels (on by default).
  // Off, a photo the file itself cannot give is not loaded: for callers
  // that hold a lock the host's handler may need.
  void SetHostRequests(bool allowed) { m_bHostRequests = allowed; }
  bool EmbedReadSwitch() const { return m_bEmbedRead; }
  bool EmbedWriteSwitch() const { return m_bEmbedWrite; }
  bool ReDetectSwitch() const { return m_bReDetect; }

  // One face's two features (FeatureSelectFeatures.cpp). The face
  // rectangle of the 8-bit grey photo becomes a 96 x 96 face: poses 0 ... 3
  // fitted by the shape model and resampled from their eye centres, higher
  // poses stretched onto it. Its keypoint descriptors (at full and half
  // size, mirrored to lean right) are appended to `sift` when given, and its
  // pattern histogram after the lighting normalisation replaces `lbp`'s.
  // 1 when made; 0 for a null photo, a rectangle that is empty or leaves the
  // photo, a face not fitted or work memory not had (`lbp` is then
  // unchanged, `sift` may hold descriptors: callers discard both). The
  // photo's region of interest is not changed. A null `lbp` ends the
  // process.
  int ExtractFaceFeatures(CLBP* lbp, FaceSIFT* sift, TqRect faceRect, FR_FacePose pose, TqImage* photo);
  // The region of the photo handed to the shape search for a face: one face
  // width and height on each side, moved or cut to lie in a width x height
  // photo.
  static TqRect AlignmentCropRect(const TqRect& face, int width, int height);

  // Appends the descriptors of the keypoints of an 8-bit grey image of at
  // most 96 x 96 pixels found at image scale `scale` (1 or 2): positions in
  // the full face's pixels, grouped by level, then by row and column. False,
  // with nothing appended, when working memory (of the convolutions, the
  // records or the gradient map) is not had. A null argument, a larger
  // image or missing extraction buffers end the process.
  bool ExtractSIFTFeatures(const TqImage* image, int scale, FaceSIFT* sift);
  // One descriptor from a 16 x 16 patch of magnitudes and orientations
  // (radians, 0 ... 2 pi): 6 orientation bins in each of the 4 x 4 cells,
  // normalised.
  void ConstructSIFTDescriptor(const float magnitude[16][16], const float orientation[16][16],
                               float* out) const;
  // Mirrors the set left to right when its mean x is below 47.5: 1 when
  // mirrored, 0 otherwise (also for a null or empty set).
  static int MirrorSiftFeaturesIfNeeded(FaceSIFT* sift);
  // The scale space's planes, each one 96 x 96 float image: all of them (1)
  // or none (0).
  int AllocateSIFTExtractionBuffers();
  void FreeSIFTExtractionBuffers();
  bool HoldsSIFTExtractionBuffers() const { return m_SiftInput.get() != nullptr; }

  // The 96 x 96 face at the origin of `dst` resampled from `src` so that p1
  // lands on (32, 41) and p2 on (64, 41); samples outside the source are 0,
  // and so is the whole face for p1 = p2.
  static void AffineTransform(const TqImage* src, TqImage* dst, TqPoint p1, TqPoint p2);
  // The lighting normalisation of an 8-bit grey image in place: gamma,
  // difference of Gaussians, contrast equalisation, bytes (v + 10) x 12.
  // False, the image unchanged, when its working memory is not had.
  static bool PreProcess(TqImage* image);
  // The steps on a width x height float plane, rows packed.
  static void GammaTransform(float* values, int width, int height);
  // False, the plane unchanged, when the convolutions' memory is not had.
  static bool DifferenceOfGaussian(float* values, int width, int height);
  static void ContrastEqualization(float* values, int width, int height);

  // The shape search and the shape it fitted last.
  engutil::FAAligner& Aligner() { return m_Aligner; }
  const engutil::FAFace& Shape() const { return m_Shape; }


  // Faces from the host and from the photo file's metadata, and writing
  // faces back into it (FeatureSelectEmbed.cpp). The tag writer is reached
  // through the object made at construction.
  void InitFaceEmbedInterfaces();
  void UnInitFaceEmbedInterfaces();
  void SetCallbackToGetFaceInfo(void* userData, SV_FuncGetFaceInfoType get, SV_FuncFreeFaceInfoType free);
  int CallbackToGetFaceInfo(const char* path, SV_Rect** rects, SV_String** names, FR_TagType** types, int& count);
  void CallbackToFreeFaceInfo(SV_Rect** rects, SV_String** names, FR_TagType** types, int count);
  // The host's faces with pose 1 and their tags (the host's name wins over
  // the marker of its tag type). False when the host gives none or refuses;
  // a nonzero answer of 0 faces empties the lists, an answer that does not
  // make sense (a count below 0 or above 10000, missing arrays) leaves them.
  bool RetrieveFaceFromAP(const char* path, std::vector<FR_Face>& faces, std::vector<AuxTagInfo>& tags);
  // The file's face regions, rectangles in the width x height grid and
  // rotated rectangles in the alternate one. False, lists untouched, when
  // the tag writer cannot read them; true with empty lists for an empty
  // region list.
  bool RetrievesFaceFromXmpTag(const char* path, std::vector<FR_Face>& faces, std::vector<AuxTagInfo>& tags,
                               int width, int height, int altWidth, int altHeight);
  // Replaces the file's face regions by the faces; tags are written only
  // when there is one per face. False when the file cannot be updated.
  bool EmbedFaceIntoXmpTag(const char* path, const std::vector<FR_Face>& faces,
                           const std::vector<AuxTagInfo>& tags, int width, int height, int altWidth,
                           int altHeight);
  // Placeholders: 0, nothing touched.
  int32_t RetrieveFacesFromEXIF(const char* path, int32_t value, std::vector<FR_Face>& faces,
                                std::vector<AuxTagInfo>& tags);
  int32_t GetImageInfoToQueryEmbedData(const char* path, int& a, int& b, int& c, int& d);

  // Face lists compared and combined by geometry (FeatureSelectMerge.cpp).
  // The merge keeps the detected faces that no named metadata face covers
  // by 40 % of both, each with an empty tag, then every named metadata face
  // with its tag; the outputs are replaced (they may be the inputs).
  static void MergeDetectedFacesAndExifFaces(std::vector<FR_Face>& outFaces, std::vector<AuxTagInfo>& outTags,
                                             const std::vector<FR_Face>& detected,
                                             const std::vector<FR_Face>& metaFaces,
                                             const std::vector<AuxTagInfo>& metaTags);
  // One for one with edges at most 3 pixels apart, each face of `a` taking
  // the first unpaired match of `b`.
  static bool IsTwoFaceListExactlyTheSame(const std::vector<FR_Face>& a, const std::vector<FR_Face>& b);
  // Some face of `a` matches some face of `b` by edges.
  static bool IsTwoFaceListPartiallyTheSame(const std::vector<FR_Face>& a, const std::vector<FR_Face>& b);

  // The analysis of the loaded photo `image` (upright, blue-green-red) of
  // `item` (FeatureSelectDetect.cpp): its faces from the host, else from
  // its metadata or the feature cache (by the read switch), else from the
  // detector; every face's features; the rectangles back in the stored
  // grid; detected faces written to the metadata or the cache (by the
  // write switch). 1 with the four result lists filled, 0 with them empty;
  // `faceCount` receives the face count once the features were reached.
  int32_t DetectFeatures(FR_PhotoItem& item, int& faceCount, TqImage* image);
  // The detector's faces on the grey detection image, marked, scaled by
  // `scale` and fitted into the upright photo; a null image changes
  // nothing.
  void DetectFace(std::vector<FR_Face>& faces, TqImage* detectionImage, float scale, int photoWidth,
                  int photoHeight);

  // The features of one face alone: `rect` in the stored grid of the photo
  // loaded here, or in the upright grid of the loaded `image`. One LBP and
  // one descriptor set are left in the lists either way (a zeroed 96 x 96
  // histogram and no descriptors when the photo cannot be loaded), with a
  // default face record when the photo was had.
  void CalcFaceFeatureByRect(TqRect& rect, FR_PhotoItem& item);
  void CalcFaceFeatureByRect(TqRect& rect, const FR_PhotoItem& item, TqImage* image);

  // The size faces are searched at for a width x height photo (at most
  // 800 x 800) and the factor back to the photo.
  static float DetectionSize(int width, int height, TqSize& size);
  // The most faces a photo searched at `detection` size is taken to hold:
  // its smallest faces side by side (kMostFaces for 800 x 800).
  static int64_t MostFaces(TqSize detection);
  // Whether faces read from the cache for a width x height photo (upright
  // grid) are ones the detector could have given it: no more than
  // MostFaces, each inside the photo. Any other list is a miss.
  static bool CachedFacesFit(const std::vector<FR_Face>& faces, int width, int height, TqSize detection);

  // The rules for faces (FeatureSelectDetect.cpp). Importance on the image
  // the faces were found on: tiny faces among two to five, small faces
  // outside the central box or beside a much larger face lose it.
  static void IdentifyUnimportantFace(std::vector<FR_Face>& faces, const TqImage* image);
  // Scales each rectangle, squares it to its larger side plus 3 rounded
  // down to a multiple of 4 and moves it inside the photo (one pixel
  // margin; a side wider than the photo is cut to the photo).
  static void AlignFaceRects(std::vector<FR_Face>& faces, float scale, int photoWidth, int photoHeight);
  // Stored grid to upright grid (width, height: the stored size) and back
  // (the upright size), for orientations 6 and 8; others change nothing.
  static void SrcFaceRectsToOrientedFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                              int height);
  // One rectangle of the stored grid in the upright grid of a photo loaded
  // with `orientation` (6 or 8; others unchanged); width and height: the
  // upright size.
  static TqRect OrientedRect(const TqRect& rect, int orientation, int width, int height);
  static void OrientedFaceRectsToSrcFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                              int height);
  // True for an empty rectangle or one not lying inside width x height
  // with a pixel to spare on the right and bottom.
  static bool IsDataOutOfRange(const TqRect& rect, int width, int height);
  static bool IsDataOutOfRange(const std::vector<FR_Face>& faces, int width, int height);
  // The canvas holding an image of `size` turned by `angle` degrees about
  // its integer centre, and the shifts that centre it.
  static void GetRotateImageParam(TqSize size, float angle, TqSize& canvas, double& xShift, double& yShift);
  // A cheap fingerprint of an image's pixels; 0 for none.
  static uint32_t GetCheckSumValue(const TqImage* image);

  // The feature cache (FeatureCache.cpp). The lookup appends the faces
  // stored for the file hash `hash` (their rotated rectangles 0 for pose 1)
  // and answers true on a hit, also for a file stored without faces; a miss,
  // a closed cache or a list of more than kMostFaces (read no further)
  // answers false, `faces` unchanged. The insert stores the faces under the
  // hash in one transaction and then lets go of what was stored under it
  // before (a list the lookup or the analysis refused): true when all of
  // the new entry was written, false (nothing of it found) otherwise.
  static bool query_from_cache(std::vector<FR_Face>& faces, const std::string& hash);
  static bool insert_into_cache(const std::vector<FR_Face>& faces, const std::string& hash);
  MD5Util& FileHasher() { return m_MD5; }

  // Whether the construction obtained its tables and its tag writer.
  bool Usable() const { return m_bUsable; }
  const engutil::GaussianTableGenerator* GaussianTables() const {
    return m_Gaussian ? &*m_Gaussian : nullptr;
  }
  const engutil::SIFTLocalBlockStructure& BlockStructure() const { return m_BlockStructure; }
  const engutil::GradientMap2D& GradientMap() const { return m_GradientMap; }

 private:
  void Construct();
  // The host path of LoadPhotoAndTime: false when no size or buffer.
  bool LoadFromHost(const FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width, int& height);
  // The JPEG path: 1 decoded, 0 fall back to the host, -1 no buffer.
  int LoadJpeg(const FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width, int& height);

  engutil::FAAligner m_Aligner;
  engutil::FAFace m_Shape{};
  FS_ANALYZE_MODE m_nAnalyzeMode = 0;
  std::optional<engutil::GaussianTableGenerator> m_Gaussian;

  // Work buffers: the grey photo, the detection image and its two turned
  // canvases, the face crop, the feature extraction's three, the blob
  // packing.
  TqSmartPtr<unsigned char> m_GreyBuffer;
  TqSmartPtr<unsigned char> m_DetectBuffer;
  TqSmartPtr<unsigned char> m_RotatedBuffer[2];
  TqSmartPtr<unsigned char> m_FaceBuffer;
  TqSmartPtr<unsigned char> m_ExtractBuffer[3];
  TqSmartPtr<unsigned char> m_BlobBuffer;
  // The feature extraction's: [0] the equalised face the keypoints are
  // found on (reserved with the face), [1] the region handed to the shape
  // search, [2] the half-size face.
  static constexpr int kEqualisedBuffer = 0;
  static constexpr int kAlignCropBuffer = 1;
  static constexpr int kHalfFaceBuffer = 2;
  // The scale space: the input, six levels and their five differences.
  static constexpr int kSiftLevels = 6;
  TqSmartPtr<float> m_SiftInput;
  TqSmartPtr<float> m_SiftLevel[kSiftLevels];
  TqSmartPtr<float> m_SiftDiff[kSiftLevels - 1];
  engutil::GradientMap2D m_GradientMap;
  engutil::SIFTLocalBlockStructure m_BlockStructure;

  // The tag writer object's two views (null when not connected) and the
  // host's face-information callbacks.
  IFaceEmbed* m_pFaceEmbed = nullptr;
  IFaceEmbedEx* m_pFaceEmbedEx = nullptr;
  void* m_pFaceInfoUserData = nullptr;
  SV_FuncGetFaceInfoType m_pfnGetFaceInfo = nullptr;
  SV_FuncFreeFaceInfoType m_pfnFreeFaceInfo = nullptr;

  std::vector<FR_Face> m_Faces;
  std::vector<AuxTagInfo> m_Tags;
  std::vector<std::unique_ptr<CLBP>> m_LBPs;
  std::vector<std::unique_ptr<FaceSIFT>> m_SIFTs;

  float m_fLoadTime = 0;
  float m_fResizeTime = 0;
  float m_fDetectTime = 0;

  BoostFaceDetector m_Detector;
  MD5Util m_MD5;

  bool m_bEmbedRead = true;
  bool m_bEmbedWrite = true;
  bool m_bReDetect = false;
  bool m_bHostRequests = true;
  bool m_bUsable = false;
};

}  // namespace VX_FACE_NS
}  // namespace face
