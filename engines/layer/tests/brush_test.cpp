// The brush tool: the curves, the derived brush state, the patterns against
// brush_reference.py's planes, live strokes (spacing, forced dabs, the cap
// with and without a mask, clipping), the format refusals, recorded strokes
// (the box, clipping to the object, the replay through slot 18 of the staged
// plug-in equal to the live stroke of slots 13 to 17) and dissolved dabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BlendImage.h"
#include "FailingNew.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/edit/BrushTool.h"
#include "SlotCall.h"

namespace dorvik_brush_test {

#include "brush_reference_planes.inc"

using namespace Dorvik;
using blendtest::Image;

BrushParam Brush(BRUSH_TYPE type, int size, int hardness = 50) {
  BrushParam p;
  p.enBrushType = type;
  p.nBrushSize = size;
  p.nHardness = hardness;
  p.crBrush = Color{0, 0, 0, 255};
  return p;
}

struct Tool {
  LayerWorkerPool pool;
  CBlendTool blend{&pool};
  CBrushTool brush{&pool, &blend};
  explicit Tool(int workers = 0) {
    if (workers) pool.Initialize(workers);
  }
  void Set(BrushParam p) { ASSERT_EQ(brush.SetBrushParam(&p), S_OK); }
  std::vector<uint8_t> Pattern() const {
    const int d = brush.PatternSizeForTest();
    return std::vector<uint8_t>(brush.PatternForTest(), brush.PatternForTest() + size_t(d) * d);
  }
  std::vector<Point> Points() {
    Point* points = nullptr;
    int count = -1;
    EXPECT_EQ(brush.EndStroke(points, count), S_OK);
    return std::vector<Point>(points, points + std::max(count, 0));
  }
  // The stroke layer's alphas.
  std::vector<int> Alphas(int w, int h) const {
    std::vector<int> a;
    for (int i = 0; i < w * h; ++i) a.push_back(brush.StrokeLayerForTest()[4 * i + 3]);
    return a;
  }
};

Image White(int w, int h) { return Image(w, h, 255); }

TEST(BrushCurves, BothRunFromFullToNoneWithoutRising) {
  for (const unsigned char* table : {CBrushTool::m_BrushCurveMapping, CBrushTool::m_AirBrushCurveMapping}) {
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[255], 0);
    for (int k = 1; k < CBrushTool::kCurveEntries; ++k) EXPECT_LE(table[k], table[k - 1]) << k;
  }
  EXPECT_EQ(CBrushTool::m_BrushCurveMapping[211], 5);
  EXPECT_EQ(CBrushTool::m_AirBrushCurveMapping[24], 254);
}

TEST(BrushState, DerivedFromTheSettings) {
  struct Case {
    const char* label;
    BRUSH_TYPE type;
    int size, hardness;
    int side;
    float radius;
    int spacing;
  };
  const Case cases[] = {
      {"brush 100 / 50", BRUSH_TYPE_BRUSH, 100, 50, 130, 32.5f, 4},
      {"pen 20", BRUSH_TYPE_PEN, 20, 0, 20, 10.0f, 1},
      {"size 0 as 1", BRUSH_TYPE_PEN, 0, 50, 1, 0.5f, 1},
      {"size -5 as 1", BRUSH_TYPE_BLOCK, -5, 50, 1, 0.5f, 1},
      {"size 9000 as 5000", BRUSH_TYPE_PEN, 9000, 50, 5000, 2500.0f, 156},
      // Hardness 100 on a brush is 95: D = trunc(10 + 5 x 0.006 x 10) = 10.
      {"brush hardness 100 as 95", BRUSH_TYPE_BRUSH, 10, 100, 10, 4.75f, 1},
      {"airbrush hardness 0", BRUSH_TYPE_AIRBRUSH, 50, 0, 80, 0.0f, 2},
  };
  for (const Case& c : cases) {
    Tool t;
    t.Set(Brush(c.type, c.size, c.hardness));
    EXPECT_EQ(t.brush.PatternSizeForTest(), c.side) << c.label;
    EXPECT_EQ(t.brush.HardRadiusForTest(), c.radius) << c.label;
    EXPECT_EQ(t.brush.SpacingForTest(), c.spacing) << c.label;
  }
  Tool t;
  int size = 0;
  EXPECT_EQ(t.brush.QueryBrushPatterSize(size, 100, 50), 130);
  EXPECT_EQ(size, 130);
  // The query takes the hardness as it is: 100 + 40 x 0.006 x 100 = 124.
  EXPECT_EQ(t.brush.QueryBrushPatterSize(size, 100, 60), 124);
  EXPECT_EQ(t.brush.QueryBrushPatterSize(size, 10, 150), 7);
  EXPECT_EQ(size, 7);

  BrushParam p = Brush(BRUSH_TYPE_BRUSH, 10);
  p.crBrush.A = 255;
  p.nOpacity = 50;
  t.Set(p);
  EXPECT_EQ(t.brush.AlphaCapForTest(), 128);
  EXPECT_EQ(t.brush.GetBlendMode(), BLEND_MODE_NORMAL);
  p.enActionType = static_cast<BRUSH_ACTION_TYPE>(7);  // any positive value erases
  p.enBlendMode = BLEND_MODE_MULTIPLY;
  t.Set(p);
  EXPECT_EQ(t.brush.GetBlendMode(), BLEND_MODE_CLEAR);
  p.enActionType = BRUSH_ACTION_DRAW;
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  t.Set(p);
  EXPECT_EQ(t.brush.AlphaCapForTest(), 255);
  EXPECT_EQ(t.brush.EnableSSE4(1), S_OK);
  EXPECT_TRUE(t.brush.SSE4ForTest());
  EXPECT_EQ(t.brush.EnableSSE4(2), S_OK);
  EXPECT_FALSE(t.brush.SSE4ForTest());
}

