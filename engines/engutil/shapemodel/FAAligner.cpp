#include "engutil/shapemodel/FAAligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/shapemodel/AsmShape.h"
#include "platform/ImagePrimitives.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

constexpr int kBilinear = 2;

// Nearest integer, halves to even (the default rounding mode): the sizes of
// the scaled and level pictures as the face-swap engine's aligner, whose
// class this is, rounds them; the face engine uses the same aligner, so both
// callers get the same pictures.
int64_t RoundEven(float v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The model holds what the search reads: the mean shape, square eigenvectors
// over 68 landmarks, levels 0..nMaxLev with their mean shapes, and a usable
// ratio and face width. A model missing any of it (a failed read) would be
// read through null or past its matrices: the search refuses it.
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
// be had, so that no level image is written past its buffer.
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

// Pixels [x0, x1] x [y0, y1] of an image, ends included.
struct PixelBox {
  int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

  bool Empty() const { return x1 < x0 || y1 < y0; }
  bool Holds(const PixelBox& b) const { return b.Empty() || (x0 <= b.x0 && y0 <= b.y0 && b.x1 <= x1 && b.y1 <= y1); }
  int64_t Width() const { return x1 - x0 + 1; }
  int64_t Height() const { return y1 - y0 + 1; }
};

PixelBox Joined(const PixelBox& a, const PixelBox& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return PixelBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Grown by `by` on every side and kept inside a w x h image.
PixelBox Grown(const PixelBox& b, int64_t by, int64_t w, int64_t h) {
  if (b.Empty()) return b;
  return PixelBox{std::max<int64_t>(b.x0 - by, 0), std::max<int64_t>(b.y0 - by, 0), std::min(b.x1 + by, w - 1),
                  std::min(b.y1 + by, h - 1)};
}

PixelBox BoxOf(const IppiRect& r) {
  return PixelBox{r.x, r.y, int64_t{r.x} + r.width - 1, int64_t{r.y} + r.height - 1};
}

IppiRect RectOf(const PixelBox& b) {
  return IppiRect{static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.Width()),
                  static_cast<int>(b.Height())};
}

// How far from a landmark's pixel the profile matching of `level` reads
// (AsmProfile.h): a one-dimensional whisker of n + 2 r samples reads
// (n + 2 r - 1) / 2 + 1 steps of at most one pixel each way; a patch of
// side s reads r + (s - 1) / 2 cells each way and a gradient cell the pixel
// right of and below it. Two pixels more for the rounding of the landmark.
int64_t LevelReach(const tAsmModel& model, int level) {
  const tAsmLev& lev = model.AsmLevs[level];
  const int64_t r = std::max(model.SearchRadius, 0);
  int64_t reach = 0;
  for (size_t j = 0; j < lev.Profs.size() && j < static_cast<size_t>(kAsmPointCount); ++j) {
    if (lev.Profs[j].empty() || lev.Profs[j][0] == nullptr) continue;
    const int64_t n = std::max(lev.Profs[j][0]->nrows, 0);
    const uint32_t spec = j < lev.ProfSpecs.size() ? lev.ProfSpecs[j] : 0u;
    const int64_t own = (spec & kProf2d) != 0 ? r + (nGetProfWidth(static_cast<int>(n), spec) - 1) / 2 + 1
                                              : (n + 2 * r - 1) / 2 + 1;
    reach = std::max(reach, own);
  }
  return reach + 2;
}

// A shape coordinate as the profile matching rounds it: held inside the
// bound it clamps to, not a number at 0.
double Coord(float v) { return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), -1e9, 1e9); }

// The pixels of a w x h level that the profile matching of the used
// landmarks of `shape` (centred frame) reads, `reach` from each landmark;
// reads past the level's edges are of its edge pixels.
PixelBox ReadBox(const QvPoint2D32f* shape, int64_t w, int64_t h, int64_t reach) {
  PixelBox box;
  for (int j = 0; j < kAsmPointCount; ++j) {
    if (!fPointUsed(shape, j)) continue;
    const double x = Coord(shape[j].x), y = Coord(shape[j].y);
    const int64_t cx0 = w / 2 + static_cast<int64_t>(std::floor(x)) - reach;
    const int64_t cx1 = w / 2 + static_cast<int64_t>(std::ceil(x)) + reach;
    const int64_t cy0 = h / 2 - static_cast<int64_t>(std::ceil(y)) - 1 - reach;
    const int64_t cy1 = h / 2 - static_cast<int64_t>(std::floor(y)) + reach;
    const PixelBox one{std::clamp<int64_t>(cx0, 0, w - 1), std::clamp<int64_t>(cy0, 0, h - 1),
                       std::clamp<int64_t>(cx1, 0, w - 1), std::clamp<int64_t>(cy1, 0, h - 1)};
    box = Joined(box, one);
  }
  return box;
}

