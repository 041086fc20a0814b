// The engine's slots given records a careless or hostile caller can send:
// null pixels, regions past the buffer, negative and short strides, sizes
// and counts at the 32-bit limit, coordinates that are not numbers. Each row
// runs in a forked child bounded in memory and processor time, on pixels
// that end at an unmapped page, so a read or write past them, a gigabyte
// allocation or a runaway loop fails its row in every build.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

#include "TestHarness.h"
#include "layer/engine/DorvikEngine.h"

namespace dorvik_hostile_test {

using namespace Dorvik;

// Comparisons with NaN are false, so a limit test written with < or > does not stop it, and
// converting it to an integer is undefined.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// `bytes` bytes whose last one is followed, and whose first one preceded, by
// a page that cannot be touched.
class GuardedBytes {
 public:
  // With a 4096-byte page, a 32 x 32 BGRA picture of 4096 bytes takes one page, and the span with
  // its two guards is 12288 bytes.
  explicit GuardedBytes(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_pages = (bytes + page - 1) / page;
    m_span = (m_pages + 2) * page;
    void* base = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // After a failed map both pointers stay null, so Data() gives null and the destructor has
    // nothing to unmap.
    if (base == MAP_FAILED) return;
    m_base = static_cast<unsigned char*>(base);
    // The first and the last page of the span lose all access, so a touch there raises a signal
    // that ends the child, and the row fails as unfinished.
    mprotect(m_base, page, PROT_NONE);
    mprotect(m_base + (m_pages + 1) * page, page, PROT_NONE);
    // The bytes are pushed against the rear guard, so an overrun of one byte faults. The front
    // guard is adjacent only when the size is a whole number of pages: a 1024-byte mask on a
    // 4096-byte page starts 3072 bytes into it, and a short underrun lands on mapped memory.
    m_data = m_base + page + m_pages * page - bytes;
    // 0x80 in every byte gives half-transparent grey pixels, alpha 128 of 255, so a blend has real
    // work to do on them.
    std::memset(m_data, 0x80, bytes);
  }
  ~GuardedBytes() {
    // The whole span goes back at once, guards included; m_base is its start, whereas m_data lies
    // inside it.
    if (m_base) munmap(m_base, m_span);
  }
  unsigned char* Data() const { return m_data; }

