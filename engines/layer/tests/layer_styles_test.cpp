// The layer-styles tool: the room and placement answers, the margins and
// blur radii, Process against a model built from the styles' steps (the
// shift through a stand-in translation member of the transform tool, the
// box blur and disc models, the composition through the blend tool), the
// off paths, the silhouette and colour bytes, the failures, Shadow and
// Border drawn alone, and slots 48 to 52 of the staged plug-in.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BlendImage.h"
#include "FailingNew.h"
#include "MaskPlane.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikInterfaces.h"
#include "layer/edit/LayerStylesTool.h"
#include "layer/edit/MaskTool.h"
#include "layer/transform/TransformTool.h"
#include "SlotCall.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTransformToolTestAccess {
 public:
  static void SetAllMembers(CTransformTool& tool, CTransformTool::Member member) {
    for (int k = 0; k < BLEND_MODE_TOTAL; ++k) tool.m_fnMembers[k] = tool.m_fnMembersSSE4[k] = member;
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace dorvik_layer_styles_test {

using namespace Dorvik;
using blendtest::Image;
using maskplane::ModelBlur;
using maskplane::Plane;

// A stand-in mask-target member: each target sample taken from the source
// sample its inverse translation names (rounded), others left alone.
int ShiftMember(void* task, int* result) {
  auto* t = static_cast<TransformTaskParam*>(task);
  const BufferData& s = *t->pBufSrc;
  BufferData& d = *t->pBufDst;
  // Elements 12 and 13 of the inverse matrix hold the way back to the source. For a shift 5 rows
  // down the inverse is (0, -5), so target row 20 reads source row 15.
  const long ox = std::lround(t->InverseMatrix[12]), oy = std::lround(t->InverseMatrix[13]);
  for (long y = t->rectBlock.top; y < t->rectBlock.bottom; ++y)
    for (long x = t->rectBlock.left; x < t->rectBlock.right; ++x) {
      const long sx = x + ox, sy = y + oy;
      if (sx >= 0 && sy >= 0 && sx < s.nWidth && sy < s.nHeight)
        d.pBuffer[y * d.nStride + x] = s.pBuffer[sy * s.nStride + sx];
    }
  *result = S_OK;
  return S_OK;
}

// Reports the failure both through the result pointer and as the return value, so it is seen
// whichever of the two the caller reads.
int FailingMember(void*, int* result) {
  *result = E_FAIL;
  return E_FAIL;
}

// Member order matters: the tools take the address of the pool, and styles takes those of the
// other three. Destruction runs in reverse, so nothing is left pointing at a tool or pool that is
// already gone.
struct Tools {
  LayerWorkerPool pool;
  CBlendTool blend{&pool};
  CMaskTool mask{&pool};
  CTransformTool transform{&pool};
  CLayerStylesTool styles{&pool, &blend, &mask, &transform};
  explicit Tools(bool sse4, CTransformTool::Member member = &ShiftMember) {
    EXPECT_EQ(pool.Initialize(4), S_OK);
    const signed char c = sse4 ? 1 : 0;
    blend.EnableSSE4(c);
    mask.EnableSSE4(c);
    transform.EnableSSE4(c);
    styles.EnableSSE4(c);
    // Comes last, so that none of the set-up calls above can put another member back into the
    // tables.
    CTransformToolTestAccess::SetAllMembers(transform, member);
  }
};

// The model of the styles' steps.
int Clamp(int r, int w, int h) {
  // Keeps the blur window of 2r + 1 samples within the shorter side. With a side of 10, radius 5
  // becomes (10 - 1) / 2 = 4, a window of 9; with a side of 11 it stays 5. A side of 1 or 2 gives
  // 0, which Blurred takes as no pass.
  const int m = std::min(w, h);
  return 2 * r >= m ? (m - 1) / 2 : r;
}

// Two box passes whose radii add up to the size: size 10 gives 4 and 6, size 4 gives 1 and 3. Size
// 0 or less still gets one pass of radius 1, because r1 has a floor of 1 while r2 falls to 0.
Plane<uint8_t> Blurred(Plane<uint8_t> p, int size) {
  const int s = std::max(size, 0);
  const int r1 = std::max(1, 2 * s / 5), r2 = std::max(0, s - r1);
  for (int r : {r1, r2})
    if (r >= 1 && Clamp(r, p.w, p.h) >= 1) p = ModelBlur(p, Clamp(r, p.w, p.h));
  return p;
}

// Disc row k of radius r spans trunc(sqrt(k (2r - k))) to either side.
bool DiscTouches(const Plane<uint8_t>& m, int cx, int cy, int r) {
  // Row k lies k - r rows from the centre. For r = 3 the half-widths are 0, 2, 2, 3, 2, 2, 0, so
  // the top and bottom rows are a single sample. Positions outside the plane count as clear.
  for (int k = 0; k <= 2 * r; ++k) {
    const int d = int(std::sqrt(double(k) * (2.0 * r - k)));
    for (int dx = -d; dx <= d; ++dx) {
      const int x = cx + dx, y = cy + k - r;
      if (x >= 0 && y >= 0 && x < m.w && y < m.h && m.at(x, y)) return true;
    }
  }
  return false;
}

// The colour's own alpha is ignored and v is stored instead. The casts keep the low eight bits of
// each channel, so 300 becomes 44. The index i counts packed four-byte pixels, row after row.
void Paint(Image& im, int i, const Color& c, uint8_t v) {
  uint8_t* p = im.bytes.data() + size_t(i) * 4;
  p[0] = uint8_t(c.B);
  p[1] = uint8_t(c.G);
  p[2] = uint8_t(c.R);
  p[3] = v;
}

// Rebuilds the expected picture the slow way: alpha and silhouette are copied into planes with a
// margin, shadow and border are painted from them into images of the layer's size, and these are
// blended under the layer itself. The blend tool is the caller's, so its arithmetic is common to
// both sides of the comparison.
Image Reference(const Image& L, const LayerStylesParam& P, CBlendTool& blend) {
  const int W = L.w, H = L.h;
  const int S = 5 * std::max(P.shadowParam.size, 0) / 2;
  // The margin takes both sizes whether or not the style is switched on. Shadow size 4 with border
  // 3 gives S = 10 and E = 10, so a 48 x 48 layer gets 68 x 68 planes. The plane size also feeds
  // the radius limit in Clamp.
  const int E = std::max(S, std::max(P.borderParam.size, 0));
  Plane<uint8_t> alpha(W + 2 * E, H + 2 * E), mask(W + 2 * E, H + 2 * E);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The shadow keeps the graded alpha, while for the border any alpha above 0 counts as solid.
      alpha.at(E + x, E + y) = L.get(x, y)[3];
      mask.at(E + x, E + y) = L.get(x, y)[3] ? 255 : 0;
    }
  Image canvas(W, H);
  canvas.data.rectROI = L.data.rectROI;
  std::vector<std::pair<const Image*, int>> list;
  Image shadow(W, H), border(W, H);
  shadow.data.rectROI = border.data.rectROI = L.data.rectROI;
  if (P.shadow_opacity != 0) {
    const float theta = float(P.shadowParam.angle) / 180.0f * 3.1415927f;
    // The shadow falls away from the light: angle 0 moves it left and angle 90 moves it down.
    // Distance 7 at 135 degrees gives 4.95 on both axes, rounded to 5 right and 5 down.
    const long dx = std::lround(-float(P.shadowParam.distance) * std::cos(theta));
    const long dy = std::lround(float(P.shadowParam.distance) * std::sin(theta));
    Plane<uint8_t> shifted(alpha.w, alpha.h);
    for (int y = 0; y < alpha.h; ++y)
      for (int x = 0; x < alpha.w; ++x) {
        // Each sample is fetched from where it came from; one whose source lies outside the plane
        // is not written.
        const long sx = x - dx, sy = y - dy;
        if (sx >= 0 && sy >= 0 && sx < alpha.w && sy < alpha.h) shifted.at(x, y) = alpha.at(int(sx), int(sy));
      }
    const Plane<uint8_t> blurred = Blurred(shifted, P.shadowParam.size);
    // The blur ran over the padded plane, so a shadow can spread through the margin; here the
    // margin is cut off again. Samples of 0 are skipped, which leaves those pixels as the image
    // was created.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (const uint8_t v = blurred.at(E + x, E + y)) Paint(shadow, y * W + x, P.shadowParam.color, v);
    list.push_back({&shadow, std::min(P.shadow_opacity, 100)});
  }
  // A border needs both a nonzero opacity and a positive size. Without the size test a disc of
  // radius 0 would touch each solid pixel and paint the silhouette itself.
  if (P.border_opacity != 0 && P.borderParam.size > 0) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (DiscTouches(mask, E + x, E + y, P.borderParam.size)) Paint(border, y * W + x, P.borderParam.color, 255);
    list.push_back({&border, std::min(P.border_opacity, 100)});
  }
  list.push_back({&L, 100});
  // The list runs from bottom to top: shadow, border, layer. Another order would let the shadow or
  // border cover the layer's own pixels.
  for (const auto& [image, opacity] : list) {
    BlendParam p;
    p.enBlendMode = BLEND_MODE_NORMAL;
    p.nOpacity = opacity;
    p.bOpaqueBackground = false;
    EXPECT_EQ(blend.Process(image->data, canvas.data, p), S_OK);
  }
  return canvas;
}

