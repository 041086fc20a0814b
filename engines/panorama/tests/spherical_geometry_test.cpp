// The sphere of the panorama engine: the mapping of image points to
// longitude and latitude and back, extents and their wrap at the seam,
// panorama sizes, the retry tests, the seam turn, the up vector and
// straightening, the bundle-adjustment driver and the batch stitch job.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SyntheticPanorama.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::TqMatrix;
using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panorama::Quaternion;
using panorama::SphericalPoint;
using panorama::SphericalROI;

// Fills the nine cells in row order, so Matrix3({0, 0, x, ...}) puts x at the end of the first
// row. The count is not checked: more than nine values would write past the buffer, and fewer
// would leave the last cells as Alloc left them.
TqMatrix<float> Matrix3(std::initializer_list<float> values) {
  TqMatrix<float> m;
  m.Alloc(3, 3);
  int i = 0;
  for (float v : values) m.m_pData[i++] = v;
  return m;
}

// The world-to-camera rotation of a camera facing longitude theta.
void Face(ImageInfo& image, float theta) {
  // The quaternion is stored as w, x, y, z and takes half the angle. The angle is negated because
  // the rotation goes from world to camera: a camera facing +theta must turn the world by -theta.
  image.fRotation[0] = std::cos(-theta / 2.0f);
  image.fRotation[1] = 0.0f;
  image.fRotation[2] = std::sin(-theta / 2.0f);
  image.fRotation[3] = 0.0f;
}

// A 101 x 51 image whose columns span +-halfSpan radians of longitude.
ImageInfo Camera(float theta, float halfSpan) {
  ImageInfo image(0, 101, 51, false, 0);
  // The focal ratio is the focal length in pixels divided by the width. The border columns lie 50
  // pixels from the centre column 50, so the length is 50 / tan(halfSpan); for 0.5 radians that is
  // about 91.5 pixels, a ratio of about 0.906.
  image.fFocalRatio = 50.0f / std::tan(halfSpan) / 101.0f;
  Face(image, theta);
  return image;
}

// Copies only the size and the projection. Path, order and extent keep their defaults, so a test
// that needs an extent has to compute it afterwards.
ImageRenderingInfo RecordOf(const ImageInfo& image) {
  ImageRenderingInfo r;
  r.nWidth = image.nWidth;
  r.nHeight = image.nHeight;
  image.GetProjectionMatrix(r.matProjection);
  return r;
}

TEST(PanoramaSphere, RenderingRecordsAreValuesWithTheirOwnMatrixAndLightAnalysis) {
  ImageRenderingInfo a;
  EXPECT_EQ(a.fGain, 1.0f);
  EXPECT_EQ(a.matProjection.m_pData, nullptr);
  EXPECT_EQ(a.lightInfo.fMaxGradient, -32767.0f);
  EXPECT_EQ(a.lightInfo.fMinGradient, 32767.0f);
  a.matProjection = Matrix3({1, 2, 3, 4, 5, 6, 7, 8, 10});
  a.lightInfo.valleys.resize(2);
  a.vecOverlaps.push_back({3, 0.5f, 0.25f, 9});
  std::vector<ImageRenderingInfo> list{a, a};
  // Both elements were copied from one record, so a matrix buffer shared between copies would show
  // this write in list[0] as well.
  list[1].matProjection.m_pData[0] = 9.0f;
  list[1].lightInfo.valleys.clear();
  EXPECT_EQ(list[0].matProjection.m_pData[0], 1.0f);
  EXPECT_EQ(list[0].lightInfo.valleys.size(), 2u);
  EXPECT_EQ(list[0].vecOverlaps[0].nSampleCount, 9);
  // Erasing the first element assigns the second one over it, so the matrix must survive
  // assignment onto a record that already holds a buffer.
  list.erase(list.begin());
  EXPECT_EQ(list[0].matProjection.m_pData[0], 9.0f);
}

