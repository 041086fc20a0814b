// The smart-focus detector: its trimap set-ups (hint, object, scene), the
// faces it keeps, and its answers when the face stage runs out of time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "InfoKit.h"
#include "photo/detection/focus/FocusDetector.h"

namespace {

using grabcut_kit::Bgr;
using photo::BoostFace;
using photo::FocusDetector;
using photo::ImageInfo;
using photo::TrimapValue;

using grabcut_kit::Flat;
using grabcut_kit::Noise;

std::unique_ptr<ImageInfo> Picture(int w, int h, const std::function<Bgr(int, int)>& colour) {
  return infokit::MakeGreyPicture(w, h, colour);
}

BoostFace Face(int x, int y, int w, int h) {
  BoostFace f;
  f.rect = CvRect{x, y, w, h};
  return f;
}

std::vector<BoostFace> g_planted;
bool PlantFaces(FocusDetector& d) {
  d.m_faces = g_planted;
  return true;
}
bool OutOfTime(FocusDetector&) { return false; }

struct Rig {
  Rig(int w, int h, const std::function<Bgr(int, int)>& colour, int threads = 2) : info(Picture(w, h, colour)) {
    grabcut_kit::SetSuggestedThreads(threads);
    det = std::make_unique<FocusDetector>();
    det->Initialize(info.get());
    mask.assign(size_t(h) * det->m_nGreyStride, 77);
    hint.assign(size_t(h) * det->m_nMapStride, 0);
  }
  void Hint(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) hint[size_t(y) * det->m_nMapStride + x] = v;
  }
  TrimapValue At(int x, int y) const { return grabcut_kit::Trimap(det->m_grabcut, x, y); }
  int Count(TrimapValue v) const {
    int n = 0;
    for (int y = 0; y < det->m_nMapHeight; ++y)
      for (int x = 0; x < det->m_nMapWidth; ++x) n += At(x, y) == v;
    return n;
  }
  std::unique_ptr<ImageInfo> info;
  std::unique_ptr<FocusDetector> det;
  std::vector<uint8_t> mask, hint;
};

// Hint set-ups: only hint bytes of exactly 255 are unknown; a face is fixed
// as subject only when every pixel of its ellipse lies on a non-zero hint
// byte.
TEST(FocusDetector, HintTrimap) {
  struct Case {
    const char* name;
    uint8_t value;
    int x0, y0, x1, y1;  // the hint rectangle
    bool faceFixed;
  } cases[] = {
      {"128s around the face: no unknown, face kept", 128, 4, 4, 59, 59, true},
      {"255s around the face", 255, 4, 4, 59, 59, true},
      {"face partly outside", 255, 30, 4, 59, 59, false},
  };
  const BoostFace face = Face(16, 20, 24, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(64, 64, Noise);
    rig.det->m_faces = {face};
    rig.Hint(c.x0, c.y0, c.x1, c.y1, c.value);
    rig.det->BuildHintTrimap(rig.hint.data());
    int wrong = 0, fixed = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inEllipse = FocusDetector::InFaceEllipse(face, x, y);
        const bool inHint = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        TrimapValue want = engutil::TRIMAP_NONE;
        if (c.value == 255 && inHint) want = engutil::TRIMAP_UNKNOWN;
        if (c.faceFixed && inEllipse) want = engutil::TRIMAP_FOREGROUND;
        wrong += rig.At(x, y) != want;
        fixed += rig.At(x, y) == engutil::TRIMAP_FOREGROUND;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fixed > 0, c.faceFixed);
  }
}

// The ellipse excludes its bounding rows and columns.
TEST(FocusDetector, FaceEllipseIsStrict) {
  const BoostFace f = Face(10, 12, 20, 18);  // rows 6 ... 30
  EXPECT_TRUE(FocusDetector::InFaceEllipse(f, 20, 18));
  for (auto [x, y] : {std::pair{10, 18}, {30, 18}, {20, 6}, {20, 30}, {9, 18}, {20, 31}})
    EXPECT_FALSE(FocusDetector::InFaceEllipse(f, x, y)) << x << "," << y;
}

// A flat picture: every column is carved from the top, nothing is unknown.
TEST(FocusDetector, FlatSceneHasNoUnknownRegion) {
  Rig rig(96, 80, Flat);
  rig.det->BuildSceneTrimap();
  EXPECT_EQ(rig.Count(engutil::TRIMAP_UNKNOWN), 0);
  EXPECT_EQ(rig.Count(engutil::TRIMAP_FOREGROUND), 0);
}