// A packed 48 x 48 layer with a 16 x 16 opaque square at (16, 16).
Image SquareLayer(int side = 48, int at = 16, int square = 16) {
  Image L(side, side);
  // Blue follows x and green follows y, so a pixel taken from the wrong place shows up in the
  // bytes.
  for (int y = at; y < at + square; ++y)
    for (int x = at; x < at + square; ++x) L.set(x, y, {30 + x, 60 + y, 90, 255});
  return L;
}

// Six ints in a row, with the shadow's opacity ahead of the border's size: swapped arguments still
// compile.
LayerStylesParam Styles(int shadowSize, int distance, int angle, int shadowOpacity, int borderSize,
                        int borderOpacity) {
  LayerStylesParam p{};
  p.shadowParam.color = Color{10, 20, 30, 255};
  p.shadowParam.size = shadowSize;
  p.shadowParam.distance = distance;
  p.shadowParam.angle = angle;
  p.borderParam.color = Color{200, 100, 50, 255};
  p.borderParam.size = borderSize;
  p.shadow_opacity = shadowOpacity;
  p.border_opacity = borderOpacity;
  return p;
}

TEST(LayerStyles, QueriesGiveTheRoomAndTheShift) {
  Tools t(false);
  ShadowInfo info;
  // The 7s reveal which elements the query writes: 12 and 13 change, the other fourteen must stay.
  for (float& m : info.transform_matrix) m = 7;
  DropShadowParam shadow{{}, 7, 5, 90};
  ASSERT_EQ(t.styles.QueryShadowInfo(info, &shadow), S_OK);
  // 5 * 7 / 2 = 17 in integer arithmetic.
  EXPECT_EQ(info.extend_size, 17);
  // Compared with a tolerance because the float cosine of 90 degrees is a tiny nonzero number.
  EXPECT_NEAR(info.transform_matrix[12], 0.0f, 1e-6);
  EXPECT_EQ(info.transform_matrix[13], 5.0f);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(info.transform_matrix[k], 7.0f) << k;
  for (int k = 14; k < 16; ++k) EXPECT_EQ(info.transform_matrix[k], 7.0f) << k;
  shadow.size = -3;  // the room of a negative size is negative too, truncated toward zero
  ASSERT_EQ(t.styles.QueryShadowInfo(info, &shadow), S_OK);
  EXPECT_EQ(info.extend_size, -7);
  shadow.angle = 0;
  ASSERT_EQ(t.styles.QueryShadowInfo(info, &shadow), S_OK);
  EXPECT_EQ(info.transform_matrix[12], -5.0f);
  EXPECT_EQ(info.transform_matrix[13], 0.0f);
  BorderInfo border{};
  BorderParam b{{}, 7};
  ASSERT_EQ(t.styles.QueryBorderInfo(border, &b), S_OK);
  EXPECT_EQ(border.extend_size, 7);
  EXPECT_EQ(t.styles.QueryShadowInfo(info, nullptr), E_POINTER);
}