TEST(PanoramaSphere, DirectionsBehindTheCameraTakeTheHalfTurnOf3141596) {
  PanoramaProcess o;
  struct Case {
    float x, z;  // the mapped X and Z (Y 0)
    // Bounds for the longitude. Where they are equal the result must be exactly 3.141596f, which
    // is slightly more than pi; the diagonal directions only have to land in the right quadrant.
    float lo, hi;
  } cases[] = {
      {0.0f, -1.0f, 3.141596f, 3.141596f},
      {1.0f, -1.0f, 1.5707964f, 3.141596f},
      {-1.0f, -1.0f, -3.141596f, -1.5707964f},
      {1.0f, 1.0f, 0.785f, 0.786f},
  };
  for (const Case& c : cases) {
    // Only the third column is filled, and it multiplies the constant 1 of the image point.
    // Whatever the pixel, here (3, 4), the mapped direction is therefore (c.x, 0, c.z).
    const TqMatrix<float> m = Matrix3({0, 0, c.x, 0, 0, 0, 0, 0, c.z});
    SphericalPoint s{};
    o.ImagePointToSphericalPoint(s, QvPoint{3, 4}, m);
    EXPECT_GE(s.fTheta, c.lo) << c.x << " " << c.z;
    EXPECT_LE(s.fTheta, c.hi) << c.x << " " << c.z;
    EXPECT_EQ(s.fPhi, 0.0f);
  }
}

TEST(PanoramaSphere, ImagePointsComeBackThroughTheSphereOnBothProductPaths) {
  PanoramaProcess o;
  ImageInfo image = Camera(0.7f, 0.4f);
  image.fRotation[1] = 0.1f;  // a tilted, unnormalised camera
  const ImageRenderingInfo r = RecordOf(image);
  TqMatrix<float> inverse(3, 3);
  // The inverse is taken from the same projection that maps the points back, so the round trip
  // holds even though the quaternion is no longer of unit length.
  ASSERT_TRUE(panorama::GetInverseMatrix_3x3(inverse, r.matProjection));
  for (bool sse : {true, false}) {
    // Selects which of the two matrix product paths is used; both have to bring a pixel back
    // within 0.002.
    o.m_bSSE2 = sse;
    for (const QvPoint p : {QvPoint{0, 0}, QvPoint{100, 50}, QvPoint{37, 12}}) {
      SphericalPoint s{};
      o.ImagePointToSphericalPoint(s, p, inverse);
      QvPoint2D32f back{};
      o.SphericalPointToImagePoint(back, s, r.matProjection);
      EXPECT_NEAR(back.x, p.x, 2e-3) << sse;
      EXPECT_NEAR(back.y, p.y, 2e-3) << sse;
    }
  }
}

TEST(PanoramaSphere, InverseRefusesSingularAndWronglySizedMatrices) {
  // Filled with sevens so that the check after both refusals can show that a failed inversion
  // leaves its output untouched.
  TqMatrix<float> out = Matrix3({7, 7, 7, 7, 7, 7, 7, 7, 7});
  EXPECT_FALSE(panorama::GetInverseMatrix_3x3(out, Matrix3({1, 2, 3, 0, 0, 0, 4, 5, 6})));
  TqMatrix<float> wide(3, 4);
  // Cells 0, 5 and 10 are the diagonal of a 3 x 4 matrix, so its left 3 x 3 part is the identity.
  // The refusal can then only come from the size, not from a zero determinant.
  for (int i = 0; i < 12; ++i) wide.m_pData[i] = static_cast<float>(i == 0 || i == 5 || i == 10);
  EXPECT_FALSE(panorama::GetInverseMatrix_3x3(out, wide));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out.m_pData[i], 7.0f);
  const TqMatrix<float> m = Matrix3({2, 0, 1, 0, 4, 0, 1, 0, 3});
  ASSERT_TRUE(panorama::GetInverseMatrix_3x3(out, m));
  const TqMatrix<float> product = m * out;
  // Cells 0, 4 and 8 are the diagonal of the 3 x 3 product, hence i % 4.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product.m_pData[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6);
}

