// The soft-masking object: its two tables by position, the weight tables,
// the quality levels and the view mapping, the refusals of Initialize, and
// the stroke and result views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engutil/draw/QvImageDraw.h"
#include "SlotCall.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using kelto::SoftMasking;
using softtest::Plane;
using wandtest::Image;
using wandtest::Mask;

// An initialised object over a w x h BGRA photo; the photo and the alpha
// stay alive with it.
struct Initialised {
  // Initialize runs in the constructor body, after the photo, the alpha and the object exist. Its
  // result goes into hr rather than being checked here, since a constructor can't return it, so a
  // test that depends on it asserts hr itself.
  Initialised(int w, int h, float scale = 1.0f, int threads = 1)
      : image(w, h, {10, 20, 30, 255}), alpha(w, h, 128), object(softtest::MakeSoftMasking(threads)) {
    hr = object->Initialize(image.View(), alpha.View(), scale);
  }
  // The order of these members matters. They are destroyed in reverse, so the object goes before
  // the image whose pixels its source header points at.
  Image image;
  Mask alpha;
  std::unique_ptr<SoftMasking> object;
  HRESULT hr;
};

// Calls go through CallSlot by table position, so moving a virtual method in either interface
// shows up here even where a call by name would still compile and pass.
TEST(SoftMaskingObject, QueryInterfaceAndTheRefusingSlots) {
  auto object = softtest::MakeSoftMasking(8);  // eight workers made and closed (also under TSan)
  ISoftMasking* soft = object.get();
  ISoftMaskingEx* ex = object.get();
  // The non-null start value makes the clearing visible: a query for an interface the object lacks
  // must write null to out, not just return E_FAIL.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CallSlot(soft, 2, &IID_SOFT_MASKING, static_cast<void**>(nullptr)), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 2, &IID_MAGIC_WAND, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CallSlot(soft, 2, &IID_SOFT_MASKING, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(soft));
  // With two interface bases, the pointer handed out must be the one for the base asked for.
  // Returning the soft pointer here would make later calls use the wrong table.
  EXPECT_EQ(CallSlot(ex, 2, &IID_SOFT_MASKING_EX, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(ex));

  // The second base reaches the same object: its stroke mask needs the
  // object's state, 0 here.
  auto* viaEx = static_cast<ISoftMaskingEx*>(out);
  Plane mask(8, 8, 5);
  EXPECT_EQ(CallSlot(viaEx, 24, reinterpret_cast<KT_EngineImage*>(mask.image)), E_FAIL);
  EXPECT_EQ(mask.At(0, 0), 5);

  // Every slot that does nothing, by position, with sentinel arguments.
  KT_Image image;
  KT_SplitImage split;
  KT_AlphaImage alpha;
  // The value 77, here and in the fields and variables below, marks storage that a refused call
  // must leave alone. It is compared again after the last refusing slot.
  alpha.width = 77;
  KT_ForegroundImage fore;
  fore.nWidth = 77;
  KT_ForegroundSplitImage foreSplit;
  KT_SoftMaskConfirmOrRestore info{};
  int n = 77, n2 = 78;
  float f = 7.5f;
  unsigned char u = 77, bytes[4] = {1, 2, 3, 4};
  KT_Point point{3, 4}, point2{77, 78};
  KT_EngineImage* img = reinterpret_cast<KT_EngineImage*>(mask.image);
  float half = 0.5f;
  EXPECT_EQ(CallSlot(soft, 4, &split, &alpha, half), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 17, &fore, &alpha), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 18, &foreSplit, &alpha), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 19, &fore, &alpha), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 20, &foreSplit, &alpha), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 21, &info), E_FAIL);
  EXPECT_EQ(CallSlot(soft, 22, &n), E_FAIL);
  for (int slot = 23; slot <= 25; ++slot) EXPECT_EQ(CallSlot(soft, slot, &n), E_FAIL) << slot;
  EXPECT_EQ(CallSlot(ex, 3, img, img, img, img, img), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 4, &point), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 5, &img, &img, &img, &img, &img), E_FAIL);
  MattParam param{};
  EXPECT_EQ(CallSlot(ex, 6, &param), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 7, &point, bytes, &u, bytes, &u), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 8, &n), E_FAIL);
  MattingDbgWholeInfo whole{};
  MattingDbgInfo dbg{};
  EXPECT_EQ(CallSlot(ex, 9, &whole), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 10, &point, &dbg), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 11, &point, &point, &point, &f, &f, &f, &f, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 12, bytes, bytes, 1.0f, 2.0f, 3.0f, 4.0f, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 13, point, bytes, bytes, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 14, &point, &point, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 15, bytes, bytes, bytes, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 16, img, &point, &u, bytes, bytes, &f, &f, &f, &f), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 17), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 18, true), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 19), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 20), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 21, &point, &point2), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 23, 4), E_FAIL);
  EXPECT_EQ(n, 77);
  EXPECT_EQ(n2, 78);
  EXPECT_EQ(f, 7.5f);
  EXPECT_EQ(u, 77);
  EXPECT_EQ(point2.x, 77);
  EXPECT_EQ(alpha.width, 77);
  EXPECT_EQ(fore.nWidth, 77);
  EXPECT_EQ(img, reinterpret_cast<KT_EngineImage*>(mask.image));
  EXPECT_EQ(mask.At(0, 0), 5);

  // Action information before any run, and the four switches.
  float time = 0;
  // n still holds 77 and n2 78 at this point, so the -1 values read afterwards were written by
  // this call. It succeeds even though nothing has run.
  EXPECT_EQ(CallSlot(ex, 22, &n, &n2, &time), S_OK);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(n2, -1);
  EXPECT_EQ(time, -1.0f);
  EXPECT_TRUE(object->m_bPostProcessing && object->m_bGuidedFiltering);
  EXPECT_FALSE(object->m_bLocalSmoothing || object->m_bExactGraySimulation);
  // Odd slots receive false and even slots true. Two switches start on and two start off, and each
  // ends opposite to its default, so a slot that ignored its argument would be noticed.
  for (int slot = 25; slot <= 28; ++slot) EXPECT_EQ(CallSlot(ex, slot, slot % 2 == 0), S_OK) << slot;
  EXPECT_FALSE(object->m_bPostProcessing);
  EXPECT_TRUE(object->m_bLocalSmoothing);
  EXPECT_FALSE(object->m_bGuidedFiltering);
  EXPECT_TRUE(object->m_bExactGraySimulation);
}