TEST(LayerStyles, MarginsAndRadii) {
  struct Row {
    int size, S, r1, r2;
  };
  // The extent follows a negative size below zero, 5 * -3 / 2 = -7, while the radii treat it as 0
  // and give 1 and 0. Size 1 has 2 * 1 / 5 = 0, raised to 1, which leaves nothing for the second
  // pass.
  for (const Row& row : {Row{10, 25, 4, 6}, Row{1, 2, 1, 0}, Row{0, 0, 1, 0}, Row{-4, -10, 1, 0}, Row{-3, -7, 1, 0}}) {
    // No row expects -1, so a radius that is not written fails the check.
    int r1 = -1, r2 = -1;
    layer_styles::BlurRadii(row.size, r1, r2);
    EXPECT_EQ(layer_styles::ShadowExtent(row.size), row.S) << row.size;
    EXPECT_EQ(r1, row.r1) << row.size;
    EXPECT_EQ(r2, row.r2) << row.size;
  }
  // The larger of shadow extent and border size wins, 25 against 30 and then 25 against 3, with a
  // floor of 0 when both are negative.
  EXPECT_EQ(layer_styles::Margin(Styles(10, 0, 0, 50, 30, 50)), 30);
  EXPECT_EQ(layer_styles::Margin(Styles(10, 0, 0, 50, 3, 50)), 25);
  EXPECT_EQ(layer_styles::Margin(Styles(-10, 0, 0, 50, -3, 50)), 0);
}