TEST(PanoramaSphere, ExtentsFromTheBorderAndThePositivePartAtTheSeam) {
  PanoramaProcess o;
  ImageRenderingInfo front = RecordOf(Camera(0.0f, 0.02f));
  o.ComputeImageSphericalROI(front);
  EXPECT_NEAR(front.sphericalROI.fMinTheta, -0.02f, 1e-5);
  EXPECT_NEAR(front.sphericalROI.fMaxTheta, 0.02f, 1e-5);
  EXPECT_LT(front.sphericalROI.fMinPhi, 0.0f);
  EXPECT_NEAR(front.sphericalROI.fMaxPhi, -front.sphericalROI.fMinPhi, 1e-5);

  // Facing the seam: border longitudes -3.12 ... 3.12, of which only the
  // positive part is kept, reaching the seam.
  ImageRenderingInfo back = RecordOf(Camera(3.14159265f, 0.02f));
  o.ComputeImageSphericalROI(back);
  // A plain minimum over the border would be near -3.14 and stretch this narrow image round the
  // whole circle; the kept part starts at about 3.1216.
  EXPECT_NEAR(back.sphericalROI.fMinTheta, 3.1416f - 0.02f, 1e-4);
  EXPECT_GE(back.sphericalROI.fMaxTheta, 3.1415927f);
  EXPECT_NEAR(back.sphericalROI.fMaxPhi, front.sphericalROI.fMaxPhi, 1e-4);

  // No inverse: the empty extent.
  ImageRenderingInfo singular;
  singular.nWidth = 4;
  singular.nHeight = 4;
  singular.matProjection = Matrix3({1, 2, 3, 0, 0, 0, 4, 5, 6});
  o.ComputeImageSphericalROI(singular);
  // The empty extent has its minimum above its maximum, so its span is negative (-20) and cannot
  // be taken for a real one.
  EXPECT_EQ(singular.sphericalROI.fMinTheta, 10.0f);
  EXPECT_EQ(singular.sphericalROI.fMaxTheta, -10.0f);
}

TEST(PanoramaSphere, PanoramaSizeOfAnExtent) {
  struct Case {
    float scale;
    int width, height, offsetX, offsetY;
  } cases[] = {{100.0f, 101, 51, 50, 25}, {100.4f, 103, 53, 51, 26}};
  // Limits are rounded outwards to whole pixels and both ends count. At scale 100, +-0.5 gives
  // +-50, so 101 columns with offset 50; at 100.4 it gives +-50.2, widened to +-51, so 103 columns
  // with offset 51. The rows follow the same way from +-0.25.
  for (const Case& c : cases) {
    const panorama::PanoramaSizeInfo s =
        PanoramaProcess::GetSphericalToPanoramaSize(SphericalROI{-0.5f, 0.5f, -0.25f, 0.25f}, c.scale);
    EXPECT_EQ(s.nWidth, c.width) << c.scale;
    EXPECT_EQ(s.nHeight, c.height) << c.scale;
    EXPECT_EQ(s.nOffsetX, c.offsetX) << c.scale;
    EXPECT_EQ(s.nOffsetY, c.offsetY) << c.scale;
  }
}

TEST(PanoramaSphere, RetryTestsCompareSpansWithTwoOverTheFocalValue) {
  PanoramaProcess o;
  o.m_vecRenderInfo.resize(2);
  // A span of 0.4 lies below every limit used here, so each outcome depends on the second record
  // alone.
  o.m_vecRenderInfo[0].sphericalROI = SphericalROI{-0.2f, 0.2f, 0, 0};
  struct Case {
    float span, focal;
    bool invalid;
  } cases[] = {{1.9f, 0.0f, false}, {2.1f, 0.0f, true}, {2.1f, -1.0f, true}, {0.45f, 4.0f, false}, {0.6f, 4.0f, true}};
  // With a focal value of 4 the limit is 2 / 4 = 0.5, so 0.45 passes and 0.6 does not. Zero cannot
  // be divided by; its limit lies between 1.9 and 2.1.
  for (const Case& c : cases) {
    o.m_vecRenderInfo[1].sphericalROI = SphericalROI{1.0f, 1.0f + c.span, 0, 0};
    EXPECT_EQ(o.CheckInvalidImageSphericalROI(c.focal), c.invalid) << c.span << " " << c.focal;
    EXPECT_EQ(o.NeedEnlargeInitialFocalLength(c.focal), c.invalid) << c.span << " " << c.focal;
  }
  // The last case, span 0.6 at focal 4, has just asked for a larger focal length; the same
  // question after a cancel must answer no, which ends the retries.
  o.SetCancel(true);
  EXPECT_FALSE(o.NeedEnlargeInitialFocalLength(4.0f));
}