TEST(SoftMaskingObject, WeightTables) {
  // The far table is flat at 4 up to index 60, falls by 0.02 per step, and is flat at 1 from 210
  // on. For index 100 that gives 4 - 40 x 0.02 = 3.2, and for 209 it gives 4 - 149 x 0.02 = 1.02.
  auto object = softtest::MakeSoftMasking(1);
  const auto& far = object->m_farWeightTable.m_weights;
  const struct {
    int d;
    float w;
  } farCases[] = {{0, 4.0f}, {60, 4.0f}, {61, 3.98f}, {100, 3.2f}, {150, 2.2f},
                  {209, 1.02f}, {210, 1.0f}, {400, 1.0f}, {765, 1.0f}};
  for (const auto& c : farCases) EXPECT_NEAR(far[size_t(c.d)], c.w, 1e-5f) << c.d;
  ASSERT_NE(object->m_pGaussianTable, nullptr);
  // Radius 5 puts the centre at [5][5] of an 11 x 11 table. The expected values follow exp(-pi x
  // d2 / 2) / sqrt(2), with d2 the squared distance from the centre: 0.7071 at 0, 0.1470 at 1,
  // 0.0306 at 2 (the diagonal neighbour) and 0.00132 at 4.
  const kelto::GaussianTable& g = *object->m_pGaussianTable;
  EXPECT_EQ(g.m_nRadiusX, 5);
  EXPECT_EQ(g.m_nRadiusY, 5);
  EXPECT_NEAR(g.m_weights[5][5], 0.7071068f, 1e-7f);
  EXPECT_NEAR(g.m_weights[5][6], 0.146993f, 1e-6f);
  EXPECT_NEAR(g.m_weights[4][4], 0.0305569f, 1e-7f);
  EXPECT_NEAR(g.m_weights[5][7], 0.00132048f, 1e-8f);
  // Opposite corners are equally far from the centre, so they are compared exactly, without a
  // tolerance.
  EXPECT_EQ(g.m_weights[0][10], g.m_weights[10][0]);
}