TEST(BrushPattern, SmallPensBlocksAndTheReferencePlanes) {
  Tool t;
  BrushParam pen = Brush(BRUSH_TYPE_PEN, 4);
  t.Set(pen);
  ASSERT_EQ(t.brush.UpdateBrushPattern(), S_OK);
  const std::vector<uint8_t> full = {5, 255, 255, 5, 255, 255, 255, 255, 255, 255, 255, 255, 5, 255, 255, 5};
  EXPECT_EQ(t.Pattern(), full);
  pen.nOpacity = 50;
  t.Set(pen);
  ASSERT_EQ(t.brush.UpdateBrushPattern(), S_OK);
  const std::vector<uint8_t> half = {2, 128, 128, 2, 128, 128, 128, 128, 128, 128, 128, 128, 2, 128, 128, 2};
  EXPECT_EQ(t.Pattern(), half);

  BrushParam block = Brush(BRUSH_TYPE_BLOCK, 6);
  block.crBrush.A = 200;
  t.Set(block);
  ASSERT_EQ(t.brush.UpdateBrushPattern(), S_OK);
  EXPECT_EQ(t.Pattern(), std::vector<uint8_t>(36, 200));

  struct Plane {
    BRUSH_TYPE type;
    int side;
    const unsigned char* cells;
  };
  for (const Plane& plane : {Plane{BRUSH_TYPE_BRUSH, kBrush40Hardness30Side, kBrush40Hardness30},
                             Plane{BRUSH_TYPE_AIRBRUSH, kAirBrush40Hardness30Side, kAirBrush40Hardness30}}) {
    t.Set(Brush(plane.type, 40, 30));
    ASSERT_EQ(t.brush.UpdateBrushPattern(), S_OK);
    ASSERT_EQ(t.brush.PatternSizeForTest(), plane.side);
    EXPECT_EQ(t.Pattern(), std::vector<uint8_t>(plane.cells, plane.cells + plane.side * plane.side))
        << "type " << plane.type;
  }
}

TEST(BrushStroke, DabsFollowTheSpacingAndForcedDabsGoASpacingOn) {
  Tool t;
  t.Set(Brush(BRUSH_TYPE_BRUSH, 100, 50));  // D 130, spacing 4
  Image layer = White(64, 64);
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
  ASSERT_EQ(t.brush.Draw(Point{20.5f, 20.0f}, 0), S_OK);
  const std::vector<uint8_t> after = layer.bytes;
  EXPECT_NE(after, White(64, 64).bytes);
  EXPECT_EQ(t.brush.Draw(Point{22.5f, 21.0f}, 0), S_FALSE);
  EXPECT_EQ(layer.bytes, after);
  // Forced: one dab a spacing along the major axis, the minor axis by dy / n.
  EXPECT_EQ(t.brush.Draw(Point{22.5f, 21.0f}, 1), S_OK);
  // At the same position: one spacing below.
  EXPECT_EQ(t.brush.Draw(Point{24.5f, 21.0f}, 1), S_OK);
  // 10 along y: n = 2, x by 0 / 2.
  EXPECT_EQ(t.brush.Draw(Point{24.5f, 35.0f}, 0), S_OK);
  EXPECT_EQ(t.Points(), (std::vector<Point>{{20.5f, 20.0f}, {24.5f, 21.0f}, {24.5f, 25.0f}, {24.5f, 29.0f},
                                            {24.5f, 33.0f}}));
  // The list stays until the next stroke.
  EXPECT_EQ(t.Points().size(), 5u);
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
  EXPECT_TRUE(t.Points().empty());
}

