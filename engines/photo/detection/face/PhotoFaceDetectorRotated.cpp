// Faces tilted in the picture plane: the picture turned by -30 and by +30
// degrees onto a canvas that holds all of it, the empty canvas corners
// painted in flat grey levels (so that the canvas edge does not read as an
// object edge), the orientation's scan on each canvas, and every face put
// back into the picture as an upright rectangle about its centre.
//
// The arithmetic is single precision with conversions truncating toward
// zero: the rectangles callers get back depend on it to the pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/CvImageUtil.h"
#include "photo/detection/face/PhotoFaceDetector.h"
#include "photo/base/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kTurnDegrees[kBoostOrientationCount] = {-30.0f, 0.0f, 30.0f};

int32_t BufferSlot(BoostOrientation nOrientation) {
  return nOrientation == kBoostOrientationMinus ? 0 : 1;
}

int32_t Clamp(int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); }

}  // namespace

float BoostFaceDetector::RotatedRadians(BoostOrientation nOrientation) {
  return float(double(kTurnDegrees[nOrientation]) / 180.0 * 3.1415926);
}

int BoostFaceDetector::AttachRotatedBuffer(IplImage* header, BoostOrientation nOrientation) {
  if (!header || (nOrientation != kBoostOrientationMinus && nOrientation != kBoostOrientationPlus))
    return 0;
  const int64_t bytes = int64_t(header->widthStep) * header->height;
  // The capacity is kept in 32 bits, which a larger block would wrap; a
  // negative row step would turn into a size no allocation can meet.
  if (bytes <= 0 || bytes > INT32_MAX) return 0;
  const int32_t slot = BufferSlot(nOrientation);
  if (!m_pRotatedBuffers[slot] || m_nRotatedBufferCapacities[slot] < bytes) {
    m_pRotatedBuffers[slot].reset();
    m_nRotatedBufferCapacities[slot] = 0;
    m_pRotatedBuffers[slot].reset(
        static_cast<uint8_t*>(engutil::AllocAlignedOrReport(size_t(bytes), 32)));
    if (!m_pRotatedBuffers[slot]) return 0;
    m_nRotatedBufferCapacities[slot] = int32_t(bytes);
  }
  cvSetData(header, m_pRotatedBuffers[slot].get(), header->widthStep);
  return 1;
}

void BoostFaceDetector::PaintRotatedCorners(IplImage* canvas, BoostOrientation nOrientation,
                                            int32_t width, int32_t height, float fRad) {
  const int32_t cx = width / 2, cy = height / 2;
  const int32_t wc = canvas->width, hc = canvas->height;
  const int32_t dx = wc / 2 - cx, dy = hc / 2 - cy;
  const float cs = std::cos(-fRad), sn = std::sin(-fRad);
  const float fcx = float(cx), fcy = float(cy);
  const CvPoint corners[4] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
  CvPoint placed[4];
  for (int e = 0; e < 4; ++e) {
    const float u = float(corners[e].x - cx), v = float(corners[e].y - cy);
    placed[e] = CvPoint{dx + int32_t(fcx + cs * u - sn * v), dy + int32_t(fcy + sn * u + cs * v)};
  }
  const CvPoint canvasCorners[4] = {{0, 0}, {wc - 1, 0}, {wc - 1, hc - 1}, {0, hc - 1}};
  // In the -30 degree pass each picture edge is paired with the canvas
  // corner after it, in the +30 degree pass with its own.
  const int32_t pass = nOrientation == kBoostOrientationMinus ? 0 : 1;
  for (int e = 0; e < 4; ++e) {
    CvPoint triangle[3] = {canvasCorners[(e - pass + 1 + 4) % 4], placed[e], placed[(e + 1) % 4]};
    cvFillConvexPoly(canvas, triangle, 3, cvScalar(60.0 * (e + 1), 0, 0, 0), 8, 0);
  }
}

void BoostFaceDetector::MapRotatedFace(BoostFace& face, int32_t width, int32_t height,
                                       int32_t canvasWidth, int32_t canvasHeight, float fRad) {
  const int32_t cx = width / 2, cy = height / 2;
  const int32_t dx = canvasWidth / 2 - cx, dy = canvasHeight / 2 - cy;
  const float cb = std::cos(-fRad), sb = std::sin(-fRad);
  const float ca = std::cos(fRad), sa = std::sin(fRad);
  const CvRect r = face.rect;
  const int32_t fx = r.x + r.width / 2, fy = r.y + r.height / 2;
  const auto back = [&](int32_t dX, int32_t dY, int32_t& X, int32_t& Y) {
    const float fdX = float(dX), fdY = float(dY);
    const int32_t u = int32_t(float(fx) + cb * fdX - sb * fdY);
    const int32_t v = int32_t(float(fy) + sb * fdX + cb * fdY);
    const float U = float(u - dx - cx), V = float(v - dy - cy);
    X = Clamp(int32_t(float(cx) + ca * U - sa * V), width - 1);
    Y = Clamp(int32_t(float(cy) + sa * U + ca * V), height - 1);
  };
  int32_t x1, y1, x2, y2;
  back(r.x - fx, r.y - fy, x1, y1);
  back(r.x + r.width - fx, r.y + r.height - fy, x2, y2);
  face.rotatedRect = r;
  face.rect = CvRect{x1, y1, x2 - x1, y2 - y1};
}

int BoostFaceDetector::DetectRotatedGreyImage(std::vector<BoostFace>& faces,
                                              const IplImage* image) {
  if (!image || image->nChannels != 1) return 0;
  faces.clear();
  const int32_t width = image->width, height = image->height;
  for (BoostOrientation o : {kBoostOrientationMinus, kBoostOrientationPlus}) {
    if (!IsWithinTime()) return 1;
    const float degrees = kTurnDegrees[o];
    const float rad = RotatedRadians(o);
    const int32_t cx = width / 2, cy = height / 2;
    const CvRect roi = cvGetImageROI(image);
    CvSize canvas{0, 0};
    double xShift = 0.0, yShift = 0.0;
    ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, roi, degrees, float(cx), float(cy));
    if (canvas.width <= 0 || canvas.height <= 0) continue;

    IplImage*& header = m_pRotatedImages[o];
    if (header) cvReleaseImageHeader(&header);
    header = cvCreateImageHeader(canvas, IPL_DEPTH_8U, 1);
    if (!header) return 1;
    if (!AttachRotatedBuffer(header, o)) return 1;
    memset(header->imageData, 0, size_t(int64_t(header->widthStep) * header->height));

    const CvSize size = cvGetSize(image);
    const auto* src = reinterpret_cast<const Ipp8u*>(image->imageData) +
                      int64_t(roi.y) * image->widthStep + int64_t(roi.x) * image->nChannels;
    ippiRotate_8u_C1R(src, IppiSize{size.width, size.height}, image->widthStep,
                      IppiRect{roi.x, roi.y, roi.width, roi.height},
                      reinterpret_cast<Ipp8u*>(header->imageData), header->widthStep,
                      IppiRect{0, 0, canvas.width, canvas.height}, degrees, xShift, yShift,
                      IPPI_INTER_LINEAR);
    PaintRotatedCorners(header, o, width, height, rad);

    std::vector<BoostFace> found;
    if (ComputeSumImages(header) == 0 || DetectFace(found, header, o) == 0) return 1;
    for (BoostFace& f : found) {
      MapRotatedFace(f, width, height, canvas.width, canvas.height, rad);
      faces.push_back(f);
    }
  }
  return 1;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