TEST(SoftMaskingObject, QualityLevelsAndWorkspaceChoice) {
  const struct {
    int w, h;
    // The sizes match fractions 0.13, 0.26, 0.51, 0.76 and 1 of each side, rounded up: 640 x 0.13
    // = 83.2 gives 84, and 480 x 0.26 = 124.8 gives 125. Rounding up keeps a tiny photo at 1 pixel
    // or more. For 1 x 1 all five would be equal, and the list holds a single level.
    std::vector<std::pair<int, int>> sizes;
  } cases[] = {
      {100, 100, {{13, 13}, {26, 26}, {51, 51}, {76, 76}, {100, 100}}},
      {640, 480, {{84, 63}, {167, 125}, {327, 245}, {487, 365}, {640, 480}}},
      {7, 5, {{1, 1}, {2, 2}, {4, 3}, {6, 4}, {7, 5}}},
      {1, 1, {{1, 1}}},
  };
  for (const auto& c : cases) {
    Initialised init(c.w, c.h);
    ASSERT_EQ(init.hr, S_OK);
    const std::vector<kelto::QualityLevel>& levels = init.object->m_qualityLevels;
    ASSERT_EQ(levels.size(), c.sizes.size()) << c.w << " x " << c.h;
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].width, c.sizes[i].first) << c.w << " x " << c.h << " level " << i;
      EXPECT_EQ(levels[i].height, c.sizes[i].second) << c.w << " x " << c.h << " level " << i;
    }
    // The last level is the source size itself, and its scale is exactly 1, so a view scale of 1.0
    // can still find a level.
    EXPECT_EQ(levels.back().scale, 1.0f);
  }

  // 640 x 480: the level picked for a view scale.
  const struct {
    float scale;
    int w, h;
  } picks[] = {{1.0f, 640, 480}, {0.25f, 167, 125}, {0.2f, 167, 125}, {0.0f, 84, 63}, {-1.0f, 84, 63}};
  // The smallest level whose scale is not below the view scale wins. Level 0 is about 0.13 and
  // level 1 about 0.26, so both 0.25 and 0.2 pick 167 x 125, while zero and negative scales fall
  // to level 0.
  for (const auto& p : picks) {
    Initialised init(640, 480, p.scale);
    ASSERT_EQ(init.hr, S_OK);
    EXPECT_EQ(init.object->m_sizeWorkspace.width, p.w) << p.scale;
    EXPECT_EQ(init.object->m_sizeWorkspace.height, p.h) << p.scale;
  }
  // Above 1 no level is large enough: the earlier workspace size stays.
  Initialised init(640, 480, 0.25f);
  SoftMasking& sm = *init.object;
  EXPECT_EQ(sm.Initialize(init.image.View(), init.alpha.View(), 2.0f), S_OK);
  EXPECT_EQ(sm.m_sizeWorkspace.width, 167);
  // 5 is the number of levels, one past the last valid index, and means that none is large enough.
  // A caller must check for it before indexing the list.
  EXPECT_EQ(sm.GetQualityLevel(2.0f), 5);
  // The return value tells whether the size changed, not whether the call worked: 0.2 picks level
  // 1, which is already in use from the 0.25 above.
  EXPECT_FALSE(sm.ChangeWorkspaceSize(0.2f));  // the same level
  EXPECT_TRUE(sm.ChangeWorkspaceSize(1.0f));
  EXPECT_EQ(sm.m_sizeWorkspace.width, 640);
  EXPECT_FLOAT_EQ(sm.GetWorkspaceScale(), 1.0f);

  // The view at workspace resolution maps onto the workspace, clipped; an
  // origin beyond the right edge is clamped to its last column.
  ASSERT_TRUE(sm.SetWorkspaceSizeByQualityLevel(1));
  // Level 1 is 167 x 125, so a view at this scale has one view pixel per workspace pixel, and a
  // rectangle that lies inside comes back unchanged.
  const float s = 167.0f / 640.0f;
  const engutil::QvRect inside = sm.ViewRoiToWorkspaceRoi(s, {10, 20, 100, 50});
  EXPECT_EQ(inside.x, 10);
  EXPECT_EQ(inside.y, 20);
  EXPECT_EQ(inside.width, 100);
  EXPECT_EQ(inside.height, 50);
  // Only the part inside 167 x 125 remains: 167 - 150 = 17 columns and 125 - 100 = 25 rows.
  const engutil::QvRect clipped = sm.ViewRoiToWorkspaceRoi(s, {150, 100, 100, 100});
  EXPECT_EQ(clipped.width, 17);
  EXPECT_EQ(clipped.height, 25);
  // The origin 400 is clamped to 166, which leaves 167 - 166 = 1 column, so the result is never
  // empty here.
  const engutil::QvRect beyond = sm.ViewRoiToWorkspaceRoi(s, {400, 0, 10, 10});
  EXPECT_EQ(beyond.x, 166);
  EXPECT_EQ(beyond.width, 1);
}