TEST(BrushStroke, ABlockDabIsBlendedOverTheSavedLayer) {
  Tool t;
  BrushParam p = Brush(BRUSH_TYPE_BLOCK, 6);
  p.crBrush = Color{10, 20, 30, 255};
  t.Set(p);
  Image layer = White(32, 32);
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
  ASSERT_EQ(t.brush.Draw(Point{20.9f, 10.2f}, 0), S_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool in = x >= 17 && x < 23 && y >= 7 && y < 13;
      EXPECT_EQ(layer.get(x, y), (in ? std::array<int, 4>{10, 20, 30, 255} : std::array<int, 4>{255, 255, 255, 255}))
          << x << "," << y;
    }
  const Rect dirty = t.brush.DirtyRectForTest();
  EXPECT_EQ((std::vector<long>{dirty.left, dirty.top, dirty.right, dirty.bottom}), (std::vector<long>{17, 7, 23, 13}));
}

TEST(BrushStroke, OverlappingDabsStayUnderTheCap) {
  // Large enough for the blend to run in strips on the pool.
  constexpr int kSide = 128;
  std::vector<uint8_t> mask(kSide * kSide, 128);
  BufferData maskData;
  maskData.pBuffer = mask.data();
  maskData.nWidth = maskData.nStride = maskData.nHeight = kSide;
  maskData.nChannelNumber = 1;
  maskData.ePixelFormat = PIXEL_GRAY8;
  maskData.rectROI = {0, 0, kSide, kSide};
  for (BufferData* m : {static_cast<BufferData*>(nullptr), &maskData}) {
    Tool t(4);
    BrushParam p = Brush(BRUSH_TYPE_PEN, 60);
    p.nOpacity = 50;  // cap 128
    t.Set(p);
    const int cap = m ? 128 * 128 / 255 : 128;
    Image layer = White(kSide, kSide);
    ASSERT_EQ(t.brush.BeginStroke(&layer.data, m, Point{}), S_OK);
    for (Point q : {Point{40, 40}, Point{80, 50}, Point{80, 80}, Point{40, 40}}) ASSERT_EQ(t.brush.Draw(q, 0), S_OK);
    const Rect dirty = t.brush.DirtyRectForTest();
    EXPECT_GT((dirty.right - dirty.left) * (dirty.bottom - dirty.top), CBlendTool::kInlinePixels);
    const std::vector<int> alphas = t.Alphas(kSide, kSide);
    EXPECT_EQ(*std::max_element(alphas.begin(), alphas.end()), cap) << (m ? "mask" : "no mask");
    // Black at the cap over white: every covered pixel is darker, none
    // darker than the cap allows.
    const int darkest = 255 - 255 * cap / 255 - 1;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int a = alphas[y * kSide + x], b = layer.get(x, y)[0];
        ASSERT_GE(b, a == 0 ? 255 : darkest) << x << "," << y;
      }
  }
}