TEST(LayerStyles, ProcessGivesTheModelsBytes) {
  const LayerStylesParam cases[] = {
      Styles(4, 5, 90, 60, 0, 0),     // shadow alone
      Styles(0, 0, 0, 0, 3, 100),     // border alone
      Styles(4, 5, 90, 60, 3, 100),   // both
      Styles(10, 7, 135, 80, 30, 45), // the border's room the larger
      Styles(0, 0, 0, 0, 0, 0),       // neither
      Styles(0, 0, 0, 0, 0, 50),      // a border of size 0
  };
  for (bool sse4 : {false, true}) {
    if (sse4 && !blendtest::HaveSSE4()) continue;
    Tools t(sse4);
    for (const LayerStylesParam& P : cases) {
      Image L = SquareLayer();
      // Taken before Process, which overwrites the layer in place.
      const Image want = Reference(L, P, t.blend);
      // The cast passes a const case through a non-const pointer. Process must not write to it:
      // that would be undefined behaviour, and the SSE4 round uses the same cases again.
      ASSERT_EQ(t.styles.Process(&L.data, const_cast<LayerStylesParam*>(&P)), S_OK);
      EXPECT_EQ(L.bytes, want.bytes) << "sse4 " << sse4 << " shadow " << P.shadowParam.size << " border "
                                     << P.borderParam.size << "/" << P.border_opacity;
    }
  }
}

TEST(LayerStyles, OffPathsBlendTheLayerAloneAndZeroOutsideTheRegion) {
  Tools t(false);
  // Each style is off for its own reason: opacity 0 in spite of a size, or size 0 in spite of an
  // opacity.
  for (const LayerStylesParam& P : {Styles(4, 5, 90, 0, 3, 0), Styles(4, 5, 90, 0, 0, 50)}) {
    Image L = SquareLayer();
    L.data.rectROI = {8, 8, 40, 40};
    const Image before(L);
    ASSERT_EQ(t.styles.Process(&L.data, const_cast<LayerStylesParam*>(&P)), S_OK);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        // The region's right and bottom are exclusive, so column 40 and row 40 already expect
        // zeros.
        const bool inside = x >= 8 && x < 40 && y >= 8 && y < 40;
        const std::array<int, 4> want = inside ? before.get(x, y) : std::array<int, 4>{0, 0, 0, 0};
        EXPECT_EQ(L.get(x, y), want) << x << "," << y;
      }
  }
}

