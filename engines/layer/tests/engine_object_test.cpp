// The engine object from its source set: its counters, the order it builds
// and tears down its tools, the SSE4.1 choice, the shape tool made on first
// use, the scratch buffers, the brush slots called by position (the brush
// tool painting), the timed frame and the scratch buffer's Config.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FailingNew.h"
#include "platform/HostInfo.h"
#include "platform/SystemLog.h"
#include "layer/base/AutoBuffer.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/tests/StubLog.h"
#include "RecordingShapeHandler.h"
#include "SlotCall.h"

extern "C" int CreateInstance(void** ppInstance);
extern "C" int DeleteInstance(void** ppInstance);

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CDorvikTestAccess {
 public:
  static CShapeTool* GetShapeTool(CDorvik& engine) { return engine.m_fnGetShapeTool(); }
  static CShapeTool* ShapeTool(CDorvik& engine) { return engine.m_pShapeTool; }
  static AutoBuffer<unsigned char>& Scratch1(CDorvik& engine) { return engine.m_Scratch1; }
  static AutoBuffer<unsigned char>& Scratch2(CDorvik& engine) { return engine.m_Scratch2; }
  static HRESULT PrepareScratch(AutoBuffer<unsigned char>& buffer, uint64_t rows, uint64_t rowBytes) {
    return CDorvik::m_fnPrepareScratch(buffer, rows, rowBytes);
  }
  static bool BlendSSE4(CDorvik& engine) { return engine.m_BlendTool.SSE4EnabledForTest(); }
  static bool MaskSSE4(CDorvik& engine) { return engine.m_MaskTool.SSE4EnabledForTest(); }
  static bool BrushSSE4(CDorvik& engine) { return engine.m_BrushTool.SSE4ForTest(); }
  static int Workers(CDorvik& engine) { return engine.m_ThreadPool.QueryThreadCount(); }
  // The addresses the tools are built on, as the stand-ins write them.
  static std::string Pool(CDorvik& engine) { return StubText(&engine.m_ThreadPool); }
  static std::string Blend(CDorvik& engine) { return StubText(&engine.m_BlendTool); }
  static std::string Mask(CDorvik& engine) { return StubText(&engine.m_MaskTool); }
  static std::string TransformTool(CDorvik& engine) { return StubText(&engine.m_TransformTool); }
  static std::string TextLayout(CDorvik& engine) { return StubText(&engine.m_Text); }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace dorvik_object_test {

using namespace Dorvik;
using Access = CDorvikTestAccess;

// The host's processor switches: SSE4.1 present or not.
bool g_sse41 = true;
bool SwitchReader(const char* name, int32_t* value) {
  static const char* const kLevels[] = {"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3",
                                        "hw.optional.supplementalsse3", "hw.optional.sse4_2"};
  if (std::strcmp(name, "hw.optional.sse4_1") == 0) {
    *value = g_sse41 ? 1 : 0;
    return true;
  }
  for (const char* level : kLevels)
    if (std::strcmp(level, name) == 0) {
      *value = 1;
      return true;
    }
  return false;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = vxsys::SetHostSettingReader(&SwitchReader);
    g_sse41 = true;
    CShapeTool::SetHandlerFactoryForTest(&recording_shape_handler::Make);
    StubLog::Instance().Clear();
  }
  void TearDown() override {
    vxsys::SetHostSettingReader(previous_);
    CShapeTool::SetHandlerFactoryForTest(nullptr);
    StubLog::Instance().Clear();
  }
  static std::vector<std::string> Names() { return StubLog::Instance().Names(); }
  static StubCall Last() { return StubLog::Instance().Calls().back(); }

  vxsys::HostSettingReader previous_ = nullptr;
};

// ---- counters and order ----

TEST_F(EngineTest, InstanceNumbersAreConsecutiveAndNeverReused) {
  const uint32_t live = CDorvik::m_DorvikInstanceCount.load();
  auto* first = new CDorvik();
  auto* second = new CDorvik();
  EXPECT_EQ(second->InstanceNumber(), first->InstanceNumber() + 1);
  EXPECT_EQ(CDorvik::m_DorvikInstanceCount.load(), live + 2);
  const uint32_t firstNumber = first->InstanceNumber();
  delete first;
  EXPECT_EQ(CDorvik::m_DorvikInstanceCount.load(), live + 1);
  StubLog::Instance().Clear();
  auto* third = new CDorvik();
  EXPECT_EQ(third->InstanceNumber(), firstNumber + 2);
  EXPECT_EQ(CDorvik::m_DorvikInstanceCount.load(), live + 2);
  EXPECT_EQ(CDorvik::m_DorvikInstanceTotal.load(), third->InstanceNumber());
  // The text layout is given the number.
  for (const StubCall& call : StubLog::Instance().Calls()) {
    if (call.Name() == "Text.ctor") {
      EXPECT_EQ(call.arguments.at(0), std::to_string(third->InstanceNumber())) << call.Name();
    }
  }
  delete second;
  delete third;
  EXPECT_EQ(CDorvik::m_DorvikInstanceCount.load(), live);
}

TEST_F(EngineTest, BuildsToolsInOrderOnTheirArgumentsAndSwitchesSSE4) {
  auto* engine = new CDorvik();
  // The text layout and its editor are built (no stand-in records).
  EXPECT_TRUE(Names().empty());
  // The blend, brush and mask tools are the real ones.
  EXPECT_EQ(Access::BlendSSE4(*engine), vxsys::CpuAllows(vxsys::CpuFeature::kSSE41));
  EXPECT_EQ(Access::BrushSSE4(*engine), g_sse41);
  EXPECT_EQ(Access::MaskSSE4(*engine), g_sse41);
  EXPECT_EQ(Access::Workers(*engine), 4);
  EXPECT_EQ(Access::ShapeTool(*engine), nullptr);

  // Torn down: the shape tool first (its handler uninitialised, then
  // deleted with it), then the tools in reverse.
  StubLog::Instance().Script("ShapeHandler.Init", S_OK);
  StubLog::Instance().Script("ShapeHandler.Uninit", S_OK);
  ASSERT_NE(Access::GetShapeTool(*engine), nullptr);
  StubLog::Instance().Clear();
  delete engine;
  EXPECT_EQ(Names(), (std::vector<std::string>{"ShapeHandler.Uninit", "ShapeHandler.dtor"}));
}

TEST_F(EngineTest, WithoutSSE41NoToolIsSwitched) {
  g_sse41 = false;
  CDorvik engine;
  for (const std::string& name : Names()) EXPECT_EQ(name.find("EnableSSE4"), std::string::npos) << name;
  EXPECT_FALSE(Access::BlendSSE4(engine));
  EXPECT_FALSE(Access::BrushSSE4(engine));
  EXPECT_FALSE(Access::MaskSSE4(engine));
}

// Every allocation of the factory failed in turn: the engine is either
// made whole or not stored, and the live count comes back.
TEST_F(EngineTest, FactoryStoresNullWhenMemoryRunsOut) {
  const uint32_t live = CDorvik::m_DorvikInstanceCount.load();
  failnew::FailAfter(0);
  void* instance = reinterpret_cast<void*>(1);
  CreateInstance(&instance);
  failnew::FailNone();
  EXPECT_EQ(instance, nullptr);
  for (int calls = 1; calls < 400; ++calls) {
    failnew::FailAfter(calls);
    void* engine = nullptr;
    CreateInstance(&engine);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    DeleteInstance(&engine);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(CDorvik::m_DorvikInstanceCount.load(), live) << calls;
    if (!failed) break;
  }
}

// ---- the shape tool and the scratch buffers ----

TEST_F(EngineTest, ShapeToolThatCannotInitialiseIsDroppedAndAGoodOneKept) {
  CDorvik engine;
  StubLog::Instance().Clear();
  EXPECT_EQ(Access::GetShapeTool(engine), nullptr);  // the handler's Init answers E_NOTIMPL
  EXPECT_EQ(Names(), (std::vector<std::string>{"ShapeHandler.ctor", "ShapeHandler.Init", "ShapeHandler.Uninit",
                                               "ShapeHandler.dtor"}));
  EXPECT_EQ(StubLog::Instance().Calls()[0].arguments,
            (std::vector<std::string>{std::to_string(engine.InstanceNumber())}));

  StubLog::Instance().Clear();
  StubLog::Instance().Script("ShapeHandler.Init", S_FALSE);  // success, not S_OK
  CShapeTool* tool = Access::GetShapeTool(engine);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(Access::GetShapeTool(engine), tool);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ShapeHandler.ctor", "ShapeHandler.Init"}));
}

TEST_F(EngineTest, ReleaseResourceFreesScratchOneOnly) {
  CDorvik engine;
  ASSERT_EQ(Access::PrepareScratch(Access::Scratch1(engine), 16, 64), S_OK);
  ASSERT_EQ(Access::PrepareScratch(Access::Scratch2(engine), 8, 8), S_OK);
  StubLog::Instance().Clear();
  EXPECT_EQ(CallSlot(static_cast<IDorvik2*>(&engine), 47), S_OK);
  EXPECT_TRUE(Names().empty());  // no shape tool made
  EXPECT_EQ(Access::ShapeTool(engine), nullptr);
  EXPECT_EQ(Access::Scratch1(engine).Allocation(), nullptr);
  EXPECT_EQ(Access::Scratch1(engine).Capacity(), 0u);
  EXPECT_GE(Access::Scratch2(engine).Capacity(), 64u);

  // With a shape tool, it frees the tool's scratch too and keeps the tool.
  StubLog::Instance().Script("ShapeHandler.Init", S_OK);
  CShapeTool* tool = Access::GetShapeTool(engine);
  ASSERT_NE(tool, nullptr);
  StubLog::Instance().Clear();
  EXPECT_EQ(engine.ReleaseResource(), S_OK);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(Access::ShapeTool(engine), tool);
}

TEST(DorvikScratch, SizesInSixtyFourBitsAndRefusedWhenTooLarge) {
  AutoBuffer<unsigned char> buffer;
  // 3 x 2^31 bytes wrap a 32-bit product; a product past 64 bits is refused
  // without an allocation.
  EXPECT_EQ(CDorvikTestAccess::PrepareScratch(buffer, uint64_t(1) << 33, uint64_t(1) << 32), E_OUTOFMEMORY);
  EXPECT_EQ(CDorvikTestAccess::PrepareScratch(buffer, UINT64_MAX, 2), E_OUTOFMEMORY);
  EXPECT_EQ(buffer.Allocation(), nullptr);
  ASSERT_EQ(CDorvikTestAccess::PrepareScratch(buffer, 3, 5), S_OK);
  EXPECT_EQ(buffer.Size(), 15u);
  EXPECT_GE(buffer.Capacity(), 15u);
  EXPECT_EQ(buffer.AllocatedBytes(), 16u);  // n + 1
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(buffer.Data()[i], 0);
}

// ---- the brush slots, by position ----

// Slots 13 to 17 reach the brush tool: the brush installed, its pattern
// size, a stroke begun, one dab drawn and its position handed out; the
// pointers the slots pass on are checked first.
TEST_F(EngineTest, BrushSlotsReachTheBrushTool) {
  CDorvik engine;
  IDorvik2* o = &engine;
  StubLog::Instance().Clear();
  BrushParam brush;
  brush.enBrushType = BRUSH_TYPE_BLOCK;
  brush.nBrushSize = 2;
  brush.crBrush = Color{1, 2, 3, 255};
  ASSERT_EQ(CallSlot(o, 13, &brush), S_OK);
  int size = 0;
  EXPECT_EQ(CallSlot(o, 14, &size, 40, 70), 47);  // trunc(40 + 30 x 0.006 x 40)
  EXPECT_EQ(size, 47);
  std::vector<uint8_t> pixels(8 * 8 * 4, 255);
  BufferData layer;
  layer.pBuffer = pixels.data();
  layer.nWidth = layer.nHeight = 8;
  layer.nStride = 32;
  layer.rectROI = {0, 0, 8, 8};
  // Nothing to draw into yet.
  EXPECT_EQ(CallSlot(o, 16, Point{3.0f, 4.25f}, static_cast<signed char>(1)), E_FAIL);
  ASSERT_EQ(CallSlot(o, 15, &layer, static_cast<BufferData*>(nullptr), Point{}), S_OK);
  ASSERT_EQ(CallSlot(o, 16, Point{3.0f, 4.25f}, static_cast<signed char>(1)), S_OK);
  // The 2 by 2 block covers (2, 3) to (3, 4).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &pixels[size_t(y) * 32 + 4 * x];
      const bool in = x >= 2 && x < 4 && y >= 3 && y < 5;
      EXPECT_EQ(p[0], in ? 1 : 255) << x << "," << y;
      EXPECT_EQ(p[2], in ? 3 : 255) << x << "," << y;
    }
  Point* points = nullptr;
  int count = 0;
  ASSERT_EQ(CallSlot(o, 17, &points, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(points[0], (Point{3.0f, 4.25f}));
  EXPECT_EQ(CallSlot(o, 13, static_cast<BrushParam*>(nullptr)), E_POINTER);
  EXPECT_EQ(CallSlot(o, 15, static_cast<BufferData*>(nullptr), static_cast<BufferData*>(nullptr), Point{}),
            E_POINTER);
  EXPECT_TRUE(Names().empty());
}

// The scratch copies are as large as what their readers reach: a dissolve
// blend's copy holds its layer's rows alone however far below them its
// region lies, and a recorded stroke whose box is large and mostly unseen
// is rendered in the part its placement reads, to the same bytes.
TEST_F(EngineTest, ScratchCopiesHoldWhatTheirReadersReach) {
  CDorvik engine;
  std::vector<uint8_t> layerPixels(8 * 32, 200), basePixels(8 * 32, 50);
  BufferData layer;
  layer.pBuffer = layerPixels.data();
  layer.nWidth = layer.nHeight = 8;
  layer.nStride = 32;
  layer.rectROI = {0, 16000000, 8, 16000008};
  BufferData base = layer;
  base.pBuffer = basePixels.data();
  base.rectROI = {0, 0, 8, 8};
  BlendParam p;
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  p.dissolve_param.dissolve_ori_w = p.dissolve_param.dissolve_ori_h = 8;
  ASSERT_EQ(engine.Blend(&layer, &base, &p), S_OK);
  EXPECT_EQ(basePixels, std::vector<uint8_t>(8 * 32, 50));  // no row of the region is the layer's
  EXPECT_LE(Access::Scratch1(engine).AllocatedBytes(), 4096u);

  // A diagonal from (-3000, -3000) to (3000, 3000) through a 32 x 32
  // output, against the part of it near the output (the same dabs there:
  // spacing 1 from a whole-numbered start), each moved by (16, 16).
  BrushParam brush;
  brush.nBrushSize = 20;
  brush.crBrush = Color{10, 200, 90, 255};
  ASSERT_EQ(engine.SetBrushParam(&brush), S_OK);
  auto stroke = [&](Point from, Point to, float scale = 1) {
    std::vector<uint8_t> pixels(32 * 32 * 4, 255);
    BufferData out;
    out.pBuffer = pixels.data();
    out.nWidth = out.nHeight = 32;
    out.nStride = 128;
    out.nChannelNumber = 4;
    out.rectROI = {0, 0, 32, 32};
    Point line[] = {from, to};
    StrokeParam s;
    s.nPositionCount = 2;
    s.pPositionList = line;
    s.TransformMatrix[0] = s.TransformMatrix[5] = scale;
    s.TransformMatrix[12] = s.TransformMatrix[13] = 16;
    EXPECT_EQ(engine.DrawStroke(&out, &s), S_OK);
    return pixels;
  };
  const std::vector<uint8_t> near = stroke(Point{-56, -56}, Point{64, 64});
  const std::vector<uint8_t> far = stroke(Point{-3000, -3000}, Point{3000, 3000});
  EXPECT_NE(near, std::vector<uint8_t>(32 * 32 * 4, 255));
  EXPECT_EQ(far, near);
  // Shrunk so far that the whole stroke falls within one output pixel:
  // only the cells around the one position mapped back into it are drawn.
  stroke(Point{-3000, -3000}, Point{3000, 3000}, 1e-5f);
  // The whole box's object would be over 140 MB.
  EXPECT_LE(Access::Scratch1(engine).AllocatedBytes(), size_t{1} << 20);
}

// The transform slots reach the built transform tool: a translation
// appended, the box of the moved rectangle, a point mapped; a target
// without pixels is refused.
TEST_F(EngineTest, TransformSlotsReachTheTransformTool) {
  CDorvik engine;
  IDorvik2* o = &engine;
  StubLog::Instance().Clear();
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(CallSlot(o, 21, &matrix[0], 2.5f, -3.0f), S_OK);
  EXPECT_EQ(matrix[12], 2.5f);
  EXPECT_EQ(matrix[13], -3.0f);
  Rect rect{0, 0, 5, 5};
  ASSERT_EQ(CallSlot(o, 25, &rect, &matrix[0]), S_OK);
  EXPECT_EQ(rect.left, 3);
  EXPECT_EQ(rect.top, -3);
  EXPECT_EQ(rect.right, 8);
  EXPECT_EQ(rect.bottom, 2);
  Point point{1, 1};
  ASSERT_EQ(CallSlot(o, 26, &point, &matrix[0]), S_OK);
  EXPECT_EQ(point, (Point{3.5f, -2.0f}));
  BufferData a, b;
  TransformToolParam transform{&b, {}};
  EXPECT_EQ(CallSlot(o, 20, &a, &transform), E_POINTER);
  EXPECT_TRUE(Names().empty());
}

TEST_F(EngineTest, NullPointersAnswerEPointerBeforeAnyTool) {
  CDorvik engine;
  IDorvik2* o = &engine;
  BufferData a;
  FeatherParam feather{1};
  SelectionMergeParam selectionMerge{};
  MergeParam merge;
  float matrix[16] = {};
  Point point;
  Rect rect;
  int count = 0;
  Point* points = nullptr;
  BufferData* const none = nullptr;
  float* const noMatrix = nullptr;
  StubLog::Instance().Clear();
  const std::vector<std::pair<const char*, HRESULT>> results = {
      {"FeatherMask mask", CallSlot(o, 1, none, &feather)},
      {"FeatherMask record", CallSlot(o, 1, &a, static_cast<FeatherParam*>(nullptr))},
      {"MergeMask mask", CallSlot(o, 2, none, &a, &selectionMerge)},
      {"MergeMask other", CallSlot(o, 2, &a, none, &selectionMerge)},
      {"MergeMask record", CallSlot(o, 2, &a, &a, static_cast<SelectionMergeParam*>(nullptr))},
      {"InverseMask", CallSlot(o, 3, none)},
      {"Merge in", CallSlot(o, 4, none, &a, &merge)},
      {"Merge out", CallSlot(o, 4, &a, none, &merge)},
      {"Merge record", CallSlot(o, 4, &a, &a, static_cast<MergeParam*>(nullptr))},
      {"SetBrushParam", CallSlot(o, 13, static_cast<BrushParam*>(nullptr))},
      {"QueryBrushPatterSize", CallSlot(o, 14, static_cast<int*>(nullptr), 10, 50)},
      {"BeginStroke", CallSlot(o, 15, none, &a, Point{})},
      {"EndStroke points", CallSlot(o, 17, static_cast<Point**>(nullptr), &count)},
      {"EndStroke count", CallSlot(o, 17, &points, static_cast<int*>(nullptr))},
      {"Transform", CallSlot(o, 20, &a, static_cast<TransformToolParam*>(nullptr))},
      {"UpdateTranslate", CallSlot(o, 21, noMatrix, 1.0f, 1.0f)},
      {"UpdateRotate", CallSlot(o, 22, noMatrix, 1.0f, 1.0f, 1.0f)},
      {"UpdateScale", CallSlot(o, 23, noMatrix, 1.0f, 1.0f, 1.0f, 1.0f)},
      {"UpdateDeform", CallSlot(o, 24, noMatrix, &point, &point, 4)},
      {"UpdateBoundingBox rect", CallSlot(o, 25, static_cast<Rect*>(nullptr), &matrix[0])},
      {"UpdateBoundingBox matrix", CallSlot(o, 25, &rect, noMatrix)},
      {"UpdateTransformPoint point", CallSlot(o, 26, static_cast<Point*>(nullptr), &matrix[0])},
      {"UpdateTransformPoint matrix", CallSlot(o, 26, &point, noMatrix)},
      {"QueryPerfData count", CallSlot(o, 45, EFFECT_ID_BLEND, static_cast<unsigned*>(nullptr),
                                       static_cast<PerfResult*>(nullptr))},
  };
  for (const auto& result : results) EXPECT_EQ(result.second, E_POINTER) << result.first;
  EXPECT_TRUE(Names().empty());
}

TEST_F(EngineTest, SwitchesAndQueriesOfTheObjectItself) {
  CDorvik engine;
  IDorvik2* o = &engine;
  for (int system : {0, 1, -7}) EXPECT_EQ(CallSlot(o, 19, static_cast<signed char>(system)), S_OK);
  EXPECT_EQ(CallSlot(o, 46, true), S_OK);
  EXPECT_EQ(CallSlot(o, 46, false), S_OK);
  unsigned count = 99;
  EXPECT_EQ(CallSlot(o, 45, EFFECT_ID_BLEND, &count, static_cast<PerfResult*>(nullptr)), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(EngineTest, StandInLogKeepsTheLastCallsOnly) {
  StubLog::Instance().Clear();
  for (size_t i = 0; i < StubLog::kMaxCalls + 5; ++i) StubRecord("Tool", "Inverse", reinterpret_cast<BufferData*>(i + 1));
  const std::vector<StubCall> calls = StubLog::Instance().Calls();
  ASSERT_EQ(calls.size(), StubLog::kMaxCalls);
  EXPECT_EQ(calls.front().arguments, StubArguments(reinterpret_cast<BufferData*>(6)));
}

// ---- the timed frame ----

TEST(DorvikTimedFrame, KeepsOneRecordOnlyWhenSwitchedOn) {
  std::vector<std::string> lines;
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  CPerformanceCenter store;
  store.PushPerformanceData(EFFECT_ID_BLEND, PERF_LEVEL_MISC, "earlier", 1.0);
  store.PushPerformanceData(EFFECT_ID_FILL, PERF_LEVEL_MISC, "other", 1.0);
  {
    CTimedFrame off(false, store, EFFECT_ID_BLEND, "Blend");
    off.Finish();
  }
  std::list<PerfData> records;
  store.GetPerformanceDataByID(EFFECT_ID_BLEND, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().name, "earlier");
  EXPECT_TRUE(lines.empty());

  CTimedFrame frame(true, store, EFFECT_ID_BLEND, "Blend");
  unsigned count = 9;
  store.QueryPerformanceSizeByID(EFFECT_ID_BLEND, count);
  EXPECT_EQ(count, 0u);  // cleared at the start
  frame.Finish();
  store.GetPerformanceDataByID(EFFECT_ID_BLEND, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().name, "Blend");
  EXPECT_EQ(records.front().level, uint32_t(PERF_LEVEL_EFFECT_APPLY));
  EXPECT_EQ(records.front().effect, uint32_t(EFFECT_ID_BLEND));
  EXPECT_GE(records.front().seconds, 0.0);
  ASSERT_EQ(lines.size(), 1u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Blend: %f ", records.front().seconds);
  EXPECT_NE(lines[0].find(std::string("[Dorvik] ") + expected), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - std::strlen(expected)), expected);
  store.QueryPerformanceSizeByID(EFFECT_ID_FILL, count);
  EXPECT_EQ(count, 1u);  // other effects untouched

  // A failed operation does not call Finish: nothing is kept.
  { CTimedFrame failed(true, store, EFFECT_ID_BLEND, "Blend"); }
  store.QueryPerformanceSizeByID(EFFECT_ID_BLEND, count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(lines.size(), 1u);
  vxsys::SetSystemLogSink(previous);
}

// ---- the scratch buffer ----

TEST(DorvikAutoBuffer, AlignmentMustBeANonZeroPowerOfTwo) {
  AutoBuffer<unsigned char> buffer;
  for (size_t alignment : {size_t(0), size_t(3), size_t(6), size_t(24)}) {
    EXPECT_EQ(buffer.Config(10, true, alignment), E_INVALIDARG) << alignment;
    EXPECT_EQ(buffer.Data(), nullptr);
  }
}

TEST(DorvikAutoBuffer, GrowsAlignedAndKeepsALargeEnoughAllocation) {
  AutoBuffer<unsigned char> buffer;
  ASSERT_EQ(buffer.Config(10, false, 16), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 16, 0u);
  EXPECT_GE(buffer.Capacity(), 10u);
  EXPECT_EQ(buffer.Size(), 10u);
  EXPECT_EQ(buffer.AllocatedBytes(), 26u);
  std::memset(buffer.Data(), 0xAB, 10);
  const void* allocation = buffer.Allocation();

  ASSERT_EQ(buffer.Config(4, false, 16), S_OK);  // smaller: kept, bytes untouched
  EXPECT_EQ(buffer.Allocation(), allocation);
  EXPECT_EQ(buffer.Size(), 4u);
  EXPECT_EQ(buffer.Data()[3], 0xAB);
  ASSERT_EQ(buffer.Config(8, true, 1), S_OK);  // zeroed, the rest left
  EXPECT_EQ(buffer.Allocation(), allocation);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer.Data()[i], 0) << i;
  EXPECT_EQ(buffer.Data()[9], 0xAB);

  ASSERT_EQ(buffer.Config(buffer.Capacity() + 1, true, 16), S_OK);  // larger: a new allocation
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 16, 0u);
  EXPECT_GE(buffer.Capacity(), buffer.Size());
  buffer.Free();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Capacity(), 0u);
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(DorvikAutoBuffer, FailedAllocationLeavesItEmpty) {
  AutoBuffer<unsigned char> buffer;
  ASSERT_EQ(buffer.Config(10, true, 1), S_OK);
  failnew::FailAfter(0);
  EXPECT_EQ(buffer.Config(1000, true, 8), E_OUTOFMEMORY);
  failnew::FailNone();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Allocation(), nullptr);
  EXPECT_EQ(buffer.Capacity(), 0u);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Config(SIZE_MAX, false, 16), E_OUTOFMEMORY);  // does not fit with its alignment
  EXPECT_EQ(buffer.Data(), nullptr);
}

}  // namespace dorvik_object_test
