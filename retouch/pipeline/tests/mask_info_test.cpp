// Mask and effect information of an image object: scaling to the image's
// ratio, the outline store, the clears, and the per-render preparation that
// prunes the masks and settings no task uses and adds the brush tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "retouch/pipeline/MasterImage.h"
#include "MaskTestTasks.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

using masktest::CMaskTask;
using masktest::MaskImage;

// The fixture holds one picture of 64 x 48 and one image object at scale 2, so the expected values
// below are the record's values halved. Init is separate from SetUp so that a test can prepare a
// further image at another scale on the same picture. The picture's states go into the property
// before Initialize: an image made without them refuses the clears, as the outline test shows.
struct MaskInfoFixture : ::testing::Test {
  Services services;
  Image16 source = MakeImage16(64, 48, 0, 3);
  PictureStates picture{source.width, source.height};
  MaskImage image;
  void SetUp() override { Init(image, 2.0f); }
  void Init(CImage& target, float fScale) {
    ImageProperty p = services.Property(source.AsBuffer());
    p.fScale = fScale;
    ASSERT_EQ(S_OK, picture.hr);
    p.pMasterStates = &picture.states;
    ASSERT_EQ(S_OK, target.Initialize(&p));
  }
};

// Counts the tasks of one kind in a list, so a test can tell a task that was added once from one
// that is absent or was added twice.
size_t CountOf(const TaskInfoList& tasks, _FUNCTION_ID id) {
  return static_cast<size_t>(std::count_if(tasks.begin(), tasks.end(), [id](auto& t) { return t->eFunctionID == id; }));
}