TEST(BrushStroke, ClippedDabsAndMaskReadsStayInside) {
  Tool t;
  t.Set(Brush(BRUSH_TYPE_PEN, 5));
  Image layer = White(64, 64);
  const std::vector<uint8_t> before = layer.bytes;
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
  EXPECT_EQ(t.brush.Draw(Point{-10, -10}, 0), S_OK);
  EXPECT_EQ(layer.bytes, before);
  Rect dirty = t.brush.DirtyRectForTest();
  // left = min(64, max(-12, 0)), right = max(0, min(-7, 64)).
  EXPECT_EQ((std::vector<long>{dirty.left, dirty.top, dirty.right, dirty.bottom}), (std::vector<long>{0, 0, 0, 0}));

  // The layer's region of interest clips too.
  layer.data.rectROI = {30, 0, 64, 64};
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
  EXPECT_EQ(t.brush.Draw(Point{29, 10}, 0), S_OK);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(layer.get(x, y)[0], 255) << x << "," << y;
  EXPECT_EQ(layer.get(30, 10)[0], 0);

  // A mask of 8 by 8 that claims a 64 by 64 region, placed at (4, 4): only
  // cells over its own pixels are painted.
  std::vector<uint8_t> mask(8 * 8, 255);
  BufferData m;
  m.pBuffer = mask.data();
  m.nWidth = m.nHeight = m.nStride = 8;
  m.nChannelNumber = 1;
  m.ePixelFormat = PIXEL_GRAY8;
  m.rectROI = {0, 0, 64, 64};
  Image other = White(64, 64);
  ASSERT_EQ(t.brush.BeginStroke(&other.data, &m, Point{4.7f, 4.2f}), S_OK);
  EXPECT_EQ(t.brush.Draw(Point{12, 12}, 0), S_OK);
  const std::vector<int> alphas = t.Alphas(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      EXPECT_TRUE(!alphas[y * 64 + x] || (x >= 4 && x < 12 && y >= 4 && y < 12)) << x << "," << y;
  EXPECT_EQ(alphas[11 * 64 + 11], 255);
}

TEST(BrushStroke, RefusalsAndFormats) {
  Tool t;
  Image layer = White(16, 16);
  // Without a brush there is no pattern.
  EXPECT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), E_INVALIDARG);
  // Nothing to paint into before a stroke has begun.
  EXPECT_EQ(t.brush.Draw(Point{4, 4}, 1), E_FAIL);
  EXPECT_EQ(layer.bytes, White(16, 16).bytes);
  t.Set(Brush(BRUSH_TYPE_PEN, 4));
  EXPECT_EQ(t.brush.BeginStroke(nullptr, nullptr, Point{}), E_INVALIDARG);
  for (auto change : {+[](BufferData& b) { b.pBuffer = nullptr; }, +[](BufferData& b) { b.nWidth = 0; },
                      +[](BufferData& b) { b.nHeight = -1; }, +[](BufferData& b) { b.nStride = 0; },
                      +[](BufferData& b) { b.nStride = 4 * b.nWidth - 1; }}) {
    BufferData bad = layer.data;
    change(bad);
    EXPECT_EQ(t.brush.BeginStroke(&bad, nullptr, Point{}), E_INVALIDARG);
    EXPECT_EQ(t.brush.Draw(Point{4, 4}, 1), E_FAIL);
  }

  std::vector<uint8_t> mask8(256, 255);
  BufferData gray8;
  gray8.pBuffer = mask8.data();
  gray8.nWidth = gray8.nHeight = gray8.nStride = 16;
  gray8.nChannelNumber = 1;
  gray8.ePixelFormat = PIXEL_GRAY8;
  gray8.rectROI = {0, 0, 16, 16};
  BufferData wide = layer.data;
  wide.ePixelFormat = PIXEL_BGRA64;
  EXPECT_EQ(t.brush.BeginStroke(&wide, &gray8, Point{}), E_INVALIDARG);
  BufferData gray16 = gray8;
  gray16.ePixelFormat = PIXEL_GRAY16;
  EXPECT_EQ(t.brush.BeginStroke(&layer.data, &gray16, Point{}), E_INVALIDARG);
  // 16-bit layers cannot be painted, each time; recorded strokes wait for an
  // 8-bit layer.
  Point one{8, 8};
  StrokeParam s;
  s.nPositionCount = 1;
  s.pPositionList = &one;
  Image object(4, 4);
  EXPECT_EQ(t.brush.BeginStroke(&wide, nullptr, Point{}), E_NOTIMPL);
  EXPECT_EQ(t.brush.BeginStroke(&wide, &gray16, Point{}), E_NOTIMPL);
  EXPECT_EQ(t.brush.DrawObject(&object.data, Point{6, 6}, &s), E_INVALIDARG);
  ASSERT_EQ(t.brush.BeginStroke(&layer.data, &gray8, Point{}), S_OK);
  EXPECT_EQ(t.brush.DrawObject(&object.data, Point{6, 6}, &s), S_OK);
  EXPECT_TRUE(t.Points().empty());

  Rect box;
  EXPECT_EQ(t.brush.GetBoundingBox(box, nullptr), E_INVALIDARG);
  EXPECT_EQ(t.brush.DrawObject(&object.data, Point{}, nullptr), E_INVALIDARG);
  for (StrokeParam bad : {StrokeParam{}, s}) {
    bad.nPositionCount = bad.pPositionList ? 0 : 1;
    EXPECT_EQ(t.brush.GetBoundingBox(box, &bad), E_INVALIDARG);
    EXPECT_EQ(t.brush.DrawObject(&object.data, Point{}, &bad), E_INVALIDARG);
  }
}

