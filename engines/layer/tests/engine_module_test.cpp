// The staged engine file as the layer module sees it: exactly three
// exports, the plug-in loader finding it beside the application's modules,
// QueryInterface by exact name, every IDorvik2 slot called by position on
// the loaded engine, and the interface's slot order and destructor entries
// checked against a recording object.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DorvikModuleFile.h"
#include "StagedDorvik.h"
#include "TestHarness.h"
#include "layer/include/DorvikInterfaces.h"
#include "SlotCall.h"
#include "support/PluginLoader.h"

namespace dorvik_module_test {

using namespace Dorvik;
using dorvik_staged::DorvikModuleFile;

// ---- the header's table against the interface's stated order ----

std::vector<std::string> g_calls;

#define RECORD(Name, ...)              \
  HRESULT Name(__VA_ARGS__) override { \
    g_calls.push_back(#Name);          \
    return S_OK;                       \
  }
class RecordingDorvik final : public IDorvik2 {
 public:
  virtual ~RecordingDorvik() { g_calls.push_back("~RecordingDorvik"); }
  RECORD(Selection, BufferData*, SelectionParam*)
  RECORD(FeatherMask, BufferData*, FeatherParam*)
  RECORD(MergeMask, BufferData*, BufferData*, SelectionMergeParam*)
  RECORD(InverseMask, BufferData*)
  RECORD(Merge, BufferData*, BufferData*, MergeParam*)
  RECORD(Shape, BufferData*, ShapeParam*)
  RECORD(ShapeHitTest, ShapeParam*, Point, bool*)
  RECORD(GetShapeContour, ShapeParam*, Point*, int&)
  RECORD(Fill, BufferData*, FillToolParam*)
  RECORD(Blend, BufferData*, BufferData*, BlendParam*)
  RECORD(BlendWithSingleColor, BufferData*, BufferData*, Color)
  RECORD(SetGradientColorReference, int, float*, int*, int*, int*, int, float*, int*, signed char)
  RECORD(GenerateGradient, BufferData*, GradientParam*)
  RECORD(SetBrushParam, BrushParam*)
  RECORD(QueryBrushPatterSize, int&, int, int)
  RECORD(BeginStroke, BufferData*, BufferData*, Point)
  RECORD(Draw, Point, signed char)
  RECORD(EndStroke, Point*&, int&)
  RECORD(DrawStroke, BufferData*, StrokeParam*)
  RECORD(SetTransformSystem, signed char)
  RECORD(Transform, BufferData*, TransformToolParam*)
  RECORD(UpdateTranslate, float*, float, float)
  RECORD(UpdateRotate, float*, float, float, float)
  RECORD(UpdateScale, float*, float, float, float, float)
  RECORD(UpdateDeform, float*, Point*, Point*, int)
  RECORD(UpdateBoundingBox, Rect&, float*)
  RECORD(UpdateTransformPoint, Point&, float*)
  RECORD(SetTextString, const wchar_t*)
  RECORD(SetTextAreaSize, float, float)
  RECORD(SetTextFontAttr, int, int, const wchar_t*, float, unsigned, unsigned)
  RECORD(SetTextAlignment, int, int, int)
  RECORD(SetTextBreakmode, int, int, int)
  RECORD(SetTextDirection, int, int, int)
  RECORD(SetTextLinespace, int, int, float)
  RECORD(SetTextFGColor, int, int, Color)
  RECORD(SetTextBGColor, int, int, Color)
  RECORD(SetTextUnderline, int, int, unsigned)
  RECORD(SetTextStrikethrough, int, int, unsigned)
  RECORD(SetTextBorder, float, Color)
  RECORD(SetTextShadow, float, float, Color)
  RECORD(SetTextTransform, float*)
  RECORD(GetTextTransform, float*)
  RECORD(TextHitTest, float, float, float&, float&, float&, float&)
  RECORD(TextHitTestTextRange, int, int, float&, float&, float&, float&)
  RECORD(RenderText, BufferData*)
  RECORD(QueryPerfData, EFFECT_ID, unsigned int&, PerfResult*)
  RECORD(SetEnablePerf, bool)
  RECORD(ReleaseResource)
  RECORD(ApplyLayerStyles, BufferData*, LayerStylesParam*)
  RECORD(QueryShadowInfo, ShadowInfo&, DropShadowParam*)
  RECORD(QueryBorderInfo, BorderInfo&, BorderParam*)
  RECORD(Shadow, BufferData*, BufferData*, DropShadowParam*)
  RECORD(Border, BufferData*, BufferData*, BorderParam*)
  RECORD(BlendWithStyle, BufferData*, BufferData*, BufferData*, BlendParam*)
};
#undef RECORD

// The stated order of the table.
const std::vector<std::string> kOrder = {
    "Selection", "FeatherMask", "MergeMask", "InverseMask", "Merge", "Shape", "ShapeHitTest", "GetShapeContour",
    "Fill", "Blend", "BlendWithSingleColor", "SetGradientColorReference", "GenerateGradient", "SetBrushParam",
    "QueryBrushPatterSize", "BeginStroke", "Draw", "EndStroke", "DrawStroke", "SetTransformSystem", "Transform",
    "UpdateTranslate", "UpdateRotate", "UpdateScale", "UpdateDeform", "UpdateBoundingBox", "UpdateTransformPoint",
    "SetTextString", "SetTextAreaSize", "SetTextFontAttr", "SetTextAlignment", "SetTextBreakmode",
    "SetTextDirection", "SetTextLinespace", "SetTextFGColor", "SetTextBGColor", "SetTextUnderline",
    "SetTextStrikethrough", "SetTextBorder", "SetTextShadow", "SetTextTransform", "GetTextTransform",
    "TextHitTest", "TextHitTestTextRange", "RenderText", "QueryPerfData", "SetEnablePerf", "ReleaseResource",
    "ApplyLayerStyles", "QueryShadowInfo", "QueryBorderInfo", "Shadow", "Border", "BlendWithStyle"};

TEST(DorvikTable, EverySlotHoldsTheOperationOfItsOrderThenTheDestructors) {
  ASSERT_EQ(kOrder.size(), size_t(kDorvik2SlotCount));
  RecordingDorvik object;
  IDorvik2* view = &object;
  g_calls.clear();
  // The recording operations read none of their arguments.
  for (int slot = 0; slot < kDorvik2SlotCount; ++slot) CallSlot(view, slot);
  EXPECT_EQ(g_calls, kOrder);
  EXPECT_EQ(std::vector<std::string>(kOrder.begin(), kOrder.begin() + kDorvikSlotCount).back(),
            "ReleaseResource");  // the first interface ends here

  // Slot 54 destroys without freeing (storage of the test's own), slot 55
  // destroys and frees.
  alignas(RecordingDorvik) unsigned char storage[sizeof(RecordingDorvik)];
  IDorvik2* placed = new (storage) RecordingDorvik();
  g_calls.clear();
  CallSlot<void>(placed, 54);
  EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingDorvik"});
  IDorvik2* owned = new RecordingDorvik();
  g_calls.clear();
  CallSlot<void>(owned, 55);
  EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingDorvik"});
  g_calls.clear();
}

// ---- the staged file ----

TEST(DorvikModule, ExportsExactlyThreeSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_DORVIK_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateInstance", "DeleteInstance", "QueryInterface"})) << e.out;
}

TEST_F(DorvikModuleFile, QueryInterfaceAnswersExactNamesOnly) {
  void* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  void* editor = query_("ITextEditor2", instance);
  EXPECT_NE(editor, nullptr);
  EXPECT_NE(editor, instance);
  EXPECT_EQ(query_("ITextEditor", instance), editor);
  EXPECT_EQ(query_("IDorvik2", instance), instance);
  EXPECT_EQ(query_("IDorvik", instance), instance);
  for (const char* name : {"IDorvik2x", "IDorvi", "", "idorvik2", "IDorvik2 ", "ITextEdi", "ITextEditor3"})
    EXPECT_EQ(query_(name, instance), nullptr) << '"' << name << '"';
  EXPECT_EQ(query_(nullptr, instance), nullptr);
  EXPECT_EQ(query_("IDorvik2", nullptr), nullptr);

  void* other = nullptr;
  create_(&other);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, instance);
  delete_(&instance);
  EXPECT_EQ(instance, nullptr);
  delete_(&instance);  // holding null: nothing
  EXPECT_EQ(instance, nullptr);
  // The other engine still answers.
  EXPECT_EQ(CallSlot(static_cast<IDorvik2*>(other), 19, static_cast<signed char>(0)), S_OK);
  delete_(&other);
  EXPECT_EQ(other, nullptr);
  // No address at all: nothing made, nothing given back.
  EXPECT_NE(create_(nullptr), S_OK);
  EXPECT_EQ(delete_(nullptr), S_OK);
}

// Slot 4 merges with the real merge tool: an overwrite of a half-covered
// source into a transparent destination.
TEST_F(DorvikModuleFile, MergeSlotOverwritesThroughTheMergeTool) {
  void* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  auto* o = static_cast<IDorvik2*>(instance);
  std::vector<unsigned char> source(16 * 16 * 4), destination(16 * 16 * 4, 0);
  for (size_t i = 0; i < source.size(); ++i) source[i] = i % 4 == 3 ? 128 : 5;
  BufferData in, out;
  for (auto [b, bytes] : {std::pair{&in, &source}, std::pair{&out, &destination}}) {
    b->pBuffer = bytes->data();
    b->nWidth = b->nHeight = 16;
    b->nStride = 64;
    b->rectROI = Rect{0, 0, 16, 16};
  }
  MergeParam param;
  param.nMergeType = MERGE_OVERWRITE;
  param.rectShape = Rect{0, 0, 16, 16};
  param.crShape = Color{40, 50, 60, 0};
  EXPECT_EQ(CallSlot(o, 4, &in, &out, &param), S_OK);
  for (size_t i = 0; i < destination.size(); i += 4)
    ASSERT_EQ(std::vector<int>(destination.begin() + i, destination.begin() + i + 4),
              (std::vector<int>{40, 50, 60, 128}))
        << "pixel " << i / 4;
  EXPECT_EQ(CallSlot(o, 4, &in, &out, static_cast<MergeParam*>(nullptr)), E_POINTER);
  delete_(&instance);
}

// The shape slots on the loaded engine's real shape tool: a red ellipse
// merged over a transparent layer, a hit test at its centre, its outline
// asked for twice, and a rectangle made into a selection mask.
TEST(DorvikModuleLoader, ShapeSlotsDrawTestAndOutlineThroughTheShapeTool) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* o = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, o);
  if (!o) return;
  std::vector<unsigned char> pixels(64 * 64 * 4, 0);
  BufferData layer;
  layer.pBuffer = pixels.data();
  layer.nWidth = layer.nHeight = 64;
  layer.nStride = 256;
  layer.rectROI = Rect{0, 0, 64, 64};
  ShapeParam ellipse{};
  ellipse.shape_type = SHAPE_TYPE_ELLIPSE;
  ellipse.ptBegin = {12, 16};
  ellipse.ptEnd = {52, 48};
  ellipse.draw_type = DRAW_TYPE_FILL;
  ellipse.crFill = Color{0, 0, 255, 255};
  ellipse.merge_type = MERGE_OVERWRITE;
  for (int k = 0; k < 16; ++k) ellipse.TransformMatrix[k] = k % 5 == 0 ? 1.0f : 0.0f;
  ellipse.nStrokeWidth = 1;
  ASSERT_EQ(CallSlot(o, 5, &layer, &ellipse), S_OK);
  const unsigned char* centre = &pixels[(32 * 64 + 32) * 4];
  EXPECT_EQ((std::vector<int>(centre, centre + 4)), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixels[(2 * 64 + 2) * 4 + 3], 0);
  EXPECT_EQ(ellipse.RectFitShape.left, 12);
  EXPECT_EQ(ellipse.RectFitShape.bottom, 48);
  bool hit = false;
  ASSERT_EQ(CallSlot(o, 6, &ellipse, Point{32, 32}, &hit), S_OK);
  EXPECT_TRUE(hit);
  int count = 0;
  ASSERT_EQ(CallSlot(o, 7, &ellipse, static_cast<Point*>(nullptr), &count), S_OK);
  ASSERT_GT(count, 4);
  std::vector<Point> outline(static_cast<size_t>(count));
  int capacity = count;
  ASSERT_EQ(CallSlot(o, 7, &ellipse, outline.data(), &capacity), S_OK);
  EXPECT_EQ(capacity, count);
  for (const Point& p : outline) EXPECT_NEAR(std::hypot((p.x - 32) / 20, (p.y - 32) / 16), 1.0, 0.01);

  std::vector<unsigned char> maskBytes(10 * 6, 7);
  BufferData mask;
  mask.pBuffer = maskBytes.data();
  mask.nWidth = 10;
  mask.nHeight = 6;
  mask.nStride = 10;
  mask.nChannelNumber = 1;
  mask.rectROI = Rect{0, 0, 10, 6};
  SelectionParam selection{};
  selection.selectType = SELECTION_SHAPE;
  selection.selectShape.shape_type = SHAPE_TYPE_RECTANGLE;
  selection.selectShape.ptBegin = {2, 1};
  selection.selectShape.ptEnd = {7, 4};
  for (int k = 0; k < 16; ++k) selection.selectShape.TransformMatrix[k] = k % 5 == 0 ? 1.0f : 0.0f;
  selection.selectShape.bAntiAliasing = false;
  ASSERT_EQ(CallSlot(o, 0, &mask, &selection), S_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(maskBytes[y * 10 + x], x >= 3 && x <= 7 && y >= 2 && y <= 4 ? 255 : 0) << x << "," << y;
}