TEST(LayerStyles, AFaintPixelGrowsABorderInTheColoursLowBytes) {
  Tools t(false);
  Image L(21, 21);
  L.set(10, 10, {0, 0, 0, 1});
  LayerStylesParam P = Styles(0, 0, 0, 0, 3, 100);
  // Low bytes: 300 gives 44, 257 gives 1 and 511 gives 255. The colour's alpha of 9 must not
  // appear, as a border pixel gets 255.
  P.borderParam.color = Color{300, 257, 511, 9};
  ASSERT_EQ(t.styles.Process(&L.data, &P), S_OK);
  EXPECT_EQ(L.get(12, 10), (std::array<int, 4>{44, 1, 255, 255}));
  // Exactly 3 rows below the pixel, where the disc is one sample wide, so this is the border's
  // outermost point in that direction. At (14, 10) the distance is 4 and nothing may be drawn.
  EXPECT_EQ(L.get(10, 13), (std::array<int, 4>{44, 1, 255, 255}));
  EXPECT_EQ(L.get(14, 10)[3], 0);
}

TEST(LayerStyles, FailuresLeaveTheLayerUnchanged) {
  LayerStylesParam P = Styles(4, 5, 90, 60, 3, 100);
  {
    Tools t(false, &FailingMember);
    Image L = SquareLayer();
    const Image before(L);
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.styles.Process(&L.data, &P), E_FAIL);
    const std::string out = testing::internal::GetCapturedStdout();
    // The error is reported at each level on its way up, so the line of the failed shift must come
    // before the line of the shadow step that contains it.
    const size_t shift = out.find(
        "[Assert] m_TransformTool.Process(&bufAlpha, &blurBuf, transformParam.TransformMatrix) , Error! hr=80000008");
    const size_t step =
        out.find("[Assert] m_fnProduceShadowBuf(shadowBuf, bufAlpha, pStylesParam->shadowParam) , Error! hr=80000008");
    EXPECT_NE(shift, std::string::npos) << out;
    EXPECT_NE(step, std::string::npos) << out;
    EXPECT_LT(shift, step);
    EXPECT_EQ(L.bytes, before.bytes);
  }
  Tools t(false);
  {
    // The second blend of the composition (the border) fails.
    static int blends = 0;
    // A static keeps its value when the test is repeated in one process, so the count is set back
    // first. It is static so that the lambda can use it without a capture.
    blends = 0;
    t.styles.SetBlendForTest([](CBlendTool* tool, const BufferData& layer, BufferData& canvas,
                                const BlendParam& param) -> HRESULT {
      return ++blends == 2 ? E_FAIL : tool->Process(layer, canvas, param);
    });
    Image L = SquareLayer();
    const Image before(L);
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.styles.Process(&L.data, &P), E_FAIL);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[Assert] m_BlendTool.Process(vecBlendBufs[i], vecBlendBufs[0] , &blendParam) , Error! hr=80000008"),
        std::string::npos)
        << out;
    // Stops at two: after the border fails, the layer itself is no longer blended.
    EXPECT_EQ(blends, 2);
    EXPECT_EQ(L.bytes, before.bytes);
    // Without this the cases below would go on through the counting lambda.
    t.styles.SetBlendForTest(nullptr);
  }
  for (int calls : {0, 1, 2, 3}) {
    Image L = SquareLayer();
    const Image before(L);
    // The layers are built before this call because their own allocations must succeed, and
    // FailNone ends it before the next round builds new ones.
    failnew::FailAfter(calls);
    EXPECT_EQ(t.styles.Process(&L.data, &P), E_OUTOFMEMORY) << calls;
    failnew::FailNone();
    EXPECT_EQ(L.bytes, before.bytes) << calls;
  }
  Image L = SquareLayer();
  const Image before(L);
  // The stride is 4 bytes wider than the packed 192. With 40 rows that makes 196 * 40 = 7840
  // bytes, still inside the 9216 of the buffer, so the refusal is about the stride and not about
  // room.
  L.data.nStride = 4 * 48 + 4;
  L.data.nHeight = 40;
  EXPECT_EQ(t.styles.Process(&L.data, &P), E_INVALIDARG);
  L.data.nStride = 4 * 48;
  L.data.nChannelNumber = 3;
  EXPECT_EQ(t.styles.Process(&L.data, &P), E_INVALIDARG);
  L.data.nChannelNumber = 4;
  EXPECT_EQ(t.styles.Process(&L.data, nullptr), E_POINTER);
  EXPECT_EQ(t.styles.Process(nullptr, &P), E_POINTER);
  EXPECT_EQ(L.bytes, before.bytes);
}

