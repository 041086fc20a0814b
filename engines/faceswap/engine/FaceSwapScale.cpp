// Conversions between the original and the reduced scales of an image:
// rectangles, faces, points, feature lists and homographies. A scale is
// original over reduced size; reduced coordinates times it are original
// ones. Rounding is to nearest, ties to even.
#include <algorithm>
#include <cmath>

#include "engutil/core/Common.h"
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

void FaceSwap::ScaleRect(QvRect& rect, const ImageScale& scale, int width, int height) const {
  // An empty image keeps the clamp's upper bound at 0: a bound below the
  // lower one is not a range.
  const int x = std::clamp(int(std::rint(float(rect.x) * scale.fScaleX)), 0, std::max(width - 1, 0));
  const int y = std::clamp(int(std::rint(float(rect.y) * scale.fScaleY)), 0, std::max(height - 1, 0));
  int w = int(std::rint(float(rect.width) * scale.fScaleX));
  int h = int(std::rint(float(rect.height) * scale.fScaleY));
  if (x + w > width) w = width - x;
  if (y + h > height) h = height - y;
  rect = QvRect{x, y, w, h};
}

void FaceSwap::RescaleFace(FaceInfo& face, const QvRect& imageRect) const {
  int width = imageRect.width, height = imageRect.height;
  if (!engutil::tq_NeedScale(width, height, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight)) return;
  ImageScale scale;
  scale.fScaleX = float(imageRect.width) / float(width);
  scale.fScaleY = float(imageRect.height) / float(height);
  ScaleRect(face.rcFace, scale, imageRect.width, imageRect.height);
}

void FaceSwap::RescaleFeatures(QvPoint2D32f* points, int count, const ImageScale& scale) const {
  RescaleFeatures(points, points, count, scale);
}

void FaceSwap::RescaleFeatures(const QvPoint2D32f* in, QvPoint2D32f* out, int count, const ImageScale& scale) const {
  // Missing lists would be read or written through null.
  if (!in || !out) return;
  for (int k = 0; k < count; ++k) out[k] = QvPoint2D32f{in[k].x * scale.fScaleX, in[k].y * scale.fScaleY};
}

void FaceSwap::RescaleFeatures(std::vector<SIFTFeature>& features, const ImageScale& scale) {
  for (SIFTFeature& f : features) {
    f.fX *= scale.fScaleX;
    f.fY *= scale.fScaleY;
  }
}

void FaceSwap::RescaleHomography(const float* in, float* out, const ImageScale& source,
                                 const ImageScale& target) const {
  // Missing matrices would be read or written through null.
  if (!in || !out) return;
  const float rows[3] = {target.fScaleX, target.fScaleY, 1.0f};
  const float columns[3] = {source.fScaleX, source.fScaleY, 1.0f};
  float result[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) result[3 * r + c] = rows[r] * in[3 * r + c] / columns[c];
  std::copy(result, result + 9, out);
}

}  // namespace yoska