// A live stroke is its caller's: another thread's Draw and EndStroke are
// refused and touch nothing (the owner's layer freed after its EndStroke
// included), its BeginStroke waits for the owner's EndStroke.
TEST(BrushStroke, AStrokeIsTheThreadsThatBeganIt) {
  Tool t;
  t.Set(Brush(BRUSH_TYPE_PEN, 6));
  auto other = [&](const std::function<void()>& calls) { std::thread(calls).join(); };
  auto layer = std::make_unique<Image>(White(32, 32));
  Image mine = White(32, 32);
  ASSERT_EQ(t.brush.BeginStroke(&layer->data, nullptr, Point{}), S_OK);
  other([&] {
    EXPECT_EQ(t.brush.Draw(Point{8, 8}, 1), E_FAIL);
    Point* points = nullptr;
    int count = -1;
    EXPECT_EQ(t.brush.EndStroke(points, count), E_FAIL);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(t.brush.BeginStroke(&mine.data, nullptr, Point{}), E_FAIL);
  });
  EXPECT_EQ(layer->bytes, White(32, 32).bytes);
  EXPECT_EQ(mine.bytes, White(32, 32).bytes);
  ASSERT_EQ(t.brush.Draw(Point{20, 20}, 0), S_OK);
  ASSERT_EQ(t.Points().size(), 1u);
  // Closed by its EndStroke but still live: the layer is gone, and the
  // other thread's Draws still reach nothing (the address sanitizer
  // watches the freed pixels).
  layer.reset();
  // The second thread's own stroke, open across the first thread's calls
  // (one thread calls at a time: each hands over to the other).
  std::promise<void> begun, refused;
  std::thread second([&] {
    EXPECT_EQ(t.brush.Draw(Point{10, 10}, 1), E_FAIL);
    EXPECT_EQ(t.brush.Draw(Point{24, 24}, 1), E_FAIL);
    // Now it may begin its own, which the first thread cannot continue.
    EXPECT_EQ(t.brush.BeginStroke(&mine.data, nullptr, Point{}), S_OK);
    EXPECT_EQ(t.brush.Draw(Point{10, 10}, 0), S_OK);
    begun.set_value();
    refused.get_future().wait();
    EXPECT_EQ(t.Points().size(), 1u);
  });
  begun.get_future().wait();
  const std::vector<uint8_t> painted = mine.bytes;
  EXPECT_NE(painted, White(32, 32).bytes);
  EXPECT_EQ(t.brush.Draw(Point{20, 20}, 1), E_FAIL);
  Image again = White(32, 32);
  EXPECT_EQ(t.brush.BeginStroke(&again.data, nullptr, Point{}), E_FAIL);  // open until its owner's EndStroke
  EXPECT_EQ(mine.bytes, painted);
  EXPECT_EQ(again.bytes, White(32, 32).bytes);
  refused.set_value();
  second.join();
  EXPECT_EQ(t.brush.BeginStroke(&again.data, nullptr, Point{}), S_OK);
}

// Brush settings changed during a stroke: the next dabs are stamped with
// the new brush's own pattern (a larger one too, or one dissolved), the
// ones before stay as they were.
TEST(BrushStroke, ABrushChangedDuringAStrokeDrawsWithItsOwnPattern) {
  struct Change {
    BrushParam from, to;
  };
  BrushParam dissolve = Brush(BRUSH_TYPE_BRUSH, 60, 30);
  dissolve.enBlendMode = BLEND_MODE_DISSOLVE;
  dissolve.dissolve_param.dissolve_ori_w = dissolve.dissolve_param.dissolve_ori_h = 64;
  for (const Change& c : {Change{Brush(BRUSH_TYPE_PEN, 1), Brush(BRUSH_TYPE_PEN, 100)},
                          Change{Brush(BRUSH_TYPE_PEN, 1), Brush(BRUSH_TYPE_BRUSH, 2000, 80)},
                          Change{Brush(BRUSH_TYPE_BRUSH, 10), dissolve}}) {
    Tool t;
    t.Set(c.from);
    Image layer = White(64, 64);
    ASSERT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
    ASSERT_EQ(t.brush.Draw(Point{10, 10}, 0), S_OK);
    t.Set(c.to);
    ASSERT_EQ(t.brush.Draw(Point{40, 30}, 1), S_OK);
    const std::vector<Point> points = t.Points();
    ASSERT_GE(points.size(), 2u);
    if (c.to.enBlendMode == BLEND_MODE_DISSOLVE) continue;
    // The same dabs stamped one by one: the first with the old pattern,
    // the rest with the new brush's.
    Tool model;
    model.Set(c.from);
    Image other = White(64, 64);
    ASSERT_EQ(model.brush.BeginStroke(&other.data, nullptr, Point{}), S_OK);
    ASSERT_EQ(model.brush.Draw(Point{10, 10}, 0), S_OK);
    model.Set(c.to);
    ASSERT_EQ(model.brush.UpdateBrushPattern(), S_OK);
    for (size_t k = 1; k < points.size(); ++k)
      model.brush.DrawMask(static_cast<int>(points[k].x), static_cast<int>(points[k].y));
    EXPECT_EQ(t.Alphas(64, 64), model.Alphas(64, 64)) << c.to.nBrushSize;
  }
}

