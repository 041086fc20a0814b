// The burst-shot process stage on hand-made frames and records: the host's
// edits taken back into the records, the colour distance, warped colour
// image and difference map, the cut-out of a burst of moving discs (mask
// values, the seam matte, the soft-rectangle and skipped records) and the
// output crop with its refusal of a crop that no image is left of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "BSImages.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using engutil::QvRect;
using panorama::BSObjectSegmentationData;
using panorama::Homography;
using panorama::PanoramaProcess;

// A W x H run: frames by id in list order, their records, and the host's
// per-frame entries behind the process request.
struct ProcessScene {
  std::unique_ptr<PanoramaProcess> engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;
  int W, H;
  std::vector<Burst_Shot_Object_Info> entries;
  Burst_Shot_Process_Data request{};

  ProcessScene(int width, int height, int baseId) : W(width), H(height) {
    o.m_nWorkWidth = W;
    o.m_nWorkHeight = H;
    o.m_nBaseFrameId = baseId;
  }
  // Frame `id` with the given pixels (none: no image) and its host entry.
  void Frame(int id, Img pixels = Img()) {
    auto* info = new panorama::ImageInfo(id, W, H, false, 0);
    info->pSIFTImage = pixels.release();
    o.m_vImages.push_back(info);
    entries.push_back(Burst_Shot_Object_Info{0, 0, 0, 0, 0});
  }
  // A record of frame `id` whose homography (base to frame) is a shift by
  // (tx, ty); its index.
  size_t Record(int id, float tx, float ty, QvRect base, QvRect frame = {0, 0, 0, 0}, bool selected = true) {
    BSObjectSegmentationData r;
    r.nBaseFrameId = o.m_nBaseFrameId;
    r.nFrameId = id;
    r.homography.fH[2] = tx;
    r.homography.fH[5] = ty;
    r.rcBaseObject = base;
    r.rcFrameObject = frame;
    r.bSelected = selected ? 1 : 0;
    r.fFillRatio = 1.0f;
    o.m_vecSegmentationData.push_back(r);
    return o.m_vecSegmentationData.size() - 1;
  }
  BSObjectSegmentationData& Rec(size_t i) { return o.m_vecSegmentationData[i]; }
  Burst_Shot_Process_Data& Request() {
    request = Burst_Shot_Process_Data{nullptr, entries.data(), static_cast<int32_t>(entries.size()), nullptr, 0};
    o.m_pBSProcessData = &request;
    return request;
  }
};

void Paint(engutil::QvImage*& mask, int W, int H, const QvRect& r, uint8_t v) {
  if (!mask) mask = Image(W, H, 1).release();
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) mask->imageData[int64_t(y) * mask->rowStride + x] = v;
}