// One face, no hint: the face ellipse is subject and the unknown region is
// made of whole 8 x 8 blocks (the height is a multiple of 8, so nothing
// below the grid), reaching below the face; the rest stays unset.
TEST(FocusDetector, ObjectTrimapFromOneFace) {
  Rig rig(128, 160, Noise);
  const BoostFace face = Face(48, 24, 32, 32);
  rig.det->m_faces = {face};
  rig.det->BuildObjectTrimap();
  int wrong = 0, unknownBelow = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 128; ++x) {
      const TrimapValue v = rig.At(x, y);
      if (FocusDetector::InFaceEllipse(face, x, y)) {
        wrong += v != engutil::TRIMAP_FOREGROUND;
        continue;
      }
      if (v == engutil::TRIMAP_UNKNOWN) {
        unknownBelow += y > 56;
        // Every non-ellipse pixel of its block is unknown too.
        for (int by = y & ~7; by < (y & ~7) + 8; ++by)
          for (int bx = x & ~7; bx < (x & ~7) + 8; ++bx)
            if (!FocusDetector::InFaceEllipse(face, bx, by)) wrong += rig.At(bx, by) != engutil::TRIMAP_UNKNOWN;
      } else {
        wrong += v != engutil::TRIMAP_NONE;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(unknownBelow, 0);
}

// Faces of width or height 0 are dropped: with none left the picture is
// handled as one without faces (scene), never divided by a zero height.
TEST(FocusDetector, EmptyFacesAreDropped) {
  Rig rig(64, 64, Flat);
  g_planted = {Face(10, 10, 20, 0), Face(30, 30, 0, 12)};
  rig.det->m_pDetectHook = PlantFaces;
  bool usedFaces = true;
  const photo::ROIDetectResult r = rig.det->ProcessROI(rig.mask.data(), &usedFaces, nullptr);
  EXPECT_TRUE(rig.det->m_faces.empty());
  EXPECT_FALSE(usedFaces);
  EXPECT_EQ(r.strength, 0);
}

// Out of time in the face stage: failure, neither output written.
TEST(FocusDetector, FaceStageOutOfTime) {
  Rig rig(64, 64, Noise);
  rig.det->m_pDetectHook = OutOfTime;
  bool usedFaces = true;
  for (const uint8_t* hint : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(rig.hint.data())}) {
    const photo::ROIDetectResult r = rig.det->ProcessROI(rig.mask.data(), &usedFaces, hint);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.strength, 0);
    EXPECT_TRUE(usedFaces);
    EXPECT_EQ(std::count(rig.mask.begin(), rig.mask.end(), 77), std::ptrdiff_t(rig.mask.size()));
  }
}

// The subject rectangle: empty when no pixel scores as weak; pulled in to
// 3 pixels left, top and right, and to the bottom row, when the weak marks
// reach every edge.
TEST(FocusDetector, SubjectRectangle) {
  struct Case {
    const char* name;
    float likelihood;
    TqRect want;
  } cases[] = {
      {"no weak pixel", 0.0f, {0, 0, -1, -1}},
      {"touching every edge", 10.0f, {3, 3, 60, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(64, 64, Noise);
    FocusDetector& d = *rig.det;
    const int P = d.m_nMapStride;
    std::fill(d.m_pProbabilityMap, d.m_pProbabilityMap + size_t(64) * P, c.likelihood);
    std::memset(d.m_pSeedMap, 0, size_t(64) * P);
    std::memset(d.m_pWeakSubjectMap, 0, size_t(64) * P);
    const TqRect seed{4, 4, 59, 59};
    for (int y = 4; y <= 59; ++y) std::memset(d.m_pSeedMap + size_t(y) * P + 4, 1, 56);
    TqRect E{};
    d.EstimateForegroundRect(nullptr, d.m_pSeedMap, d.m_pWeakSubjectMap, d.m_pProbabilityMap,
                             TqRect{0, 0, 63, 63}, seed, &E);
    EXPECT_EQ(E.nLeft, c.want.nLeft);
    EXPECT_EQ(E.nTop, c.want.nTop);
    EXPECT_EQ(E.nRight, c.want.nRight);
    EXPECT_EQ(E.nBottom, c.want.nBottom);
  }
}

// The separation score of a finished mask: 0 for one side only, 1 for
// sides of disjoint colours.
TEST(FocusDetector, SeparationScore) {
  Rig rig(64, 32, [](int x, int) { return x < 32 ? Bgr{0.1f, 0.1f, 0.1f} : Bgr{0.9f, 0.9f, 0.9f}; });
  const int S = rig.det->m_nGreyStride;
  std::vector<uint8_t> mask(size_t(32) * S, 0);
  EXPECT_EQ(rig.det->EvaluateSegmentation(mask.data()), 0.0f);
  std::fill(mask.begin(), mask.end(), 255);
  EXPECT_EQ(rig.det->EvaluateSegmentation(mask.data()), 0.0f);
  for (int y = 0; y < 32; ++y) std::memset(mask.data() + size_t(y) * S, 0, 32);
  EXPECT_FLOAT_EQ(rig.det->EvaluateSegmentation(mask.data()), 1.0f);
}

// A sharp textured object on a smooth background, no face and no hint:
// the scene set-up finds the object (IoU at least 0.8), and one worker and
// eight give the same map.
bool InObject(int x, int y) { return x >= 200 && x < 440 && y >= 140 && y < 400; }
Bgr SharpOnSmooth(int x, int y) {
  if (InObject(x, y)) {
    const Bgr n = Noise(x, y);
    return {0.1f + 0.3f * n.b, 0.2f + 0.3f * n.g, 0.6f + 0.4f * n.r};
  }
  const float t = float(x + y) / 1120.0f;
  return {0.5f + 0.2f * t, 0.6f - 0.1f * t, 0.4f + 0.1f * t};
}

TEST(FocusDetector, SceneFindsTheSharpObject) {
  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Rig rig(640, 480, SharpOnSmooth, threads);
    bool usedFaces = true;
    const photo::ROIDetectResult r = rig.det->ProcessROI(rig.mask.data(), &usedFaces, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(usedFaces);
    int both = 0, either = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool on = rig.mask[size_t(y) * rig.det->m_nGreyStride + x] == 255;
        both += on && InObject(x, y);
        either += on || InObject(x, y);
      }
    EXPECT_GE(double(both) / either, 0.8);
    if (first.empty()) first = rig.mask;
    else EXPECT_EQ(rig.mask, first);
  }
}

}  // namespace