// Each kind of record goes through AddMaskInfo and is read back from its own store. Integer
// coordinates are divided by the scale, get 0.5 added and are cut toward zero: 1001 / 2 + 0.5 =
// 501, and -3 / 2 + 0.5 = -1. Float lengths are divided without rounding, so 9 becomes 4.5.
TEST_F(MaskInfoFixture, DescriptionsAreScaledToTheImage) {
  tGradientSetting g;
  g.nMaskID = 7;
  g.nCenterX = 1001;
  g.nCenterY = -3;
  g.fDistance = 9.0f;
  GradientMaskInfo gradient;
  gradient.pGradientArray = &g;
  gradient.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&gradient));
  EXPECT_EQ(501, g.nCenterX);  // the caller's record is scaled in place
  tGradientSetting stored;
  ASSERT_EQ(S_OK, image.GetGradientMaker().GetGradientSetting(7, stored));
  EXPECT_EQ(501, stored.nCenterX);
  EXPECT_EQ(-1, stored.nCenterY);
  EXPECT_FLOAT_EQ(4.5f, stored.fDistance);

  // Two negative centres that meet on one pixel: -3 gives -1.5 + 0.5 = -1, and -4 gives -2 + 0.5 =
  // -1.5, which is cut to -1. Rounding to nearest would put the second at -2. The half axis 5
  // gives 2.5 + 0.5 = 3, while the feather of 30 is no length in pixels here and keeps its value.
  tEllipseSetting e[2];
  e[0].nMaskID = 1;
  e[0].nCx = -3;
  e[0].nSemiMajor = 5;
  e[1].nMaskID = 2;
  e[1].nCx = -4;
  e[1].dFeather = 30.0;
  EllipseMaskInfo ellipse;
  ellipse.pEllipseArray = e;
  ellipse.nMaskCount = 2;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&ellipse));
  EXPECT_EQ(-1, e[0].nCx);
  EXPECT_EQ(3, e[0].nSemiMajor);
  EXPECT_EQ(-1, e[1].nCx);
  EXPECT_EQ(30.0, e[1].dFeather);

  // The circle's centre and radius are floats and are only divided, 5 to 2.5 and 9 to 4.5. The
  // aspect ratio is a quotient of lengths, so scaling must leave it at 2.
  CircleFocusMaskSetting c;
  c.nMaskID = 3;
  c.fCenterX = 5.0f;
  c.fOuterRadius = 9.0f;
  c.fAspectRatio = 2.0f;
  CircleFocusMaskInfo circle;
  circle.pCircleMaskArray = &c;
  circle.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&circle));
  CircleFocusMaskSetting c2;
  ASSERT_EQ(S_OK, image.GetFocusMaker().GetCircleFocusSetting(3, c2));
  EXPECT_FLOAT_EQ(2.5f, c2.fCenterX);
  EXPECT_FLOAT_EQ(4.5f, c2.fOuterRadius);
  EXPECT_FLOAT_EQ(2.0f, c2.fAspectRatio);

  // Brush points are queued as floats without rounding.
  BrushPointSetting point;
  // One brush record carries two arrays with their own counts: the points, which wait in
  // m_vecTmpPoint until a render consumes them, and the settings, which are stored by mask ID at
  // once.
  point.nMaskID = 5;
  point.nPosX = 3;
  point.nInnerRadius = 7;
  point.bNewStroke = true;
  tBrushSetting brush;
  brush.nMaskID = 5;
  BrushMaskInfo brushInfo;
  brushInfo.pBrushPointArray = &point;
  brushInfo.nPointCount = 1;
  brushInfo.pBrushArray = &brush;
  brushInfo.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&brushInfo));
  ASSERT_EQ(1u, image.GetBrushInfoContainer().m_vecTmpPoint.size());
  EXPECT_FLOAT_EQ(1.5f, image.GetBrushInfoContainer().m_vecTmpPoint[0].fPosX);
  EXPECT_FLOAT_EQ(3.5f, image.GetBrushInfoContainer().m_vecTmpPoint[0].fInnerRadius);
  tBrushSetting kept;
  EXPECT_EQ(S_OK, image.GetBrushInfoContainer().GetBrushSetting(5, kept));

  // The raw bitmap keeps its size and is copied.
  BYTE bits[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The caller's bytes are changed after the call, so a store that kept the pointer would show 99.
  // With a stride of 4, byte 5 is the second pixel of the second row and must still read 6.
  tRawMaskSetting raw;
  raw.nMaskID = 9;
  raw.mask.pBuffer = bits;
  raw.mask.nWidth = 4;
  raw.mask.nHeight = 2;
  raw.mask.nStride = 4;
  RawMaskInfo rawInfo;
  rawInfo.pMaskArray = &raw;
  rawInfo.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&rawInfo));
  bits[5] = 99;
  tRawMaskSetting rawKept;
  ASSERT_EQ(S_OK, image.GetRawMaskMaker().GetRawMaskSetting(9, rawKept));
  EXPECT_NE(bits, rawKept.mask.pBuffer);
  EXPECT_EQ(6, rawKept.mask.pBuffer[5]);
  EXPECT_EQ(4, rawKept.mask.nWidth);
}

// A script's ellipse at the ends of int: at the scale of one the rounding
// passes INT_MAX in single precision, and the sides are held within int.
TEST_F(MaskInfoFixture, EllipseSidesAtTheEndsOfIntStayWithinIt) {
  // INT_MAX turns into 2^31 as a float, one more than int can hold, and converting that back to
  // int is undefined without the limit. At the low end a float would lose the added 0.5, because
  // its steps there are far larger than one, so INT_MIN + 1 needs the sum in double precision. The
  // 7 shows that ordinary values are unaffected.
  MaskImage whole;
  Init(whole, 1.0f);
  tEllipseSetting e;
  e.nMaskID = 1;
  e.nCx = INT_MAX;
  e.nCy = INT_MIN;
  e.nSemiMajor = INT_MAX;
  e.nSemiMinor = 7;
  EllipseMaskInfo ellipse;
  ellipse.pEllipseArray = &e;
  ellipse.nMaskCount = 1;
  ASSERT_EQ(S_OK, whole.AddMaskInfo(&ellipse));
  EXPECT_EQ(INT_MAX, e.nCx);
  EXPECT_EQ(INT_MIN + 1, e.nCy);  // -2^31 + 0.5, truncated toward zero
  EXPECT_EQ(INT_MAX, e.nSemiMajor);
  EXPECT_EQ(7, e.nSemiMinor);
}

