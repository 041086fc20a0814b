// libFuzzer target: the layer engine's slot records as a host may fill
// them. The input's first byte picks the slots; then come the records'
// fields as raw little-endian 32-bit values (zeros once the input ends),
// and the rest of the input fills the buffers' rows.
//   0  Blend of a layer onto a base;
//   1  BlendWithStyle of a layer and a style into an output;
//   2  Fill from a source into an output;
//   3  a gradient's stops, then GenerateGradient into an output;
//   4  Shape into a layer, its hit test and its contour;
//   5  the brush settings, a live stroke over a target and a recorded one
//      into an output;
//   6  ApplyLayerStyles over a layer, Shadow and Border into an output.
// Every buffer holds the rows its record says (height x stride bytes, up to
// kMostBytes; a record that claims more is not passed), or 64 bytes for a
// record of no rows, so a slot that accepts a record and then reads or
// writes past it shows. One engine serves every input, as one host's does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/fuzz/FuzzFields.h"
#include "layer/engine/DorvikEngine.h"

namespace {

using namespace Dorvik;

constexpr int64_t kMostBytes = int64_t{1} << 18;

using fuzzfields::Input;

float Float(Input& in) {
  const int32_t bits = in.Field();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Point At(Input& in) {
  const float x = Float(in);
  return Point{x, Float(in)};
}

// A buffer record read field by field, over rows of its own.
struct Buffer {
  std::vector<uint8_t> rows;
  BufferData data;
  bool Read(Input& in) {
    data.nWidth = in.Field();
    data.nHeight = in.Field();
    data.nStride = in.Field();
    data.nChannelNumber = in.Field();
    data.nColorDepth = COLOR_DEPTH(in.Byte() % 2);
    data.ePixelFormat = PIXEL_FORMAT(in.Byte() % 8);
    data.rectROI = Rect{in.Field(), in.Field(), in.Field(), in.Field()};
    const bool nullPixels = in.Byte() == 0xFF;
    const int64_t bytes = data.nHeight > 0 && data.nStride > 0 ? int64_t{data.nHeight} * data.nStride : 64;
    if (bytes > kMostBytes) return false;
    rows.assign(size_t(bytes), 0);
    in.Fill(rows);
    data.pBuffer = nullPixels ? nullptr : rows.data();
    return true;
  }
};

BlendParam ReadBlend(Input& in) {
  BlendParam p;
  p.enBlendMode = BLEND_MODE(in.Field());
  p.nOpacity = in.Field();
  p.bOpaqueBackground = in.Byte() & 1;
  p.dissolve_param.dissolve_key = in.Field();
  p.dissolve_param.dissolve_roi_case_x = in.Field();
  p.dissolve_param.dissolve_roi_case_y = in.Field();
  p.dissolve_param.dissolve_ori_w = in.Field();
  p.dissolve_param.dissolve_ori_h = in.Field();
  p.dissolve_param.dissolve_scale = Float(in);
  return p;
}

void Matrix(Input& in, float* m) {
  // Mostly the identity: a byte of 0xFF takes 16 raw floats.
  const bool raw = in.Byte() == 0xFF;
  for (int k = 0; k < 16; ++k) m[k] = raw ? Float(in) : (k % 5 == 0 ? 1.0f : 0.0f);
}

void Blend(IDorvik2& e, Input& in) {
  Buffer layer, base;
  if (!layer.Read(in) || !base.Read(in)) return;
  BlendParam p = ReadBlend(in);
  e.Blend(&layer.data, &base.data, &p);
}

void Styled(IDorvik2& e, Input& in) {
  Buffer layer, out, style;
  if (!layer.Read(in) || !out.Read(in) || !style.Read(in)) return;
  BlendParam p = ReadBlend(in);
  e.BlendWithStyle(&layer.data, &out.data, &style.data, &p);
  e.BlendWithSingleColor(&layer.data, &style.data, Color{in.Field(), in.Field(), in.Field(), 255});
}

void FillSlot(IDorvik2& e, Input& in) {
  Buffer source, out;
  if (!source.Read(in) || !out.Read(in)) return;
  FillToolParam f;
  f.pBufIn = &source.data;
  f.prmFill.DropPt = At(in);
  f.prmFill.fTolerance = Float(in);
  f.prmFill.FillColor = Color{in.Field(), in.Field(), in.Field(), in.Field()};
  for (bool& option : f.prmFill.bOption) option = in.Byte() & 1;
  f.prmBlend = ReadBlend(in);
  Matrix(in, f.TransformMatrix);
  f.ApplyROI = Rect{in.Field(), in.Field(), in.Field(), in.Field()};
  e.Fill(&out.data, &f);
}

void Gradient(IDorvik2& e, Input& in) {
  const int n = 1 + in.Byte() % 8, m = 1 + in.Byte() % 8;
  float positions[8], opacityPositions[8];
  int red[8], green[8], blue[8], opacities[8];
  for (int k = 0; k < 8; ++k) {
    positions[k] = Float(in);
    red[k] = in.Field();
    green[k] = in.Field();
    blue[k] = in.Field();
    opacityPositions[k] = Float(in);
    opacities[k] = in.Field();
  }
  e.SetGradientColorReference(n, positions, red, green, blue, m, opacityPositions, opacities,
                              static_cast<signed char>(in.Byte() & 1));
  Buffer out;
  if (!out.Read(in)) return;
  GradientParam g;
  g.enGradientMode = GRADIENT_MODE(in.Field());
  g.enBlendMode = BLEND_MODE(in.Field());
  g.BeginPoint = At(in);
  g.EndPoint = At(in);
  g.nOpacity = in.Field();
  Matrix(in, g.TransformMatrix);
  e.GenerateGradient(&out.data, &g);
}

void ShapeSlots(IDorvik2& e, Input& in) {
  Buffer layer;
  if (!layer.Read(in)) return;
  ShapeParam p{};
  p.shape_type = SHAPE_TYPE(in.Field());
  p.ptBegin = At(in);
  p.ptEnd = At(in);
  p.draw_type = DRAW_TYPE(in.Field());
  p.crFill = Color{in.Field(), in.Field(), in.Field(), in.Field()};
  p.crStroke = Color{in.Field(), in.Field(), in.Field(), in.Field()};
  p.merge_type = MERGE_TYPE(in.Field());
  Matrix(in, p.TransformMatrix);
  p.nStrokeWidth = in.Field();
  for (float& dash : p.DashLinePattern) dash = Float(in);
  p.nDashPatternSize = in.Field();
  p.nRoundedRadius = in.Field();
  p.nNumSides = in.Field();
  p.fIndent = Float(in);
  p.bAntiAliasing = in.Byte() & 1;
  ShapeParam drawn = p;
  e.Shape(&layer.data, &drawn);
  bool hit = false;
  e.ShapeHitTest(&p, At(in), &hit);
  Point points[64];
  int count = 64;
  e.GetShapeContour(&p, points, count);
}

void Brush(IDorvik2& e, Input& in) {
  BrushParam b;
  b.enActionType = BRUSH_ACTION_TYPE(in.Field());
  b.enBrushType = BRUSH_TYPE(in.Field());
  b.enBlendMode = BLEND_MODE(in.Field());
  b.nBrushSize = in.Field() % 200;  // sizes past this only take time
  b.nHardness = in.Field();
  b.crBrush = Color{in.Field(), in.Field(), in.Field(), in.Field()};
  b.nOpacity = in.Field();
  e.SetBrushParam(&b);
  Buffer target, mask, out;
  if (!target.Read(in) || !mask.Read(in) || !out.Read(in)) return;
  // Dabs are stamped a spacing apart along the whole path: positions far
  // apart only take time, so they are held within 4096 (NaN passes).
  auto near = [](float v) { return v > 4096.0f ? 4096.0f : (v < -4096.0f ? -4096.0f : v); };
  Point stroke[8];
  for (Point& p : stroke) {
    p = At(in);
    p = Point{near(p.x), near(p.y)};
  }
  const bool masked = in.Byte() & 1;
  if (e.BeginStroke(&target.data, masked ? &mask.data : nullptr, stroke[0]) >= 0) {
    for (int k = 1; k < 8; ++k) e.Draw(stroke[k], static_cast<signed char>(in.Byte() & 1));
    Point* points = nullptr;
    int count = 0;
    e.EndStroke(points, count);
  }
  StrokeParam s;
  s.nPositionCount = 1 + in.Byte() % 8;
  s.pPositionList = stroke;
  s.pBufMask = masked ? &mask.data : nullptr;
  Matrix(in, s.TransformMatrix);
  e.DrawStroke(&out.data, &s);
}

void Styles(IDorvik2& e, Input& in) {
  Buffer layer, out;
  if (!layer.Read(in) || !out.Read(in)) return;
  LayerStylesParam p{};
  // Sizes past these only take time; their limits are the hostile table's.
  p.shadowParam = DropShadowParam{Color{in.Field(), in.Field(), in.Field(), in.Field()}, in.Field() % 64,
                                  in.Field(), in.Field()};
  p.borderParam = BorderParam{Color{in.Field(), in.Field(), in.Field(), in.Field()}, in.Field() % 64};
  p.shadow_opacity = in.Field();
  p.border_opacity = in.Field();
  e.ApplyLayerStyles(&layer.data, &p);
  e.Shadow(&layer.data, &out.data, &p.shadowParam);
  e.Border(&layer.data, &out.data, &p.borderParam);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CDorvik* engine = new CDorvik;
  Input in(data, size);
  switch (in.Byte() % 7) {
    case 0: Blend(*engine, in); break;
    case 1: Styled(*engine, in); break;
    case 2: FillSlot(*engine, in); break;
    case 3: Gradient(*engine, in); break;
    case 4: ShapeSlots(*engine, in); break;
    case 5: Brush(*engine, in); break;
    default: Styles(*engine, in); break;
  }
  return 0;
}