TEST(SoftMaskingObject, InitializeRefusesWhatItCannotRead) {
  auto sm = softtest::MakeSoftMasking(1);
  Image image(8, 6, {1, 2, 3, 255});
  Mask alpha(8, 6, 200);
  const struct {
    const char* name;
    // Each change edits copies of the two records, so the photo and alpha themselves stay good for
    // the next case.
    void (*change)(KT_Image&, KT_AlphaImage&);
  } cases[] = {
      {"alpha of another size", [](KT_Image&, KT_AlphaImage& a) { a.width = 7; }},
      {"null image pixels", [](KT_Image& i, KT_AlphaImage&) { i.pixels = nullptr; }},
      {"null alpha pixels", [](KT_Image&, KT_AlphaImage& a) { a.pixels = nullptr; }},
      {"stride 4w - 1", [](KT_Image& i, KT_AlphaImage&) { i.stride = i.width * 4 - 1; }},
      {"alpha stride below its width", [](KT_Image&, KT_AlphaImage& a) { a.stride = a.width - 1; }},
      {"one channel", [](KT_Image& i, KT_AlphaImage&) { i.channels = 1; }},
      {"16-bit format", [](KT_Image& i, KT_AlphaImage&) { i.format = 2; }},
      {"side above 32767", [](KT_Image& i, KT_AlphaImage& a) { i.width = a.width = 40000; }},
  };
  for (const auto& c : cases) {
    // A successful Initialize comes before each bad one, so the checks below show that a refusal
    // also drops the earlier source and returns the state to 0, rather than leaving the old
    // picture in use.
    ASSERT_EQ(sm->Initialize(image.View(), alpha.View(), 1.0f), S_OK);
    KT_Image i = image.View();
    KT_AlphaImage a = alpha.View();
    c.change(i, a);
    EXPECT_EQ(sm->Initialize(i, a, 1.0f), E_FAIL) << c.name;
    EXPECT_EQ(sm->m_nState, 0) << c.name;
    EXPECT_EQ(sm->m_pSourceImage, nullptr) << c.name;
    EXPECT_EQ(sm->m_sizeSource.width, 0) << c.name;
  }
  // A good one: a header over the caller's pixels, a copy of the alpha.
  ASSERT_EQ(sm->Initialize(image.View(), alpha.View(), 1.0f), S_OK);
  EXPECT_EQ(sm->m_nState, 1);
  // The pixel pointer is the caller's own, so the caller must keep the photo alive and in place
  // for as long as the object uses it.
  EXPECT_EQ(sm->m_pSourceImage->imageData, image.pixels.data());
  EXPECT_EQ(sm->m_pSourceAlpha->imageData[0], 200);
  EXPECT_EQ(sm->UnInitialize(), S_OK);
  EXPECT_EQ(sm->m_nState, 0);
  EXPECT_EQ(sm->m_pSourceAlpha, nullptr);
}

TEST(SoftMaskingObject, StrokeMaskAtTheTargetsScale) {
  Initialised init(40, 30);
  SoftMasking& sm = *init.object;
  sm.StartStroke(kelto::STROKE_FOREGROUND);
  sm.UpdateStroke(20, 10, 4);
  Plane full(40, 30, 9), half(20, 15, 9);
  // The target's size sets the drawing scale. The 40 x 30 plane gets the disc as given, and the 20
  // x 15 plane gets centre and radius halved, (10, 5) and 2. A foreground stroke is written as
  // 127. Whole planes are compared, so pixels outside the disc count too.
  EXPECT_EQ(sm.GetStrokeMask(reinterpret_cast<KT_EngineImage*>(full.image)), S_OK);
  EXPECT_EQ(sm.GetStrokeMask(reinterpret_cast<KT_EngineImage*>(half.image)), S_OK);
  Plane expectedFull(40, 30), expectedHalf(20, 15);
  engutil::qvFillCircle(expectedFull.image, {20, 10}, 4, 127);
  engutil::qvFillCircle(expectedHalf.image, {10, 5}, 2, 127);
  EXPECT_EQ(full.Pixels(), expectedFull.Pixels());
  EXPECT_EQ(half.Pixels(), expectedHalf.Pixels());
  EXPECT_EQ(sm.GetStrokeMask(nullptr), E_FAIL);
}

