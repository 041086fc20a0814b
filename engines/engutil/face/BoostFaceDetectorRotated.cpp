// The search for faces tilted in the image plane: copies of the image turned
// by minus and plus the rotate degree, each on a canvas large enough for the
// whole turned image, with the empty corners painted in flat grey levels so
// that the canvas edge does not read as an object edge. Faces found there
// are put back into the image as upright boxes about their centres.
//
// The arithmetic stays in single precision with conversions truncating
// toward zero: the boxes callers get back depend on it to the pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engutil/BasicClass/Common.h"
#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "engutil/BasicClass/QvImageDraw.h"
#include "engutil/face/BoostFaceDetector.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

int32_t BufferSlot(BoostOrientation nOrientation) {
  return nOrientation == kOrientationMinus ? 0 : 1;
}

QvPoint ImageCentre(QvSize size) { return QvPoint{size.width / 2, size.height / 2}; }

int32_t Clamp(int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); }

}  // namespace

float BoostFaceDetector::RotatedAngle(BoostOrientation nOrientation) const {
  const double degrees =
      nOrientation == kOrientationMinus ? -double{m_fRotateDegree} : double{m_fRotateDegree};
  return static_cast<float>(degrees / 180.0 * 3.1415926);
}

uint8_t BoostFaceDetector::AttachRotatedBuffer(QvImage* header, BoostOrientation nOrientation) {
  if (!header || (nOrientation != kOrientationMinus && nOrientation != kOrientationPlus)) return 0;
  const int32_t slot = BufferSlot(nOrientation);
  const int64_t bytes = int64_t{header->rowStride} * header->height;
  if (bytes <= 0 || bytes > INT32_MAX) return 0;
  if (!m_pRotatedBuffers[slot] || m_nRotatedBufferSizes[slot] < bytes) {
    free(m_pRotatedBuffers[slot]);
    m_nRotatedBufferSizes[slot] = 0;
    m_pRotatedBuffers[slot] =
        static_cast<uint8_t*>(AllocAlignedOrReport(static_cast<size_t>(bytes)));
    if (!m_pRotatedBuffers[slot]) return 0;
    m_nRotatedBufferSizes[slot] = static_cast<int32_t>(bytes);
  }
  return qvSetImageData(header, m_pRotatedBuffers[slot], header->rowStride) == 0 ? 1 : 0;
}

int32_t BoostFaceDetector::PrepareRotatedImage(const QvImage* image, BoostOrientation nOrientation,
                                               QvSize& canvas) {
  const QvSize size{image->width, image->height};
  const QvPoint c = ImageCentre(size);
  const double degrees =
      nOrientation == kOrientationMinus ? -double{m_fRotateDegree} : double{m_fRotateDegree};
  double xShift = 0.0, yShift = 0.0;
  canvas = QvSize{0, 0};
  ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, qvGetImageROI(image), degrees, c.x, c.y);
  if (canvas.width <= 0 || canvas.height <= 0) return 0;

  QvImage*& header = m_pRotatedImages[nOrientation];
  qvReleaseImageHeader(&header);
  header = qvCreateImageHeader(canvas, 8, 1);
  if (!header) return -1;
  if (!AttachRotatedBuffer(header, nOrientation)) return -1;
  memset(header->imageData, 0, static_cast<size_t>(int64_t{header->rowStride} * header->height));
  ippiRotate(image, header, degrees, xShift, yShift);
  FillRotatedImageCorners(header, nOrientation == kOrientationPlus, size.width, size.height, c,
                          RotatedAngle(nOrientation));
  return 1;
}