// The face-width-scaled picture and its pyramid levels, each resized only
// over a window of it: the pixels of a window are those the whole image
// would have (the resize's taps keep the whole image's positions), so the
// search, kept inside its windows by tSearchImages::Cover, reads what it
// would read on the whole level.
class WindowedPyramid {
 public:
  WindowedPyramid(const QvImage* img, int64_t width, int64_t height, TqSmartPtr<unsigned char>& scaledBuf,
                  TqSmartPtr<unsigned char>& levelBuf)
      : img_(img), width_(width), height_(height), scaledBuf_(scaledBuf), levelBuf_(levelBuf) {}

  // The scaled picture's pixels of `want` (and those it held before); false
  // when its buffer or header cannot be had or the resize fails.
  bool HoldScaled(const PixelBox& want) {
    if (scaled_ && held_.Holds(want)) return true;
    const PixelBox box = Joined(scaled_ ? held_ : PixelBox{}, want);
    // Growing the buffer gives up its pixels: the whole box is resized.
    scaled_.Reset(ImageOver(scaledBuf_, box.Width(), box.Height()));
    held_ = PixelBox{};
    QvImage* image = scaled_.get();
    if (image == nullptr) return false;
    // The picture's region onto the whole scaled size, as a resize of the
    // one image into the other maps it.
    const QvRect& roi = img_->roi;
    const double fx = static_cast<double>(width_) / roi.width, fy = static_cast<double>(height_) / roi.height;
    const IppStatus st = ippiResizeSqrPixelHeld_8u_C1R(
        img_->imageData, IppiRect{0, 0, img_->width, img_->height}, img_->rowStride,
        IppiSize{img_->width, img_->height}, IppiRect{roi.x, roi.y, roi.width, roi.height}, image->imageData,
        image->rowStride, RectOf(box), fx, fy, -roi.x * fx, -roi.y * fy, kBilinear);
    if (st < ippStsNoErr) {
      scaled_.Reset();
      return false;
    }
    held_ = box;
    return true;
  }

  // Level images of `levelW` x `levelH` holding `want` (level pixels, or
  // more): images gets the window, its place in the level, and gradients
  // when the level's profiles need them. False when a buffer, header or
  // resize fails.
  bool HoldLevel(const PixelBox& want, int64_t levelW, int64_t levelH, const std::vector<uint32_t>& specs,
                 tSearchImages& images) {
    const bool same = levelW == width_ && levelH == height_;
    PixelBox box = want;
    images.Img = nullptr;
    if (same) {
      // The level is the scaled picture itself (the bilinear resize at a
      // factor of 1 copies every sample).
      if (!HoldScaled(want)) return false;
      images.Img = scaled_.get();
      box = held_;
    } else {
      const double fx = static_cast<double>(levelW) / width_, fy = static_cast<double>(levelH) / height_;
      const IppiSize size{static_cast<int>(width_), static_cast<int>(height_)};
      const IppiRect whole{0, 0, size.width, size.height};
      IppiRect reads{};
      if (ippiResizeSqrPixelReads(size, whole, RectOf(box), fx, fy, -0 * fx, -0 * fy, kBilinear, &reads) !=
              ippStsNoErr ||
          !HoldScaled(BoxOf(reads))) {
        return false;
      }
      level_.Reset(ImageOver(levelBuf_, box.Width(), box.Height()));
      QvImage* image = level_.get();
      if (image == nullptr) return false;
      const QvImage* scaled = scaled_.get();
      if (ippiResizeSqrPixelHeld_8u_C1R(scaled->imageData, RectOf(held_), scaled->rowStride, size, whole,
                                        image->imageData, image->rowStride, RectOf(box), fx, fy, -0 * fx, -0 * fy,
                                        kBilinear) != ippStsNoErr) {
        level_.Reset();
        return false;
      }
      images.Img = image;
    }
    images.X0 = static_cast<int>(box.x0);
    images.Y0 = static_cast<int>(box.y0);
    images.Width = static_cast<int>(levelW);
    images.Height = static_cast<int>(levelH);
    // A two-dimensional model whose gradients cannot be built still
    // searches: its patches then read as 0.
    InitGradsIfNeeded(images.Grads, specs, images.Img, kAsmPointCount);
    return true;
  }