TEST(BrushObject, OneDabTheBoxAndClippingToTheObject) {
  Tool t;
  BrushParam p = Brush(BRUSH_TYPE_BRUSH, 7, 20);  // D trunc(7 + 80 x 0.006 x 7) = 10
  p.crBrush = Color{1, 2, 3, 255};
  t.Set(p);
  ASSERT_EQ(t.brush.PatternSizeForTest(), 10);
  Point one{20.7f, -5.2f};
  StrokeParam s;
  s.nPositionCount = 1;
  s.pPositionList = &one;
  Rect box;
  ASSERT_EQ(t.brush.GetBoundingBox(box, &s), S_OK);
  EXPECT_EQ((std::vector<long>{box.left, box.top, box.right, box.bottom}), (std::vector<long>{15, -10, 25, 0}));
  Image object(10, 10);
  ASSERT_EQ(t.brush.DrawObject(&object.data, Point{float(box.left), float(box.top)}, &s), S_OK);
  const std::vector<uint8_t> pattern = t.Pattern();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int a = pattern[y * 10 + x];
      EXPECT_EQ(object.get(x, y), (std::array<int, 4>{1, 2, 3, a})) << x << "," << y;
    }

  // Positions walked: both ends of the box, an odd side adding one.
  t.Set(Brush(BRUSH_TYPE_PEN, 5));
  Point line[] = {{3.9f, 8.0f}, {-2.5f, 1.0f}, {10.0f, 4.0f}};
  s.nPositionCount = 3;
  s.pPositionList = line;
  ASSERT_EQ(t.brush.GetBoundingBox(box, &s), S_OK);
  EXPECT_EQ((std::vector<long>{box.left, box.top, box.right, box.bottom}), (std::vector<long>{-4, -1, 13, 11}));

  // A dab reaching past the object's right and bottom edges: the cells
  // inside are written, the row padding and the bytes after stay.
  t.Set(Brush(BRUSH_TYPE_BLOCK, 6));
  const int w = 8, h = 8, stride = 4 * w + 16;
  std::vector<uint8_t> bytes(size_t(stride) * (h + 2), 0xEE);
  BufferData o;
  o.pBuffer = bytes.data();
  o.nWidth = w;
  o.nHeight = h;
  o.nStride = stride;
  o.rectROI = {0, 0, w, h};
  for (int y = 0; y < h; ++y) std::memset(bytes.data() + y * stride, 0, 4 * w);
  Point corner{7, 7};
  s.nPositionCount = 1;
  s.pPositionList = &corner;
  ASSERT_EQ(t.brush.DrawObject(&o, Point{}, &s), S_OK);
  for (int y = 0; y < h + 2; ++y)
    for (int x = 0; x < stride; ++x) {
      const uint8_t v = bytes[size_t(y) * stride + x];
      const int expected = (y >= h || x >= 4 * w) ? 0xEE : (y >= 4 && x >= 16 && x % 4 == 3) ? 255 : 0;
      ASSERT_EQ(v, expected) << x << "," << y;
    }
}