TEST(PanoramaSphere, SeamTurnFromTheChainOfLongitudeRanges) {
  struct Case {
    std::vector<std::pair<float, float>> ranges;
    bool turns;
    float angle;
  } cases[] = {
      {{{-1.0f, 0.0f}, {-0.2f, 0.5f}, {0.4f, 1.0f}}, false, 0.0f},
      {{{-3.142f, -2.0f}, {1.0f, 3.0f}}, true, 2.642f},
      {{{-1.0f, 0.0f}, {2.0f, 3.0f}}, true, 1.0f},
      // Tested against the chain before it only: the third would have
      // joined the second.
      {{{-1.0f, 0.0f}, {2.0f, 3.0f}, {2.5f, 2.8f}}, true, 1.0f},
  };
  // The angle is subtracted from the longitudes to put the middle of a gap on the seam. Ranges
  // ending at -2 and starting at 1 have their middle at -0.5, and -0.5 - 2.642 is about -pi. For
  // [-1, 0] and [2, 3] the gap from 3 round to 5.283 has its middle at pi + 1, so the turn is 1.
  // Ranges that each overlap the chain before them need no turn.
  for (const Case& c : cases) {
    std::vector<ImageRenderingInfo> records(c.ranges.size());
    for (size_t i = 0; i < c.ranges.size(); ++i)
      records[i].sphericalROI = SphericalROI{c.ranges[i].first, c.ranges[i].second, 0, 0};
    float angle = 0.0f;
    EXPECT_EQ(PanoramaProcess::ComputeSeamTurn(records, angle), c.turns);
    if (c.turns) {
      EXPECT_NEAR(angle, c.angle, 1e-5);
    }
  }
}

TEST(PanoramaSphere, TurningTheCamerasMovesTheSeamIntoTheGap) {
  PanoramaProcess o;
  // These two cameras cover [-1, 0] and [2, 3], the third case of the seam turn test.
  ImageInfo a = Camera(-0.5f, 0.5f);
  ImageInfo b = Camera(2.5f, 0.5f);
  a.nIndex = 0;
  b.nIndex = 1;
  b.strPath = "b.jpg";
  o.m_vSequenceImages = {&a, &b};
  // Builds the records from the sequence; the extents and the turn in the next call work on those
  // records, so the order matters.
  o.GetImageRenderingInfo();
  o.ComputeImageROIInPanorama();
  ASSERT_EQ(o.m_vecRenderInfo.size(), 2u);
  // Turned by 1 radian: [-1, 0] and [2, 3] become [-2, -1] and [1, 2].
  EXPECT_NEAR(o.m_vecRenderInfo[0].sphericalROI.fMinTheta, -2.0f, 1e-4);
  EXPECT_NEAR(o.m_vecRenderInfo[0].sphericalROI.fMaxTheta, -1.0f, 1e-4);
  EXPECT_NEAR(o.m_vecRenderInfo[1].sphericalROI.fMinTheta, 1.0f, 1e-4);
  EXPECT_NEAR(o.m_vecRenderInfo[1].sphericalROI.fMaxTheta, 2.0f, 1e-4);
  EXPECT_EQ(o.m_vecRenderInfo[1].strPath, "b.jpg");
  EXPECT_EQ(o.m_vecRenderInfo[1].nOrder, 1);
  // The render scale: the mean of working width x focal ratio.
  EXPECT_NEAR(o.m_fScale, 50.0f / std::tan(0.5f), 1e-3);
  // The sequence points at the local images a and b, which are destroyed before the engine because
  // they were declared after it. Clearing it leaves no dangling pointers for the engine's
  // destructor.
  o.m_vSequenceImages.clear();
}

