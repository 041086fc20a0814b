// The eye points of a fitted face shape moved onto the eye's visible edges:
// the lower lid onto the strongest band of grey edges below the centre, the
// upper lid onto the top of the white of the eye (or an edge band above
// it), the eye tail onto the darkest block along the eye's axis outside the
// pupil, the eye head onto the first edge columns toward the nose.
//
// Every step starts from the fitted points stored by Initialization, so
// repeated runs give the same result; only the pupil protect radii pass
// from the lid steps to the tail step. One refiner serves one thread.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "engutil/regaligner/RegFaceCommon.h"

namespace skin {
inline namespace VX_SKIN_NS {

using engutil::QvImage;
using engutil::QvPoint2D32f;
using engutil::QvRect;
using engutil::RegFaceShape32f;

class EyelineRefinement {
 public:
  // A run of profile rows above the mean, collected from the bottom row up.
  struct Region {
    int firstRow;
    int endRow;
    int rowCount;
    int maxExcess;
    int maxExcessRow;
  };

  EyelineRefinement() = default;
  ~EyelineRefinement() { Uninitialization(); }
  EyelineRefinement(const EyelineRefinement&) = delete;
  EyelineRefinement& operator=(const EyelineRefinement&) = delete;

  // False for a missing colour or grey image, a blur or edge image or an
  // eye crop that cannot be made; what was built stays owned until the
  // next call.
  bool Initialization(QvImage* colour, QvImage* grey, RegFaceShape32f& shape);
  // Rewrites shape points 4 to 7 and 13 to 16.
  void GetRefinementShape(RegFaceShape32f& shape);
  void Uninitialization();

  void GrabEyesPosition(RegFaceShape32f shape);
  void GetRefinedEyesPointBottom(QvPoint2D32f& left, QvPoint2D32f& right);
  void GetRefinedEyesPointTop(QvPoint2D32f& left, QvPoint2D32f& right);
  void GetRefinedEyesPointEyetail(QvPoint2D32f& left, QvPoint2D32f& right);
  void GetRefinedEyesPointEyehead(QvPoint2D32f& left, QvPoint2D32f& right);
  QvPoint2D32f GetEyetailPoint(QvImage* crop, char left);

  QvImage* CreateCroppedEyeImage(QvImage* colour, const QvPoint2D32f* eye, QvPoint2D32f& origin);
  // False (after printing "memory alloc fail: <error>") when the sums'
  // buffer cannot be had. A plane one pixel wide is blurred vertically.
  static bool Gaussian3x3(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride, int dstStride);
  static QvImage* CreateSobelEdgeImage(QvImage* image);
  static QvImage* CreateGrayImage(QvImage* image);
  static QvImage* CreateROIImage(QvImage* image, QvRect rect);
  static QvImage* CreateImageWithExtractedChannels(QvImage* image, int channel);
  static QvImage* CreateCbCr422ImageL2(QvImage* image);
  QvImage* CreateThresholdImage(QvImage* crop);
  static int GetThreshold(QvImage* image, float fraction);
  static int GetProjectHistogramIndex(QvImage* window, char byLength);
  static QvPoint2D32f GetScleraTopPoint(QvImage* mask, QvPoint2D32f start, char leftward, char& found);
  static bool GetTopPointByNewRefinement(QvImage* mask, const QvPoint2D32f* eye, float& y);
  QvPoint2D32f SearchBestPoint(QvImage* grey, QvPoint2D32f from, QvPoint2D32f to, int& score, char left);
  bool IsInsidePupilProtectArea(int x, int y, char left) const;
  static QvPoint2D32f GetEyeheadPoint(QvImage* window, char left);
  static void EyeheadImageThresholding(QvImage* window);

  QvPoint2D32f leftEye[5]{};
  QvPoint2D32f rightEye[5]{};
  QvPoint2D32f leftEyeLocal[5]{};
  QvPoint2D32f rightEyeLocal[5]{};
  QvPoint2D32f leftCropOrigin{};
  QvPoint2D32f rightCropOrigin{};
  QvImage* leftEyeImage = nullptr;
  QvImage* rightEyeImage = nullptr;
  QvImage* edgeImage = nullptr;
  int cropMargin = 0;
  int imageWidth = 0;
  int imageHeight = 0;
  int leftEyeWidth = 0;
  int leftEyeHeight = 0;
  int rightEyeWidth = 0;
  int rightEyeHeight = 0;
  int leftProtectRadius = 0;
  int rightProtectRadius = 0;

 private:
  // The lower-lid y of one eye from the edge image; false to keep the fit.
  bool LowerLid(const QvPoint2D32f* eye, int eyeWidth, float& y) const;
  // GetProjectHistogramIndex's row; false when the row profile cannot be
  // had, so that the step needing it is skipped.
  static bool ProjectHistogramIndex(QvImage* window, char byLength, int& row);
  // The upper-lid y of one eye in crop coordinates.
  float UpperLid(QvImage* crop, const QvPoint2D32f* local, int eyeWidth);
  QvPoint2D32f EyeTail(QvImage* crop, const QvPoint2D32f* local, char left);
  bool EyeHead(const QvPoint2D32f* eye, int eyeWidth, char left, QvPoint2D32f& head) const;
};

}  // namespace VX_SKIN_NS
}  // namespace skin