// A part of a recorded stroke's object holds the whole object's bytes
// there, dissolved or not (dabs outside the part still take their noise).
TEST(BrushObject, APartHoldsTheWholeObjectsBytes) {
  for (const BLEND_MODE mode : {BLEND_MODE_NORMAL, BLEND_MODE_DISSOLVE}) {
    Tool t;
    BrushParam p = Brush(BRUSH_TYPE_BRUSH, 12, 30);
    p.enBlendMode = mode;
    t.Set(p);
    Point path[] = {{-5, 8}, {90, 30}, {20, 70}, {70, 75}};
    StrokeParam s;
    s.nPositionCount = 4;
    s.pPositionList = path;
    s.dissolve_param.dissolve_ori_w = s.dissolve_param.dissolve_ori_h = 128;
    Image whole(100, 90, 0);
    ASSERT_EQ(t.brush.DrawObject(&whole.data, Point{-10, 0}, &s), S_OK);
    for (const Rect& part : {Rect{30, 20, 70, 60}, Rect{0, 60, 100, 90}, Rect{95, 0, 100, 5}}) {
      const int w = int(part.right - part.left), h = int(part.bottom - part.top);
      Image piece(w, h, 0);
      ASSERT_EQ(t.brush.DrawObjectPart(&piece.data, Point{-10, 0}, part, &s), S_OK);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(piece.get(x, y), whole.get(int(part.left) + x, int(part.top) + y))
              << mode << " " << part.left << "," << part.top << " at " << x << "," << y;
    }
  }
}

TEST(BrushDissolve, DabsAreAllOrNothingAndRepeatWithTheKey) {
  Tool t;
  BrushParam p = Brush(BRUSH_TYPE_BRUSH, 20, 40);
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  p.nOpacity = 60;
  p.dissolve_param.dissolve_key = 1;
  p.dissolve_param.dissolve_ori_w = 64;
  p.dissolve_param.dissolve_ori_h = 64;
  t.Set(p);
  const int cap = t.brush.AlphaCapForTest();
  EXPECT_EQ(cap, 255);
  Image layer = White(48, 48);
  auto stroke = [&](std::vector<Point> points, std::vector<int>* firstDab) {
    EXPECT_EQ(t.brush.BeginStroke(&layer.data, nullptr, Point{}), S_OK);
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(t.brush.Draw(points[k], 0), S_OK);
      if (k == 0 && firstDab) *firstDab = t.Alphas(48, 48);
    }
    return t.Alphas(48, 48);
  };
  std::vector<int> first, again, alone;
  const std::vector<int> a = stroke({{16, 16}, {30, 30}}, &first);
  int painted = 0;
  for (int v : a) {
    EXPECT_TRUE(v == 0 || v == cap) << v;
    painted += v == cap;
  }
  EXPECT_GT(painted, 0);
  EXPECT_EQ(stroke({{16, 16}, {30, 30}}, &again), a);
  // The first dab of a stroke starts the sequence again.
  stroke({{16, 16}}, &alone);
  EXPECT_EQ(alone, first);
  EXPECT_EQ(again, first);

  // A recorded stroke dissolves with its own record: with the brush's key
  // it drops the live stroke's cells, with another key others.
  Point recorded[] = {{16, 16}, {30, 30}};
  StrokeParam s;
  s.nPositionCount = 2;
  s.pPositionList = recorded;
  s.dissolve_param = p.dissolve_param;
  auto objectAlphas = [&] {
    Image object(48, 48);
    EXPECT_EQ(t.brush.DrawObject(&object.data, Point{}, &s), S_OK);
    std::vector<int> alphas;
    for (int i = 0; i < 48 * 48; ++i) alphas.push_back(object.bytes[4 * i + 3]);
    return alphas;
  };
  EXPECT_EQ(objectAlphas(), a);
  s.dissolve_param.dissolve_key = 7;
  EXPECT_NE(objectAlphas(), a);
}