// A one-channel view buffer with a row of padding bytes that must stay.
struct ViewBuffer {
  // Each row is 3 bytes longer than the width, and everything starts at 7, which differs from the
  // drawn 255, so untouched pixels and padding can be recognised.
  ViewBuffer(int w, int h) : width(w), height(h), bytes(size_t(w + 3) * h, 7) {}
  // The view size is given apart from the buffer size, because the ratio of view to source sets
  // the drawing scale. The record points into bytes, so it stays usable only while that vector is
  // not resized.
  KT_StrokeMaskROIImage Record(int viewWidth, int viewHeight) {
    KT_StrokeMaskROIImage r;
    r.nViewWidth = viewWidth, r.nViewHeight = viewHeight, r.nWidth = width, r.nHeight = height;
    r.nPitch = width + 3, r.pData = bytes.data();
    return r;
  }
  int Set() const {
    int count = 0;
    for (unsigned char b : bytes) count += b == 255;
    return count;
  }
  int width, height;
  std::vector<unsigned char> bytes;
};

TEST(SoftMaskingObject, ViewOfTheCurrentStrokeDrawsOnlyTheNewestSegment) {
  Initialised init(60, 40);
  SoftMasking& sm = *init.object;
  sm.StartStroke(kelto::STROKE_ADD);
  sm.UpdateStroke(10, 10, 3);
  ViewBuffer view(60, 40);
  KT_StrokeMaskROIImage r = view.Record(60, 40);
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(r), S_OK);
  const int disc = view.Set();
  EXPECT_GT(disc, 0);
  // Refilling in place keeps the vector's storage, so the record r still points at valid pixels.
  std::fill(view.bytes.begin(), view.bytes.end(), 7);
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(r), S_OK);  // nothing pending
  EXPECT_EQ(view.Set(), 0);

  // Three updates, one view: the band from the second to the third point.
  sm.UpdateStroke(20, 10, 3);
  // This point only serves as the start of the last segment. The piece from (20, 10) to (30, 10)
  // is not drawn by the next view, so a caller that wants the full band must fetch a view after
  // each update.
  sm.UpdateStroke(30, 10, 3);
  sm.UpdateStroke(40, 10, 3);
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(r), S_OK);
  // Fetching the view consumes the pending points. Without this reset the next call would draw the
  // same segment again.
  EXPECT_EQ(sm.m_nStrokePointCount, 0);
  Plane band(60, 40);
  engutil::qvThickLine(band.image, {30, 10}, {40, 10}, 3, 255, true, true);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(view.bytes[size_t(y) * 63 + size_t(x)] == 255, band.At(x, y) == 255) << x << ", " << y;
  // The padding stays; a view of half the source draws at half scale.
  for (int y = 0; y < 40; ++y) EXPECT_EQ(view.bytes[size_t(y) * 63 + 61], 7);
  ViewBuffer small(30, 20);
  KT_StrokeMaskROIImage rs = small.Record(30, 20);
  // Only one point is pending, yet a band is drawn: the last point, (40, 10), is remembered across
  // views and starts the new segment. At half scale the radius is 2, so column 20 in row 8 lies on
  // the axis and column 24, four pixels away, stays outside.
  sm.UpdateStroke(40, 20, 4);
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(rs), S_OK);
  EXPECT_EQ(small.bytes[size_t(8) * 33 + 20], 255);  // between (20, 5) and (20, 10), the half-scale ends
  EXPECT_EQ(small.bytes[size_t(8) * 33 + 24], 7);

  // Refused: a stride below the width, null pixels.
  KT_StrokeMaskROIImage bad = view.Record(60, 40);
  bad.nPitch = 59;
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(bad), E_FAIL);
  bad = view.Record(60, 40);
  bad.pData = nullptr;
  EXPECT_EQ(sm.GetViewCurrentOneStrokeMask(bad), E_FAIL);
}

TEST(SoftMaskingObject, StrokesBeforeInitializeDrawNothing) {
  auto sm = softtest::MakeSoftMasking(1);
  const KT_MaskStrokeType kind = kelto::STROKE_ADD;
  EXPECT_EQ(CallSlot(static_cast<ISoftMasking*>(sm.get()), 6, &kind), S_OK);
  // Without a source the stroke calls and the view still report S_OK, unlike GetStrokeMask, which
  // fails in state 0. The view leaves the buffer as it was, and no point stays pending to appear
  // later.
  EXPECT_EQ(sm->UpdateStroke(5, 5, 3), S_OK);
  ViewBuffer view(16, 16);
  KT_StrokeMaskROIImage r = view.Record(16, 16);
  EXPECT_EQ(sm->GetViewCurrentOneStrokeMask(r), S_OK);
  EXPECT_EQ(view.bytes, std::vector<unsigned char>(19 * 16, 7));
  EXPECT_EQ(sm->m_nStrokePointCount, 0);
}