// Cameras turned about one axis whose up direction is (0, 0.6, 0.8).
struct TiltedRig {
  std::vector<ImageInfo> images;
  std::vector<ImageInfo*> pointers;
  // All three images exist before their addresses are taken. Growing the vector later would
  // invalidate the pointers, and a copied rig would still point into the original.
  TiltedRig() : images(3, ImageInfo(0, 640, 480, false, 0)) {
    const float beta = std::atan2(-0.8f, 0.6f);
    const Quaternion<float> tilt(std::cos(beta / 2), std::sin(beta / 2), 0, 0);
    for (int i = 0; i < 3; ++i) {
      const float yaw = 0.4f * static_cast<float>(i - 1);
      // The tilt acts first and brings (0, 0.6, 0.8) onto the camera's y axis; the yaw about y
      // then leaves it there. With the factors swapped the cameras would no longer share that up
      // direction.
      const Quaternion<float> q = Quaternion<float>(std::cos(yaw / 2), 0, std::sin(yaw / 2), 0) * tilt;
      ImageInfo& image = images[static_cast<size_t>(i)];
      image.fRotation[0] = q.w;
      image.fRotation[1] = q.x;
      image.fRotation[2] = q.y;
      image.fRotation[3] = q.z;
      pointers.push_back(&image);
    }
  }
};

TEST(PanoramaSphere, StraighteningLevelsTheHorizontalAxesAndIsDeclinedInIncrementalMode) {
  PanoramaProcess o;
  TiltedRig rig;
  panorama::PAVector3<float> up{};
  o.ComputeUpVector(up, rig.pointers);
  EXPECT_NEAR(up.x, 0.0f, 1e-4);
  EXPECT_NEAR(up.y, 0.6f, 1e-4);
  EXPECT_NEAR(std::fabs(up.z), 0.8f, 1e-4);

  o.m_nMode = panorama::kIncrementalMode;
  const float before = rig.images[0].fRotation[1];
  // Declining means returning false with the rotations and the progress count unchanged, which the
  // next two checks confirm.
  EXPECT_FALSE(o.DoStraightening(rig.pointers));
  EXPECT_EQ(rig.images[0].fRotation[1], before);
  EXPECT_EQ(o.m_nProgressCount.load(), 0);

  o.m_nMode = panorama::kProductionMode;
  EXPECT_TRUE(o.DoStraightening(rig.pointers));
  EXPECT_EQ(o.m_nProgressCount.load(), 1);
  for (const ImageInfo& image : rig.images) {
    // The entry tested below is the vertical part of that axis, so zero means a level horizon.
    // Before straightening it is about 0.31 in size for the two outer cameras, sin(0.4) x 0.8, and
    // zero for the middle one.
    const float w = image.fRotation[0], x = image.fRotation[1], y = image.fRotation[2], z = image.fRotation[3];
    // The first row of the rotation: the camera's x axis in the panorama.
    EXPECT_NEAR(2.0f * (x * y - z * w), 0.0f, 1e-4);
  }
}

TEST(PanoramaSphere, BundleAdjustmentStepsThroughTheSequenceUntilCancelled) {
  panoramatest::Panorama scene(3, 12);
  PanoramaProcess o;
  o.m_vAdjustSequence = scene.sequence;
  o.DoBundleAdjustment(1.0f);
  // Three images make two steps: the first pair, then the third image.
  EXPECT_EQ(o.m_nProgressCount.load(), 2);
  EXPECT_NE(scene.Image(2)->fRotation[2], 0.0f);  // the cameras moved off their start
  // Reset so that the zero expected below shows that the cancelled run itself reported no step.
  o.m_nProgressCount = 0;
  o.SetCancel(true);
  o.DoBundleAdjustment(1.0f);
  EXPECT_EQ(o.m_nProgressCount.load(), 0);
  o.m_vAdjustSequence.clear();
}