// Covers a null record, kinds an image does not take, a record of the wrong class and counts of
// zero or less. LogCapture is created first because it has to be in place when the refusal writes
// its line.
TEST_F(MaskInfoFixture, RefusalsChangeNothing) {
  LogCapture log;
  EXPECT_EQ(E_POINTER, image.AddMaskInfo(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskInfo is nullptr!"));
  // Mesh and liquify records are refused by the image itself. The master hands them to the
  // picture's warping container instead, as the mesh tests of the master image show.
  MeshDataInfo mesh;
  LiquifyMaskInfo liquify;
  EXPECT_EQ(E_INVALIDARG, image.AddMaskInfo(&mesh));
  EXPECT_EQ(E_INVALIDARG, image.AddMaskInfo(&liquify));
  // A record whose kind names another class is refused, not misread.
  GradientMaskInfo misnamed;
  // The kind says ellipse but the object is a gradient record. A cast by kind alone would read the
  // gradient's memory as an ellipse array of 5 entries, so the object's real class has to be
  // checked as well.
  misnamed.InfoType = FUNCTION_EFFECTINFO_EMASK;
  misnamed.nMaskCount = 5;
  EXPECT_EQ(E_INVALIDARG, image.AddMaskInfo(&misnamed));
  // An outline with a negative length keeps no points.
  SelectionLineSet negative;
  negative.nMaskID = 2;
  negative.nLength = -4;
  ASSERT_EQ(S_OK, image.m_fnAddSelectionLine(negative, false));
  EXPECT_EQ(0, image.GetSelectionLines().at(2).nLength);
  EXPECT_EQ(nullptr, image.GetSelectionLines().at(2).selectionLine);
  GradientMaskInfo none;  // a count of 0 stores nothing and succeeds
  EXPECT_EQ(S_OK, image.AddMaskInfo(&none));
  // The zero covers both gradient records above: neither the misnamed one nor the one with no
  // entries reached the store.
  EXPECT_EQ(0u, image.GetGradientMaker().Count());
}

// Outlines are kept in a map by mask ID. The test stores one through the effect-information form,
// replaces it under the same ID through the mask form, and then clears the map.
TEST_F(MaskInfoFixture, OutlinesAreReplacedAndScaled) {
  // The three values of a run are its column, row and length. The first run halves to 5, 10.5 and
  // 3; the other two have negative columns, -1.5 and -2, to show which way the rounding goes.
  tagSelectionLine lines[3] = {{10, 21, 6}, {-3, 4, 1}, {-4, 9, 1}};
  tagEffectInfo info;
  info.nFunctionID = FUNCTION_SET_SELECTION_LINE;
  info.selectionLineSet.nMaskID = 4;
  info.selectionLineSet.nLength = 3;
  info.selectionLineSet.nFeather = 20;
  info.selectionLineSet.nScale = 50;  // the effect-information form leaves scale and inversion alone
  info.selectionLineSet.selectionLine = lines;
  ASSERT_EQ(S_OK, image.AddEffectInfo(info));
  const tagSelectionLineSet& set = image.GetSelectionLines().at(4);
  EXPECT_TRUE(set.bChanged);
  EXPECT_EQ(0, set.nScale);
  ASSERT_EQ(3, set.nLength);
  EXPECT_EQ(5, set.selectionLine[0].nX);
  EXPECT_EQ(11, set.selectionLine[0].nY);  // 10.5 + 0.5
  EXPECT_EQ(3, set.selectionLine[0].nLength);
  EXPECT_EQ(-1, set.selectionLine[1].nX);  // -1.5 + 0.5
  EXPECT_EQ(-1, set.selectionLine[2].nX);  // -2 + 0.5, truncated toward zero
  EXPECT_EQ(5, set.selectionLine[2].nY);   // 4.5 + 0.5

  // A set without runs still replaces the stored one with the same ID, so the three old runs must
  // go. Unlike the effect-information form, this one takes over the scale of 30 and the inversion.
  SelectionLineSet empty;
  empty.nMaskID = 4;
  empty.nScale = 30;
  empty.bInverse = true;
  CompressMaskInfo compressed;
  compressed.pCompArray = &empty;
  compressed.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&compressed));
  const tagSelectionLineSet& replaced = image.GetSelectionLines().at(4);
  EXPECT_EQ(0, replaced.nLength);
  EXPECT_EQ(30, replaced.nScale);
  EXPECT_TRUE(replaced.bInverse);

  ASSERT_EQ(S_OK, image.ClearAllEffectInfo());
  EXPECT_TRUE(image.GetSelectionLines().empty());
  // Clearing an image that holds nothing any more is no error, so a caller may repeat the call.
  EXPECT_EQ(S_OK, image.ClearAllEffectInfo());

  // An image made without the picture's warping container has no warping
  // handler: its clears refuse.
  MaskImage bare;
  // This property leaves pMasterStates unset. Initialize still succeeds, and the lack shows only
  // at the clears. The clear of a single brush mask is refused too, although a brush mask has
  // nothing to do with warping.
  ImageProperty p = services.Property(source.AsBuffer());
  ASSERT_EQ(S_OK, bare.Initialize(&p));
  LogCapture log;
  EXPECT_EQ(E_POINTER, bare.ClearAllEffectInfo());
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pWarpingHandler is nullptr!"));
  int id = 1;
  EXPECT_EQ(E_POINTER, bare.ClearEffectInfo(FUNCTION_EFFECTINFO_BMASK, &id));
}