 private:
  const QvImage* img_;
  int64_t width_, height_;
  TqSmartPtr<unsigned char>& scaledBuf_;
  TqSmartPtr<unsigned char>& levelBuf_;
  SmartQvImagePtr scaled_, level_;
  PixelBox held_;
};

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
  // No shape, a level outside the model's four or no eigenvectors: nothing
  // to search (0 iterations) rather than a read past the levels.
  if (shape == nullptr || level < 0 || level >= kAsmLevelCount || model.EigVecs == nullptr) return 0;
  const tAsmLev& lev = model.AsmLevs[level];
  const int nUsed = nGetNbrUsedPoints(shape, kAsmPointCount);
  MatHolder suggested(tqmAlloc(kAsmPointCount, 2));
  MatHolder b(tqmAlloc(model.EigVecs->nrows, 1));
  if (!suggested || !b) return 0;  // likewise without its work matrices
  tqZero(suggested.get());
  tqZero(b.get());

  const int radius = model.SearchRadius;
  int nClose = 0;
  int k = 0;
  for (; k < model.MaxIterations; ++k) {
    if (k > 0 && nClose > model.GoodPercent * nUsed * 0.01) break;
    if (images.Cover && !images.Cover(shape)) break;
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
  // An empty image has nothing to search; see ModelUsable for the model.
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
  face.ScaleShape(s);
  face.ScaleShape(1.0f / GetPyrScale(maxLev, ratio));

  auto levelSize = [&](int l, int64_t& levelW, int64_t& levelH) {
    const float f = GetPyrScale(l, ratio);
    levelW = RoundEven(static_cast<float>(width) / f);
    levelH = RoundEven(static_cast<float>(height) / f);
  };
  // A window's margin for the landmarks' travel during a level, so that
  // the search seldom has to widen it.
  const int64_t travel = std::max(model.SearchRadius, 0) + 1;
  bool ran = false;
  int reached = maxLev;  // the level whose scale the shape is at when the search stops
  WindowedPyramid pyramid(img, width, height, ScaledBuf, LevelBuf);
  bool scaledHeld = width > 0 && height > 0 && width * height <= kMaxScaledPixels;
  if (scaledHeld) {
    // Once, the scaled pixels every level's first window reads from where
    // the start shape lies at that level.
    PixelBox want;
    const IppiSize size{static_cast<int>(width), static_cast<int>(height)};
    for (int l = maxLev; l >= 0 && scaledHeld; --l) {
      int64_t levelW = 0, levelH = 0;
      levelSize(l, levelW, levelH);
      if (levelW <= 0 || levelH <= 0) continue;
      FAFace at = face;
      at.ScaleShape(GetPyrScale(maxLev, ratio) / GetPyrScale(l, ratio));
      const PixelBox box = Grown(ReadBox(at.pts, levelW, levelH, LevelReach(model, l)), travel, levelW, levelH);
      if (box.Empty()) continue;
      IppiRect reads{};
      const double fx = static_cast<double>(levelW) / width, fy = static_cast<double>(levelH) / height;
      // Its tap tables not had: the search fails as a buffer not had does.
      scaledHeld = ippiResizeSqrPixelReads(size, IppiRect{0, 0, size.width, size.height}, RectOf(box), fx, fy,
                                           -0 * fx, -0 * fy, kBilinear, &reads) == ippStsNoErr;
      want = Joined(want, BoxOf(reads));
    }
    if (want.Empty()) want = PixelBox{0, 0, 0, 0};
    scaledHeld = scaledHeld && pyramid.HoldScaled(want);
  }

  if (scaledHeld) {
    ran = true;
    for (int l = maxLev; l >= 0; --l) {
      reached = l;
      int64_t levelW = 0, levelH = 0;
      levelSize(l, levelW, levelH);
      if (levelW <= 0 || levelH <= 0 || levelW * levelH > kMaxScaledPixels) {
        ran = false;
        break;
      }
      const int64_t reach = LevelReach(model, l);
      const std::vector<uint32_t>& specs = model.AsmLevs[l].ProfSpecs;
      try {
        tSearchImages images;
        PixelBox first = Grown(ReadBox(face.pts, levelW, levelH, reach), travel, levelW, levelH);
        if (first.Empty()) first = PixelBox{0, 0, 0, 0};
        bool held = pyramid.HoldLevel(first, levelW, levelH, specs, images);
        // Before each iteration: the window widened when the landmarks
        // have moved out of its reach.
        images.Cover = [&](const QvPoint2D32f* shape) {
          const PixelBox need = ReadBox(shape, levelW, levelH, reach);
          const PixelBox now{images.X0, images.Y0, int64_t{images.X0} + images.Img->width - 1,
                             int64_t{images.Y0} + images.Img->height - 1};
          if (now.Holds(need)) return true;
          held = pyramid.HoldLevel(Grown(Joined(now, need), travel, levelW, levelH), levelW, levelH, specs, images);
          return held;
        };
        if (held) AsmLevSearch(face.pts, images, model, l, gLandTab, steps_);
        if (!held) {
          ran = false;
          break;
        }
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