// ---- the batch stitch job over a fake host ----

struct Host {
  std::vector<std::string> requested;
  std::string refused;      // a path whose size is refused
  std::string cancelAt;     // raises the cancel flag when asked for this path
  // Borrowed, not owned. HostSize dereferences it when cancelAt is reached, so it must be set
  // before the job runs.
  PanoramaProcess* engine = nullptr;
};

// The request is recorded before anything is decided, so refused and cancelling paths appear in
// the list too. A size is filled in even on refusal; only the return value, 0, tells the caller to
// drop the path.
int HostSize(void* context, const char* path, int& w, int& h) {
  Host& host = *static_cast<Host*>(context);
  host.requested.push_back(path);
  if (path == host.cancelAt) host.engine->SetCancel(true);
  w = 8;
  h = 6;
  return path != host.refused;
}

// Writes height * stride bytes, row padding included, so the buffer must hold full strides.
int HostBuffer(void*, const char*, unsigned char* buffer, int, int height, int stride) {
  for (int i = 0; i < height * stride; ++i) buffer[i] = static_cast<unsigned char>(i);
  return 1;
}

TEST(PanoramaBatchJob, EveryPathIsFetchedInOrderAndOneNotTakenIsDropped) {
  PanoramaProcess o;
  Host host;
  host.engine = &o;
  host.refused = "2.jpg";
  int context = 0;
  ASSERT_EQ(o.Initialize(&host, &HostBuffer, &HostSize, &context), S_OK);
  o.m_vImagePaths = {"1.jpg", "2.jpg", "3.jpg"};
  o.m_nImageCount.store(3);  // as the stitch request sets it
  o.ComputeCameraParameter();
  EXPECT_EQ(host.requested, (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
  // The two images taken keep consecutive numbers and their paths; the
  // stitch runs over them (its first state: they have no features to match).
  EXPECT_EQ(o.m_vImagePaths, (std::vector<std::string>{"1.jpg", "3.jpg"}));
  EXPECT_EQ(o.m_nImageCount.load(), 2);
  ASSERT_EQ(o.m_vImages.size(), 2u);
  EXPECT_EQ(o.m_vImages[1]->nIndex, 1);
  EXPECT_EQ(o.m_vImages[1]->strPath, "3.jpg");
  EXPECT_EQ(o.m_eState.load(), IMAGE_MATCHING);
  EXPECT_FALSE(o.m_bLargeImageSet);
}

TEST(PanoramaBatchJob, CancelBeforeAPathFreesTheRunWithoutAStitch) {
  PanoramaProcess o;
  Host host;
  host.engine = &o;
  host.cancelAt = "1.jpg";
  int context = 0;
  ASSERT_EQ(o.Initialize(&host, &HostBuffer, &HostSize, &context), S_OK);
  // 31 paths are enough to raise m_bLargeImageSet, while the three of the previous test leave it
  // down.
  for (int i = 0; i < 31; ++i) o.m_vImagePaths.push_back(std::to_string(i) + ".jpg");
  o.ComputeCameraParameter();
  // The flag goes up while the size of 1.jpg is being asked for, so that request is still listed
  // but 2.jpg is never reached.
  EXPECT_EQ(host.requested, (std::vector<std::string>{"0.jpg", "1.jpg"}));
  EXPECT_TRUE(o.m_bLargeImageSet);
  // The state stays at extraction; had the stitch started, it would have moved on to
  // IMAGE_MATCHING as in the test above.
  EXPECT_EQ(o.m_eState.load(), FEATURE_EXTRACTION);
  EXPECT_TRUE(o.m_vImagePaths.empty());  // freed with the run
}

}  // namespace
