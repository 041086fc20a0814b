// A two-image face-swap session filled by hand for the alignment tests:
// faces of synthetic feature points, scenes drawn around them (a light face
// disc, dark eyes, a nose that is bright in the candidate), identity
// whole-image matches; and the point and pixel helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "SwapObject.h"

namespace align_session {

using namespace yoska;
using engutil::QvImagePtr;
using engutil::QvSize;
using swap_object::Object;

inline const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr double kPi = 3.14159265358979323846;

inline QvPoint2D32f Map(const float* H, QvPoint2D32f p) {
  const float w = H[6] * p.x + H[7] * p.y + H[8];
  return QvPoint2D32f{(H[0] * p.x + H[1] * p.y + H[2]) / w, (H[3] * p.x + H[4] * p.y + H[5]) / w};
}

inline QvPoint2D32f Turn(QvPoint2D32f p, QvPoint2D32f centre, double degrees, QvPoint2D32f shift) {
  const double a = degrees * kPi / 180.0, dx = p.x - centre.x, dy = p.y - centre.y;
  return QvPoint2D32f{float(centre.x + std::cos(a) * dx - std::sin(a) * dy + shift.x),
                      float(centre.y + std::sin(a) * dx + std::cos(a) * dy + shift.y)};
}

inline void ExpectRect(const QvRect& r, const QvRect& e) {
  EXPECT_EQ(r.x, e.x);
  EXPECT_EQ(r.y, e.y);
  EXPECT_EQ(r.width, e.width);
  EXPECT_EQ(r.height, e.height);
}

inline double Direction(QvPoint2D32f a, QvPoint2D32f b) { return std::atan2(double(b.y) - a.y, double(b.x) - a.x); }

inline double Distance(QvPoint2D32f a, QvPoint2D32f b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); }

// A face around `centre`: eyes 20 apart, nose 10 below their midpoint, mouth
// 20 below; turned by `degrees` about the centre and moved by `shift`.
inline FaceInfo MakeFace(QvPoint2D32f centre, double degrees, QvPoint2D32f shift, float eyeScale = 1.0f) {
  FaceInfo face;
  const QvPoint2D32f local[7] = {{-10 * eyeScale, -6}, {10 * eyeScale, -6}, {0, -6}, {0, 4},
                                 {-8, 14},             {8, 14},             {0, 14}};
  for (int k = 0; k < 7; ++k)
    face.ptFeature[k] = Turn(QvPoint2D32f{centre.x + local[k].x, centre.y + local[k].y}, centre, degrees, shift);
  const int cx = int(std::lround(centre.x + shift.x)), cy = int(std::lround(centre.y + shift.y));
  face.rcFace = QvRect{cx - 20, cy - 20, 40, 40};
  return face;
}

inline constexpr int kWidth = 160, kHeight = 120;

// The scene: a gently textured background with a light face disc, dark eyes
// and a nose at the face's feature points; the candidate's nose is bright.
inline QvImagePtr DrawScene(const FaceInfo& face, bool brightNose) {
  const QvPoint2D32f centre{float(face.rcFace.x + 20), float(face.rcFace.y + 20)};
  return faceswaptest::Image(kWidth, kHeight, 3, [&](int x, int y, int c) {
    auto near = [&](QvPoint2D32f p, float r) { return Distance(p, QvPoint2D32f{float(x), float(y)}) <= r; };
    if (near(face.ptFeature[3], 2.5f)) return brightNose ? 250 : 40;
    if (near(face.ptFeature[0], 3.0f) || near(face.ptFeature[1], 3.0f)) return 30;
    if (near(centre, 22.0f)) return 170 + c * 5;
    return 90 + (x * 7 + y * 3) % 13 + c * 4;
  });
}

struct Session {
  Object s;
  FaceInfo base, candidate;
  QvImagePtr output;  // the preview composite
  QvImagePtr labels;

  explicit Session(QvPoint2D32f shift = {6, 3}, double degrees = 5) {
    int id = -1;
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    EXPECT_EQ(s->AddImage("0.jpg", id), S_OK);
    EXPECT_EQ(s->AddImage("1.jpg", id), S_OK);
    base = MakeFace({70, 60}, 0, {0, 0});
    candidate = MakeFace({70, 60}, degrees, shift);
    const FaceInfo* faces[2] = {&base, &candidate};
    for (int k = 0; k < 2; ++k) {
      ImageInfo& image = s->Images()[size_t(k)];
      image.nWidth = image.nScaledWidth = kWidth;
      image.nHeight = image.nScaledHeight = kHeight;
      image.bAnalyzed = true;
      image.pScaledImage = DrawScene(*faces[k], k == 1).release();
      image.pPreviewImage = DrawScene(*faces[k], k == 1).release();
      FaceInfo face = *faces[k];
      face.nFaceId = s->GenerateFaceId();
      face.nGroupFaceId = 0;
      face.nImageId = image.nImageId;
      image.vecFaceIndex.push_back(k);
      image.vecAlignFaces.push_back(AlignmentFaceInfo{face.rcFace, 1});
      s->PreviewFaces().push_back(face);
      s->Faces().push_back(face);
    }
    for (int k = 0; k < 2; ++k) {
      ImageMatchInfo self, other;
      self.nImageId = s->Images()[size_t(k)].nImageId;
      self.bFeatureAligned = true;
      other.nImageId = s->Images()[size_t(1 - k)].nImageId;
      other.bFeatureAligned = true;  // the whole-image match: identity
      s->Images()[size_t(k)].vecMatchInfo = {self, other};
    }
    s->CompositeFaces() = {0};
    output = faceswaptest::Image(kWidth, kHeight, 3, [&](int x, int y, int c) {
      const QvImage* from = s->Images()[0].pPreviewImage;
      return from->imageData[ptrdiff_t(y) * from->rowStride + 3 * x + c];
    });
    labels = faceswaptest::Image(kWidth, kHeight, 1, [](int, int, int) { return 7; });
  }

  // The face-mode paste, or the image-mode one.
  HRESULT Align(float* H, bool compute, bool imageMode = false) {
    ImageEqualizationMode mode = EQUALIZATION_NONE;
    ImageInfo& b = s->Images()[0];
    ImageInfo& c = s->Images()[1];
    if (imageMode)
      return s->AlignImageToCompositeFace(0, 0, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage, output.get(),
                                          H, compute, labels.get(), mode, 0);
    return s->AlignFaceToCompositeFace(0, 0, b.pScaledImage, 1, 1, c.pScaledImage, c.pPreviewImage, output.get(), H,
                                       compute, labels.get(), mode, 0);
  }
};

// The centroid of the pixels brighter than 230 in all channels.
inline QvPoint2D32f BrightCentroid(const QvImage* image, int& count) {
  double sx = 0, sy = 0;
  count = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = image->imageData + ptrdiff_t(y) * image->rowStride + 3 * x;
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) {
        sx += x;
        sy += y;
        ++count;
      }
    }
  return count ? QvPoint2D32f{float(sx / count), float(sy / count)} : QvPoint2D32f{-1, -1};
}

inline bool SamePixels(const QvImage* a, const QvImage* b) {
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->imageData + ptrdiff_t(y) * a->rowStride, b->imageData + ptrdiff_t(y) * b->rowStride,
                    size_t(a->width) * size_t(a->channels)) != 0)
      return false;
  return true;
}

}  // namespace align_session