bool SameRect(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// ---- the host's edits ----

// Frames 10, 11 (base) and 12 of 200 x 100; frame 10 is shifted 10 pixels
// right of the base, frame 11 has no record. Ids differ from positions so
// that a look-up by position shows.
TEST(BSProcess, HostEditsReachTheRecords) {
  ProcessScene s(200, 100, 12);
  for (int id : {10, 11, 12}) s.Frame(id);
  const size_t shifted = s.Record(10, 10.0f, 0.0f, QvRect{0, 0, 1, 1});
  s.Record(12, 0.0f, 0.0f, QvRect{0, 0, 1, 1});
  // 40 of the 400 pixels of the base rectangle (30, 20, 20 x 20) detected.
  Paint(s.Rec(shifted).pDetectionMask, 200, 100, QvRect{30, 20, 4, 10}, 255);

  // A request of another length changes nothing.
  Burst_Shot_Process_Data& request = s.Request();
  s.entries[0] = Burst_Shot_Object_Info{40, 20, 20, 20, 1};
  request.image_count = 2;
  EXPECT_FALSE(s.o.BSUpdateSegmentData(request));
  EXPECT_EQ(s.Rec(shifted).bSelected, 1);
  EXPECT_TRUE(SameRect(s.Rec(shifted).rcBaseObject, QvRect{0, 0, 1, 1}));

  // Frame 10 deselected (only the lowest byte counts); frame 11, without a
  // record, selected; the base's entry reaches past the frame.
  s.entries[0] = Burst_Shot_Object_Info{40, 20, 20, 20, 0x100};
  s.entries[1] = Burst_Shot_Object_Info{150, 60, 80, 60, 1};
  s.entries[2] = Burst_Shot_Object_Info{-5, 90, 30, 40, 1};
  ASSERT_TRUE(s.o.BSUpdateSegmentData(s.Request()));
  ASSERT_EQ(s.o.m_vecSegmentationData.size(), 3u);
  const BSObjectSegmentationData& moved = s.Rec(0);
  EXPECT_EQ(moved.nFrameId, 10);
  EXPECT_EQ(moved.bSelected, 0);
  EXPECT_TRUE(SameRect(moved.rcBaseObject, QvRect{30, 20, 20, 20}));
  EXPECT_TRUE(SameRect(moved.rcFrameObject, QvRect{40, 20, 20, 20}));
  EXPECT_FLOAT_EQ(moved.fFillRatio, float(1.0 - double(1.0f - 0.1f) * 0.8500000238418579));
  // The added record keeps the frame order and is a soft rectangle.
  const BSObjectSegmentationData& added = s.Rec(1);
  EXPECT_EQ(added.nFrameId, 11);
  EXPECT_EQ(added.bBlurred, 1);
  EXPECT_EQ(added.bSelected, 1);
  EXPECT_EQ(added.fFillRatio, 1.0f);
  EXPECT_EQ(added.nShowIndex, 255);
  EXPECT_EQ(added.homography.fH[2], 0.0f);
  EXPECT_EQ(added.homography.fH[8], 1.0f);
  EXPECT_TRUE(SameRect(added.rcBaseObject, QvRect{150, 60, 50, 40}));
  EXPECT_TRUE(SameRect(added.rcFrameObject, QvRect{150, 60, 50, 40}));
  // The base's rectangle clipped; its ratio the mean of the others.
  const BSObjectSegmentationData& b = s.Rec(2);
  EXPECT_TRUE(SameRect(b.rcBaseObject, QvRect{0, 90, 25, 10}));
  EXPECT_TRUE(SameRect(b.rcFrameObject, QvRect{0, 90, 30, 10}));
  EXPECT_TRUE(SameRect(s.o.m_rcBaseObject, b.rcBaseObject));
  EXPECT_FLOAT_EQ(b.fFillRatio, moved.fFillRatio);

  // An entry wholly past the frame: an empty base rectangle that gives no
  // ratio (the base keeps 1.0 with no other ratio).
  s.entries[0] = Burst_Shot_Object_Info{250, 20, 20, 20, 1};
  ASSERT_TRUE(s.o.BSUpdateSegmentData(s.Request()));
  EXPECT_EQ(s.Rec(0).rcBaseObject.width, 0);
  EXPECT_EQ(s.Rec(0).fFillRatio, 1.0f);
  EXPECT_EQ(s.Rec(2).fFillRatio, 1.0f);

  // A base subject over 95 % of the frame is refused; the edits stay.
  s.entries[0] = Burst_Shot_Object_Info{40, 20, 20, 20, 1};
  s.entries[2] = Burst_Shot_Object_Info{0, 0, 200, 96, 1};
  EXPECT_FALSE(s.o.BSUpdateSegmentData(s.Request()));
  EXPECT_TRUE(SameRect(s.o.m_rcBaseObject, QvRect{0, 0, 200, 96}));
  EXPECT_TRUE(SameRect(s.Rec(0).rcBaseObject, QvRect{30, 20, 20, 20}));
}

// ---- pixel operations ----

TEST(BSProcess, ColourDistanceWarpedColoursAndDifferenceMap) {
  struct Case {
    uint8_t p[3], q[3], expected;
  };
  for (const Case& c : {Case{{0, 0, 0}, {255, 255, 255}, 254}, Case{{9, 9, 9}, {9, 9, 9}, 0},
                        Case{{10, 20, 30}, {13, 24, 30}, 2}, Case{{255, 0, 0}, {0, 0, 0}, 147}})
    EXPECT_EQ(PanoramaProcess::BSPixelSubtraction(c.p, c.q), c.expected) << int(c.expected);

  // The frame is the plate shifted 5 columns: base x is frame x + 5.
  ProcessScene s(20, 4, 0);
  Img plate = Image(20, 4, 3, 100);
  Img frame = Image(20, 4, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) Px(frame, x, y, 0) = Px(frame, x, y, 1) = Px(frame, x, y, 2) = uint8_t(10 * x);
  s.o.m_pBackgroundWork = plate.release();
  Homography h;
  h.h[2] = 5.0f;
  Img out = Image(20, 4, 3);
  s.o.BSCreateColorImage(*frame, h, *out);
  EXPECT_EQ(Px(out, 0, 1, 2), 50);    // nearest sample of frame column 5
  EXPECT_EQ(Px(out, 14, 3, 0), 190);  // the last column the frame holds
  EXPECT_EQ(Px(out, 15, 2, 1), 100);  // past the frame: the plate's colour

  panorama::BSSubtractionData background, moving;
  background.pImage = s.o.m_pBackgroundWork;
  moving.pImage = frame.get();
  Img map = Image(20, 4, 1, 7);
  EXPECT_TRUE(PanoramaProcess::BSBackgroundSubtraction(background, moving, h, map.get()));
  EXPECT_EQ(Px(map, 5, 0), 0);  // frame column 10: 100, as the plate
  const uint8_t grey100[3] = {100, 100, 100}, grey50[3] = {50, 50, 50};
  EXPECT_EQ(Px(map, 0, 0), PanoramaProcess::BSPixelSubtraction(grey100, grey50));
  EXPECT_EQ(Px(map, 15, 2), 7);  // no sample: not written
}

// ---- the cut-out ----

// A 160 x 120 burst aligned by the identity over a textured background: a
// checkered disc of radius 16 at its own place in frames 0, 1 and 2 (the
// base); frames 3 and 4 show the background only.
constexpr int kDiscW = 160, kDiscH = 120, kDiscR = 16;

Img DiscFrame(int cx, int cy) {
  Img frame = Image(kDiscW, kDiscH, 3);
  for (int y = 0; y < kDiscH; ++y)
    for (int x = 0; x < kDiscW; ++x) {
      const int u = x - cx, v = y - cy;
      const bool disc = cx >= 0 && u * u + v * v <= kDiscR * kDiscR;
      const bool light = ((u + 64) / 6 + (v + 64) / 6) % 2 == 0;
      for (int c = 0; c < 3; ++c)
        Px(frame, x, y, c) = disc ? uint8_t(light ? 230 - 200 * (c == 1) : 20 + 180 * (c == 1))
                                  : uint8_t(90 + (x * (7 + c) + y * (13 - c) + (x / 5) * (y / 7) * 3) % 60);
    }
  return frame;
}

QvRect DiscBox(int cx, int cy) { return QvRect{cx - kDiscR - 1, cy - kDiscR - 1, 2 * kDiscR + 3, 2 * kDiscR + 3}; }

struct DiscBurst : ProcessScene {
  static constexpr int kCentres[3] = {40, 64, 120};  // frames 0, 1 and 2 at row 60
  DiscBurst() : ProcessScene(kDiscW, kDiscH, 2) {
    for (int k = 0; k < 5; ++k) {
      Frame(k, DiscFrame(k < 3 ? kCentres[k] : -1, 60));
      if (k < 3) Rec(Record(k, 0.0f, 0.0f, DiscBox(kCentres[k], 60))).fFillRatio = 0.8f;
    }
    o.m_rcBaseObject = DiscBox(kCentres[2], 60);
    // A subject whose shorter side is under 5 % of the frame's, and one
    // without area whose mask must stay as it was.
    Record(3, 0.0f, 0.0f, QvRect{10, 10, 5, 40});
    Record(4, 0.0f, 0.0f, QvRect{30, 30, 0, 10});
    Paint(Rec(4).pObjectMask, W, H, QvRect{0, 0, 2, 2}, 77);
    o.m_threadPool.CreateThread(2, 2);
    o.m_pBSSoftMasking = o.BSNewSoftMasking();
    Request();
  }
};

TEST(BSProcess, CutOutsOfADiscBurstWithTheSeamMatteOnlyWhereCoresMeet) {
  DiscBurst s;
  engutil::QvImage* untouched = s.Rec(4).pObjectMask;
  ASSERT_TRUE(s.o.BSObjectSegmentation());
  EXPECT_EQ(s.o.m_nBSState.load(), BS_OBJECT_SEGMENTATION_PROCESS);
  for (size_t i = 0; i < 3; ++i) {
    const BSObjectSegmentationData& r = s.Rec(i);
    ASSERT_TRUE(r.pObjectMask && r.pShadowMask) << i;
    std::set<int> values;
    int inside = 0, core = 0, outside = 0;
    const int cx = DiscBurst::kCentres[i];
    for (int y = 0; y < kDiscH; ++y)
      for (int x = 0; x < kDiscW; ++x) {
        const uint8_t m = r.pObjectMask->imageData[int64_t(y) * r.pObjectMask->rowStride + x];
        values.insert(m);
        const int d2 = (x - cx) * (x - cx) + (y - 60) * (y - 60);
        if (d2 <= (kDiscR - 3) * (kDiscR - 3)) {
          inside += m != 0;
          core += m == 255;
        } else if (d2 > (kDiscR + 6) * (kDiscR + 6)) {
          outside += m != 0;
        }
      }
    const int area = 3 * (kDiscR - 3) * (kDiscR - 3);  // under pi r^2
    EXPECT_TRUE(values.count(255) && values.count(170)) << i;
    values.erase(0), values.erase(170), values.erase(255);
    EXPECT_TRUE(values.empty()) << i << ": a value besides 0, 170 and 255";
    EXPECT_GE(inside, area) << i;
    EXPECT_GE(core, area * 9 / 10) << i;
    EXPECT_EQ(outside, 0) << i;
  }
  // Disc 1 overlaps disc 0: only its record gets a matte.
  EXPECT_EQ(s.Rec(0).pAlphaMatte, nullptr);
  EXPECT_NE(s.Rec(1).pAlphaMatte, nullptr);
  EXPECT_EQ(s.Rec(2).pAlphaMatte, nullptr);
  // Soft only along the shared border (disc 0 ends at column 56), hard on
  // the far side of disc 1.
  if (const engutil::QvImage* matte = s.Rec(1).pAlphaMatte) {
    int softPastTheSeam = 0, soft = 0;
    for (int y = 0; y < kDiscH; ++y)
      for (int x = 0; x < kDiscW; ++x) {
        const uint8_t a = matte->imageData[int64_t(y) * matte->rowStride + x];
        soft += a != 0 && a != 255;
        softPastTheSeam += a != 0 && a != 255 && x >= 62;
      }
    EXPECT_GT(soft, 0);  // matted, not the hard core
    EXPECT_EQ(softPastTheSeam, 0);
    EXPECT_EQ(matte->imageData[int64_t(60) * matte->rowStride + 72], 255);
  }
  // The narrow subject is a soft rectangle; the empty one is skipped.
  const engutil::QvImage* soft = s.Rec(3).pObjectMask;
  ASSERT_NE(soft, nullptr);
  int highest = 0;
  for (int y = 0; y < kDiscH; ++y)
    for (int x = 0; x < kDiscW; ++x)
      highest = std::max(highest, int(soft->imageData[int64_t(y) * soft->rowStride + x]));
  EXPECT_EQ(highest, 170);
  EXPECT_EQ(soft->imageData[int64_t(30) * soft->rowStride + 12], 170);
  EXPECT_EQ(s.Rec(3).pAlphaMatte, nullptr);
  EXPECT_EQ(s.Rec(4).pObjectMask, untouched);
  EXPECT_EQ(untouched->imageData[0], 77);
}

// ---- the output crop ----

// A 1000 x 40 run; each object is cut off by a border of its own frame and
// its mask is a block holding the mapped border points. shift is the
// record's homography (base to frame) in x: a frame border column c maps
// to base column c - shift.
TEST(BSProcess, OutputCropLeavesTheCutEdgesOut) {
  struct Cut {
    bool left;  // on the frame's left border, else its right one
    float shift;
    bool selected = true;
  };
  struct Case {
    const char* name;
    std::vector<Cut> cuts;
    QvRect crop;
  };
  const std::vector<Case> cases = {
      {"none", {}, QvRect{0, 0, 1000, 40}},
      {"left at 57", {{true, -57.0f}}, QvRect{60, 0, 940, 40}},
      {"right at 900", {{false, 99.0f}}, QvRect{0, 0, 897, 40}},
      {"left at 40, then 57", {{true, -40.0f}, {true, -57.0f}}, QvRect{60, 0, 940, 40}},
      {"left at 57, then 40", {{true, -57.0f}, {true, -40.0f}}, QvRect{60, 0, 940, 40}},
      {"unselected", {{true, -57.0f, false}}, QvRect{0, 0, 1000, 40}},
      {"both sides", {{true, -57.0f}, {false, 99.0f}}, QvRect{60, 0, 837, 40}},
  };
  for (const Case& c : cases) {
    ProcessScene s(1000, 40, 0);
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      const Cut& cut = c.cuts[k];
      s.Frame(int(k));
      const int column = cut.left ? 0 : 999;
      const int mapped = column - int(cut.shift);
      const QvRect frame = cut.left ? QvRect{0, 10, 30, 20} : QvRect{970, 10, 30, 20};
      const size_t i = s.Record(int(k), cut.shift, 0.0f, QvRect{0, 0, 1, 1}, frame, cut.selected);
      Paint(s.Rec(i).pObjectMask, 1000, 40, QvRect{mapped - 2, 10, 5, 20}, 255);
    }
    s.Request();
    s.o.BSSetOutputData();
    EXPECT_TRUE(SameRect(s.o.m_rcAutoCrop, c.crop))
        << c.name << ": " << s.o.m_rcAutoCrop.x << ", " << s.o.m_rcAutoCrop.width;
    EXPECT_EQ(s.o.m_outputData.width, c.crop.width) << c.name;
    EXPECT_EQ(s.o.m_outputData.height, 40) << c.name;
    EXPECT_EQ(s.o.m_outputData.bpp, 3) << c.name;
    EXPECT_EQ(s.o.m_outputData.stride, (3 * c.crop.width + 15) / 16 * 16) << c.name;
  }

  // A point on a zero mask pixel or outside the mask's roi moves nothing.
  ProcessScene s(1000, 40, 0);
  s.Frame(0);
  const size_t i = s.Record(0, -57.0f, 0.0f, QvRect{0, 0, 1, 1}, QvRect{0, 10, 30, 20});
  Paint(s.Rec(i).pObjectMask, 1000, 40, QvRect{0, 10, 50, 20}, 255);
  QvRect crop{0, 0, 1000, 40};
  PanoramaProcess::UpdateAutoCropRect(10, 30, 0, 1, *s.Rec(i).pObjectMask,
                                      PanoramaProcess::BSInverseHomography(s.Rec(i).homography), crop,
                                      &panorama::update_auto_crop_rectangle_left);
  EXPECT_EQ(crop.x, 0);
  s.Rec(i).pObjectMask->roi = QvRect{0, 0, 50, 40};
  Paint(s.Rec(i).pObjectMask, 1000, 40, QvRect{50, 10, 10, 20}, 255);
  PanoramaProcess::UpdateAutoCropRect(10, 30, 0, 1, *s.Rec(i).pObjectMask,
                                      PanoramaProcess::BSInverseHomography(s.Rec(i).homography), crop,
                                      &panorama::update_auto_crop_rectangle_left);
  EXPECT_EQ(crop.x, 0);
}

