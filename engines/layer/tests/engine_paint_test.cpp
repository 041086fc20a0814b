// The engine's painting operations on the engine object: the fill road on
// the fill tool, the stroke road through the brush tool, the
// gradient road through the gradient tool, each placed by the transform
// tool through recording members (mode, opacity, matrix); their failure
// lines and timing; the gradient's colour stops reversed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BlendImage.h"
#include "FailingNew.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/geometry/MatrixOps.h"
#include "layer/tests/StubLog.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTransformToolTestAccess {
 public:
  static void SetMember(CTransformTool& tool, int mode, CTransformTool::Member member) {
    tool.m_fnMembers[mode] = tool.m_fnMembersSSE4[mode] = member;
  }
};

class CDorvikTestAccess {
 public:
  static CTransformTool& Transform(CDorvik& engine) { return engine.m_TransformTool; }
  static CGradientTool& Gradient(CDorvik& engine) { return engine.m_GradientTool; }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace dorvik_paint_test {

using namespace Dorvik;
using blendtest::Image;

// What the transform tool handed its members last.
struct Placement {
  int calls = 0;
  int mode = -1;
  int scaledOpacity = -1;
  double inverse[16] = {};
  BufferData source;  // the object's descriptor
  std::vector<uint8_t> alphas;  // the object's alpha bytes, row by row
};
Placement g_placed;
std::mutex g_placedLock;  // the stripes run on the pool

template <int Mode>
int Recorder(void* task, int* result) {
  auto* t = static_cast<TransformTaskParam*>(task);
  std::lock_guard<std::mutex> hold(g_placedLock);
  ++g_placed.calls;
  g_placed.mode = Mode;
  g_placed.scaledOpacity = t->nScaledOpacity;
  for (int k = 0; k < 16; ++k) g_placed.inverse[k] = t->InverseMatrix[k];
  g_placed.source = *t->pBufSrc;
  if (g_placed.alphas.empty() && t->pBufSrc->pBuffer) {
    const BufferData& o = *t->pBufSrc;
    for (int y = 0; y < o.nHeight; ++y)
      for (int x = 0; x < o.nWidth; ++x) g_placed.alphas.push_back(o.pBuffer[size_t(y) * o.nStride + 4 * x + 3]);
  }
  *result = S_OK;
  return S_OK;
}

template <int... Modes>
void InstallRecorders(CTransformTool& tool, std::integer_sequence<int, Modes...>) {
  (CTransformToolTestAccess::SetMember(tool, Modes, &Recorder<Modes>), ...);
}

struct Engine {
  CDorvik engine;
  Engine() {
    StubLog::Instance().Clear();
    g_placed = Placement{};
    InstallRecorders(CDorvikTestAccess::Transform(engine), std::make_integer_sequence<int, BLEND_MODE_TOTAL>{});
    engine.SetEnablePerf(true);
  }
  ~Engine() { StubLog::Instance().Clear(); }
  unsigned Records(EFFECT_ID effect) {
    unsigned n = 0;
    EXPECT_EQ(engine.QueryPerfData(effect, n, nullptr), S_OK);
    return n;
  }
};

std::vector<std::string> ToolCalls(const char* tool) {
  std::vector<std::string> names;
  for (const std::string& name : StubLog::Instance().Names())
    if (name.rfind(tool, 0) == 0) names.push_back(name);
  return names;
}

FillToolParam FillRecord(BufferData* in) {
  FillToolParam p{};
  p.pBufMask = nullptr;
  p.pBufIn = in;
  p.prmBlend.enBlendMode = BLEND_MODE_MULTIPLY;
  p.prmBlend.nOpacity = 70;
  p.prmBlend.bOpaqueBackground = false;
  float identity[MATRIX_SIZE] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) p.TransformMatrix[k] = identity[k];
  p.ApplyROI = {0, 0, 16, 8};
  return p;
}

std::string Captured(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

TEST(EnginePaint, FillRendersAndPlacesItsObject) {
  Engine e;
  // The fill's box is the whole source, wherever the drop point.
  Image in(24, 12), target(32, 32);
  FillToolParam p = FillRecord(&in.data);
  p.prmFill.DropPt = {5, 7};
  ASSERT_EQ(e.engine.Fill(&target.data, &p), S_OK);
  EXPECT_EQ(g_placed.mode, BLEND_MODE_MULTIPLY);
  EXPECT_EQ(g_placed.scaledOpacity, 70 * 256 / 100);
  EXPECT_EQ(g_placed.source.nWidth, 24);
  EXPECT_EQ(g_placed.source.nHeight, 12);
  EXPECT_EQ(g_placed.source.nStride, 96);
  EXPECT_EQ(e.Records(EFFECT_ID_FILL), 1u);

  // Dissolve: the engine's own record, normal at 100 % over a transparent
  // background, even when the caller asked for an opaque one.
  p.prmBlend.enBlendMode = BLEND_MODE_DISSOLVE;
  p.prmBlend.nOpacity = 40;
  p.prmBlend.bOpaqueBackground = true;
  g_placed = Placement{};
  ASSERT_EQ(e.engine.Fill(&target.data, &p), S_OK);
  EXPECT_EQ(g_placed.mode, BLEND_MODE_NORMAL);
  EXPECT_EQ(g_placed.scaledOpacity, 256);

  // Otherwise the caller's record reaches the transform tool unchanged,
  // which refuses an opaque background.
  p.prmBlend.enBlendMode = BLEND_MODE_NORMAL;
  g_placed = Placement{};
  const std::string out = Captured([&] { EXPECT_EQ(e.engine.Fill(&target.data, &p), E_NOTIMPL); });
  EXPECT_NE(out.find("[Assert] m_TransformTool.Process(&BufObj, pBufOut, &(pFillToolParam->prmBlend), "
                     "pFillToolParam->TransformMatrix) , Error! hr=80004001"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_placed.calls, 0);

  // A mask with pixels but nothing selected: the object keeps no area.
  p.prmBlend.bOpaqueBackground = false;
  Image maskImage(32, 32);
  BufferData mask = maskImage.data;
  mask.nChannelNumber = 1;
  mask.nStride = 32;
  p.pBufMask = &mask;
  ASSERT_EQ(e.engine.Fill(&target.data, &p), S_OK);
  EXPECT_EQ(g_placed.calls, 0);
}

// The fill tool's object in dissolve mode: every selected pixel kept whole
// or dropped, none half.
TEST(EnginePaint, DissolvedFillKeepsOnlyWholeOrNoAlpha) {
  Engine e;
  Image in(16, 8, 200), target(16, 8);
  FillToolParam p = FillRecord(&in.data);
  p.prmFill.fTolerance = 1.0f;
  p.prmFill.FillColor.B = 255;
  p.prmFill.FillColor.A = 255;
  p.prmBlend.enBlendMode = BLEND_MODE_NORMAL;
  p.prmBlend.nOpacity = 40;
  p.prmBlend.dissolve_param.dissolve_key = 12345;
  p.prmBlend.dissolve_param.dissolve_ori_w = 16;
  p.prmBlend.dissolve_param.dissolve_ori_h = 8;
  ASSERT_EQ(e.engine.Fill(&target.data, &p), S_OK);
  EXPECT_EQ(g_placed.alphas, std::vector<uint8_t>(16 * 8, 255));
  p.prmBlend.enBlendMode = BLEND_MODE_DISSOLVE;
  g_placed = Placement{};
  ASSERT_EQ(e.engine.Fill(&target.data, &p), S_OK);
  ASSERT_EQ(g_placed.alphas.size(), 16u * 8u);
  int kept = 0;
  for (const uint8_t a : g_placed.alphas) {
    EXPECT_TRUE(a == 0 || a == 255) << int(a);
    kept += a == 255;
  }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 16 * 8);
}

TEST(EnginePaint, AFailingFillToolIsReportedAndNotTimed) {
  Engine e;
  Image in(8, 8), target(8, 8);
  FillToolParam p = FillRecord(&in.data);
  p.prmFill.fTolerance = 1.5f;
  const std::string out = Captured([&] { EXPECT_EQ(e.engine.Fill(&target.data, &p), E_FAIL); });
  EXPECT_NE(out.find("[Assert] m_FillTool.Process(*(pFillToolParam->pBufIn), BufObj, pFillToolParam->prmFill) , "
                     "Error! hr=80000008"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[Assert] m_magic_wand.Apply(BufOut, param.DropPt.x, param.DropPt.y, param.fTolerance, "
                     "param.bOption[FILL_TOOL_OPTION_CONSECUTIVE_PIXEL], param.bOption[FILL_TOOL_OPTION_ANTI_ALIASING], "
                     "FillColor) , Error! hr=80000008"),
            std::string::npos)
      << out;
  EXPECT_EQ(e.Records(EFFECT_ID_FILL), 0u);
  EXPECT_EQ(e.engine.Fill(nullptr, &p), E_POINTER);
  p.pBufIn = nullptr;
  EXPECT_EQ(e.engine.Fill(&target.data, &p), E_POINTER);
}

TEST(EnginePaint, GradientRoads) {
  Engine e;
  Image target(32, 32, 7);
  const Image before(target);
  GradientParam g;
  g.enBlendMode = BLEND_MODE_CLEAR;
  g.Boundary_X_Direction = 16;
  g.Boundary_Y_Direction = 8;
  g.BeginPoint = {0, 0};
  g.EndPoint = {16, 0};
  EXPECT_EQ(e.engine.GenerateGradient(&target.data, &g), E_NOTIMPL);
  EXPECT_EQ(g_placed.calls, 0);
  EXPECT_EQ(e.Records(EFFECT_ID_GRADIENT), 0u);

  g.enBlendMode = BLEND_MODE_SCREEN;
  g.nOpacity = 50;
  g.EndPoint = g.BeginPoint;
  const std::string out = Captured([&] { EXPECT_EQ(e.engine.GenerateGradient(&target.data, &g), E_INVALIDARG); });
  EXPECT_NE(out.find("[Assert] m_GradientTool.DrawObject(&BufObj, ObjectOrigin, pParam) , Error! hr=80070057"),
            std::string::npos)
      << out;
  EXPECT_EQ(target.bytes, before.bytes);
  EXPECT_EQ(g_placed.calls, 0);

  g.EndPoint = {16, 0};
  ASSERT_EQ(e.engine.GenerateGradient(&target.data, &g), S_OK);
  EXPECT_EQ(g_placed.mode, BLEND_MODE_SCREEN);
  EXPECT_EQ(g_placed.scaledOpacity, 128);
  EXPECT_EQ(g_placed.source.nWidth, 16);
  EXPECT_EQ(g_placed.source.rectROI.right, 16);
  EXPECT_EQ(g_placed.source.rectROI.bottom, 8);
  EXPECT_EQ(e.Records(EFFECT_ID_GRADIENT), 1u);

  // Dissolve keeps its mode and places at 100 %.
  g.enBlendMode = BLEND_MODE_DISSOLVE;
  g.nOpacity = 40;
  ASSERT_EQ(e.engine.GenerateGradient(&target.data, &g), S_OK);
  EXPECT_EQ(g_placed.mode, BLEND_MODE_DISSOLVE);
  EXPECT_EQ(g_placed.scaledOpacity, 256);
}

TEST(EnginePaint, StrokePlacementIsTheBoxTranslationThenTheStrokeMatrix) {
  Engine e;
  // A pen of 20 around (20, 30): the box (10, 20) to (30, 40).
  BrushParam brush;
  brush.enBrushType = BRUSH_TYPE_PEN;
  brush.nBrushSize = 20;
  brush.nOpacity = 40;  // the cap; the placement stays at 100 %
  ASSERT_EQ(e.engine.SetBrushParam(&brush), S_OK);
  Image target(100, 100);
  Point position{20.0f, 30.0f};
  StrokeParam s;
  s.nPositionCount = 1;
  s.pPositionList = &position;
  CTransformTool tool(nullptr);
  ASSERT_EQ(tool.UpdateScale(s.TransformMatrix, 2.0f, 1.5f, 0.0f, 0.0f), S_OK);
  ASSERT_EQ(tool.UpdateRotate(s.TransformMatrix, 0.2f, 5.0f, 5.0f), S_OK);
  ASSERT_EQ(e.engine.DrawStroke(&target.data, &s), S_OK);
  float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, placement[16];
  translation[12] = 10;
  translation[13] = 20;
  MatMul4x4(translation, s.TransformMatrix, placement);
  // The member's inverse undoes the placement.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += double(placement[4 * r + k]) * g_placed.inverse[4 * k + c];
      EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-5) << r << "," << c;
    }
  EXPECT_EQ(g_placed.mode, BLEND_MODE_NORMAL);
  EXPECT_EQ(g_placed.scaledOpacity, 256);
  EXPECT_EQ(g_placed.source.nWidth, 20);
  EXPECT_EQ(g_placed.source.nHeight, 20);
  // The dab's centre carries the cap, (255 x 40 + 50) / 100.
  ASSERT_EQ(g_placed.alphas.size(), 400u);
  EXPECT_EQ(g_placed.alphas[10 * 20 + 10], 102);
  EXPECT_EQ(e.Records(EFFECT_ID_BRUSH), 1u);

  // Erasing places in the clear mode.
  brush.enActionType = BRUSH_ACTION_ERASE;
  ASSERT_EQ(e.engine.SetBrushParam(&brush), S_OK);
  ASSERT_EQ(e.engine.DrawStroke(&target.data, &s), S_OK);
  EXPECT_EQ(g_placed.mode, BLEND_MODE_CLEAR);

  // After a 16-bit layer the brush refuses recorded strokes.
  BufferData wide = target.data;
  wide.ePixelFormat = PIXEL_BGRA64;
  EXPECT_EQ(e.engine.BeginStroke(&wide, nullptr, Point{}), E_NOTIMPL);
  const std::string out = Captured([&] { EXPECT_EQ(e.engine.DrawStroke(&target.data, &s), E_INVALIDARG); });
  EXPECT_NE(out.find("[Assert] m_BrushTool.DrawObject(&BufObj, ObjectOrigin, &pParam) , Error! hr=80070057"),
            std::string::npos)
      << out;
  s.nPositionCount = 0;
  const std::string box = Captured([&] { EXPECT_EQ(e.engine.DrawStroke(&target.data, &s), E_INVALIDARG); });
  EXPECT_NE(box.find("[Assert] m_BrushTool.GetBoundingBox(BoundingBox, pStrokeParam) , Error! hr=80070057"),
            std::string::npos)
      << box;
  EXPECT_EQ(e.engine.DrawStroke(&target.data, nullptr), E_POINTER);
}

TEST(EnginePaint, ReversedGradientStops) {
  Engine e;
  float positions[] = {0.0f, 0.25f, 1.0f};
  int red[] = {10, 20, 30}, green[] = {40, 50, 60}, blue[] = {70, 80, 90};
  float opacityPositions[] = {0.0f, 0.6f};
  int opacities[] = {100, 20};
  ASSERT_EQ(e.engine.SetGradientColorReference(3, positions, red, green, blue, 2, opacityPositions, opacities, 1),
            S_OK);
  CGradientTool direct;
  float rp[] = {0.0f, 0.75f, 1.0f};
  int rr[] = {30, 20, 10}, rg[] = {60, 50, 40}, rb[] = {90, 80, 70};
  float rop[] = {1.0f - 0.6f, 1.0f};
  int ro[] = {20, 100};
  ASSERT_EQ(direct.SetColorReference(3, rp, rr, rg, rb, 2, rop, ro), S_OK);
  EXPECT_EQ(std::memcmp(CDorvikTestAccess::Gradient(e.engine).Table(), direct.Table(), sizeof direct.Table()), 0);

  // Unreversed: handed on as they are.
  ASSERT_EQ(e.engine.SetGradientColorReference(3, positions, red, green, blue, 2, opacityPositions, opacities, 0),
            S_OK);
  ASSERT_EQ(direct.SetColorReference(3, positions, red, green, blue, 2, opacityPositions, opacities), S_OK);
  EXPECT_EQ(std::memcmp(CDorvikTestAccess::Gradient(e.engine).Table(), direct.Table(), sizeof direct.Table()), 0);

  for (int calls = 0; calls < 6; ++calls) {
    failnew::FailAfter(calls);
    EXPECT_EQ(e.engine.SetGradientColorReference(3, positions, red, green, blue, 2, opacityPositions, opacities, 1),
              E_OUTOFMEMORY)
        << calls;
    failnew::FailNone();
  }
  EXPECT_EQ(e.engine.SetGradientColorReference(0, positions, red, green, blue, 2, opacityPositions, opacities, 1),
            E_INVALIDARG);
  EXPECT_EQ(e.engine.SetGradientColorReference(3, positions, red, green, blue, -1, opacityPositions, opacities, 1),
            E_INVALIDARG);
  EXPECT_EQ(e.engine.SetGradientColorReference(3, positions, nullptr, green, blue, 2, opacityPositions, opacities, 1),
            E_POINTER);
}

TEST(EnginePaint, AGradientDrawsRealPixelsInsideItsBoxAndSelectionOnly) {
  // The whole road with the engine's own transform members: black to white
  // across a 16 x 8 box at the top left of an opaque grey layer, normal
  // mode, full opacity.
  CDorvik engine;
  float positions[] = {0.0f, 1.0f};
  int level[] = {0, 255};
  float opacityPositions[] = {0.0f, 1.0f};
  int opacities[] = {255, 255};  // the table's opacity is the object's alpha byte
  ASSERT_EQ(engine.SetGradientColorReference(2, positions, level, level, level, 2, opacityPositions, opacities, 0),
            S_OK);
  Image target(32, 32, 7);
  for (size_t k = 3; k < target.bytes.size(); k += 4) target.bytes[k] = 255;
  const Image before(target);
  GradientParam g;
  g.enBlendMode = BLEND_MODE_NORMAL;
  g.Boundary_X_Direction = 16;
  g.Boundary_Y_Direction = 8;
  g.BeginPoint = {0, 0};
  g.EndPoint = {16, 0};
  ASSERT_EQ(engine.GenerateGradient(&target.data, &g), S_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inside = x < 16 && y < 8;
      if (!inside) {
        ASSERT_EQ(std::memcmp(target.at(x, y), before.bytes.data() + (size_t(y) * 32 + x) * 4, 4), 0) << x << "," << y;
        continue;
      }
      const uint8_t* p = target.at(x, y);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;  // grey stops give grey pixels
      EXPECT_EQ(p[3], 255);
      EXPECT_EQ(std::memcmp(p, target.at(x, 0), 4), 0) << x << "," << y;  // every row alike
      if (x > 0) {
        EXPECT_GE(p[0], target.at(x - 1, y)[0]) << x << "," << y;  // rising to the right
      }
    }
  EXPECT_LT(target.at(0, 0)[0], 32);
  EXPECT_GT(target.at(15, 0)[0], 223);

  // Through a selection of the left eight columns only: the mask tool
  // clears the rest of the object, so the right half of the box keeps the
  // layer's bytes.
  Image masked(32, 32, 7);
  for (size_t k = 3; k < masked.bytes.size(); k += 4) masked.bytes[k] = 255;
  std::vector<uint8_t> selection(32 * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 8; ++x) selection[size_t(y) * 32 + x] = 255;
  BufferData mask = masked.data;
  mask.pBuffer = selection.data();
  mask.nChannelNumber = 1;
  mask.nStride = 32;
  g.pBufMask = &mask;
  ASSERT_EQ(engine.GenerateGradient(&masked.data, &g), S_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* drawn = target.at(x, y);
      const uint8_t* p = masked.at(x, y);
      if (x < 8) {
        EXPECT_EQ(std::memcmp(p, drawn, 4), 0) << x << "," << y;
      } else {
        EXPECT_EQ(std::memcmp(p, before.bytes.data() + (size_t(y) * 32 + x) * 4, 4), 0) << x << "," << y;
      }
    }
}

}  // namespace dorvik_paint_test