TEST(LayerStyles, ShadowAndBorderDrawnAlone) {
  Tools t(false);
  const Image src = SquareLayer(32, 8, 16);
  // Filled with 9 so that a pixel left alone can be told from one written with zeros.
  Image dst(32, 32, 9);
  DropShadowParam shadow{{300, 20, 30, 0}, 4, 9, 45};
  ASSERT_EQ(t.styles.Shadow(const_cast<BufferData*>(&src.data), &dst.data, &shadow), S_OK);
  Plane<uint8_t> alpha(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) alpha.at(x, y) = src.get(x, y)[3];
  // Distance 9 and angle 45 have no part in the expected result: drawn alone, the shadow is the
  // alpha blurred in place, without shift or margin. It replaces the pixel rather than blending
  // with it.
  const Plane<uint8_t> v = Blurred(alpha, 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::array<int, 4> want = v.at(x, y) ? std::array<int, 4>{44, 20, 30, v.at(x, y)}
                                                 : std::array<int, 4>{9, 9, 9, 9};
      EXPECT_EQ(dst.get(x, y), want) << x << "," << y;
    }
  // The region's origin places the reads; a dst larger than the plane
  // reads nothing past it.
  Image offset(src);
  offset.data.rectROI = {4, 2, 32, 32};
  Image big(40, 40, 9);
  ASSERT_EQ(t.styles.Shadow(&offset.data, &big.data, &shadow), S_OK);
  // Pixel (4, 6) reads the plane at (4 + 4, 6 + 2) = (8, 8). Pixel (39, 39) would read (43, 41),
  // past the 32 x 32 plane, and keeps its 9s.
  EXPECT_EQ(big.get(4, 6), dst.get(8, 8));
  EXPECT_EQ(big.get(39, 39), (std::array<int, 4>{9, 9, 9, 9}));
  // A negative origin reads from the plane's first rows and columns on;
  // an output of rows without pixels, or an origin beyond the plane, is
  // drawn at once (nothing to draw).
  offset.data.rectROI = {-3, -5, 32, 32};
  Image shifted(32, 32, 9);
  ASSERT_EQ(t.styles.Shadow(&offset.data, &shifted.data, &shadow), S_OK);
  // Pixel (11, 13) reads (11 - 3, 13 - 5) = (8, 8), while column 2 would read column -1 and stays
  // as it was.
  EXPECT_EQ(shifted.get(11, 13), dst.get(8, 8));
  EXPECT_EQ(shifted.get(2, 31), (std::array<int, 4>{9, 9, 9, 9}));
  BufferData rows = big.data;
  // No pixels to a row but INT_MAX rows: a loop over the rows alone would do two billion empty
  // turns.
  rows.nWidth = rows.nStride = 0;
  rows.nHeight = INT_MAX;
  EXPECT_EQ(t.styles.Shadow(&offset.data, &rows, &shadow), S_OK);
  const Image bigBefore(big);
  // The low 32 bits of 1 << 40 and 1 << 50 are all zero, so an origin cut down to int would look
  // like 0 and draw over big. The last origin is an ordinary one just past the 32 x 32 plane.
  for (const Rect& far : {Rect{-(1L << 40), 0, 0, 0}, Rect{0, 1L << 50, 0, 0}, Rect{100, 100, 0, 0}}) {
    offset.data.rectROI = far;
    ASSERT_EQ(t.styles.Shadow(&offset.data, &big.data, &shadow), S_OK);
  }
  EXPECT_EQ(big.bytes, bigBefore.bytes);

  // Border: the silhouette around the region grown into dst from pixel 0.
  Image framed = SquareLayer(32, 8, 16);
  framed.data.rectROI = {4, 4, 28, 28};
  BorderParam border{{1, 2, 3, 0}, 0};
  Image out(24, 24, 9);
  const Image untouched(out);
  // Size 0 is a success that draws nothing, not an error.
  ASSERT_EQ(t.styles.Border(&framed.data, &out.data, &border), S_OK);
  EXPECT_EQ(out.bytes, untouched.bytes);
  border.size = 2;
  ASSERT_EQ(t.styles.Border(&framed.data, &out.data, &border), S_OK);
  Plane<uint8_t> silhouette(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) silhouette.at(x, y) = framed.get(x, y)[3] ? 255 : 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      // Output pixel (x, y) stands for layer pixel (4 + x, 4 + y). The square covers 8 to 23, so
      // the border reaches 6 to 25 and fits in the region. The square's inside is painted too, as
      // the disc touches there as well.
      const bool grown = DiscTouches(silhouette, 4 + x, 4 + y, 2);
      const std::array<int, 4> want = grown ? std::array<int, 4>{1, 2, 3, 255} : std::array<int, 4>{9, 9, 9, 9};
      EXPECT_EQ(out.get(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(t.styles.Border(&framed.data, nullptr, &border), E_POINTER);
  EXPECT_EQ(t.styles.Shadow(&framed.data, &out.data, nullptr), E_POINTER);

  // A region far longer than dst: dst still takes the region's cells from
  // pixel 0, rows of the region's width, so a taller region draws the same
  // and a wider one draws its first row.
  Image tall(24, 24, 9), wide(24, 24, 9);
  // The region is as wide as dst, 24 cells, so the cells that fit are the same ones as before. The
  // full count, 24 * 2^30, is too large for an int.
  framed.data.rectROI = {4, 4, 28, 4 + (1 << 30)};
  ASSERT_EQ(t.styles.Border(&framed.data, &tall.data, &border), S_OK);
  EXPECT_EQ(tall.bytes, out.bytes);
  framed.data.rectROI = {4, 4, 4 + (1 << 30), 4 + (1 << 30)};
  ASSERT_EQ(t.styles.Border(&framed.data, &wide.data, &border), S_OK);
  // All 576 pixels now come from the region's first row, layer row 4. A disc of radius 2 there
  // reaches down to row 6 and the square starts at row 8, so each pixel expects its 9s.
  for (int i = 0; i < 24 * 24; ++i) {
    const bool grown = DiscTouches(silhouette, 4 + i, 4, 2);
    const std::array<int, 4> want = grown ? std::array<int, 4>{1, 2, 3, 255} : std::array<int, 4>{9, 9, 9, 9};
    EXPECT_EQ(wide.get(i % 24, i / 24), want) << i;
  }
}

TEST(LayerStyles, SlotsOfTheStagedPluginReachTheTool) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;
  Tools t(blendtest::HaveSSE4());

  ShadowInfo info{};
  DropShadowParam shadow{{5, 6, 7, 0}, 7, 5, 0};
  testing::internal::CaptureStdout();
  // The null is cast so that the slot gets a DropShadowParam pointer and not a std::nullptr_t. A
  // failing call logs its entry but no end line.
  EXPECT_EQ(CallSlot(engine, 49, &info, static_cast<DropShadowParam*>(nullptr)), E_POINTER);
  const std::string entryOnly = testing::internal::GetCapturedStdout();
  EXPECT_NE(entryOnly.find("INTERFACE: int CDorvik::QueryShadowInfo(Dorvik::ShadowInfo &, Dorvik::DropShadowParam *)() "
                           ">>> entry"),
            std::string::npos)
      << entryOnly;
  EXPECT_EQ(entryOnly.find("<<< end"), std::string::npos) << entryOnly;
  EXPECT_EQ(CallSlot(engine, 49, &info, &shadow), S_OK);
  EXPECT_EQ(info.extend_size, 17);
  EXPECT_EQ(info.transform_matrix[12], -5.0f);
  EXPECT_EQ(CallSlot(engine, 49, &info, static_cast<DropShadowParam*>(nullptr)), E_POINTER);
  BorderInfo binfo{};
  BorderParam border{{1, 2, 3, 0}, 7};
  EXPECT_EQ(CallSlot(engine, 50, &binfo, &border), S_OK);
  EXPECT_EQ(binfo.extend_size, 7);

  // The border alone through slot 48 and as the tool gives it.
  LayerStylesParam P = Styles(0, 0, 0, 0, 3, 100);
  Image viaSlot = SquareLayer(), direct = SquareLayer();
  testing::internal::CaptureStdout();
  EXPECT_EQ(CallSlot(engine, 48, &viaSlot.data, &P), S_OK);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("INTERFACE: int CDorvik::ApplyLayerStyles(Dorvik::BufferData *, Dorvik::LayerStylesParam *)() "
                     ">>> entry"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("() <<< end"), std::string::npos) << out;
  ASSERT_EQ(t.styles.Process(&direct.data, &P), S_OK);
  EXPECT_EQ(viaSlot.bytes, direct.bytes);

  // Timed under the layer-styles effect; the queries are not timed.
  EXPECT_EQ(CallSlot(engine, 46, true), S_OK);
  unsigned records = 0;
  // Of the slot calls since timing was switched on, this one must leave a record and the border
  // query after it none.
  EXPECT_EQ(CallSlot(engine, 48, &viaSlot.data, &P), S_OK);
  EXPECT_EQ(CallSlot(engine, 50, &binfo, &border), S_OK);
  // A null result asks just for the number of records; the second call below fetches them.
  EXPECT_EQ(CallSlot(engine, 45, EFFECT_ID_LAYERSTYLES, &records, static_cast<PerfResult*>(nullptr)), S_OK);
  // Fatal on a mismatch, because the next call is given room for a single PerfResult.
  ASSERT_EQ(records, 1u);
  PerfResult result{};
  EXPECT_EQ(CallSlot(engine, 45, EFFECT_ID_LAYERSTYLES, &records, &result), S_OK);
  EXPECT_STREQ(result.pPerfName, "ApplyLayerStyles");
  EXPECT_EQ(CallSlot(engine, 46, false), S_OK);

  const Image src = SquareLayer(32, 8, 16);
  Image a(32, 32), b(32, 32);
  // Both images start out alike, so comparing whole buffers also covers the pixels that neither
  // call draws.
  EXPECT_EQ(CallSlot(engine, 51, const_cast<BufferData*>(&src.data), &a.data, &shadow), S_OK);
  ASSERT_EQ(t.styles.Shadow(const_cast<BufferData*>(&src.data), &b.data, &shadow), S_OK);
  EXPECT_EQ(a.bytes, b.bytes);
  Image framed = SquareLayer(32, 8, 16), c(24, 24), d(24, 24);
  framed.data.rectROI = {4, 4, 28, 28};
  border.size = 2;
  EXPECT_EQ(CallSlot(engine, 52, &framed.data, &c.data, &border), S_OK);
  ASSERT_EQ(t.styles.Border(&framed.data, &d.data, &border), S_OK);
  EXPECT_EQ(c.bytes, d.bytes);

  // A layer the tool refuses: its line, its code, no end line.
  Image odd(8, 8);
  // Three channels make the tool refuse the layer; the slot has to hand its code on unchanged.
  odd.data.nChannelNumber = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CallSlot(engine, 48, &odd.data, &P), E_INVALIDARG);
  const std::string refused = testing::internal::GetCapturedStdout();
  EXPECT_NE(refused.find("[Assert] m_LayerStylesTool.Process(pBufInOut, pStylesParam) , Error! hr=80070057"),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("<<< end"), std::string::npos) << refused;
  EXPECT_EQ(CallSlot(engine, 48, &odd.data, static_cast<LayerStylesParam*>(nullptr)), E_POINTER);
}

}  // namespace dorvik_layer_styles_test
