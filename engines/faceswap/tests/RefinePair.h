// The refinement scenes the image-mode and production tests share: a smooth
// texture, two images of a session at original size with one face each,
// and a pair whose stored homography is a pixel off the true move.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "AlignSession.h"
#include "SwapObject.h"

namespace refine_pair {

using namespace yoska;
using align_session::Map;
using engutil::QvImagePtr;
using swap_object::Object;

// A smooth texture with a unique best match within a few pixels.
inline int Texture(int x, int y, int c) {
  return int(128 + 60 * std::sin(x / 5.0) * std::cos(y / 7.0) + 30 * std::cos((x + 2 * y) / 9.0)) + c;
}

// Images 0 and 1 of original size width x height analysed at that size over
// `scale`, each with one face at `face` (both face lists) and an empty
// match entry for the other.
inline void TwoImages(FaceSwap& s, int width, int height, ImageScale scale, const QvRect& face) {
  int id = -1;
  ASSERT_EQ(s.NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
  ASSERT_EQ(s.AddImage("0.jpg", id), S_OK);
  ASSERT_EQ(s.AddImage("1.jpg", id), S_OK);
  for (int k = 0; k < 2; ++k) {
    ImageInfo& image = s.Images()[size_t(k)];
    image.nWidth = width;
    image.nHeight = height;
    image.nScaledWidth = int(float(width) / scale.fScaleX);
    image.nScaledHeight = int(float(height) / scale.fScaleY);
    image.scale = scale;
    ImageMatchInfo other;
    other.nImageId = s.Images()[size_t(1 - k)].nImageId;
    other.bFeatureAligned = true;
    image.vecMatchInfo = {other};
    FaceInfo info;
    info.nFaceId = s.GenerateFaceId();
    info.nImageId = image.nImageId;
    info.rcFace = face;
    image.vecFaceIndex.push_back(k);
    s.Faces().push_back(info);
    s.PreviewFaces().push_back(info);
  }
}

// Original 400 x 300 (analysis 200 x 150); the candidate is the base moved
// by (3, 2), the stored homography says (4, 2), and the base features lie up
// to a pixel off their true places.
struct JitteredPair {
  Object s;
  const float H[9] = {1, 0, 4, 0, 1, 2, 0, 0, 1};
  QvImagePtr base = faceswaptest::Image(400, 300, 3, Texture);
  QvImagePtr candidate = faceswaptest::Image(400, 300, 3, [](int x, int y, int c) { return Texture(x - 3, y - 2, c); });
  // W: the candidate warped by H, valid everywhere but the right rim.
  QvImagePtr W = faceswaptest::Image(400, 300, 3, [](int x, int y, int c) { return Texture(x + 1, y, c); });
  QvImagePtr V = faceswaptest::Image(400, 300, 1, [](int x, int, int) { return x < 396 ? 255 : 0; });
  JitteredPair() {
    TwoImages(*s.p, 400, 300, ImageScale{2, 2}, QvRect{180, 130, 40, 40});
    ImageInfo& first = s->Images()[0];
    ImageInfo& second = s->Images()[1];
    for (int k = 0; k < 48; ++k) {
      const float px = 30.0f + 48.0f * float(k % 8), py = 25.0f + 50.0f * float(k / 8);
      SIFTFeature f{}, g{};
      f.fX = (px + float(k % 3 - 1)) / 2.0f;
      f.fY = (py + float((k / 3) % 3 - 1)) / 2.0f;
      g.fX = (px + 3.0f) / 2.0f;
      g.fY = (py + 2.0f) / 2.0f;
      f.fLocationWeight = g.fLocationWeight = 1.0f;
      first.vecFeatures.push_back(f);
      second.vecFeatures.push_back(g);
      first.vecMatchInfo[0].vecMatches.push_back(IA_FeatureMatchInfo{k, k});
    }
  }
  // The true move (3, 2) within half a pixel at two far points.
  static void ExpectTrueMove(const float* refined) {
    for (const QvPoint2D32f p : {QvPoint2D32f{60, 50}, QvPoint2D32f{350, 260}}) {
      const QvPoint2D32f q = Map(refined, p);
      EXPECT_NEAR(q.x, p.x + 3, 0.5f);
      EXPECT_NEAR(q.y, p.y + 2, 0.5f);
    }
  }
};

// The four pictures of the first refinement in `folder`; the folder is
// removed with them.
inline void ExpectRefineDumpsAndRemove(const char* folder) {
  for (const char* name : {"refine0_0_src_before.png", "refine0_1_dst_before.png", "refine0_2_src_after.png",
                           "refine0_3_dst_after.png"}) {
    const std::string path = std::string(folder) + "/" + name;
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << name;
    std::remove(path.c_str());
  }
  rmdir(folder);
}

}  // namespace refine_pair