// Each allocation of a stroke failing in turn: the call answers
// E_OUTOFMEMORY, and the next call allocates again and paints as if
// nothing had failed.
TEST(BrushMemory, FailedAllocationsAreReportedAndMadeAgain) {
  BrushParam p = Brush(BRUSH_TYPE_BRUSH, 12, 30);
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  p.dissolve_param.dissolve_ori_w = p.dissolve_param.dissolve_ori_h = 32;
  Image reference = White(32, 32);
  {
    Tool t;
    t.Set(p);
    ASSERT_EQ(t.brush.BeginStroke(&reference.data, nullptr, Point{}), S_OK);
    ASSERT_EQ(t.brush.Draw(Point{10, 10}, 0), S_OK);
    ASSERT_EQ(t.brush.Draw(Point{20, 12}, 0), S_OK);
  }
  int failures = 0;
  for (int k = 0;; ++k) {
    Tool t;
    t.Set(p);
    Image layer = White(32, 32);
    failnew::FailAfter(k);
    HRESULT hr = t.brush.BeginStroke(&layer.data, nullptr, Point{});
    if (hr == S_OK) hr = t.brush.Draw(Point{10, 10}, 0);
    if (hr == S_OK) hr = t.brush.Draw(Point{20, 12}, 0);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!failed) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << k;
    Image again = White(32, 32);
    ASSERT_EQ(t.brush.BeginStroke(&again.data, nullptr, Point{}), S_OK) << k;
    ASSERT_EQ(t.brush.Draw(Point{10, 10}, 0), S_OK) << k;
    ASSERT_EQ(t.brush.Draw(Point{20, 12}, 0), S_OK) << k;
    EXPECT_EQ(again.bytes, reference.bytes) << "allocation " << k;
  }
  // The pattern, the two working buffers, the scratch pattern, the point
  // list and the dissolve generator and maps at least.
  EXPECT_GE(failures, 5);

  // The output list: the arguments untouched.
  Tool t;
  t.Set(p);
  ASSERT_EQ(t.brush.BeginStroke(&reference.data, nullptr, Point{}), S_OK);
  ASSERT_EQ(t.brush.Draw(Point{10, 10}, 0), S_OK);
  Point* points = nullptr;
  int count = -1;
  failnew::FailAfter(0);
  EXPECT_EQ(t.brush.EndStroke(points, count), E_OUTOFMEMORY);
  failnew::FailNone();
  EXPECT_EQ(points, nullptr);
  EXPECT_EQ(count, -1);
  ASSERT_EQ(t.brush.EndStroke(points, count), S_OK);
  EXPECT_EQ(count, 1);

  // A recorded stroke whose pattern cannot be made says so.
  Tool fresh;
  fresh.Set(Brush(BRUSH_TYPE_PEN, 4));
  Point one{2, 2};
  StrokeParam s;
  s.nPositionCount = 1;
  s.pPositionList = &one;
  Image object(4, 4);
  testing::internal::CaptureStdout();
  failnew::FailAfter(0);
  const HRESULT hr = fresh.brush.DrawObject(&object.data, Point{}, &s);
  failnew::FailNone();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_NE(out.find("[Assert] UpdateBrushPattern() , Error! hr=8007000e"), std::string::npos) << out;
  EXPECT_EQ(fresh.brush.DrawObject(&object.data, Point{}, &s), S_OK);
  EXPECT_EQ(object.get(1, 1)[3], 255);
}

// Slots 13 to 17 of the staged plug-in paint a live stroke; slot 18 draws
// the positions it handed out into an untouched copy of the layer, through
// an identity matrix, to the same bytes.
TEST(BrushStagedPlugin, ReplayedStrokeEqualsTheLiveStroke) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;
  BrushParam p = Brush(BRUSH_TYPE_BRUSH, 100, 50);  // D 130, spacing 4
  p.crBrush = Color{10, 50, 200, 255};
  ASSERT_EQ(CallSlot(engine, 13, &p), S_OK);
  int size = 0;
  EXPECT_EQ(CallSlot(engine, 14, &size, 100, 50), 130);
  Image live = White(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) live.set(x, y, {x * 4, y * 4, 128, 255});
  Image replay(live);
  ASSERT_EQ(CallSlot(engine, 15, &live.data, static_cast<BufferData*>(nullptr), Point{}), S_OK);
  for (Point q : {Point{10, 10}, Point{18, 10}, Point{26, 10}})
    ASSERT_EQ(CallSlot(engine, 16, q, static_cast<signed char>(0)), S_OK);
  Point* points = nullptr;
  int count = 0;
  ASSERT_EQ(CallSlot(engine, 17, &points, &count), S_OK);
  ASSERT_EQ(count, 5);
  for (int k = 0; k < count; ++k) EXPECT_EQ(points[k], (Point{10.0f + 4 * k, 10.0f})) << k;
  StrokeParam s;
  s.nPositionCount = 3;
  Point recorded[] = {{10, 10}, {18, 10}, {26, 10}};
  s.pPositionList = recorded;
  ASSERT_EQ(CallSlot(engine, 18, &replay.data, &s), S_OK);
  EXPECT_EQ(replay.bytes, live.bytes);
}

}  // namespace dorvik_brush_test
