#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "LogCapture.h"
#include "MeshTestFields.h"
#include "retouch/effect/geometry/MeshWarp.h"

using meshtest::Field;
using meshtest::Point;
using meshtest::RegularMesh;


// The program's operator new and delete keep the bytes live and the most
// live since the last reset, each block carrying its size ahead of it.
namespace meshheap {
std::atomic<int64_t> g_live{0}, g_peak{0};
constexpr size_t kHead = 16;
void* Take(size_t n) {
  void* raw = std::malloc(n + kHead);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = n;
  const int64_t live = g_live.fetch_add(int64_t(n)) + int64_t(n);
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(raw) + kHead;
}
void Give(void* p) {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHead;
  g_live.fetch_sub(int64_t(*reinterpret_cast<size_t*>(raw)));
  std::free(raw);
}
// The most bytes live at once above those live at the reset.
void Reset() { g_peak.store(g_live.load()); }
int64_t PeakAbove(int64_t base) { return g_peak.load() - base; }
}  // namespace meshheap

void* operator new(size_t n) {
  if (void* p = meshheap::Take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return meshheap::Take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return meshheap::Take(n); }
void operator delete(void* p) noexcept { meshheap::Give(p); }
void operator delete[](void* p) noexcept { meshheap::Give(p); }
void operator delete(void* p, size_t) noexcept { meshheap::Give(p); }
void operator delete[](void* p, size_t) noexcept { meshheap::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { meshheap::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { meshheap::Give(p); }

namespace {

constexpr int kW = 64, kH = 48;

// Runs one mesh entry over an input field into a fresh output field.
HRESULT Generate(CMeshData& mesh, const Field& in, Field& out, float fRatio = 1.0f) {
  CMeshWarp warp;
  tagPixelBuffer picture;
  const tagWarpVectorData area;
  return warp.GenerateWarpVector(picture, &mesh, in.data, area, out.data, fRatio);
}

class OtherWarpData : public CBaseWarpData {
 public:
  bool IsEqual(const CBaseWarpData*) const override { return false; }
  CBaseWarpData* DeepCopy() const override { return nullptr; }
};

}  // namespace

TEST(Catmullrom, FourPointsRepeatTheEnds) {
  const double X[4] = {10, 11, 12, 13}, Y[4] = {20, 21, 22, 23};
  CCatmullrom sampler;
  struct Case {
    int index;
    double picks[4];
  } cases[] = {{0, {10, 10, 11, 12}}, {1, {10, 11, 12, 13}}, {2, {11, 12, 13, 13}}};
  for (const Case& c : cases) {
    double x[4], y[4];
    ASSERT_EQ(S_OK, sampler.m_fnGenerate4Points(c.index, 4, X, Y, x, y)) << c.index;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c.picks[k], x[k]) << c.index << " " << k;
      EXPECT_EQ(c.picks[k] + 10, y[k]) << c.index << " " << k;
    }
  }
  for (int index : {3, -1, 7}) {
    double x[4] = {-1, -1, -1, -1}, y[4] = {-1, -1, -1, -1};
    EXPECT_EQ(E_FAIL, sampler.m_fnGenerate4Points(index, 4, X, Y, x, y)) << index;
    EXPECT_EQ(-1, x[0] + x[3] + y[1] + y[2] + 3) << index;
  }
  double out[4];
  LogCapture log;
  EXPECT_EQ(E_POINTER, sampler.m_fnGenerate4Points(0, 4, X, nullptr, nullptr, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pdCtrlPointY is nullptr!"));
  EXPECT_FALSE(log.Contains("pdCtrlX is nullptr"));
}

TEST(Catmullrom, TableStartsAtTheFirstPointAndIsClamped) {
  CCatmullrom sampler;
  // Points on a line: the curve is the line, then the last value.
  const double X[4] = {3, 10, 20, 30}, Y[4] = {3, 10, 20, 30};
  std::vector<double> table(40, -7);
  ASSERT_EQ(S_OK, sampler.UpdateMappingTable(table.data(), 4, X, Y, 40, 5, 25));
  for (int p = 0; p < 40; ++p) {
    const double expected = p < 3 ? 0 : std::min(std::max(p < 30 ? double(p) : 30.0, 5.0), 25.0);
    EXPECT_NEAR(expected, table[p], 1e-9) << p;
  }

  // A curve past the table leaves it zero; one starting left of it is
  // sampled from the first entry.
  const double Xfar[2] = {50, 60}, Y2[2] = {8, 9};
  ASSERT_EQ(S_OK, sampler.UpdateMappingTable(table.data(), 2, Xfar, Y2, 40, 0, 100));
  for (double v : table) EXPECT_EQ(0, v);
  const double Xneg[3] = {-10, 10, 30}, Yneg[3] = {-10, 10, 30};
  ASSERT_EQ(S_OK, sampler.UpdateMappingTable(table.data(), 3, Xneg, Yneg, 40, -100, 100));
  EXPECT_NEAR(0, table[0], 1e-9);
  EXPECT_NEAR(5, table[5], 1e-9);

  LogCapture log;
  EXPECT_EQ(E_POINTER, sampler.UpdateMappingTable(nullptr, 2, X, Y, 10, 0, 1));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pdMappingTable is nullptr!"));
  EXPECT_EQ(E_FAIL, sampler.UpdateMappingTable(table.data(), 2, X, Y, 0, 0, 1));
  EXPECT_EQ(E_INVALIDARG, sampler.UpdateMappingTable(table.data(), 1, X, Y, 10, 0, 1));
}

TEST(MeshWarp, UnmovedTableRepeatsTheInput) {
  auto mesh = RegularMesh(4, 3, kW, kH);
  Field in(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) in.at(x, y) = {0.25f * ((x * 7 + y) % 5) - 0.5f, 0.125f * ((x + 3 * y) % 7) - 0.375f};

  // Not marked moved: nothing is written, the rectangle stays empty.
  Field out(kW, kH, {9.0f, 9.0f});
  {
    LogCapture log;
    ASSERT_EQ(S_OK, Generate(*mesh, in, out));
    EXPECT_TRUE(log.Contains("[GenerateWarpVector] There is no mesh point moved. Do nothing"));
  }
  EXPECT_TRUE(IsEmptyVxRect(out.data.rectWarpArea));
  EXPECT_EQ(9.0f, out.at(10, 10).x);

  // Marked moved with every destination on its source: the same field,
  // away from the border row and column where a source outside is clamped.
  mesh->meshTable.bPointMoved = true;
  ASSERT_EQ(S_OK, Generate(*mesh, in, out));
  for (int y = 1; y < kH - 1; ++y)
    for (int x = 1; x < kW - 1; ++x) {
      ASSERT_NEAR(in.at(x, y).x, out.at(x, y).x, 1e-4) << x << "," << y;
      ASSERT_NEAR(in.at(x, y).y, out.at(x, y).y, 1e-4) << x << "," << y;
    }
}

TEST(MeshWarp, MovedPointChangesOnlyItsBands) {
  auto mesh = RegularMesh(5, 4, kW, kH);
  mesh->meshTable.bPointMoved = true;
  tagMeshPoint& moved = Point(*mesh, 1, 2);
  moved.nDstX += 4;
  moved.nDstY += 3;
  const int left = Point(*mesh, 0, 1).nSrcX, right = Point(*mesh, 0, 3).nSrcX;
  const int top = Point(*mesh, 0, 0).nSrcY, bottom = Point(*mesh, 2, 0).nSrcY;

  Field in(kW, kH), out(kW, kH);
  ASSERT_EQ(S_OK, Generate(*mesh, in, out));
  tagVxRECT box = {};
  bool any = false;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const WarpVector v = out.at(x, y);
      if (v.x != 0) {
        EXPECT_TRUE(x >= left && x <= right) << x << "," << y;
      }
      if (v.y != 0) {
        EXPECT_TRUE(y >= top && y <= bottom) << x << "," << y;
      }
      if (v.x == 0 && v.y == 0) continue;
      if (!any) box = {x, y, x + 1, y + 1};
      box.left = std::min<int64_t>(box.left, x);
      box.right = std::max<int64_t>(box.right, x + 1);
      box.bottom = y + 1;
      any = true;
    }
  ASSERT_TRUE(any);
  // The moved point is fetched from its source.
  EXPECT_NEAR(-4, out.at(moved.nDstX, moved.nDstY).x, 1e-3);
  EXPECT_NEAR(-3, out.at(moved.nDstX, moved.nDstY).y, 1e-3);
  const tagVxRECT& r = out.data.rectWarpArea;
  EXPECT_EQ(box.left, r.left);
  EXPECT_EQ(box.top, r.top);
  EXPECT_EQ(box.right, r.right);
  EXPECT_EQ(box.bottom, r.bottom);
}

TEST(MeshWarp, ComposesOnTheInputField) {
  auto mesh = RegularMesh(5, 4, kW, kH);
  mesh->meshTable.bPointMoved = true;
  Point(*mesh, 2, 1).nDstX -= 3;
  Point(*mesh, 1, 3).nDstY += 4;
  const WarpVector shift = {2.0f, 1.0f};
  Field zero(kW, kH), shifted(kW, kH, shift), alone(kW, kH), composed(kW, kH);
  ASSERT_EQ(S_OK, Generate(*mesh, zero, alone));
  ASSERT_EQ(S_OK, Generate(*mesh, shifted, composed));
  int compared = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Where the shifted source lies inside the field nothing is clamped.
      const float u = x + alone.at(x, y).x, v = y + alone.at(x, y).y;
      if (u + shift.x > kW - 1 || v + shift.y > kH - 1) continue;
      ASSERT_NEAR(alone.at(x, y).x + shift.x, composed.at(x, y).x, 1e-4) << x << "," << y;
      ASSERT_NEAR(alone.at(x, y).y + shift.y, composed.at(x, y).y, 1e-4) << x << "," << y;
      ++compared;
    }
  EXPECT_GT(compared, kW * kH / 2);
  // Every vector differs from the shifted input where the mesh moved it.
  EXPECT_FALSE(IsEmptyVxRect(composed.data.rectWarpArea));
}

TEST(MeshWarp, PositionsAreScaledAndClampedIntoTheField) {
  // Master positions at ratio 2: 101 -> 51, 100 -> 50, past the field or
  // left of it -> its border.
  auto master = RegularMesh(3, 3, 2 * kW, 2 * kH);
  auto byHand = RegularMesh(3, 3, kW, kH);
  master->meshTable.bPointMoved = byHand->meshTable.bPointMoved = true;
  // The rest of the table scales as the formula says.
  auto scale = [](int v, int limit) { return std::min(std::max(static_cast<int>(v / 2.0 + 0.5), 0), limit); };
  for (int i = 0; i < 9; ++i) {
    tagMeshPoint& p = byHand->meshTable.pMeshCtlPoints[i];
    const tagMeshPoint& q = master->meshTable.pMeshCtlPoints[i];
    p = {scale(q.nSrcX, kW - 1), scale(q.nSrcY, kH - 1), scale(q.nDstX, kW - 1), scale(q.nDstY, kH - 1)};
  }
  struct Move {
    int r, c, masterX, masterY, fieldX, fieldY;
  } moves[] = {
      {1, 1, 101, 50, 51, 25},
      {1, 0, -9, 61, 0, 31},
      {0, 2, 500, -1, kW - 1, 0},
      {2, 1, 100, 95, 50, kH - 1},
  };
  for (const Move& m : moves) {
    Point(*master, m.r, m.c).nDstX = m.masterX;
    Point(*master, m.r, m.c).nDstY = m.masterY;
    Point(*byHand, m.r, m.c).nDstX = m.fieldX;
    Point(*byHand, m.r, m.c).nDstY = m.fieldY;
  }
  Field in(kW, kH), fromMaster(kW, kH), expected(kW, kH);
  ASSERT_EQ(S_OK, Generate(*master, in, fromMaster, 2.0f));
  CMeshWarp warp;
  ASSERT_EQ(S_OK, warp.m_fnGenerateWarpVector(byHand->meshTable, in.data, expected.data));
  for (size_t i = 0; i < expected.vectors.size(); ++i) {
    ASSERT_EQ(expected.vectors[i].x, fromMaster.vectors[i].x) << i;
    ASSERT_EQ(expected.vectors[i].y, fromMaster.vectors[i].y) << i;
  }
}

TEST(MeshWarp, RefusesWhatItCannotSample) {
  auto mesh = RegularMesh(3, 3, kW, kH);
  mesh->meshTable.bPointMoved = true;
  Field in(kW, kH);
  Field out(kW, kH, {5.0f, 5.0f});
  out.data.rectWarpArea = {1, 2, 3, 4};
  for (float ratio : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -1.0f})
    EXPECT_EQ(E_INVALIDARG, Generate(*mesh, in, out, ratio)) << ratio;

  CMeshWarp warp;
  tagPixelBuffer picture;
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, warp.GenerateWarpVector(picture, nullptr, in.data, in.data, out.data, 1.0f));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pWarpData is nullptr!"));
  }
  OtherWarpData other;
  EXPECT_EQ(E_INVALIDARG, warp.GenerateWarpVector(picture, &other, in.data, in.data, out.data, 1.0f));

  // A single row or column has no band between two curves.
  CMeshTable thin = mesh->meshTable;
  thin.nRows = 1;
  EXPECT_EQ(E_INVALIDARG, warp.m_fnGenerateWarpVector(thin, in.data, out.data));
  thin.nRows = 3;
  thin.nColumns = 1;
  EXPECT_EQ(E_INVALIDARG, warp.m_fnGenerateWarpVector(thin, in.data, out.data));

  // Fields of another size than the reference.
  Field small(kW - 1, kH);
  EXPECT_EQ(E_INVALIDARG, warp.m_fnGenerateWarpVector(mesh->meshTable, in.data, small.data));
  {
    LogCapture log;
    tagWarpVectorData none = out.data;
    none.pWarpVector = nullptr;
    EXPECT_EQ(E_POINTER, warp.m_fnGenerateWarpVector(mesh->meshTable, in.data, none));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] warpOutputVector.pWarpVector is nullptr!"));
    CMeshTable empty;
    EXPECT_EQ(E_POINTER, warp.m_fnGenerateWarpVector(empty, in.data, out.data));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] meshTable.pMeshCtlPoints is nullptr!"));
  }
  // Nothing was written by any refused call.
  EXPECT_EQ(5.0f, out.at(7, 7).x);
  EXPECT_EQ(3, out.data.rectWarpArea.right);
}

// The field is made with one field-sized working copy (each pixel's place on
// the undeformed grid); the input's positions are read where they are
// needed, not copied: a second copy would lie under the warp's peak.
TEST(MeshWarp, WorksWithOneFieldSizedCopy) {
  constexpr int w = 300, h = 200;
  auto mesh = RegularMesh(3, 3, w, h);
  Point(*mesh, 1, 1).nDstX += 20;
  Point(*mesh, 1, 1).nDstY -= 15;
  mesh->meshTable.bPointMoved = true;
  Field in(w, h, {0.5f, -0.25f}), out(w, h);
  const int64_t base = meshheap::g_live.load();
  meshheap::Reset();
  ASSERT_EQ(S_OK, Generate(*mesh, in, out));
  const int64_t field = int64_t(w) * h * int64_t(sizeof(WarpVector));
  EXPECT_LT(meshheap::PeakAbove(base), field * 3 / 2);
  // The warp moved the middle.
  EXPECT_NE(out.at(w / 2, h / 2).x, 0.5f);
}