// What each slot of the loaded engine answers to harmless arguments: the
// forwarding slots the tools' answers or E_POINTER for a null pointer; the
// operations not built yet E_NOTIMPL; the mask slots merge and
// invert through the built mask tool.
TEST(DorvikModuleLoader, EverySlotByPositionThroughThePluginLoader) {
  {
    std::unique_ptr<MacUtil::Soloader> loader;
    IDorvik2* o = nullptr;
    dorvik_staged::LoadStagedDorvik(loader, o);
    if (!o) return;
    EXPECT_NE(loader->Query("ITextEditor2"), nullptr);
    EXPECT_EQ(loader->Query("IDorvik2x"), nullptr);

    BufferData buffer;
    BufferData* const none = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float* const m = matrix;
    TransformToolParam transform{&buffer, {}};
    Point point, corners[4];
    Rect rect;
    Color color;
    int count = 0, size = 0;
    unsigned perfCount = 7;
    Point* points = nullptr;
    float x = 0, y = 0, w = 0, h = 0;
    const wchar_t* text = L"Text";
    const std::vector<std::pair<int, HRESULT>> answers = {
        {0, CallSlot(o, 0, none, static_cast<SelectionParam*>(nullptr))},
        {1, CallSlot(o, 1, none, static_cast<FeatherParam*>(nullptr))},
        {2, CallSlot(o, 2, none, none, static_cast<SelectionMergeParam*>(nullptr))},
        {3, CallSlot(o, 3, none)},
        {4, CallSlot(o, 4, none, none, static_cast<MergeParam*>(nullptr))},
        {5, CallSlot(o, 5, none, static_cast<ShapeParam*>(nullptr))},
        {6, CallSlot(o, 6, static_cast<ShapeParam*>(nullptr), point, static_cast<bool*>(nullptr))},
        {7, CallSlot(o, 7, static_cast<ShapeParam*>(nullptr), static_cast<Point*>(nullptr), &count)},
        {8, CallSlot(o, 8, none, static_cast<FillToolParam*>(nullptr))},
        {9, CallSlot(o, 9, none, none, static_cast<BlendParam*>(nullptr))},
        {10, CallSlot(o, 10, none, none, color)},
        {11, CallSlot(o, 11, 0, static_cast<float*>(nullptr), static_cast<int*>(nullptr), static_cast<int*>(nullptr),
                      static_cast<int*>(nullptr), 0, static_cast<float*>(nullptr), static_cast<int*>(nullptr),
                      static_cast<signed char>(0))},
        {12, CallSlot(o, 12, none, static_cast<GradientParam*>(nullptr))},
        {13, CallSlot(o, 13, static_cast<BrushParam*>(nullptr))},
        {14, CallSlot(o, 14, &size, 10, 50)},
        {15, CallSlot(o, 15, none, none, point)},
        {16, CallSlot(o, 16, point, static_cast<signed char>(0))},
        {17, CallSlot(o, 17, &points, &count)},
        {18, CallSlot(o, 18, none, static_cast<StrokeParam*>(nullptr))},
        {19, CallSlot(o, 19, static_cast<signed char>(3))},
        {20, CallSlot(o, 20, &buffer, &transform)},
        {21, CallSlot(o, 21, m, 1.0f, 2.0f)},
        {22, CallSlot(o, 22, m, 0.5f, 1.0f, 2.0f)},
        {23, CallSlot(o, 23, m, 2.0f, 2.0f, 0.0f, 0.0f)},
        {24, CallSlot(o, 24, m, &corners[0], &corners[0], 4)},
        {25, CallSlot(o, 25, &rect, m)},
        {26, CallSlot(o, 26, &point, m)},
        {27, CallSlot(o, 27, text)},
        {28, CallSlot(o, 28, 100.0f, 50.0f)},
        {29, CallSlot(o, 29, 0, 0, text, 12.0f, 0u, 1u)},
        {30, CallSlot(o, 30, 0, 1, 1)},
        {31, CallSlot(o, 31, 0, 1, 1)},
        {32, CallSlot(o, 32, 0, 1, 0)},
        {33, CallSlot(o, 33, 0, 1, 1.5f)},
        {34, CallSlot(o, 34, 0, 1, color)},
        {35, CallSlot(o, 35, 0, 1, color)},
        {36, CallSlot(o, 36, 0, 1, 1u)},
        {37, CallSlot(o, 37, 0, 1, 1u)},
        {38, CallSlot(o, 38, 2.0f, color)},
        {39, CallSlot(o, 39, 0.5f, 3.0f, color)},
        {40, CallSlot(o, 40, m)},
        {41, CallSlot(o, 41, m)},
        {42, CallSlot(o, 42, 1.0f, 1.0f, &x, &y, &w, &h)},
        {43, CallSlot(o, 43, 0, 1, &x, &y, &w, &h)},
        {44, CallSlot(o, 44, none)},
        {45, CallSlot(o, 45, EFFECT_ID_BLEND, &perfCount, static_cast<PerfResult*>(nullptr))},
        {46, CallSlot(o, 46, true)},
        {47, CallSlot(o, 47)},
        {48, CallSlot(o, 48, none, static_cast<LayerStylesParam*>(nullptr))},
        {49, CallSlot(o, 49, static_cast<ShadowInfo*>(nullptr), static_cast<DropShadowParam*>(nullptr))},
        {50, CallSlot(o, 50, static_cast<BorderInfo*>(nullptr), static_cast<BorderParam*>(nullptr))},
        {51, CallSlot(o, 51, none, none, static_cast<DropShadowParam*>(nullptr))},
        {52, CallSlot(o, 52, none, none, static_cast<BorderParam*>(nullptr))},
        {53, CallSlot(o, 53, none, none, none, static_cast<BlendParam*>(nullptr))},
    };
    ASSERT_EQ(answers.size(), size_t(kDorvik2SlotCount));
    // The transform tool is built: slot 20 refuses a target without
    // pixels, 24 the four corners at one point (a singular system). The
    // selection, shape, fill, gradient, stroke and layer-style operations
    // check their pointers first.
    const std::set<int> pointerChecked = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                          13, 15, 18, 20, 48, 49, 50, 51, 52, 53};
    // The brush tool is built: slot 14 answers the pattern size of size 10
    // and hardness 50, 16 refuses a dab before any stroke, 17 hands out an
    // empty stroke.
    // The text setters reach the text layout and answer S_OK; its hit test
    // answers the layout's character index (none at (1, 1): 0xFFFFFFFF),
    // the range test 1 for the first character, and 44 refuses no buffer.
    const std::set<int> answersOk = {17, 19, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                     34, 35, 36, 37, 38, 39, 40, 41, 45, 46, 47};
    for (const auto& [slot, result] : answers) {
      const HRESULT expected = slot == 42               ? static_cast<HRESULT>(0xFFFFFFFFu)
                               : slot == 43             ? 1
                               : slot == 44             ? E_POINTER
                               : slot == 24             ? E_FAIL
                               : slot == 14             ? 13
                               : slot == 16             ? E_FAIL
                               : pointerChecked.count(slot) ? E_POINTER
                               : answersOk.count(slot)      ? S_OK
                                                            : E_NOTIMPL;
      EXPECT_EQ(result, expected) << "slot " << slot;
    }
    EXPECT_EQ(perfCount, 0u);

    // The mask slots reach the built mask tool: a 16 by 16 mask of 0
    // inverted, then 5 taken away where the other mask holds 5.
    std::vector<unsigned char> samples(16 * 16, 0), others(16 * 16, 5);
    BufferData mask, other;
    for (auto [data, bytes] : {std::pair{&mask, &samples}, std::pair{&other, &others}}) {
      data->pBuffer = bytes->data();
      data->nWidth = data->nHeight = data->nStride = 16;
      data->nChannelNumber = 1;
      data->rectROI = {0, 0, 16, 16};
    }
    ASSERT_EQ(CallSlot(o, 3, &mask), S_OK);
    EXPECT_EQ(samples, std::vector<unsigned char>(16 * 16, 255));
    SelectionMergeParam subtract{MERGE_SUBSTRACT, {0, 0, 16, 16}, {}};
    ASSERT_EQ(CallSlot(o, 2, &mask, &other, &subtract), S_OK);
    EXPECT_EQ(samples, std::vector<unsigned char>(16 * 16, 250));
  }  // the loader deletes the engine and closes the file
}

