#include "engutil/FaceAlign/FAAligner.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "engutil/FaceAlign/AsmShape.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

constexpr int kBilinear = 2;

// Nearest integer, halves to even (the default rounding mode).
int64_t RoundEven(float v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The model holds what the search reads: the mean shape, square eigenvectors
// over 68 landmarks, levels 0..nMaxLev with their mean shapes, and a usable
// ratio and face width.
bool ModelUsable(const tAsmModel& model) {
  if (model.nPoints != kAsmPointCount || model.nMaxLev < 0 || model.nMaxLev >= kAsmLevelCount) return false;
  if (model.MeanShape == nullptr || model.EigVecs == nullptr || model.EigVecsT == nullptr) return false;
  if (model.MeanShape->data == nullptr || model.MeanShape->ncols != 2) return false;
  if (model.EigVecs->nrows != 2 * kAsmPointCount || model.EigVecs->ncols != model.EigVecs->nrows) return false;
  if (!(model.PyramidRatio > 0) || !std::isfinite(model.PyramidRatio) || model.ScaledFaceWidth <= 0) return false;
  for (int l = 0; l <= model.nMaxLev; ++l) {
    if (model.AsmLevs[l].AvShape == nullptr || model.AsmLevs[l].EigVals == nullptr) return false;
  }
  return true;
}

// An 8-bit one-channel header of `size` over `buffer`, grown to hold it;
// null when a dimension is not positive or the header or the pixels cannot
// be had.
QvImage* ImageOver(TqSmartPtr<unsigned char>& buffer, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width * height > kMaxScaledPixels) return nullptr;
  const engutil::QvSize size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  int32_t stride = 0;
  size_t bytes = 0;
  if (!engutil::ImageLayout(size, 8, 1, &stride, &bytes)) return nullptr;
  if (!buffer.Reserve(bytes)) return nullptr;
  QvImage* image = nullptr;
  try {
    image = engutil::qvCreateImageHeader(size, 8, 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (image == nullptr) return nullptr;
  if (engutil::qvSetImageData(image, buffer.get(), stride) != 0) {
    engutil::qvReleaseImageHeader(&image);
    return nullptr;
  }
  return image;
}

void ToCentred(FAFace& face, float hw, float hh) {
  for (QvPoint2D32f& p : face.pts) {
    p.x = p.x - hw;
    p.y = hh - p.y;
  }
}

void ToImage(FAFace& face, float hw, float hh) {
  for (QvPoint2D32f& p : face.pts) {
    p.x = p.x + hw;
    p.y = hh - p.y;
  }
}

}  // namespace

void FAFace::ScaleShape(float factor) {
  for (QvPoint2D32f& p : pts) {
    p.x *= factor;
    p.y *= factor;
  }
}

int AsmLevSearch(QvPoint2D32f* shape, tSearchImages& images, const tAsmModel& model, int level,
                 const tLand* landTab, const AsmLevSteps& steps) {
  if (shape == nullptr || level < 0 || level >= kAsmLevelCount || model.EigVecs == nullptr) return 0;
  const tAsmLev& lev = model.AsmLevs[level];
  const int nUsed = nGetNbrUsedPoints(shape, kAsmPointCount);
  MatHolder suggested(tqmAlloc(kAsmPointCount, 2));
  MatHolder b(tqmAlloc(model.EigVecs->nrows, 1));
  if (!suggested || !b) return 0;
  tqZero(suggested.get());
  tqZero(b.get());

  const int radius = model.SearchRadius;
  int nClose = 0;
  int k = 0;
  for (; k < model.MaxIterations; ++k) {
    if (k > 0 && nClose > model.GoodPercent * nUsed * 0.01) break;
    nClose = 0;
    for (int j = 0; j < kAsmPointCount; ++j) {
      if (!fPointUsed(shape, j)) continue;
      int ix = 0, iy = 0;
      steps.match(ix, iy, j, shape, landTab, radius, images, lev, model.SigmoidScale, level,
                  model.ExplicitPrevNext, model.NormalizedProfLen);
      const uint32_t spec = j < static_cast<int>(lev.ProfSpecs.size()) ? lev.ProfSpecs[j] : 0u;
      double* out = suggested->data + 2 * j;
      bool close = false;
      if ((spec & kProf2d) == 0) {
        double dx = 0, dy = 0;
        if (ix != 0 || iy != 0) GetProfStepSize(dx, dy, shape, j, 0, landTab, model.ExplicitPrevNext);
        out[0] = shape[j].x + dx * ix + dy * iy;
        out[1] = shape[j].y + dy * ix - dx * iy;
        close = std::abs(ix) <= radius / 2;
      } else {
        out[0] = shape[j].x - static_cast<float>(ix);
        out[1] = shape[j].y - static_cast<float>(iy);
        close = std::abs(ix) + std::abs(iy) <= radius;
      }
      if (close) ++nClose;
    }
    // A shape that cannot be conformed would only repeat the same matches.
    if (!steps.conform(shape, b.get(), suggested.get(), model, level, k == model.MaxIterations - 1)) {
      ++k;
      break;
    }
  }
  return k;
}

bool FAAligner::AllocateResources() {
  FreeResources();
  if (ScaledBuf.Reserve(kInitialBufferBytes) && LevelBuf.Reserve(kInitialBufferBytes)) return true;
  FreeResources();
  return false;
}

void FAAligner::FreeResources() {
  ScaledBuf.Free();
  LevelBuf.Free();
}

bool FAAligner::AlignImage(const QvImage* img, QvRect rect, FAFace& face, bool givenShape) {
  return AlignImage(Model, img, rect, face, givenShape);
}

bool FAAligner::AlignImage(const tAsmModel& model, const QvImage* img, QvRect rect, FAFace& face,
                           bool givenShape) {
  // The resizer refuses other sample layouts; the face stays as it came.
  if (img == nullptr || img->depth != 8 || img->channels != 1 || img->imageData == nullptr) return false;
  if (img->width <= 0 || img->height <= 0 || !ModelUsable(model)) return false;

  const float hw = img->width * 0.5f;
  const float hh = 0.5f * img->height;
  if (givenShape) {
    ToCentred(face, hw, hh);
  } else {
    const TqMat* mean = model.MeanShape;
    for (int i = 0; i < kAsmPointCount; ++i) {
      face[i] = i < mean->nrows ? QvPoint2D32f{static_cast<float>(mean->data[2 * i]),
                                               static_cast<float>(mean->data[2 * i + 1])}
                                : QvPoint2D32f{0, 0};
    }
    bool wideFace = false;
    GetStartShapeFromGlobalDet(face.pts, img, mean, rect, wideFace);
  }

  const float s = model.ScaledFaceWidth / (face[kFaceRightPoint].x - face[kFaceLeftPoint].x);
  // Point 12 not right of point 2 (or a shape that is not a number) has no
  // scale; nor has a face so small that its scaled picture would exceed the
  // pixel bound. The start shape goes back unsearched.
  const float scaledW = img->width * s;
  const float scaledH = img->height * s;
  if (!(s > 0) || !std::isfinite(s) || !(static_cast<double>(scaledW) * scaledH <= kMaxScaledPixels)) {
    ToImage(face, hw, hh);
    return false;
  }

  const float ratio = model.PyramidRatio;
  const int maxLev = model.nMaxLev;
  const int64_t width = RoundEven(scaledW), height = RoundEven(scaledH);
  SmartQvImagePtr scaled(ImageOver(ScaledBuf, width, height));
  bool ran = false;
  int reached = maxLev;  // the level whose scale the shape is at when the search stops
  if (scaled && engutil::ippiResize(img, scaled.get(), kBilinear) != 0) scaled.Reset();
  face.ScaleShape(s);
  face.ScaleShape(1.0f / GetPyrScale(maxLev, ratio));

  if (scaled) {
    ran = true;
    for (int l = maxLev; l >= 0; --l) {
      reached = l;
      const float f = GetPyrScale(l, ratio);
      const int64_t levelW = RoundEven(static_cast<float>(width) / f);
      const int64_t levelH = RoundEven(static_cast<float>(height) / f);
      // A level of the scaled picture's own size is that picture (the
      // bilinear resize at a factor of 1 copies every sample): its buffer is
      // still had, as for every level, but not filled.
      const bool same = levelW == width && levelH == height;
      SmartQvImagePtr levelImage(ImageOver(LevelBuf, levelW, levelH));
      if (!levelImage || (!same && engutil::ippiResize(scaled.get(), levelImage.get(), kBilinear) != 0)) {
        ran = false;
        break;
      }
      try {
        tSearchImages images;
        images.Img = same ? scaled.get() : levelImage.get();
        // A two-dimensional model whose gradients cannot be built still
        // searches: its patches then read as 0.
        InitGradsIfNeeded(images.Grads, model.AsmLevs[l].ProfSpecs, images.Img, kAsmPointCount);
        AsmLevSearch(face.pts, images, model, l, gLandTab, steps_);
      } catch (const std::bad_alloc&) {
        ran = false;
        break;
      }
      if (l > 0) face.ScaleShape(ratio);
    }
  }

  if (!ran) face.ScaleShape(GetPyrScale(reached, ratio));
  face.ScaleShape(1.0f / s);
  ToImage(face, hw, hh);
  return ran;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