void BoostFaceDetector::FillRotatedImageCorners(QvImage* canvas, bool bPlus, int32_t nWidth,
                                                int32_t nHeight, QvPoint center, float fAngle) {
  if (!canvas) return;
  const int32_t dx = canvas->width / 2 - center.x;
  const int32_t dy = canvas->height / 2 - center.y;
  const float cs = std::cos(-fAngle), sn = std::sin(-fAngle);
  const float cx = static_cast<float>(center.x), cy = static_cast<float>(center.y);
  const QvPoint corners[4] = {{0, 0}, {nWidth - 1, 0}, {nWidth - 1, nHeight - 1}, {0, nHeight - 1}};
  QvPoint placed[4];
  for (int k = 0; k < 4; ++k) {
    const float u = static_cast<float>(corners[k].x) - cx;
    const float v = static_cast<float>(corners[k].y) - cy;
    placed[k] = QvPoint{static_cast<int32_t>(cs * u + cx - sn * v) + dx,
                        static_cast<int32_t>(sn * u + cy + cs * v) + dy};
  }
  const QvPoint canvasCorners[4] = {
      {0, 0}, {canvas->width - 1, 0}, {canvas->width - 1, canvas->height - 1},
      {0, canvas->height - 1}};
  for (int k = 0; k < 4; ++k) {
    const QvPoint triangle[3] = {canvasCorners[bPlus ? k : (k + 1) % 4], placed[k],
                                 placed[(k + 1) % 4]};
    qvFillConvexPoly(canvas, triangle, 3, 60 * (k + 1));
  }
}

void BoostFaceDetector::MapRotatedFaceToImage(BoostFace& face, QvSize imageSize,
                                              QvSize canvasSize, float fAngle) {
  const QvPoint c = ImageCentre(imageSize);
  const int32_t dx = canvasSize.width / 2 - c.x, dy = canvasSize.height / 2 - c.y;
  const QvRect r = face.rect;
  const int32_t fx = r.x + r.width / 2, fy = r.y + r.height / 2;
  const float cb = std::cos(-fAngle), sb = std::sin(-fAngle);
  const float ca = std::cos(fAngle), sa = std::sin(fAngle);
  const auto back = [&](int32_t u, int32_t v, int32_t& X, int32_t& Y) {
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    const int32_t px = static_cast<int32_t>(cb * fu + static_cast<float>(fx) - sb * fv) - dx - c.x;
    const int32_t py = static_cast<int32_t>(sb * fu + static_cast<float>(fy) + cb * fv) - dy - c.y;
    const float fpx = static_cast<float>(px), fpy = static_cast<float>(py);
    X = Clamp(static_cast<int32_t>(ca * fpx + static_cast<float>(c.x) - sa * fpy),
              imageSize.width - 1);
    Y = Clamp(static_cast<int32_t>(sa * fpx + static_cast<float>(c.y) + ca * fpy),
              imageSize.height - 1);
  };
  int32_t x1, y1, x2, y2;
  back(r.x - fx, r.y - fy, x1, y1);
  back(r.x + r.width - fx, r.y + r.height - fy, x2, y2);
  face.rotatedRect = r;
  face.rect = QvRect{x1, y1, x2 - x1, y2 - y1};
}

int32_t BoostFaceDetector::DetectRotatedGreyImage(std::vector<BoostFace>& faces,
                                                  const QvImage* image) {
  if (!image || image->channels != 1) return 0;
  faces.clear();
  const QvSize size{image->width, image->height};
  for (BoostOrientation o : {kOrientationMinus, kOrientationPlus}) {
    if (!IsWithinBudget()) return 1;
    QvSize canvas{0, 0};
    const int32_t made = PrepareRotatedImage(image, o, canvas);
    if (made == 0) continue;
    if (made < 0) return 1;
    const QvImage* copy = m_pRotatedImages[o];
    std::vector<BoostFace> found;
    if (ComputeSumImages(copy) == 0 || DetectFace(found, copy, o) == 0) return 1;
    const float angle = RotatedAngle(o);
    for (BoostFace& f : found) {
      MapRotatedFaceToImage(f, size, canvas, angle);
      faces.push_back(std::move(f));
    }
  }
  return 1;
}

void BoostFaceDetector::CombineRotatedFacesIntoFaces(
    std::vector<BoostFace>& faces, const std::vector<BoostFace>& rotatedFaces) const {
  const size_t upright = faces.size();
  std::vector<bool> kept(rotatedFaces.size(), true);
  for (size_t k = 0; k < rotatedFaces.size(); ++k) {
    const BoostFace& r = rotatedFaces[k];
    const int64_t i = grouping::FindCoveringFace(faces, upright, r);
    if (i < 0) continue;
    kept[k] = false;
    faces[static_cast<size_t>(i)].combinedFaces.push_back(
        CombinedRotateBoostFace{r.rect, r.rotatedRect, r.nPose, r.nOrientation});
  }
  for (size_t k = 0; k < rotatedFaces.size(); ++k)
    if (kept[k]) faces.push_back(rotatedFaces[k]);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
