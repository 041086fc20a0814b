// Points, rectangles and images carried through a homography.
#include "faceswap/models/imagealignment/AffineTransform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/FarynShare.h"
#include "platform/VxBandSplit.h"

namespace yoska {

namespace {

// Within the int range, so that floor and ceil convert defined.
bool IntRange(float v) { return v > -2147483520.0f && v < 2147483520.0f; }

}  // namespace

AffineTransform::AffineTransform() { m_nThreadCount = std::max(1, engutil::GetHardwareThreadCount()); }

void AffineTransform::Transform(const QvPoint2D32f& p, const float* H, QvPoint2D32f& out) {
  if (!H) return;  // no matrix to read: the outputs stay as given (all forms)
  const float inv = 1.0f / (H[6] * p.x + H[7] * p.y + H[8]);
  out.x = (H[0] * p.x + H[1] * p.y + H[2]) * inv;
  out.y = (H[3] * p.x + H[4] * p.y + H[5]) * inv;
}

void AffineTransform::Transform(const QvRect& r, const float* H, QvPoint2D32f* out) {
  if (!H || !out) return;
  const float x0 = float(r.x), y0 = float(r.y), x1 = float(r.x + r.width), y1 = float(r.y + r.height);
  const QvPoint2D32f corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  for (int i = 0; i < 4; ++i) Transform(corners[i], H, out[i]);
}

void AffineTransform::Transform(const QvRect& r, const float* H, QvRect& out) {
  if (!H) return;
  QvPoint2D32f quad[4];
  Transform(r, H, quad);
  out = QuadToBoundRect(quad);
}

QvRect AffineTransform::QuadToBoundRect(const QvPoint2D32f* quad) {
  // A corner mapped to infinity, NaN or beyond the int range has no integer
  // box (its conversion would be undefined): the box is empty.
  for (int i = 0; i < 4; ++i)
    if (!IntRange(quad[i].x) || !IntRange(quad[i].y)) return QvRect{0, 0, 0, 0};
  return engutil::QuadPointsToBoundRect(quad);
}

void AffineTransform::BandOf(int height, int workers, int i, int& first, int& count) {
  const vxplatform::Band<int> band = vxplatform::EvenBand(height, workers, i);
  first = band.first;
  count = band.end - band.first;
}

void AffineTransform::RunBand(void*, void* task) { Proc_Transform(static_cast<AT_TParam_Transform*>(task)); }

int AffineTransform::Proc_Transform(AT_TParam_Transform* band) {
  const QvImage* src = band->source;
  QvImage* dst = band->target;
  QvImage* mask = band->mask;
  const float* H = band->matrix;
  const int channels = src->channels;
  const int width = src->width, height = src->height;
  const float maxX = float(width - 1), maxY = float(height - 1);
  for (int y = band->firstRow; y < band->endRow; ++y) {
    unsigned char* out = dst->imageData + size_t(y) * size_t(dst->rowStride);
    unsigned char* outMask = mask->imageData + size_t(y) * size_t(mask->rowStride);
    for (int x = band->roi.x; x < band->roi.x + band->roi.width; ++x) {
      QvPoint2D32f s{0.0f, 0.0f};
      Transform(QvPoint2D32f{float(x), float(y)}, H, s);
      unsigned char* pixel = out + size_t(x) * size_t(channels);
      // Outside when floor(sx) < 0 or ceil(sx) >= width (the same for y);
      // written so that a coordinate that is not a number is outside too.
      if (!(s.x >= 0.0f && s.y >= 0.0f && s.x <= maxX && s.y <= maxY)) {
        for (int c = 0; c < channels; ++c) pixel[c] = 0;
        outMask[x] = 0;
        continue;
      }
      const int x0 = int(std::floor(s.x)), y0 = int(std::floor(s.y));
      const int x1 = int(std::ceil(s.x)), y1 = int(std::ceil(s.y));
      const float fx = s.x - float(x0), fy = s.y - float(y0);
      const size_t step = size_t(src->rowStride);
      const unsigned char* p00 = src->imageData + size_t(y0) * step + size_t(x0) * size_t(channels);
      const unsigned char* p10 = src->imageData + size_t(y0) * step + size_t(x1) * size_t(channels);
      const unsigned char* p01 = src->imageData + size_t(y1) * step + size_t(x0) * size_t(channels);
      const unsigned char* p11 = src->imageData + size_t(y1) * step + size_t(x1) * size_t(channels);
      const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      for (int c = 0; c < channels; ++c) {
        const float v = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
        pixel[c] = (unsigned char)(std::min(255.0f, std::max(0.0f, v)) + 0.5f);
      }
      outMask[x] = 255;
    }
  }
  return 1;
}

void AffineTransform::Transform(QvImage* source, QvImage* target, QvImage* mask, const float* H,
                                const QvRect* roi) {
  // Missing images, or a mask or target of another form than the warp
  // writes, would be written through null or past their rows.
  if (!source || !target || !mask || !H || mask->channels != 1 || source->channels != target->channels ||
      target->width != mask->width || target->height != mask->height)
    return;
  QvRect region{0, 0, target->width, target->height};
  if (roi) {
    const int64_t left = std::max<int64_t>(roi->x, 0), top = std::max<int64_t>(roi->y, 0);
    const int64_t right = std::min<int64_t>(int64_t(roi->x) + roi->width, target->width);
    const int64_t bottom = std::min<int64_t>(int64_t(roi->y) + roi->height, target->height);
    region = QvRect{int(left), int(top), int(std::max<int64_t>(right - left, 0)),
                    int(std::max<int64_t>(bottom - top, 0))};
  }
  if (region.width == 0 || region.height == 0) return;

  m_Pool.InitWorkThreads(m_nThreadCount, this);
  const int workers = m_Pool.Count();
  std::vector<AT_TParam_Transform> bands(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    int first = 0, count = 0;
    BandOf(region.height, workers, i, first, count);
    bands[size_t(i)] = AT_TParam_Transform{region.y + first, region.y + first + count, source, region, H,
                                           target, mask};
    m_Pool.Slot(i).command = kTaskTransform;
    m_Pool.Slot(i).task = &bands[size_t(i)];
  }
  m_Pool.DoMultiThreadProcess();
  m_Pool.UnInitWorkThreads();
}

}  // namespace yoska