TEST(SoftMaskingObject, ResultViewsBeforeAndAfterAWorkspace) {
  Initialised init(40, 30);
  SoftMasking& sm = *init.object;
  std::vector<unsigned char> colour(size_t(40) * 30 * 4, 7), mask(size_t(40) * 30, 7);
  KT_ForegroundROIImage fore{0, 0, 40, 30, 160, colour.data()};
  KT_AlphaROIImage alpha{0, 0, 40, 30, 40, mask.data()};
  // Initialize alone is not enough for the result views: both fail until the work foreground and
  // work alpha exist.
  EXPECT_EQ(sm.GetViewROIImage(fore), E_FAIL);
  EXPECT_EQ(sm.GetAlphaMattingMask(alpha), E_FAIL);

  // A workspace at half size as a run leaves it, seen at view scale 1.
  sm.m_pWorkForeground = engutil::qvCreateImage({20, 15}, 8, 4);
  sm.m_pWorkAlpha = engutil::qvCreateImage({20, 15}, 8, 1);
  sm.m_sizeWorkspace = {20, 15};
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Rows are stepped by rowStride, not by 20 x 4, because an image may pad its rows.
      unsigned char* p = sm.m_pWorkForeground->imageData + y * sm.m_pWorkForeground->rowStride + x * 4;
      p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 200;
    }
    std::memset(sm.m_pWorkAlpha->imageData + y * sm.m_pWorkAlpha->rowStride, 51, 20);
  }
  sm.m_fViewScale = 1.0f;
  // The view rectangle is in view pixels. At scale 1 it covers the whole 40 x 30 source, so the 20
  // x 15 workspace must be enlarged twofold to fill it.
  sm.m_rectView = {0, 0, 40, 30};
  EXPECT_EQ(sm.GetViewROIImage(fore), S_OK);
  EXPECT_EQ(sm.GetAlphaMattingMask(alpha), S_OK);
  // The workspace has one uniform colour, so enlarging it can't alter the values. Blue and red
  // come through as they are, and only the fourth byte is combined with the work alpha.
  EXPECT_EQ(colour[0], 10);
  EXPECT_EQ(colour[2], 30);
  EXPECT_EQ(colour[3], 40);  // 51 / 255 x 200 + 0.5
  // This is the very last byte of the buffer, 29 x 160 + 39 x 4 + 3 = 4799 of 4800, and shows that
  // the enlarged picture reaches the far corner.
  EXPECT_EQ(colour[size_t(29) * 160 + 39 * 4 + 3], 40);
  // The mask view returns the work alpha itself, 51, without the foreground's fourth byte of 200
  // that enters the colour view.
  EXPECT_EQ(mask[size_t(29) * 40 + 39], 51);

  // A record smaller than the view rectangle, or too narrow a stride, is
  // refused with the buffer untouched.
  std::vector<unsigned char> other(colour.size(), 7);
  // Each record breaks one requirement of the 40 x 30 view still set above: width, height, a
  // stride of 40 x 4 = 160 bytes, or the pixel pointer.
  const KT_ForegroundROIImage refused[] = {{0, 0, 39, 30, 160, other.data()},
                                           {0, 0, 40, 29, 160, other.data()},
                                           {0, 0, 40, 30, 159, other.data()},
                                           {0, 0, 40, 30, 160, nullptr}};
  for (KT_ForegroundROIImage r : refused) EXPECT_EQ(sm.GetViewROIImage(r), E_FAIL);
  const KT_AlphaROIImage refusedAlpha[] = {{0, 0, 39, 30, 40, other.data()},
                                           {0, 0, 40, 29, 40, other.data()},
                                           {0, 0, 40, 30, 39, other.data()},
                                           {0, 0, 40, 30, 40, nullptr}};
  for (KT_AlphaROIImage r : refusedAlpha) EXPECT_EQ(sm.GetAlphaMattingMask(r), E_FAIL);
  // One comparison after both loops covers the colour and the mask refusals, since their records
  // share this buffer.
  EXPECT_EQ(other, std::vector<unsigned char>(colour.size(), 7));
}

}  // namespace
