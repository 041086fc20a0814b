// What a swap session knows: each image with its analysis results, each face
// (held twice at the same index: original pixels in m_vecFaces, analysis
// pixels in m_vecPreviewFaces), the relation of an image to another, what
// the seam around a pasted face must know, and one entry of the swap list.
// Images and faces are named by ids counted from 0 within a session; inside,
// most work is done by their indices in the object's lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/include/YoskaInterfaces.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"

namespace yoska {

using engutil::QvImage;

// Original size over scaled size, per axis.
struct ImageScale {
  float fScaleX = 1.0f;
  float fScaleY = 1.0f;
};

// The relation of one image to another of the session.
struct ImageMatchInfo {
  int32_t nImageId = -1;         // the other image
  bool bFeatureAligned = false;  // fHomography from feature matches
  bool bMotionAligned = false;   // fHomography the global motion's translation (webcam)
  QvPoint2D32f ptMotion{0.0f, 0.0f};
  float fHomography[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // this image to the other, analysis pixels
  std::vector<IA_FeatureMatchInfo> vecMatches;         // inliers; kept in one entry of a pair
};

// One image of the session. The three images belong to the FaceSwap object:
// a copy of the record shares them and destroying one frees none of them.
struct ImageInfo {
  int32_t nImageId = -1;
  std::string strPath;  // the key the host is asked for the image by
  int32_t nWidth = 0;   // original size, 0 before the analysis
  int32_t nHeight = 0;
  int32_t nScaledWidth = 0;  // analysis size, 0 before the analysis
  int32_t nScaledHeight = 0;
  ImageScale scale;              // original over analysis size
  std::vector<int32_t> vecFaceIndex;  // face indices, detection order
  std::vector<SIFTFeature> vecFeatures;
  std::vector<ImageMatchInfo> vecMatchInfo;
  std::vector<AlignmentFaceInfo> vecAlignFaces;
  QvImage* pGreyImage = nullptr;     // analysis size; webcam mode, released after each run
  QvImage* pScaledImage = nullptr;   // analysis size, 8-bit 3 channels
  QvImage* pPreviewImage = nullptr;  // fitted into the session's preview square
  bool bAnalyzed = false;            // faces and features valid
  float fImageScore = 0.0f;          // sum of the face scores
};

// One face, in the frame of the list that holds it.
struct FaceInfo {
  int32_t nFaceId = -1;
  QvRect rcFace{0, 0, 0, 0};
  int32_t nDetectorInfo[4] = {};  // copied from the detector's result, never read
  int32_t nImageId = -1;
  int32_t nGroupFaceId = -1;  // the face's own id when found
  QvPoint2D32f ptFeature[7] = {};  // eye centres, their midpoint, nose, mouth corners, mouth centre
  float fFeatureRatio1 = 0.0f;
  float fFeatureRatio2 = 0.0f;
  int32_t nDetectCount = 0;  // raw detections merged into the face
  int32_t nFaceKind = 1;     // 1 upright; 0 and 2 found with the image turned
  int32_t nReserved1 = 0;
  std::vector<int32_t> vecCorrespondFaceIds;  // the same person's faces, image order
  float fFaceScore = 0.0f;
  int32_t nReserved2 = 0;
};

// What the seam computation must know about the faces around one paste; all
// rectangles in the composite's coordinates.
struct CompositeInfo {
  QvRect rcBaseFace{0, 0, 0, 0};
  QvRect rcCandidateFace{0, 0, 0, 0};
  std::vector<QvRect> vecBaseOtherFaces;
  std::vector<QvRect> vecCandidateOtherFaces;
  bool bAdjustAlphaMask = false;
};

// One entry of the swap list, keyed by the composite face it stands for.
struct CompositeAction {
  int32_t nBaseFaceIndex = -1;
  int32_t nSwapFaceIndex = -1;  // nBaseFaceIndex while not replaced
  int32_t nBaseImageIndex = -1;
  int32_t nSwapImageIndex = -1;
  FS_CompositeFaceMode nCompositeMode = FS_COMPOSITE_BY_IMAGE;
  bool bUsePureFaceHomography = false;  // decisions taken at analysis size, replayed
  bool bFaceAlignFallback = false;
  bool bEqualized = false;
  bool bHasPreviewHomography = false;
  float fHomography[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // base to swap image, original pixels
  float fPreviewHomography[9] = {};                    // the same at analysis size
};

}  // namespace yoska