// Runs handed over in photo coordinates and drawn as the masked processors
// draw them (no feather, no edge shift), at the photo's size and at half.
TEST_F(MaskInfoFixture, HandedOverRunsDrawAsTheirSelection) {
  // The size of the mask to draw. It is the same for both scales, so runs at half size are written
  // in a photo of 24 x 12 and must land in these 12 x 6 pixels.
  constexpr int kW = 12, kH = 6;
  struct Run {
    int x, y, length;
  };
  // A run of three -1 values ends the list, and the run after it must not be drawn. The marker has
  // to survive the scaling: rounded like a coordinate, -1 / 2 + 0.5 would become 0 and the end
  // would be lost.
  const tagSelectionLine kEnd = {-1, -1, -1};
  const struct Case {
    const char* name;
    float fScale;
    std::vector<tagSelectionLine> runs;
    bool bInverse;
    HRESULT hr;
    std::vector<Run> drawn;  // in the image's pixels
  } kCases[] = {
      {"end marker", 1.0f, {{2, 1, 4}, kEnd, {5, 3, 3}}, false, S_OK, {{2, 1, 4}}},
      {"end marker, half size", 2.0f, {{4, 2, 8}, kEnd, {10, 6, 6}}, false, S_OK, {{2, 1, 4}}},
      {"negative column", 1.0f, {{-1, 1, 5}}, false, E_FAIL, {}},
      // -1 / 2 rounds to 0, but a negative coordinate stays refused.
      {"negative column, half size", 2.0f, {{-1, 1, 5}}, false, E_FAIL, {}},
      {"negative row, half size", 2.0f, {{4, -3, 2}}, false, E_FAIL, {}},
      {"empty set", 1.0f, {}, false, S_OK, {}},
      {"empty set, half size", 2.0f, {}, false, S_OK, {}},
      {"empty set inverted", 1.0f, {}, true, S_OK, {{0, 0, kW}, {0, 1, kW}, {0, 2, kW}, {0, 3, kW}, {0, 4, kW}, {0, 5, kW}}},
      {"empty set inverted, half size", 2.0f, {}, true, S_OK,
       {{0, 0, kW}, {0, 1, kW}, {0, 2, kW}, {0, 3, kW}, {0, 4, kW}, {0, 5, kW}}},
      {"one pixel", 1.0f, {{3, 2, 1}}, false, S_OK, {{3, 2, 1}}},
      // 3.5, 2.5 and 0.5 round up to the pixel at (4, 3).
      {"one pixel, half size", 2.0f, {{7, 5, 1}}, false, S_OK, {{4, 3, 1}}},
      {"one pixel inverted", 1.0f, {{3, 2, 1}}, true, S_OK,
       {{0, 0, kW}, {0, 1, kW}, {0, 2, 3}, {4, 2, 8}, {0, 3, kW}, {0, 4, kW}, {0, 5, kW}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MaskImage target;
    Init(target, c.fScale);
    // The table of cases is const, while the record takes a pointer to runs that can be written. A
    // copy for each case keeps the table as it stands. An empty vector is handed over as a null
    // pointer with a length of 0.
    std::vector<tagSelectionLine> runs = c.runs;
    SelectionLineSet set;
    set.nMaskID = 3;
    set.nLength = static_cast<int>(runs.size());
    set.bInverse = c.bInverse;
    set.selectionLine = runs.empty() ? nullptr : runs.data();
    CompressMaskInfo compressed;
    compressed.pCompArray = &set;
    compressed.nMaskCount = 1;
    ASSERT_EQ(S_OK, target.AddMaskInfo(&compressed));

    // The buffer starts at 7, which is neither of the two values a finished mask holds here. A
    // pixel the tool leaves unwritten therefore fails the comparison, also in the empty set, where
    // all pixels must become 0.
    std::vector<BYTE> pixels(kW * kH, 7);
    tagBufferData mask;
    mask.pBuffer = pixels.data();
    mask.nWidth = kW;
    mask.nHeight = kH;
    mask.nStride = kW;
    mask.ePixelFormat = PIXEL_GRAY8;
    CSelectionTool tool;
    EXPECT_EQ(c.hr, tool.SelectionGetMask(mask, 3, target.GetSelectionLines(), kW, kH, c.fScale));
    // After a refusal only the result code counts; the content of the mask is not compared.
    if (c.hr < 0) continue;
    std::vector<BYTE> expected(kW * kH, 0);
    // Builds the expected mask from the runs in image pixels. The run {2, 1, 4} starts at 1 * 12 +
    // 2 = 14 and sets bytes 14 to 17.
    for (const Run& r : c.drawn) std::fill_n(expected.begin() + r.y * kW + r.x, r.length, BYTE{255});
    EXPECT_EQ(expected, pixels);
  }
}

// Points can come as an array or one at a time, and both forms append to the same queue in the
// order of the calls. The tone record is accepted but adds no point, so the queue ends with 4.
// Columns 0, 10 and 20 are halved to 0, 5 and 10, and the single point's row 8 becomes 4.
TEST_F(MaskInfoFixture, EffectInfoQueuesBrushPoints) {
  BrushPointSetting points[3] = {};
  for (int i = 0; i < 3; ++i) points[i].nPosX = 10 * i;
  tagEffectInfo info;
  info.nFunctionID = FUNCTION_SET_BRUSH_POINTS;
  info.brushPointArray.pBrushPointSetting = points;
  info.brushPointArray.nCount = 3;
  EXPECT_EQ(S_OK, image.AddEffectInfo(info));
  info.nFunctionID = FUNCTION_SET_BRUSH;
  info.brushPoint.nPosY = 8;
  EXPECT_EQ(S_OK, image.AddEffectInfo(info));
  info.nFunctionID = FUNCTION_SET_TONE;
  EXPECT_EQ(S_OK, image.AddEffectInfo(info));
  const auto& queued = image.GetBrushInfoContainer().m_vecTmpPoint;
  ASSERT_EQ(4u, queued.size());
  EXPECT_FLOAT_EQ(10.0f, queued[2].fPosX);
  EXPECT_FLOAT_EQ(4.0f, queued[3].fPosY);
}

// An image's scale is the master's scale divided by its ratio, so one record lands at different
// pixels in each registered image. Here 80 becomes 80 / 8 = 10 at ratio 0.5 and 80 / 4 = 20 at
// ratio 1.
TEST_F(MaskInfoFixture, EachRegisteredRatioScalesItsOwnRecord) {
  CMasterImage master;
  ImageProperty p = services.Property(source.AsBuffer());
  p.fScale = 4.0f;
  ASSERT_EQ(S_OK, master.Initialize(p));
  Image16 half = MakeImage16(32, 24, 0, 4), full = MakeImage16(64, 48, 0, 5);
  ASSERT_EQ(S_OK, master.RegisterRatio(1, 0.5f, half.AsBuffer()));
  ASSERT_EQ(S_OK, master.RegisterRatio(2, 1.0f, full.AsBuffer()));
  for (long long id : {1LL, 2LL}) {
    // The record is made anew for each image, because CImage::AddMaskInfo scales the record it is
    // given in place. A reused one could arrive already divided.
    tEllipseSetting e;
    e.nMaskID = 1;
    e.nCx = 80;
    EllipseMaskInfo info;
    info.pEllipseArray = &e;
    info.nMaskCount = 1;
    ASSERT_EQ(S_OK, master.AddEffectInfo(id, &info));
  }
  tEllipseSetting a, b;
  ASSERT_EQ(S_OK, master.GetImage(1)->GetEllipseMaker().GetEllipseSetting(1, a));
  ASSERT_EQ(S_OK, master.GetImage(2)->GetEllipseMaker().GetEllipseSetting(1, b));
  EXPECT_EQ(10, a.nCx);  // scale 4 / ratio 0.5 = 8
  EXPECT_EQ(20, b.nCx);

  // Brush records reach the info image too; its scale is its own.
  BrushPointSetting point;
  // One brush record sent to image 2 has to show up in two queues. In image 2 the column is 400 /
  // 4 = 100; for the info image only the number of points is checked.
  point.nPosX = 400;
  point.bNewStroke = true;
  BrushMaskInfo brush;
  brush.pBrushPointArray = &point;
  brush.nPointCount = 1;
  ASSERT_EQ(S_OK, master.AddEffectInfo(2, &brush));
  EXPECT_FLOAT_EQ(100.0f, master.GetImage(2)->GetBrushInfoContainer().m_vecTmpPoint.at(0).fPosX);
  ASSERT_NE(nullptr, master.GetInfoImage());
  EXPECT_EQ(1u, master.GetInfoImage()->GetBrushInfoContainer().m_vecTmpPoint.size());
  EXPECT_EQ(E_INVALIDARG, master.AddEffectInfo(9, &brush));
  MeshDataInfo mesh;  // the picture's warping container answers: a mesh without its table
  EXPECT_EQ(E_INVALIDARG, master.AddEffectInfo(2, &mesh));

  MaskClearInfo clear;
  clear.effectID = FUNCTION_EFFECTINFO_EMASK;
  clear.nMaskID = 1;
  EXPECT_EQ(S_OK, master.ClearEffectInfo(1, &clear));
  EXPECT_EQ(E_INVALIDARG, master.GetImage(1)->GetEllipseMaker().GetEllipseSetting(1, a));
  BaseMaskClearInfo outline;
  outline.effectID = FUNCTION_EFFECTINFO_COMPMASK;
  EXPECT_EQ(E_INVALIDARG, master.ClearEffectInfo(1, &outline));
  // Clearing one brush mask by its ID succeeds even for image 77, which was not registered,
  // whereas clearing everything needs a registered image and refuses.
  int id = 3;
  EXPECT_EQ(S_OK, master.ClearEffectInfo(77, FUNCTION_EFFECTINFO_BMASK, &id));
  EXPECT_EQ(S_OK, master.ClearAllEffectInfo(2));
  EXPECT_EQ(E_INVALIDARG, master.ClearAllEffectInfo(77));
}

// Two renders in a row on one image. The first uses brush 5 and gradient 7 in 4 blocks, the second
// only the brush in 3, so the second has to free both a key and a block. The keys are pairs of
// mask kind and mask ID, because IDs are unique only within their kind.
TEST_F(MaskInfoFixture, RenderPreparationPrunesWhatNoTaskUses) {
  const std::pair<int, int> gradient7{FUNCTION_EFFECTINFO_GMASK, 7}, brush5{FUNCTION_EFFECTINFO_BMASK, 5};
  tGradientSetting g;
  g.nMaskID = 7;
  GradientMaskInfo gradient;
  gradient.pGradientArray = &g;
  gradient.nMaskCount = 1;
  ASSERT_EQ(S_OK, image.AddMaskInfo(&gradient));
  BrushPointSetting point;
  point.nMaskID = 5;
  point.bNewStroke = true;
  tagEffectInfo info;
  info.nFunctionID = FUNCTION_SET_BRUSH;
  info.brushPoint = point;
  image.AddEffectInfo(info);

  TaskInfoList tasks{std::make_shared<CMaskTask>(FUNCTION_SET_BLACKWHITE_MASK,
                                                 std::vector<std::pair<int, int>>{brush5, gradient7})};
  ASSERT_EQ(S_OK, image.m_fnPrepareMaskProperty(tasks, 4));
  EXPECT_EQ(1u, CountOf(tasks, FUNCTION_SET_ADD_BRUSH_POINT));
  EXPECT_EQ(1u, CountOf(tasks, FUNCTION_INTERNAL_CREATE_BRUSH));
  TaskInfoList sorted = tasks;  // both placed by the effect order
  image.SortTask(sorted);
  EXPECT_EQ(sorted, tasks);
  // Only a point was handed over for brush 5, no setting, yet one must exist once the preparation
  // is done. Its inversion follows the task that uses it, so the second render has to set it back
  // to false.
  tBrushSetting brush;
  ASSERT_EQ(S_OK, image.GetBrushInfoContainer().GetBrushSetting(5, brush));
  EXPECT_TRUE(brush.bInverseMask);  // the black-and-white mask draws its brushes inverted

  // The brush-point task of that render turns the queued point into a stamp.
  image.GetBrushInfoContainer().AddPoints(tagBufferData(), nullptr);
  EXPECT_FALSE(image.GetBrushInfoContainer().HasNewPoints());
  EXPECT_EQ(1u, image.GetBrushInfoContainer().m_mapBrushInfo.at(5).vecPoint.size());

  // A render whose tasks no longer use gradient 7 frees its masks in every
  // block and drops its setting; a render with 3 blocks empties blocks 3 on.
  TaskInfoList next{std::make_shared<CMaskTask>(FUNCTION_SET_DODGEBURN_MASK, std::vector<std::pair<int, int>>{brush5})};
  ASSERT_EQ(S_OK, image.m_fnPrepareMaskProperty(next, 3));
  EXPECT_EQ(0u, CountOf(next, FUNCTION_SET_ADD_BRUSH_POINT));  // no point queued since
  // Looks at all 8 block maps, not just the 3 in use, since masks left in block 3 by the first
  // render would otherwise go unnoticed.
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(0u, image.Masks().m_mapMasks[b].count(gradient7));
    EXPECT_EQ(b < 3 ? 1u : 0u, image.Masks().m_mapMasks[b].count(brush5));
  }
  EXPECT_EQ(E_INVALIDARG, image.GetGradientMaker().GetGradientSetting(7, g));
  ASSERT_EQ(S_OK, image.GetBrushInfoContainer().GetBrushSetting(5, brush));
  EXPECT_FALSE(brush.bInverseMask);

  // Clearing a brush frees its masks and strokes but keeps its setting.
  BrushMaskClearInfo clear;
  clear.effectID = FUNCTION_EFFECTINFO_BMASK;
  clear.nMaskID = 5;
  ASSERT_EQ(S_OK, image.ClearEffectInfo(FUNCTION_EFFECTINFO_BMASK, &clear));
  for (auto& map : image.Masks().m_mapMasks) EXPECT_EQ(0u, map.count(brush5));
  EXPECT_EQ(S_OK, image.GetBrushInfoContainer().GetBrushSetting(5, brush));
  // An ID that was not stored is no error for a clear. A clear record of the wrong class is: it is
  // reported as a null pBrushClearInfo.
  int unknown = 42;
  EXPECT_EQ(S_OK, image.ClearEffectInfo(FUNCTION_SET_BRUSH, &unknown));
  MaskClearInfo wrong;
  LogCapture log;
  EXPECT_EQ(E_POINTER, image.ClearEffectInfo(FUNCTION_EFFECTINFO_BMASK, &wrong));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pBrushClearInfo is nullptr!"));
}

// Drives the brush store without an image, so positions are already in its own pixels. Queued
// points have a region only while they wait; AddPoints then turns them into stamps.
TEST(BrushStore, NewPointsRegionAndStampSpacing) {
  CBrushInfoStore store;
  BrushPointFSetting p;
  p.nMaskID = 1;
  p.fPosX = 10.0f;
  p.fPosY = 10.0f;
  p.fInnerRadius = 4.0f;
  p.fOuterRadius = 6.0f;
  p.bNewStroke = true;
  tagVxRECT r;
  EXPECT_EQ(E_INVALIDARG, store.GetNewPointsRegion(r));
  store.PushTmpPoint(p);
  EXPECT_TRUE(store.HasNewBrushInfo());
  ASSERT_EQ(S_OK, store.GetNewPointsRegion(r));
  // e = 6 + trunc(2 / 4 * 2 + 0.5) = 7
  EXPECT_EQ(3, r.left);
  // The right side is one past the last pixel covered: 10 + 7 + 1 = 18, against 10 - 7 = 3 on the
  // left.
  EXPECT_EQ(18, r.right);
  store.AddPoints(tagBufferData(), nullptr);
  // A move of 5 with stamps 2 apart adds two stamps; the rest waits.
  p.bNewStroke = false;
  p.fPosX = 15.0f;
  store.PushTmpPoint(p);
  // A point is waiting here too, but it continues a stroke, and only a point that opens a stroke
  // counts as new brush information.
  EXPECT_FALSE(store.HasNewBrushInfo());
  store.AddPoints(tagBufferData(), nullptr);
  const BrushInfo& b = store.m_mapBrushInfo.at(1);
  ASSERT_EQ(3u, b.vecPoint.size());
  EXPECT_FLOAT_EQ(14.0f, b.vecPoint[2].fPosX);
  // The stamps lie at 10, 12 and 14. The last position stays at 14, not at the pointer's 15, so
  // the remaining 1 counts toward the next move and the spacing stays even however the stroke is
  // cut up.
  EXPECT_FLOAT_EQ(14.0f, b.fLastX);
  // A stamp without a core is as wide as its outer radius (no division by zero).
  BrushPointFSetting dot = p;
  dot.fInnerRadius = 0.0f;
  dot.fOuterRadius = 3.0f;
  CBrushInfoStore::m_fnBrushPointToVxRECT(dot, r);
  EXPECT_EQ(15 - 3, r.left);
  EXPECT_EQ(15 + 3 + 1, r.right);
  // Strokes and settings are separate: mask 1 has stamps by now, but no setting was added for it,
  // so there is none to remove.
  EXPECT_EQ(E_INVALIDARG, store.RemoveBrushSetting(1));
}

}  // namespace

