// The analysis of one photo's faces: the rules applied to detected faces
// (importance, squaring and fitting), the turns between the stored and the
// upright pixel grid, the range checks and the canvas geometry.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

bool IsNeedToDoRotateImage(FS_Decision decision) {
  return decision == FS_FROM_METADATA || decision == FS_OTHER || decision == FS_FROM_CACHE ||
         decision == FS_FROM_HOST;
}

void CFeatureSelect::IdentifyUnimportantFace(std::vector<FR_Face>& faces, const TqImage* image) {
  if (!image || faces.empty()) return;
  const int W = image->width, H = image->height;
  const float A = static_cast<float>(W) * static_cast<float>(H);
  float M = 0;
  for (const FR_Face& f : faces) M = std::max(M, static_cast<float>(f.width) * static_cast<float>(f.height));
  const size_t n = faces.size();
  auto area = [](const FR_Face& f) { return static_cast<float>(f.width) * static_cast<float>(f.height); };
  // Rule 1: among two to five faces, the tiny ones.
  if (n >= 2 && n <= 5) {
    for (FR_Face& f : faces) {
      if (area(f) / A < 0.0015f) f.importance = 0;
    }
  }
  // Rule 2: small faces outside the central box.
  const int left = W / 7, right = W - W / 7, top = H / 7, bottom = H - H / 7;
  for (FR_Face& f : faces) {
    if (!f.importance) continue;
    const bool overlaps = std::max(f.x, left) < std::min(f.x + f.width, right) &&
                          std::max(f.y, top) < std::min(f.y + f.height, bottom);
    const float a = area(f);
    if (!overlaps && M / a > 2.0f && a / A < 0.005f) f.importance = 0;
  }
  // Rule 3: small faces beside a much larger one.
  for (FR_Face& f : faces) {
    if (!f.importance) continue;
    const float a = area(f);
    if (M / a > 6.0f && a / A < 0.005f) f.importance = 0;
  }
}

void CFeatureSelect::AlignFaceRects(std::vector<FR_Face>& faces, float scale, int photoWidth, int photoHeight) {
  for (FR_Face& f : faces) {
    f.x = static_cast<int32_t>(static_cast<float>(f.x) * scale);
    f.y = static_cast<int32_t>(static_cast<float>(f.y) * scale);
    f.width = static_cast<int32_t>(static_cast<float>(f.width) * scale);
    f.height = static_cast<int32_t>(static_cast<float>(f.height) * scale);
    const int32_t side = (std::max(f.width, f.height) + 3) & ~3;
    f.width = side;
    f.height = side;
    if (f.x + side >= photoWidth) {
      f.x = photoWidth - side - 1;
      if (f.x < 0) {
        f.x = 0;
        f.width = photoWidth;
      }
    }
    if (f.y + side >= photoHeight) {
      f.y = photoHeight - side - 1;
      if (f.y < 0) {
        f.y = 0;
        f.height = photoHeight;
      }
    }
  }
}

void CFeatureSelect::SrcFaceRectsToOrientedFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                                     int height) {
  if (orientation != 6 && orientation != 8) return;
  for (FR_Face& f : faces) {
    const FR_Face s = f;
    if (orientation == 6) {
      f.x = height - s.y - s.height;
      f.y = s.x;
    } else {
      f.x = s.y;
      f.y = width - s.x - s.width;
    }
    f.width = s.height;
    f.height = s.width;
  }
}

void CFeatureSelect::OrientedFaceRectsToSrcFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                                     int height) {
  if (orientation != 6 && orientation != 8) return;
  for (FR_Face& f : faces) {
    const FR_Face s = f;
    if (orientation == 6) {
      f.x = s.y;
      f.y = width - s.x - s.width;
    } else {
      f.x = height - s.y - s.height;
      f.y = s.x;
    }
    f.width = s.height;
    f.height = s.width;
  }
}

bool CFeatureSelect::IsDataOutOfRange(const TqRect& r, int width, int height) {
  return r.width == 0 || r.height == 0 || r.x < 0 || int64_t{r.x} + r.width >= width || r.y < 0 ||
         int64_t{r.y} + r.height >= height;
}

bool CFeatureSelect::IsDataOutOfRange(const std::vector<FR_Face>& faces, int width, int height) {
  for (const FR_Face& f : faces) {
    if (IsDataOutOfRange(TqRect{f.x, f.y, f.width, f.height}, width, height)) return true;
  }
  return false;
}

void CFeatureSelect::GetRotateImageParam(TqSize size, float angle, TqSize& canvas, double& xShift,
                                         double& yShift) {
  canvas = TqSize{0, 0};
  xShift = 0;
  yShift = 0;
  ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, TqRect{0, 0, size.width, size.height}, angle,
                                 static_cast<float>(size.width / 2), static_cast<float>(size.height / 2));
}

uint32_t CFeatureSelect::GetCheckSumValue(const TqImage* image) {
  if (!image || image->width <= 0 || image->height <= 0 || !image->imageData) return 0;
  const int64_t pixels = int64_t{image->width} * image->height;
  const int64_t step = pixels / 100000 > 0 ? pixels / 100000 : 1;
  const int64_t channels = image->channels > 0 ? image->channels : 1;
  uint32_t sum = 0;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image->imageData) + int64_t{y} * image->rowStride;
    for (int64_t x = 0; x < image->width; x += step) sum += row[x * channels];
  }
  return sum;
}

}  // namespace VX_FACE_NS
}  // namespace face