// Two soft-rectangle subjects cut off by opposite borders of their frames
// at base columns 50 and 54: the crop would be 53 ... 51. The stage fails
// and publishes no size (a size kept from before is not left behind).
TEST(BSProcess, OppositeCutsTooCloseFailTheStageWithNoOutputSize) {
  ProcessScene s(100, 40, 0);
  for (int k = 0; k < 3; ++k) s.Frame(k, Image(100, 40, 3, uint8_t(100 + k)));
  s.Record(0, 0.0f, 0.0f, QvRect{70, 10, 10, 10});
  s.o.m_rcBaseObject = QvRect{70, 10, 10, 10};
  const size_t left = s.Record(1, -50.0f, 0.0f, QvRect{40, 5, 20, 20}, QvRect{0, 5, 10, 20});
  const size_t right = s.Record(2, 45.0f, 0.0f, QvRect{45, 5, 20, 20}, QvRect{90, 5, 10, 20});
  s.Rec(left).bBlurred = s.Rec(right).bBlurred = 1;
  s.o.m_threadPool.CreateThread(2, 2);
  s.Request();
  s.o.m_outputData = Burst_Shot_Output_Data{5, 5, 0, 3, 16};
  EXPECT_FALSE(s.o.DoBurstShotProcess());
  EXPECT_EQ(s.o.m_outputData.width, 0);
  EXPECT_EQ(s.o.m_outputData.height, 0);
  EXPECT_EQ(s.o.m_outputData.stride, 0);
  EXPECT_EQ(s.o.m_outputData.bpp, 0);

  // Without the right one the crop starts past the left cut.
  s.Rec(right).bSelected = 0;
  ASSERT_TRUE(s.o.DoBurstShotProcess());
  EXPECT_TRUE(SameRect(s.o.m_rcAutoCrop, QvRect{53, 0, 47, 40}));
  EXPECT_EQ(s.o.m_outputData.stride, 144);
}

TEST(BSProcess, OutputStrideIsThreeBytesAPixelRaisedToSixteen) {
  for (const auto& c : std::vector<std::pair<int, int>>{{100, 304}, {101, 304}, {102, 320}, {1000, 3008}}) {
    ProcessScene s(c.first, 3, 0);
    s.Request();
    s.o.BSSetOutputData();
    EXPECT_EQ(s.o.m_outputData.width, c.first);
    EXPECT_EQ(s.o.m_outputData.stride, c.second) << c.first;
    EXPECT_EQ(s.o.m_outputData.reserved, 0);
  }
}

}  // namespace