// The transform slots of the loaded engine by position: a matrix built by
// appending steps, then a point and a box mapped through it.
TEST(DorvikModuleLoader, TransformSlotsBuildAndApplyMatrices) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* o = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, o);
  if (!o) return;
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Scale by 2 about (10, 10), then a quarter turn about the origin, then
  // a move by (1, -1): (11, 10) -> (12, 10) -> (-10, 12) -> (-9, 11).
  ASSERT_EQ(CallSlot(o, 23, &m[0], 2.0f, 2.0f, 10.0f, 10.0f), S_OK);
  ASSERT_EQ(CallSlot(o, 22, &m[0], static_cast<float>(M_PI / 2), 0.0f, 0.0f), S_OK);
  ASSERT_EQ(CallSlot(o, 21, &m[0], 1.0f, -1.0f), S_OK);
  Point p{11, 10};
  ASSERT_EQ(CallSlot(o, 26, &p, &m[0]), S_OK);
  EXPECT_NEAR(p.x, -9, 1e-4);
  EXPECT_NEAR(p.y, 11, 1e-4);
  Rect r{10, 10, 12, 11};  // corners to x from -11 to -9, y from 9 to 13
  ASSERT_EQ(CallSlot(o, 25, &r, &m[0]), S_OK);
  EXPECT_EQ(r.left, -11);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.right, -9);
  EXPECT_EQ(r.bottom, 13);
  // A perspective warp of the unit square onto a trapezoid, appended to
  // the identity.
  float d[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Point from[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Point to[4] = {{0, 0}, {4, 0}, {3, 2}, {1, 2}};
  ASSERT_EQ(CallSlot(o, 24, &d[0], &from[0], &to[0], 4), S_OK);
  Point corner{1, 1};
  ASSERT_EQ(CallSlot(o, 26, &corner, &d[0]), S_OK);
  EXPECT_NEAR(corner.x, 3, 1e-5);
  EXPECT_NEAR(corner.y, 2, 1e-5);
  EXPECT_EQ(CallSlot(o, 24, &d[0], &from[0], &to[0], 3), E_INVALIDARG);
}

}  // namespace dorvik_module_test
