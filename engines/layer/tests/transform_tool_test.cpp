// The transform tool: its matrix updates and point and box mapping against
// hand-worked matrices, and the dispatch of Process (inversion, clipping,
// interpolator preparation, member choice, opacity, stripes on the pool)
// through recording members installed in its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// Gives the tests a way to the tool's two member tables and its interpolator. The tables are
// indexed by blend mode, so an installed function runs when Process dispatches that mode.
class CTransformToolTestAccess {
 public:
  // Replaces one slot and leaves the other table's slot for the same mode alone; a null member
  // makes that mode unserved in the chosen table.
  static void SetMember(CTransformTool& tool, bool sse4, int mode, CTransformTool::Member member) {
    (sse4 ? tool.m_fnMembersSSE4 : tool.m_fnMembers)[mode] = member;
  }
  // Fills the slots of both tables, modes 0 to 27, with one function per table. Two different
  // functions let a test tell from the call which table was consulted.
  static void SetAllMembers(CTransformTool& tool, CTransformTool::Member portable, CTransformTool::Member sse4) {
    for (int k = 0; k < BLEND_MODE_TOTAL; ++k) {
      tool.m_fnMembers[k] = portable;
      tool.m_fnMembersSSE4[k] = sse4;
    }
  }
  // Returns a reference, so a test can plant a value in the interpolator before a run and read it
  // afterwards.
  static CInterpolator& Interpolator(CTransformTool& tool) { return tool.m_Interpolator; }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace dorvik_transform_test {

using namespace Dorvik;
using Access = CTransformToolTestAccess;

// The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix stored in 16
// floats.
void Identity(float* m) {
  for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

// Maps one point with a fresh tool that has no pool, so the result depends on the matrix alone.
// The point is updated in place in the local copy and handed back.
Point Map(float* m, float x, float y) {
  CTransformTool tool(nullptr);
  Point p{x, y};
  EXPECT_EQ(tool.UpdateTransformPoint(p, m), S_OK);
  return p;
}

// ---- matrix updates ----

struct UpdateRow {
  const char* label;
  // Applies one or more updates to a matrix that starts as the identity.
  std::function<void(CTransformTool&, float*)> update;
  std::vector<std::pair<Point, Point>> probes;  // point, where it must land
};

// Each row builds its matrix from the identity and then maps probe points through it. Checking
// points rather than matrix entries shows the order in which appended steps act.
TEST(TransformToolUpdates, StepsAppendOnTheRightAndMapTheProbes) {
  // The float nearest to a quarter turn is not exact, so its cosine is a tiny number rather than
  // 0. The probes are therefore compared within 1e-5.
  const float pi2 = static_cast<float>(M_PI / 2);
  const std::vector<UpdateRow> rows = {
      {"rotate a quarter about the origin",
       [&](CTransformTool& t, float* m) { ASSERT_EQ(t.UpdateRotate(m, pi2, 0, 0), S_OK); },
       {{{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}}},
      {"rotate a quarter about (5, 5)",
       [&](CTransformTool& t, float* m) { ASSERT_EQ(t.UpdateRotate(m, pi2, 5, 5), S_OK); },
       {{{5, 5}, {5, 5}}, {{6, 5}, {5, 6}}}},
      {"scale by 2 about (10, 10)",
       [](CTransformTool& t, float* m) { ASSERT_EQ(t.UpdateScale(m, 2, 2, 10, 10), S_OK); },
       {{{10, 10}, {10, 10}}, {{11, 10}, {12, 10}}, {{10, 9}, {10, 8}}}},
      {"translate, then rotate: the translation acts first",
       [&](CTransformTool& t, float* m) {
         // Traced for (1, 0): the translation gives (4, -4), and the quarter turn, which takes (x,
         // y) to (-y, x), gives (4, 4). In the opposite order the result would be (3, -3), as the
         // next row shows.
         ASSERT_EQ(t.UpdateTranslate(m, 3, -4), S_OK);
         ASSERT_EQ(t.UpdateRotate(m, pi2, 0, 0), S_OK);
       },
       {{{1, 0}, {4, 4}}, {{0, 0}, {4, 3}}}},
      {"rotate, then translate",
       [&](CTransformTool& t, float* m) {
         // Here (1, 0) first turns to (0, 1) and then moves by (3, -4) to (3, -3).
         ASSERT_EQ(t.UpdateRotate(m, pi2, 0, 0), S_OK);
         ASSERT_EQ(t.UpdateTranslate(m, 3, -4), S_OK);
       },
       {{{1, 0}, {3, -3}}}},
      {"deform the unit square onto a trapezoid",
       [](CTransformTool& t, float* m) {
         // Corners are paired by position in the arrays, so (1, 1) must land on (3, 2). The top
         // edge is 4 wide and the opposite one 2, which no affine matrix can produce; the mapping
         // needs the perspective terms.
         Point from[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
         Point to[4] = {{0, 0}, {4, 0}, {3, 2}, {1, 2}};
         ASSERT_EQ(t.UpdateDeform(m, from, to, 4), S_OK);
       },
       {{{0, 0}, {0, 0}}, {{1, 0}, {4, 0}}, {{1, 1}, {3, 2}}, {{0, 1}, {1, 2}}}},
      {"scale, then deform the square onto itself",
       [](CTransformTool& t, float* m) {
         // Deforming the square onto itself adds nothing, so the earlier scale must survive it:
         // (0.5, 2) still goes to (1.5, 6). A deform that replaced the matrix instead of appending
         // to it would return the probe unchanged.
         ASSERT_EQ(t.UpdateScale(m, 3, 3, 0, 0), S_OK);
         Point square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
         ASSERT_EQ(t.UpdateDeform(m, square, square, 4), S_OK);
       },
       {{{1, 1}, {3, 3}}, {{0.5f, 2}, {1.5f, 6}}}},
  };
  for (const UpdateRow& row : rows) {
    CTransformTool tool(nullptr);
    float m[16];
    Identity(m);
    row.update(tool, m);
    for (const auto& [point, expected] : row.probes) {
      const Point p = Map(m, point.x, point.y);
      EXPECT_NEAR(p.x, expected.x, 1e-5) << row.label << " x of (" << point.x << ", " << point.y << ")";
      EXPECT_NEAR(p.y, expected.y, 1e-5) << row.label << " y of (" << point.x << ", " << point.y << ")";
    }
  }
}

// Covers two ways a deform leaves the matrix alone: an identity deform, compared within a
// tolerance, and a refused call, compared byte for byte.
TEST(TransformToolUpdates, IdentityDeformKeepsTheMatrixAndRefusalsKeepItsBytes) {
  CTransformTool tool(nullptr);
  float m[16];
  Identity(m);
  // A rotation about a point off the origin fills both the linear and the translation entries, so
  // a deform that disturbed either part would show.
  ASSERT_EQ(tool.UpdateRotate(m, 0.3f, 2, 7), S_OK);
  float before[16];
  std::memcpy(before, m, sizeof m);
  Point square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(tool.UpdateDeform(m, square, square, 4), S_OK);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], before[k], 1e-6) << k;

  // The snapshot is taken again because the identity deform may have changed the last bits within
  // the 1e-6 allowed above, while the memcmp at the end accepts no difference.
  std::memcpy(before, m, sizeof m);
  // Four corners on one point span no area, so no mapping from them to the square exists. That is
  // a failed computation, E_FAIL, whereas a wrong count or a null array is a bad argument.
  Point zeros[4] = {};
  EXPECT_EQ(tool.UpdateDeform(m, zeros, square, 4), E_FAIL);
  EXPECT_EQ(tool.UpdateDeform(m, square, square, 3), E_INVALIDARG);
  EXPECT_EQ(tool.UpdateDeform(m, square, square, 5), E_INVALIDARG);
  EXPECT_EQ(tool.UpdateDeform(m, nullptr, square, 4), E_INVALIDARG);
  EXPECT_EQ(tool.UpdateDeform(m, square, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
}

// Exact comparison is possible because the matrix starts as the identity and the centre is the
// origin, so no other arithmetic touches these entries. Sine and cosine must be taken in double
// and rounded to float once.
TEST(TransformToolUpdates, RotationTakesSineAndCosineRoundedToFloat) {
  CTransformTool tool(nullptr);
  float m[16];
  Identity(m);
  const float angle = 0.7f;
  ASSERT_EQ(tool.UpdateRotate(m, angle, 0, 0), S_OK);
  const double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
  EXPECT_EQ(m[0], static_cast<float>(c));
  EXPECT_EQ(m[1], static_cast<float>(s));
  EXPECT_EQ(m[4], static_cast<float>(-s));
  EXPECT_EQ(m[5], static_cast<float>(c));
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

// ---- points and boxes ----

TEST(TransformToolBoxes, IntegerBoxesRoundHalvesAwayFromZeroInBothForms) {
  struct Row {
    float tx, ty;
    Rect expected;
  };
  // With a shift of 2.5 the edges 0 and 5 become 2.5 and 7.5, which round to 3 and 8. With -2.5
  // they become -2.5 and 2.5, which round to -3 and 3, so the box grows from 5 to 6 wide.
  const Row rows[] = {{0, 0, {0, 0, 5, 5}}, {2.5f, 2.5f, {3, 3, 8, 8}}, {-2.5f, -2.5f, {-3, -3, 3, 3}}};
  CTransformTool tool(nullptr);
  for (const Row& row : rows) {
    float m[16];
    Identity(m);
    m[12] = row.tx;
    m[13] = row.ty;
    double d[16];
    // Float to double is exact, so both overloads receive the same matrix and must give the same
    // box.
    for (int k = 0; k < 16; ++k) d[k] = m[k];
    Rect single{0, 0, 5, 5}, twice{0, 0, 5, 5};
    ASSERT_EQ(tool.ComputeTransformBoundingBox(single, m), S_OK);
    // The cast selects the overload that takes a double matrix.
    ASSERT_EQ(tool.ComputeTransformBoundingBox(twice, static_cast<const double*>(d)), S_OK);
    for (const Rect& r : {single, twice}) {
      EXPECT_EQ(r.left, row.expected.left) << row.tx;
      EXPECT_EQ(r.top, row.expected.top) << row.tx;
      EXPECT_EQ(r.right, row.expected.right) << row.tx;
      EXPECT_EQ(r.bottom, row.expected.bottom) << row.tx;
    }
  }
}

TEST(TransformToolBoxes, FloatBoxOfAQuarterTurnAndPerspectivePoints) {
  CTransformTool tool(nullptr);
  float m[16];
  Identity(m);
  // The turn takes (x, y) to (-y, x). The box's y range 0 to 20 becomes x from -20 to 0, and its x
  // range 0 to 10 becomes y.
  ASSERT_EQ(tool.UpdateRotate(m, static_cast<float>(M_PI / 2), 0, 0), S_OK);
  RectF r{0, 0, 10, 20};
  ASSERT_EQ(tool.UpdateBoundingBox(r, m), S_OK);
  EXPECT_NEAR(r.left, -20, 1e-5);
  EXPECT_NEAR(r.top, 0, 1e-5);
  EXPECT_NEAR(r.right, 0, 1e-5);
  EXPECT_NEAR(r.bottom, 10, 1e-5);

  // W = 0.5 x + 1: (2, 4) -> (1, 2) in both forms; W = 0 gives infinities.
  float p[16];
  Identity(p);
  // Entry 3 is the share of x in W, which makes the divisor depend on the point.
  p[3] = 0.5f;
  double pd[16];
  for (int k = 0; k < 16; ++k) pd[k] = p[k];
  Point a{2, 4}, b{2, 4};
  ASSERT_EQ(tool.UpdateTransformPoint(a, p), S_OK);
  ASSERT_EQ(tool.UpdateTransformPoint(b, static_cast<const double*>(pd)), S_OK);
  EXPECT_EQ(a, (Point{1, 2}));
  EXPECT_EQ(b, (Point{1, 2}));
  // For x = -2 the divisor is 0.5 * -2 + 1 = 0, and 4 / 0 in floating point is infinity. The call
  // still answers S_OK.
  Point edge{-2, 4};
  ASSERT_EQ(tool.UpdateTransformPoint(edge, p), S_OK);
  EXPECT_TRUE(std::isinf(edge.y));
  // A box through W = 0 stays defined: the ends of the 32-bit range.
  Rect through{-2, 0, 4, 4};
  // The corners at x = -2 have W = 0: -2 / 0 runs to minus infinity and 4 / 0 to plus infinity.
  // Converting an infinity to an integer is undefined in C++, so the tool has to clamp before it
  // converts.
  ASSERT_EQ(tool.ComputeTransformBoundingBox(through, p), S_OK);
  EXPECT_EQ(through.left, INT32_MIN);
  EXPECT_EQ(through.bottom, INT32_MAX);
}

TEST(TransformToolBoxes, BlockRectsSplitAlongXWithTheRestLast) {
  const Rect clip{0, 5, 10, 100};
  // A width of 10 over 4 blocks gives 10 / 4 = 2 for each, and the last block takes what is left,
  // from 6 to 10. The stripes meet without a gap or an overlap.
  const long lefts[] = {0, 2, 4, 6}, rights[] = {2, 4, 6, 10};
  for (int i = 0; i < 4; ++i) {
    const Rect b = CTransformTool::GetBlockRect(clip, i, 4);
    EXPECT_EQ(b.left, lefts[i]);
    EXPECT_EQ(b.right, rights[i]);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(b.bottom, 100);
  }
}

// ---- Process ----

struct Call {
  Rect block;
  int opacity;
  // Entry 12 of the inverse matrix, the x translation, which shows that the members receive the
  // inverse and not the matrix passed to Process.
  double inverse12;
  // Whether the block ran on the thread that called Process rather than on a pool thread.
  bool onCaller;
  bool sse4;
};

// Guards g_calls, which stripes on several pool threads append to at the same time.
std::mutex g_lock;
std::vector<Call> g_calls;
std::thread::id g_caller;
// Chooses a member's status from its task; empty means S_OK. It is set between runs and just read
// while stripes are running, so it is used outside the lock.
std::function<int(const TransformTaskParam&)> g_answer;

// Stands in for a blend member: it notes what it was given and writes no pixels. The task arrives
// as an untyped pointer, as the table's signature demands.
int Record(void* task, int* result, bool sse4) {
  const auto& t = *static_cast<TransformTaskParam*>(task);
  {
    // The lock is held for the append alone and released before g_answer runs.
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back({t.rectBlock, t.nScaledOpacity, t.InverseMatrix[12], std::this_thread::get_id() == g_caller,
                       sse4});
  }
  *result = g_answer ? g_answer(t) : S_OK;
  // The status goes out both through the result pointer and as the return value, so the test holds
  // whichever of the two the dispatch reads.
  return *result;
}
// The tables hold plain function pointers, which cannot carry state, so each table gets its own
// function with the flag fixed.
int RecordPortable(void* task, int* result) { return Record(task, result, false); }
int RecordSSE4(void* task, int* result) { return Record(task, result, true); }

// Sets up a tool on a pool of four threads, with recording members in both tables, a 20 by 20
// source and a 100 by 100 target.
class TransformProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording state is global and outlives a fixture, so each test starts by clearing what
    // the previous one left.
    g_calls.clear();
    g_answer = nullptr;
    g_caller = std::this_thread::get_id();
    ASSERT_EQ(pool_.Initialize(4), S_OK);
    Access::SetAllMembers(tool_, &RecordPortable, &RecordSSE4);
    Access::Interpolator(tool_).m_fLastScale = 0.25f;  // any Init shows
    Prepare(src_, srcPixels_, 20, 20, 4);
    Prepare(dst_, dstPixels_, 100, 100, 4);
    Identity(m_);
  }
  // The refusal switch is static and would carry over into later tests; resetting it here also
  // covers a test that stops early on a failed ASSERT.
  void TearDown() override { LayerWorkerPool::SetRefuseTasksForTest(false); }

  // Points the buffer at a tightly packed image filled with 7. Assigning may move the vector's
  // storage, so pBuffer is taken again after each assign.
  static void Prepare(BufferData& b, std::vector<unsigned char>& pixels, int w, int h, int channels) {
    pixels.assign(static_cast<size_t>(w) * h * channels, 7);
    b.pBuffer = pixels.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = w * channels;
    b.nChannelNumber = channels;
    b.rectROI = Rect{0, 0, w, h};
  }
  HRESULT Run(int mode = 0, int opacity = 100) {
    BlendParam p;
    p.enBlendMode = static_cast<BLEND_MODE>(mode);
    p.nOpacity = opacity;
    // The record defaults to an opaque background, which Process answers with E_NOTIMPL, so it has
    // to be switched off for a run to reach the members.
    p.bOpaqueBackground = false;
    return tool_.Process(&src_, &dst_, &p, m_);
  }
  float LastScale() { return Access::Interpolator(tool_).m_fLastScale; }

  LayerWorkerPool pool_;
  // Declared after the pool, so it is built after it and destroyed before it; the tool keeps a
  // pointer to the pool.
  CTransformTool tool_{&pool_};
  BufferData src_, dst_;
  std::vector<unsigned char> srcPixels_, dstPixels_;
  float m_[16];
};

TEST_F(TransformProcess, InterpolatorIsPreparedForTheSmallestScaleOnly) {
  struct Row {
    const char* label;
    float sx, sy, tx;
    int targetChannels;
    float expected;
  };
  // The smaller scale counts, so 0.5 by 2 prepares for 0.5. An expected 0.25 is the planted value
  // still in place, meaning no preparation happened, as for a pure translation or a one-channel
  // target.
  const Row rows[] = {
      {"identity", 1, 1, 0, 4, 0.25f},          {"half", 0.5f, 0.5f, 0, 4, 0.5f},
      {"half and double", 0.5f, 2, 0, 4, 0.5f}, {"translation 10.5", 1, 1, 10.5f, 4, 0.25f},
      {"mask target at half", 0.5f, 0.5f, 0, 1, 0.25f},
  };
  for (const Row& row : rows) {
    // Planted again for each row, since an earlier row may have overwritten it.
    Access::Interpolator(tool_).m_fLastScale = 0.25f;
    Prepare(dst_, dstPixels_, 100, 100, row.targetChannels);
    Identity(m_);
    m_[0] = row.sx;
    m_[5] = row.sy;
    m_[12] = row.tx;
    g_calls.clear();
    ASSERT_EQ(Run(), S_OK) << row.label;
    EXPECT_EQ(LastScale(), row.expected) << row.label;
    // Skipping the preparation must not skip the work: the members still run.
    EXPECT_FALSE(g_calls.empty()) << row.label;
  }
}

TEST_F(TransformProcess, ClipDecidesBetweenOneInlineTaskAndFourStripes) {
  Prepare(src_, srcPixels_, 10, 100, 4);
  // The region of interest, not the image width, limits the box: it is 3 wide although the source
  // is 10 wide.
  src_.rectROI = Rect{0, 0, 3, 100};
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_TRUE(g_calls[0].onCaller);
  EXPECT_EQ(g_calls[0].block.right, 3);
  EXPECT_EQ(g_calls[0].block.bottom, 100);

  g_calls.clear();
  src_.rectROI = Rect{0, 0, 10, 100};
  m_[12] = 0.25f;  // still a pure translation, rounded onto the same box
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(g_calls.size(), 4u);
  // Stripes are recorded in the order the threads reach the lock, so they are sorted by position
  // before being compared.
  std::sort(g_calls.begin(), g_calls.end(), [](const Call& a, const Call& b) { return a.block.left < b.block.left; });
  const long lefts[] = {0, 2, 4, 6}, rights[] = {2, 4, 6, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_calls[i].block.left, lefts[i]);
    EXPECT_EQ(g_calls[i].block.right, rights[i]);
    EXPECT_EQ(g_calls[i].block.top, 0);
    EXPECT_EQ(g_calls[i].block.bottom, 100);
    // The box is rounded to whole pixels, but the inverse keeps the fraction of the shift.
    EXPECT_DOUBLE_EQ(g_calls[i].inverse12, -0.25);
  }
}

TEST_F(TransformProcess, OpacityIsScaledToTheMembersRange) {
  // Percent is scaled by 256 / 100 and truncated: 33 gives 84.48, so 84, and 1 gives 2.56, so 2.
  // Values outside 0 to 100 are clamped first, so 150 acts as 100 and -20 as 0.
  const std::pair<int, int> rows[] = {{100, 256}, {50, 128}, {33, 84}, {1, 2}, {0, 0}, {150, 256}, {-20, 0}};
  for (const auto& [percent, scaled] : rows) {
    g_calls.clear();
    ASSERT_EQ(Run(0, percent), S_OK);
    ASSERT_FALSE(g_calls.empty());
    for (const Call& c : g_calls) EXPECT_EQ(c.opacity, scaled) << percent;
  }
}

TEST_F(TransformProcess, NothingIsWrittenForASingularMatrixOrABoxOutside) {
  const std::vector<unsigned char> before = dstPixels_;
  float zero[16] = {};
  std::memcpy(m_, zero, sizeof zero);
  EXPECT_EQ(Run(), E_FAIL);
  Identity(m_);
  m_[0] = 0;  // a scale of 0
  EXPECT_EQ(Run(), E_FAIL);
  Identity(m_);
  m_[12] = -50;  // entirely left of the target
  // The 20 wide box lands on x from -50 to -30. An empty clip is a success with nothing to do,
  // unlike a matrix without an inverse.
  EXPECT_EQ(Run(), S_OK);
  EXPECT_TRUE(g_calls.empty());
  // The recording members write no pixels, so a changed byte could come only from Process itself.
  EXPECT_EQ(dstPixels_, before);
}

TEST_F(TransformProcess, LastNegativeStripeResultInSlotOrderIsTheAnswer) {
  g_answer = [](const TransformTaskParam& t) { return t.rectBlock.left == 5 ? -5 : t.rectBlock.left == 15 ? -7 : 0; };
  EXPECT_EQ(Run(), -7);  // 20 wide: stripes at 0, 5, 10, 15
  // The two codes swap places. The answer follows the later stripe, so it depends neither on which
  // number is smaller nor on which thread finished first.
  g_answer = [](const TransformTaskParam& t) { return t.rectBlock.left == 15 ? -5 : t.rectBlock.left == 5 ? -7 : 0; };
  EXPECT_EQ(Run(), -5);
  // On the calling thread the member's answer comes back as it is.
  src_.rectROI = Rect{0, 0, 2, 2};
  g_answer = [](const TransformTaskParam&) { return -9; };
  EXPECT_EQ(Run(), -9);
}

TEST_F(TransformProcess, RefusalsLeaveTheTargetAndTheMembersAlone) {
  const std::vector<unsigned char> before = dstPixels_;
  // Mode 28 is BLEND_MODE_TOTAL, one past the last slot, and -1 lies before the first; either
  // would read outside the table.
  EXPECT_EQ(Run(28), E_INVALIDARG);
  EXPECT_EQ(Run(-1), E_INVALIDARG);
  BlendParam opaque;
  opaque.bOpaqueBackground = true;
  EXPECT_EQ(tool_.Process(&src_, &dst_, &opaque, m_), E_NOTIMPL);
  EXPECT_EQ(tool_.Process(nullptr, &dst_, m_), E_POINTER);
  EXPECT_EQ(tool_.Process(&src_, nullptr, m_), E_POINTER);
  // A default buffer has null pixels and is refused like a null record.
  BufferData empty;
  EXPECT_EQ(tool_.Process(&empty, &dst_, m_), E_POINTER);
  EXPECT_EQ(tool_.Process(&src_, &empty, m_), E_POINTER);
  Prepare(src_, srcPixels_, 20, 20, 1);
  EXPECT_EQ(Run(), E_INVALIDARG);  // four-channel target, mask source
  Prepare(dst_, dstPixels_, 100, 100, 3);
  EXPECT_EQ(Run(), E_INVALIDARG);
  EXPECT_TRUE(g_calls.empty());
  // A mask target over a four-channel source is served.
  Prepare(src_, srcPixels_, 20, 20, 4);
  Prepare(dst_, dstPixels_, 100, 100, 1);
  EXPECT_EQ(Run(), S_OK);
  EXPECT_FALSE(g_calls.empty());
  // A mode without a member.
  g_calls.clear();
  // Clears the portable slot only. No EnableSSE4 call has been made on this tool, so that is the
  // table consulted.
  Access::SetMember(tool_, false, 3, nullptr);
  EXPECT_EQ(Run(3), E_NOTIMPL);
  EXPECT_TRUE(g_calls.empty());
  // A tool as made has a member for every mode.
  CTransformTool bare(&pool_);
  Prepare(dst_, dstPixels_, 100, 100, 4);
  // This tool runs its own built-in members, not the recording ones.
  EXPECT_EQ(bare.Process(&src_, &dst_, m_), S_OK);
}

TEST_F(TransformProcess, SSE4TableOnlyForExactlyOneOnAProcessorThatHasIt) {
  const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kSSE41);
  // The flag is compared with 1 and not merely tested for non-zero, so 2 and -1 select the
  // portable table. The rows share one tool, so 2 following 1 also shows that the choice can be
  // withdrawn.
  const std::pair<int, bool> rows[] = {{1, has}, {2, false}, {0, false}, {-1, false}};
  for (const auto& [flag, sse4] : rows) {
    ASSERT_EQ(tool_.EnableSSE4(static_cast<signed char>(flag)), S_OK);
    g_calls.clear();
    ASSERT_EQ(Run(), S_OK);
    ASSERT_FALSE(g_calls.empty());
    for (const Call& c : g_calls) EXPECT_EQ(c.sse4, sse4) << flag;
  }
}

TEST_F(TransformProcess, RefusedHandOversRunEveryStripeOnTheCallingThread) {
  LayerWorkerPool::SetRefuseTasksForTest(true);
  // The pool still reports four threads, so Process still cuts four stripes; each one the pool
  // refuses is then run in place.
  ASSERT_EQ(pool_.QueryThreadCount(), 4);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(g_calls.size(), 4u);
  for (const Call& c : g_calls) EXPECT_TRUE(c.onCaller);
  // Without a pool: one task, here.
  CTransformTool lone(nullptr);
  Access::SetAllMembers(lone, &RecordPortable, &RecordSSE4);
  g_calls.clear();
  ASSERT_EQ(lone.Process(&src_, &dst_, m_), S_OK);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_TRUE(g_calls[0].onCaller);
}

// Atomic because stripes on several threads raise it at once.
std::atomic<long> g_count{0};
int Count(void*, int* result) {
  g_count.fetch_add(1);
  *result = S_OK;
  return S_OK;
}

TEST_F(TransformProcess, ManyDispatchesAllComeBack) {
  Access::SetAllMembers(tool_, &Count, &Count);
  g_count = 0;
  // The 20 wide box gives four stripes per run, so 10000 runs must count 40000. A stripe that was
  // lost or run twice would change the total.
  for (int k = 0; k < 10000; ++k) ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(g_count.load(), 40000);
}

}  // namespace dorvik_transform_test