 private:
  // m_pages counts the pages between the guards, while m_span is the length of the whole mapping
  // in bytes.
  size_t m_pages = 0, m_span = 0;
  unsigned char* m_base = nullptr;
  unsigned char* m_data = nullptr;
};

// A w x h picture of `channels` bytes a pixel, rows packed, ending at a
// guard page; its region the whole picture.
struct Picture {
  // Owns the memory that data.pBuffer points into. Rows change fields of data and leave this
  // alone, so the claims of a record can differ from the bytes that are really there.
  GuardedBytes bytes;
  BufferData data;
  // The cast comes first so that the product is formed in size_t and not in int.
  Picture(int w, int h, int channels = 4) : bytes(static_cast<size_t>(w) * h * channels) {
    data.pBuffer = bytes.Data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * channels;
    data.nChannelNumber = channels;
    // Channel counts other than 3 are tagged PIXEL_BGRA32, so the one-channel masks below carry
    // that format too and are told apart by nChannelNumber.
    data.ePixelFormat = channels == 3 ? PIXEL_RGB24 : PIXEL_BGRA32;
    data.rectROI = Rect{0, 0, w, h};
  }
};

// 32 x 32 BGRA: one page exactly, so both ends are guarded.
constexpr int kSide = 32;

// An identity 4 x 4 matrix.
void Identity(float* m) {
  // Entries 0, 5, 10 and 15 are the diagonal, the multiples of 5 below 16.
  for (int k = 0; k < 16; ++k) m[k] = k % 5 == 0 ? 1.0f : 0.0f;
}

// A sound shape that a row then spoils in one place. `sides` is the side count of a polygon and
// the point count of a star.
ShapeParam ShapeOf(SHAPE_TYPE type, int sides = 5) {
  ShapeParam p{};
  p.shape_type = type;
  // The two points are level, 12 apart in x and 0 in y; a row that needs them apart in both
  // directions moves one.
  p.ptBegin = Point{16, 16};
  p.ptEnd = Point{28, 16};
  p.draw_type = DRAW_TYPE_FILL;
  p.crFill = Color{10, 20, 30, 255};
  p.crStroke = Color{40, 50, 60, 255};
  p.merge_type = MERGE_ADD;
  Identity(p.TransformMatrix);
  p.nNumSides = sides;
  p.fIndent = 0.5f;
  return p;
}

// Builds sound records first and lets `spoil` damage them last, so the code returned is the answer
// to that one change. `spoil` is a plain function pointer, so the lambdas passed to it cannot
// capture.
HRESULT BlendWith(IDorvik2& e, void (*spoil)(BufferData& layer, BufferData& base, BlendParam& p)) {
  Picture layer(kSide, kSide), base(kSide, kSide);
  BlendParam p;
  spoil(layer.data, base.data, p);
  return e.Blend(&layer.data, &base.data, &p);
}

// The layer and base stay sound and out of reach of `spoil`, which ties the result to the style
// record or the blend settings.
HRESULT StyledWith(IDorvik2& e, void (*spoil)(BufferData& style, BlendParam& p)) {
  Picture layer(kSide, kSide), base(kSide, kSide), style(kSide, kSide);
  BlendParam p;
  spoil(style.data, p);
  return e.BlendWithStyle(&layer.data, &base.data, &style.data, &p);
}

// The target is a sound picture, so a row that needs a damaged target calls Shape itself.
HRESULT DrawShape(IDorvik2& e, const ShapeParam& shape) {
  Picture layer(kSide, kSide);
  ShapeParam p = shape;
  return e.Shape(&layer.data, &p);
}

// Passes no point list and drops the count, since the rows compare the returned code alone. A star
// has two vertices a point, so the limit of 2^16 vertices falls at 2^15 points, and the star row
// just past it asks for 2^15 + 1.
HRESULT Contour(IDorvik2& e, const ShapeParam& shape) {
  ShapeParam p = shape;
  int count = 0;
  return e.GetShapeContour(&p, nullptr, count);
}

// Runs a whole stroke in the order settings, begin, draw, end, and reports the first failure. The
// target is spoiled before BeginStroke sees it.
HRESULT Stroke(IDorvik2& e, void (*spoil)(BufferData& target)) {
  Picture target(kSide, kSide);
  spoil(target.data);
  BrushParam brush;
  brush.nBrushSize = 8;
  HRESULT hr = e.SetBrushParam(&brush);
  // Tests for a negative code and not for S_OK, so other success codes let the stroke go on. A
  // stroke that did not begin is not ended.
  if (hr < 0) return hr;
  hr = e.BeginStroke(&target.data, nullptr, Point{4, 4});
  if (hr < 0) return hr;
  hr = e.Draw(Point{20, 20}, 1);
  Point* points = nullptr;
  int count = 0;
  // EndStroke runs even when Draw failed, so a stroke that was begun is closed; the failure of
  // Draw still wins in the value returned.
  const HRESULT end = e.EndStroke(points, count);
  return hr < 0 ? hr : end;
}

// The layer is spoiled only when the second function is given; most rows damage just the style
// settings and leave it null.
HRESULT Styles(IDorvik2& e, void (*spoil)(LayerStylesParam& p), void (*spoilLayer)(BufferData& b) = nullptr) {
  Picture layer(kSide, kSide);
  if (spoilLayer) spoilLayer(layer.data);
  LayerStylesParam p{};
  p.shadowParam = DropShadowParam{Color{0, 0, 0, 255}, 3, 2, 45};
  p.borderParam = BorderParam{Color{255, 0, 0, 255}, 2};
  p.shadow_opacity = 50;
  p.border_opacity = 50;
  spoil(p);
  return e.ApplyLayerStyles(&layer.data, &p);
}

// A record's claim of 2^28 x (2^31 - 1) packed BGRA pixels (2^61 bytes).
void Huge(BufferData& b) {
  // The three numbers agree with each other: 2^28 pixels of 4 bytes make a row of 2^30, which is
  // the stride and still fits an int. A check of stride against width therefore passes, and the
  // refusal has to come from the total size.
  b.nWidth = 1 << 28;
  b.nHeight = INT_MAX;
  b.nStride = 1 << 30;
}

// One row of the table. `call` has to be free of captures to convert to a function pointer, and
// `expected` is the exact code, so a refusal with a different error fails the row too.
struct HostileCase {
  // Also becomes the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  HRESULT (*call)(IDorvik2& engine);
  HRESULT expected;
};

// Rows expecting S_OK matter as much as the refusals: there the engine must cut a wild record down
// to what exists and still finish inside the bounds.
const HostileCase kCases[] = {
    // Blend (slot 9).
    {"BlendNullLayerPixels",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData& l, BufferData&, BlendParam&) { l.pBuffer = nullptr; }); },
     E_POINTER},
    {"BlendNullBasePixels",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData&, BufferData& b, BlendParam&) { b.pBuffer = nullptr; }); },
     E_POINTER},
    {"BlendLayerRegionPastItsBuffer",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData& l, BufferData& b, BlendParam&) {
         // From (16, 16) the layer has 16 x 16 pixels left, although the region claims thousands.
         // S_OK means the blend went ahead with the pixels that exist.
         l.rectROI = Rect{16, 16, 4000, 4000};
         b.rectROI = Rect{0, 0, 4000, 4000};
       });
     },
     S_OK},
    {"BlendBaseRegionPastItsBuffer",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData& l, BufferData& b, BlendParam&) {
         l.rectROI = Rect{0, 0, 4000, 4000};
         b.rectROI = Rect{8, 8, 4000, 4000};
         // 4000 pixels need 16000 bytes a row against a stride of 128. This contradiction inside
         // the record is refused, while the row above, with an honest width and an oversized
         // region, is cut and succeeds.
         b.nWidth = 4000;  // a declared width past the stride
       });
     },
     E_INVALIDARG},
    {"BlendNegativeRegionOrigin",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData& l, BufferData&, BlendParam&) { l.rectROI.left = -8; }); },
     E_INVALIDARG},
    {"BlendNegativeStride",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData& l, BufferData&, BlendParam&) { l.nStride = -4 * kSide; }); },
     E_INVALIDARG},
    {"BlendStrideBelowTheRow",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData&, BufferData& b, BlendParam&) { b.nStride = 8; }); },
     E_INVALIDARG},
    {"BlendTwoChannelLayer",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData& l, BufferData&, BlendParam&) { l.nChannelNumber = 2; }); },
     E_INVALIDARG},
    {"BlendOpacityAtTheLimit",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData&, BufferData&, BlendParam& p) { p.nOpacity = INT_MAX; }); },
     S_OK},
    {"BlendOpacityAtTheNegativeLimit",
     [](IDorvik2& e) { return BlendWith(e, [](BufferData&, BufferData&, BlendParam& p) { p.nOpacity = INT_MIN; }); },
     S_OK},
    {"BlendModeOutsideTheTable",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData&, BufferData&, BlendParam& p) { p.enBlendMode = BLEND_MODE(1000); });
     },
     E_INVALIDARG},
    {"DissolveMapAtTheLimit",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData&, BufferData&, BlendParam& p) {
         p.enBlendMode = BLEND_MODE_DISSOLVE;
         // A map of this size would have about 2^62 cells. S_OK under the child's memory bound is
         // possible only if the map is not allocated at its claimed size.
         p.dissolve_param.dissolve_ori_w = INT_MAX;
         p.dissolve_param.dissolve_ori_h = INT_MAX;
       });
     },
     S_OK},
    {"DissolveNegativeStride",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData& l, BufferData&, BlendParam& p) {
         p.enBlendMode = BLEND_MODE_DISSOLVE;
         // The map size is sound here, so the negative stride is the one thing wrong.
         p.dissolve_param.dissolve_ori_w = p.dissolve_param.dissolve_ori_h = kSide;
         l.nStride = -4 * kSide;
       });
     },
     E_INVALIDARG},
    {"DissolveWidthPastTheStride",
     [](IDorvik2& e) {
       return BlendWith(e, [](BufferData& l, BufferData&, BlendParam& p) {
         p.enBlendMode = BLEND_MODE_DISSOLVE;
         p.dissolve_param.dissolve_ori_w = p.dissolve_param.dissolve_ori_h = kSide;
         // 4000 pixels of 4 bytes make 16000 bytes a row against the stride of 128, this time on
         // the path that copies the layer before it blends.
         l.nWidth = 4000;
       });
     },
     E_INVALIDARG},
    // BlendWithStyle (slot 53).
    {"StyledNullStylePixels",
     [](IDorvik2& e) { return StyledWith(e, [](BufferData& s, BlendParam&) { s.pBuffer = nullptr; }); }, E_POINTER},
    {"StyledStyleRegionPastItsBuffer",
     [](IDorvik2& e) { return StyledWith(e, [](BufferData& s, BlendParam&) { s.rectROI = Rect{20, 20, 90, 90}; }); },
     S_OK},
    {"StyledDissolveMapAtTheLimit",
     [](IDorvik2& e) {
       return StyledWith(e, [](BufferData&, BlendParam& p) {
         p.enBlendMode = BLEND_MODE_DISSOLVE;
         // Below 100 % the style is dissolved as well as the layer, so both meet the oversized
         // map.
         p.nOpacity = 50;
         // INT_MAX x 2 is 4294967294 cells, which does not fit a signed 32-bit count and is far
         // beyond the child's memory bound.
         p.dissolve_param.dissolve_ori_w = INT_MAX;
         p.dissolve_param.dissolve_ori_h = 2;
       });
     },
     S_OK},
    // BlendWithSingleColor (slot 10).
    {"SingleColorOutputStrideBelowTheRow",
     [](IDorvik2& e) {
       Picture in(kSide, kSide), out(kSide, kSide, 3);
       // A row of 32 RGB pixels needs 96 bytes, and this stride holds one pixel.
       out.data.nStride = 3;
       return e.BlendWithSingleColor(&in.data, &out.data, Color{1, 2, 3, 255});
     },
     E_INVALIDARG},
    {"SingleColorNegativeInputStride",
     [](IDorvik2& e) {
       Picture in(kSide, kSide), out(kSide, kSide, 3);
       in.data.nStride = -4 * kSide;
       return e.BlendWithSingleColor(&in.data, &out.data, Color{1, 2, 3, 255});
     },
     E_INVALIDARG},
    // Shape (slot 5), its hit test (6) and its contour (7).
    {"ShapeStrokeWidthAtTheLimit",
     [](IDorvik2& e) {
       // Every shape, stroked and dashed, smoothed and not.
       for (int type = SHAPE_TYPE_RECTANGLE; type < SHAPE_TYPE_NUM; ++type)
         for (DRAW_TYPE draw : {DRAW_TYPE_STROKE, DRAW_TYPE_DASHLINE})
           for (bool smooth : {true, false}) {
             ShapeParam p = ShapeOf(SHAPE_TYPE(type));
             // Moves the first point off the level line, so the two are 26 apart in x and 13 in y.
             p.ptBegin = Point{2, 3};
             p.draw_type = draw;
             p.bAntiAliasing = smooth;
             // Adding to this width, or doubling it, overflows an int.
             p.nStrokeWidth = INT_MAX;
             p.nDashPatternSize = 2;
             p.DashLinePattern[0] = 3;
             p.DashLinePattern[1] = 1;
             const HRESULT hr = DrawShape(e, p);
             // Stops at the first combination that differs, so a later success cannot hide it. The
             // combinations share one engine, one child and one time limit.
             if (hr != S_OK) return hr;
           }
       return S_OK;
     },
     S_OK},
    {"ShapeNegativeStrokeWidth",
     [](IDorvik2& e) {
       ShapeParam p = ShapeOf(SHAPE_TYPE_ELLIPSE);
       p.draw_type = DRAW_TYPE_DASHLINE;
       // INT_MIN has no positive counterpart in an int, so negating it or taking its absolute
       // value overflows.
       p.nStrokeWidth = INT_MIN;
       return DrawShape(e, p);
     },
     S_OK},
    {"ShapePolygonOfTheLimitsSides",
     [](IDorvik2& e) { return DrawShape(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, INT_MAX)); }, S_OK},
    {"ShapeStarOfTheLimitsPoints",
     [](IDorvik2& e) { return DrawShape(e, ShapeOf(SHAPE_TYPE_STAR, INT_MAX)); }, S_OK},
    {"ShapeNullPixels",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide);
       // Done here and not through DrawShape, which builds its own sound target.
       layer.data.pBuffer = nullptr;
       ShapeParam p = ShapeOf(SHAPE_TYPE_RECTANGLE);
       return e.Shape(&layer.data, &p);
     },
     E_POINTER},
    {"ShapeNotANumberCorner",
     [](IDorvik2& e) {
       ShapeParam p = ShapeOf(SHAPE_TYPE_STAR);
       p.ptEnd.x = kNaN;
       return DrawShape(e, p);
     },
     S_OK},
    {"ContourPolygonOfTheLimitsSides",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, INT_MAX)); }, E_OUTOFMEMORY},
    {"ContourPolygonPastFloatResolution",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, (1 << 24) + 1)); }, E_OUTOFMEMORY},
    // Past 2^16 vertices a polygon or star is refused (its outline would
    // move by less than a pixel), its bounds and drawing as its contour.
    {"ContourPolygonPastTheVertexLimit",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, (1 << 16) + 1)); }, E_OUTOFMEMORY},
    {"ContourStarPastTheVertexLimit",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_STAR, (1 << 15) + 1)); }, E_OUTOFMEMORY},
    {"ShapePolygonPastTheVertexLimit",
     [](IDorvik2& e) { return DrawShape(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, (1 << 16) + 1)); }, S_OK},
    {"ContourPolygonAtTheVertexLimit",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_REGULARPOLYGON, 1 << 16)); }, S_OK},
    {"ContourStarOfTheLimitsPoints",
     [](IDorvik2& e) { return Contour(e, ShapeOf(SHAPE_TYPE_STAR, INT_MAX)); }, E_OUTOFMEMORY},
    {"HitTestNotANumberPoint",
     [](IDorvik2& e) {
       ShapeParam p = ShapeOf(SHAPE_TYPE_REGULARPOLYGON);
       // The hit flag is not looked at; the row asks only that the call returns S_OK.
       bool hit = false;
       return e.ShapeHitTest(&p, Point{kNaN, 3}, &hit);
     },
     S_OK},
    {"HitTestInfinitePoint",
     [](IDorvik2& e) {
       // The contour of this same star is refused with E_OUTOFMEMORY, but the hit test has to
       // answer S_OK.
       ShapeParam p = ShapeOf(SHAPE_TYPE_STAR, INT_MAX);
       bool hit = false;
       return e.ShapeHitTest(&p, Point{3, std::numeric_limits<float>::infinity()}, &hit);
     },
     S_OK},
    // Brush (slots 13 to 17).
    {"StrokeNullPixels", [](IDorvik2& e) { return Stroke(e, [](BufferData& t) { t.pBuffer = nullptr; }); },
     E_INVALIDARG},
    {"StrokeNegativeStride", [](IDorvik2& e) { return Stroke(e, [](BufferData& t) { t.nStride = -4 * kSide; }); },
     E_INVALIDARG},
    {"StrokeSidesAtTheLimit",
     [](IDorvik2& e) {
       return Stroke(e, [](BufferData& t) {
         // The stride stays at 128, so the record contradicts itself, and four times this width no
         // longer fits 32 bits.
         t.nWidth = INT_MAX;
         t.nHeight = INT_MAX;
       });
     },
     E_INVALIDARG},
    {"BrushSettingsAtTheLimit",
     [](IDorvik2& e) {
       BrushParam b;
       b.nBrushSize = INT_MAX;
       b.nHardness = INT_MIN;
       b.nOpacity = INT_MAX;
       b.crBrush.A = INT_MAX;
       // No stroke follows, so S_OK shows that the settings are accepted and says nothing about
       // drawing with them.
       return e.SetBrushParam(&b);
     },
     S_OK},
    {"RecordedStrokeNullPointList",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       StrokeParam s;
       // Claims 2147483647 points and sets no list to hold them.
       s.nPositionCount = INT_MAX;
       return e.DrawStroke(&out.data, &s);
     },
     E_INVALIDARG},
    {"RecordedStrokeNotANumberPoints",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       // Not-a-number in x alone, in y alone and in both, so each coordinate is tried with and
       // without a sound partner.
       Point points[3] = {{kNaN, 1}, {4, kNaN}, {kNaN, kNaN}};
       StrokeParam s;
       s.nPositionCount = 3;
       s.pPositionList = points;
       return e.DrawStroke(&out.data, &s);
     },
     S_OK},
    {"RecordedStrokeInfinitePoints",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       const float inf = std::numeric_limits<float>::infinity();
       // The distance between these points is infinite, so a walk along it in fixed steps would
       // never end. The row expects a refusal, unlike the not-a-number points above, which are
       // accepted.
       Point points[2] = {{-inf, 1}, {inf, 9}};
       StrokeParam s;
       s.nPositionCount = 2;
       s.pPositionList = points;
       return e.DrawStroke(&out.data, &s);
     },
     E_OUTOFMEMORY},
    {"RecordedStrokeOutputStrideBelowTheRow",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       // One pixel too wide: 33 pixels need 132 bytes and the stride is 128. This checks the exact
       // edge of the comparison.
       out.data.nWidth = kSide + 1;
       Point points[2] = {{4, 4}, {40, 40}};
       StrokeParam s;
       s.nPositionCount = 2;
       s.pPositionList = points;
       return e.DrawStroke(&out.data, &s);
     },
     E_INVALIDARG},
    {"RecordedStrokeMaskOfRowsWithoutPixels",
     [](IDorvik2& e) {
       Picture out(kSide, kSide), mask(kSide, kSide, 1);
       // A width of -5 leaves no pixel in a row, so none of the claimed rows needs a byte read.
       // The call succeeds although the stride is negative too.
       mask.data.nWidth = -5;
       mask.data.nHeight = INT_MAX;
       mask.data.nStride = -kSide;
       Point points[2] = {{4, 4}, {20, 20}};
       StrokeParam s;
       s.nPositionCount = 2;
       s.pPositionList = points;
       s.pBufMask = &mask.data;
       return e.DrawStroke(&out.data, &s);
     },
     S_OK},
    {"RecordedStrokeMaskStrideBelowTheRow",
     [](IDorvik2& e) {
       Picture out(kSide, kSide), mask(kSide, kSide, 1);
       // This mask has real columns, 32 bytes a row against a stride of 2, so it is refused where
       // the mask without pixels is accepted.
       mask.data.nStride = 2;
       Point points[2] = {{4, 4}, {20, 20}};
       StrokeParam s;
       s.nPositionCount = 2;
       s.pPositionList = points;
       s.pBufMask = &mask.data;
       return e.DrawStroke(&out.data, &s);
     },
     E_INVALIDARG},
    // Layer styles (slots 48 to 52).
    {"StylesShadowSizeAtTheLimit",
     [](IDorvik2& e) { return Styles(e, [](LayerStylesParam& p) { p.shadowParam.size = INT_MAX; }); },
     E_OUTOFMEMORY},
    {"StylesBorderSizeAtTheLimit",
     [](IDorvik2& e) { return Styles(e, [](LayerStylesParam& p) { p.borderParam.size = INT_MAX; }); },
     E_OUTOFMEMORY},
    {"StylesShadowDistanceAtTheLimit",
     [](IDorvik2& e) { return Styles(e, [](LayerStylesParam& p) { p.shadowParam.distance = INT_MAX; }); }, S_OK},
    // A layer record claiming 2^28 x (2^31 - 1) pixels over one of 32 x 32:
    // its working planes are past any machine's memory, so the call is
    // refused before a row is read.
    {"StylesLayerOfTwoToTheSixtyOneBytes",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide);
       Huge(layer.data);
       LayerStylesParam p{};
       p.shadow_opacity = p.border_opacity = 50;
       p.borderParam.size = 2;
       return e.ApplyLayerStyles(&layer.data, &p);
     },
     E_OUTOFMEMORY},
    {"ShadowFromALayerOfTwoToTheSixtyOneBytes",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide), out(kSide, kSide);
       // Only the source record is inflated; the output is a sound 32 x 32 picture.
       Huge(layer.data);
       DropShadowParam p{Color{0, 0, 0, 255}, 3, 2, 45};
       return e.Shadow(&layer.data, &out.data, &p);
     },
     E_OUTOFMEMORY},
    {"BorderFromALayerOfTwoToTheSixtyOneBytes",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide), out(kSide, kSide);
       Huge(layer.data);
       BorderParam p{Color{0, 0, 0, 255}, 2};
       return e.Border(&layer.data, &out.data, &p);
     },
     E_OUTOFMEMORY},
    {"StylesLayerWithoutColumnsOfManyRows",
     [](IDorvik2& e) {
       return Styles(e, [](LayerStylesParam& p) { p.shadowParam.size = 2; }, [](BufferData& b) {
         // The rows hold no bytes, but there are 2147483647 of them, so work done row by row would
         // count against the time limit.
         b.nWidth = b.nStride = 0;
         b.nHeight = INT_MAX;
       });
     },
     S_OK},
    {"BorderRegionOfTwoToTheSixtyTwoCells",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide), out(kSide, kSide);
       // The region claims about 2^62 cells while the width and height stay at 32. An oversized
       // region succeeds here, whereas an oversized width and height, in the rows above, is
       // refused.
       layer.data.rectROI = Rect{0, 0, INT_MAX, INT_MAX};
       BorderParam p{Color{0, 0, 0, 255}, 2};
       return e.Border(&layer.data, &out.data, &p);
     },
     S_OK},
    {"TextLayerOfANegativeWidthAtTheLimit",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       // The width is -1073741825; times 4 that is -4294967300, which cut to 32 bits becomes -4.
       out.data.nWidth = INT_MIN / 2 - 1;  // four times it is past 32 bits
       // S_FALSE differs from the expected E_FAIL, so a failure to set the text fails the row and
       // cannot pass for the refusal under test.
       if (e.SetTextString(L"Hi") < 0) return S_FALSE;
       return e.RenderText(&out.data);
     },
     E_FAIL},
    {"BorderRegionWiderThanSixtyFourBits",
     [](IDorvik2& e) {
       Picture layer(kSide, kSide), out(kSide, kSide);
       // Where long has 64 bits, right minus left is 2^64 - 1, which a signed 64-bit difference
       // cannot hold.
       layer.data.rectROI = Rect{LONG_MIN, 0, LONG_MAX, kSide};
       BorderParam p{Color{0, 0, 0, 255}, 2};
       return e.Border(&layer.data, &out.data, &p);
     },
     E_OUTOFMEMORY},
    {"ShadowInfoSizeAtTheLimit",
     [](IDorvik2& e) {
       DropShadowParam p{Color{0, 0, 0, 255}, INT_MAX, INT_MAX, INT_MIN};
       ShadowInfo info{};
       return e.QueryShadowInfo(info, &p);
     },
     S_OK},
    {"ShadowInfoSizeAtTheLowLimit",
     [](IDorvik2& e) {
       DropShadowParam p{Color{0, 0, 0, 255}, INT_MIN, INT_MIN, INT_MAX};
       ShadowInfo info{};
       const HRESULT hr = e.QueryShadowInfo(info, &p);
       // The only row that checks an output value as well as the code: the size must come back as
       // INT_MIN, unwrapped. Both kinds of mismatch are reported as E_FAIL, so the original code
       // is not visible in the failure.
       return hr == S_OK && info.extend_size == INT_MIN ? S_OK : E_FAIL;
     },
     S_OK},
    {"BorderInfoSizeAtTheLimit",
     [](IDorvik2& e) {
       BorderParam p{Color{0, 0, 0, 255}, INT_MAX};
       BorderInfo info{};
       return e.QueryBorderInfo(info, &p);
     },
     S_OK},
    // Gradient (slot 12) and fill (slot 8).
    {"GradientOutputRegionPastItsBuffer",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       // Reaches past the picture on every side, the negative origin included. The gradient is
       // expected to succeed, whereas the blend refuses a negative origin.
       out.data.rectROI = Rect{-100, -100, 4000, 4000};
       GradientParam g;
       g.BeginPoint = Point{0, 0};
       g.EndPoint = Point{30, 30};
       return e.GenerateGradient(&out.data, &g);
     },
     S_OK},
    {"GradientNotANumberPoints",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       GradientParam g;
       // One bad coordinate in each point, on different axes, makes the difference between the
       // points not a number in both x and y.
       g.BeginPoint = Point{kNaN, 0};
       g.EndPoint = Point{30, kNaN};
       return e.GenerateGradient(&out.data, &g);
     },
     S_OK},
    {"FillNullSourcePixels",
     [](IDorvik2& e) {
       Picture out(kSide, kSide), in(kSide, kSide);
       in.data.pBuffer = nullptr;
       FillToolParam f;
       f.pBufIn = &in.data;
       f.ApplyROI = Rect{0, 0, kSide, kSide};
       return e.Fill(&out.data, &f);
     },
     E_POINTER},
    {"FillSourceStrideBelowTheRow",
     [](IDorvik2& e) {
       Picture out(kSide, kSide), in(kSide, kSide);
       // 4 bytes a row for pixels that need 128. The code expected from the fill is E_FAIL, not
       // the E_INVALIDARG that other slots give for a short stride.
       in.data.nStride = 4;
       FillToolParam f;
       f.pBufIn = &in.data;
       f.ApplyROI = Rect{0, 0, kSide, kSide};
       return e.Fill(&out.data, &f);
     },
     E_FAIL},
    // Masks (slots 1 to 3) and the transform (slot 20).
    {"FeatherRadiusAtTheLimit",
     [](IDorvik2& e) {
       Picture mask(kSide, kSide, 1);
       // A kernel of this radius would span 2^32 - 1 cells, so success inside the bounds means the
       // work does not grow with the radius as given.
       FeatherParam f{INT_MAX};
       return e.FeatherMask(&mask.data, &f);
     },
     S_OK},
    {"MergeMaskRegionPastItsBuffer",
     [](IDorvik2& e) {
       Picture mask(kSide, kSide, 1), other(kSide, kSide, 1);
       // Both rectangles run from -50 to 5000 over masks of 32 x 32, and the call is expected to
       // succeed.
       SelectionMergeParam m{MERGE_ADD, Rect{-50, -50, 5000, 5000}, Rect{-50, -50, 5000, 5000}};
       return e.MergeMask(&mask.data, &other.data, &m);
     },
     S_OK},
    {"MergeMaskStrideBelowTheRow",
     [](IDorvik2& e) {
       Picture mask(kSide, kSide, 1), other(kSide, kSide, 1);
       // The stride is negative here, not merely short, and the rectangles are sound, so the
       // refusal comes from the stride.
       other.data.nStride = -kSide;
       SelectionMergeParam m{MERGE_ADD, Rect{0, 0, kSide, kSide}, Rect{0, 0, kSide, kSide}};
       return e.MergeMask(&mask.data, &other.data, &m);
     },
     E_INVALIDARG},
    {"TransformNullSource",
     [](IDorvik2& e) {
       Picture out(kSide, kSide);
       TransformToolParam t{};
       // The matrix is made valid so that the source left unset is what the call answers to.
       Identity(t.TransformMatrix);
       return e.Transform(&out.data, &t);
     },
     E_POINTER},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileRecords : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRecords, AnswersWithoutTouchingMemoryOutsideTheRecords) {
  const HostileCase& c = GetParam();
  // Runs the row in a child with a memory bound built from 256 MiB and a limit of 10, so a crash
  // or a runaway loop ends the child and the remaining rows still run.
  const vxtest::BoundedResult r = vxtest::RunBounded(
      [&]() -> int64_t {
        // The engine is made inside the child, so each row starts from a fresh one and its
        // allocations fall under the bound.
        std::unique_ptr<CDorvik> engine(new CDorvik);
        return c.call(*engine);
      },
      vxtest::MemoryBound(int64_t{256} << 20), 10);
  // Must come before the value is compared, because a child that was killed has returned no result
  // to compare.
  ASSERT_TRUE(r.finished) << "signal " << r.signal << ", memory growth " << r.peakGrowth;
  // The code travels as an int64_t and is narrowed back to HRESULT before the comparison.
  EXPECT_EQ(static_cast<HRESULT>(r.value), c.expected);
}

// The last argument names each test after its row, so a single row can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Slots, HostileRecords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace dorvik_hostile_test
