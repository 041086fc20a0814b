/*
 * Checks the liquify brush by building lists of brush points, running them through the warp
 * generator and comparing the resulting displacement fields and protect masks with values worked
 * out here. The helpers turn points into an entry, hold a dense field with its own storage, and
 * read or fill 16-bit masks. An entry carries both the points and the protect mask that damps
 * them, so several tests fill that mask by hand before generating. The later tests draw protect
 * masks directly, and then through the store that keeps what it has drawn between calls. The
 * thread pool is shared by the whole process, so the test that switches it off or shrinks it has
 * to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/LiquifyInfoContainer.h"
#include "retouch/exec/RetouchHolders.h"

namespace {

// A stroke needs its first point built with bNewStroke true, because the default false makes a
// point continue from the one before it. Flow 100 is full strength and 0 adds nothing.
LiquifyPointFSetting Point(Liquify_Mode mode, float x, float y, float radius, bool bNewStroke = false,
                           int nFlow = 100, int nMaskID = 1, bool bErase = false) {
  LiquifyPointFSetting p;
  p.nWarpType = mode;
  p.fPosX = x;
  p.fPosY = y;
  p.fRadius = radius;
  p.bNewStroke = bNewStroke;
  p.nFlow = nFlow;
  p.nMaskID = nMaskID;
  p.bErase = bErase;
  return p;
}

// The mask keys are derived from the points, so they are rebuilt after the points are in place.
// All entries built with the default stamp share the value 7, and a shared stamp lets IsEqual skip
// the point comparison. Tests of equality therefore pass stamps of their own.
std::unique_ptr<CLiquifyData> Entry(std::vector<LiquifyPointFSetting> points, unsigned long long stamp = 7) {
  auto data = std::make_unique<CLiquifyData>(stamp);
  data->vecLiquifyPoint = std::move(points);
  data->RebuildMaskKeys();
  return data;
}

// A dense field filled with one vector.
struct Field {
  // The stride counts vectors, not bytes. data.pWarpVector points into the heap block of vectors,
  // which a move carries along, so returning a Field by value is fine. A copied Field gets new
  // vectors while its data still points at the source's block, so use a copy through at() and
  // vectors.
  Field(int w, int h, WarpVector v = {}) : vectors(static_cast<size_t>(w) * h, v) {
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w;
    data.pWarpVector = vectors.data();
  }
  WarpVector& at(int x, int y) { return vectors[static_cast<size_t>(y) * data.nWidth + x]; }
  std::vector<WarpVector> vectors;
  tagWarpVectorData data;
};

// Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN equals the same NaN. Expected fields
// must therefore be computed with the same float operations in the same order as the brush.
bool SameVectors(const std::vector<WarpVector>& a, const std::vector<WarpVector>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(WarpVector)) == 0;
}

// The field after the entry, starting from `in` (no area field).
Field Generate(CLiquify& liquify, const CLiquifyData& entry, const Field& in, float fRatio = 1.0f) {
  // The output starts as zeros with the input's size, since the generator refuses an output of
  // another size. The input is left apart, so one starting field can serve many calls.
  Field out(in.data.nWidth, in.data.nHeight);
  tagPixelBuffer pixels;
  pixels.nWidth = in.data.nWidth;
  pixels.nHeight = in.data.nHeight;
  EXPECT_EQ(S_OK, liquify.GenerateWarpVector(pixels, &entry, in.data, tagWarpVectorData{}, out.data, fRatio));
  return out;
}

// The mask's stride is in bytes and each pixel takes two, so pixel (2, 1) with a stride of 8 lies
// at byte 12. memcpy reads it without relying on the buffer's alignment or type.
uint16_t MaskValue(const tagBufferData& mask, int x, int y) {
  uint16_t v;
  std::memcpy(&v, mask.pBuffer + static_cast<size_t>(y) * mask.nStride + static_cast<size_t>(x) * 2, 2);
  return v;
}

void FillMask(tagBufferData& mask, uint16_t value) {
  for (int y = 0; y < mask.nHeight; ++y)
    for (int x = 0; x < mask.nWidth; ++x)
      std::memcpy(mask.pBuffer + static_cast<size_t>(y) * mask.nStride + static_cast<size_t>(x) * 2, &value, 2);
}

// Frees its mask when it goes out of scope. A copy would pass the same buffer to FreeLiquifyMask a
// second time, so hand it around by pointer, as the draw lambda further down does.
struct OwnedMask {
  ~OwnedMask() { FreeLiquifyMask(mask); }
  tagBufferData mask;
};

// Leaves out the padding at the end of rows, whose bytes may differ, so two masks can be compared
// with ==.
std::vector<uint16_t> Pixels(const tagBufferData& mask) {
  std::vector<uint16_t> v;
  for (int y = 0; y < mask.nHeight; ++y)
    for (int x = 0; x < mask.nWidth; ++x) v.push_back(MaskValue(mask, x, y));
  return v;
}

// Stands for the list of active masks. Types and ids are parallel arrays, so each id is pushed
// together with its type. An empty list means that no mask is active, which is not the same as
// passing a null list.
struct MaskList : CBaseMaskSettingArray {
  explicit MaskList(std::vector<int> warpMaskIds) {
    for (int id : warpMaskIds) {
      m_vecMaskType.push_back(FUNCTION_EFFECTINFO_WARPMASK);
      m_vecMaskID.push_back(id);
    }
  }
  CBaseTaskInfo* DeepCopy() const override { return nullptr; }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Setting and entry

TEST(LiquifySetting, WithoutEffectOnlyWhenBothMasksAreNegative) {
  // 0 is a valid mask id: {0, -1} and {-1, 0} each name one mask and so count as an effect.
  const struct {
    int warp, protect;
    bool none;
  } cases[] = {{-1, -1, true}, {0, -1, false}, {-1, 0, false}, {3, 4, false}};
  for (const auto& c : cases) {
    CLiquifySetting s;
    s.nWarpMaskID = c.warp;
    s.nProtectMaskID = c.protect;
    EXPECT_EQ(c.none, s.IsNoEffect()) << c.warp << ", " << c.protect;
  }
}

TEST(LiquifyData, EqualByStampOrByTheComparedFields) {
  auto a = Entry({Point(LIQUIFY_WARP, 1, 2, 5), Point(LIQUIFY_PROTECTED, 3, 4, 5, false, 100, 2)}, 1);
  // The first point differs in position and radius, yet the entries are equal, because stamp 1 on
  // both sides settles the question before the points are compared.
  auto sameStamp = Entry({Point(LIQUIFY_WARP, 9, 9, 9), Point(LIQUIFY_PROTECTED, 3, 4, 5, false, 100, 2)}, 1);
  EXPECT_TRUE(a->IsEqual(sameStamp.get()));

  auto other = Entry(a->vecLiquifyPoint, 2);
  other->vecLiquifyPoint[0].bNewStroke = true;  // not compared
  other->vecLiquifyPoint[0].nFlow = 3;          // not compared
  EXPECT_TRUE(a->IsEqual(other.get()));
  other->vecLiquifyPoint[1].bErase = true;
  EXPECT_FALSE(a->IsEqual(other.get()));

  // NaN is unequal to itself, so an entry holding one does not even match a copy of its own points
  // once the stamps differ (3 against 4).
  auto nan = Entry(a->vecLiquifyPoint, 3);
  nan->vecLiquifyPoint[0].fPosX = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan->IsEqual(Entry(nan->vecLiquifyPoint, 4).get()));
  EXPECT_TRUE(nan->IsEqual(Entry(nan->vecLiquifyPoint, 3).get()));  // the stamp still decides

  // Equal stamps are not enough alone. This entry and the next both carry stamp 1 like a, but one
  // has fewer points and the other an extra mask key, and both come out unequal.
  auto shorter = Entry({a->vecLiquifyPoint[0]}, 1);
  EXPECT_FALSE(a->IsEqual(shorter.get()));
  auto otherKey = Entry(a->vecLiquifyPoint, 1);
  otherKey->mapMaskKey[{LIQUIFY_PROTECTED, 99}] = 1;  // a key a lacks
  EXPECT_FALSE(a->IsEqual(otherKey.get()));

  LogCapture log;
  EXPECT_FALSE(a->IsEqual(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pWarpData is nullptr!"));
}

TEST(LiquifyData, UpdateReducesToTheIncrementAndMergeFoldsItBack) {
  const std::vector<LiquifyPointFSetting> points = {Point(LIQUIFY_WARP, 1, 1, 4, true), Point(LIQUIFY_WARP, 2, 1, 4),
                                                    Point(LIQUIFY_PROTECTED, 3, 1, 4, false, 100, 5),
                                                    Point(LIQUIFY_BLOAT, 4, 1, 4, false, 100, 2)};
  // The entry already applied holds the first two of the four points. Update cuts this prefix off
  // a newer entry, and Merge later appends what was left, so the two calls undo each other.
  auto applied = Entry({points[0], points[1]}, 10);
  CLiquify liquify;
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(applied->protectedMask, 3, 2));
  FillMask(applied->protectedMask, 77);

  // Longer than the new entry: refused, nothing changed.
  auto tooShort = Entry({points[0]}, 10);
  EXPECT_EQ(E_INVALIDARG, tooShort->Update(applied.get()));
  EXPECT_EQ(1u, tooShort->vecLiquifyPoint.size());
  // lastPoint is written only when Update succeeds, so after a refusal it still has its initial
  // mode.
  EXPECT_EQ(LIQUIFY_NONE, tooShort->lastPoint.nWarpType);
  // Not a prefix (other stamp, other point): refused.
  auto moved = Entry(points, 11);
  // The stamps have to differ (11 against 10) for the changed position to count; 2.5 against 2
  // then breaks the prefix.
  moved->vecLiquifyPoint[1].fPosX = 2.5f;
  EXPECT_EQ(E_INVALIDARG, moved->Update(applied.get()));
  EXPECT_EQ(4u, moved->vecLiquifyPoint.size());

  auto increment = Entry(points, 11);
  ASSERT_EQ(S_OK, increment->Update(applied.get()));
  ASSERT_EQ(2u, increment->vecLiquifyPoint.size());
  EXPECT_EQ(3.0f, increment->vecLiquifyPoint[0].fPosX);
  // Four points less the two applied leave those at x = 3 and x = 4. lastPoint keeps the applied
  // point at x = 2, the one that comes just before the increment.
  EXPECT_EQ(2.0f, increment->lastPoint.fPosX);
  // The keys now cover the remaining points only. The bloat point is filed under LIQUIFY_WARP with
  // its mask id 2, so the warping modes share one kind of key while protect points have their own.
  EXPECT_EQ((LiquifyMaskKeyMap{{{LIQUIFY_WARP, 2}, 1}, {{LIQUIFY_PROTECTED, 5}, 1}}), increment->mapMaskKey);
  ASSERT_NE(nullptr, increment->protectedMask.pBuffer);
  // The mask is copied, not shared: the address differs while the content, 77, is the same.
  // Drawing into the increment therefore leaves the applied entry alone until Merge.
  EXPECT_NE(applied->protectedMask.pBuffer, increment->protectedMask.pBuffer);
  EXPECT_EQ(77, MaskValue(increment->protectedMask, 2, 1));

  FillMask(increment->protectedMask, 99);
  ASSERT_EQ(S_OK, applied->Merge(increment.get()));
  EXPECT_EQ(4u, applied->vecLiquifyPoint.size());
  // Merge takes over the increment's stamp, adds its points (2 + 2) and its keys (mask 1 plus the
  // two new ones), and brings its mask content along, seen as 99 below.
  EXPECT_EQ(11u, applied->ullTimeStamp);
  EXPECT_EQ(3u, applied->mapMaskKey.size());
  EXPECT_EQ(99, MaskValue(applied->protectedMask, 2, 1));
  // Stamp 12 matches neither side, so this compares the points and keys themselves.
  EXPECT_TRUE(applied->IsEqual(Entry(points, 12).get()));

  std::unique_ptr<CBaseWarpData> copy(applied->DeepCopy());
  // A deep copy goes without the protect mask. Equality ignores the mask, so the copy still equals
  // its source.
  EXPECT_EQ(nullptr, static_cast<CLiquifyData*>(copy.get())->protectedMask.pBuffer);
  EXPECT_TRUE(applied->IsEqual(copy.get()));

  LogCapture log;
  EXPECT_EQ(E_POINTER, applied->Merge(nullptr));
  EXPECT_EQ(E_POINTER, applied->Update(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pWarpData is nullptr!"));
}

// ---------------------------------------------------------------------------
// Stamps

TEST(LiquifyStamp, FirstPointMovesNothingAndAStillPointStampsOnceAtFullStrength) {
  CLiquify liquify;
  const Field zero(40, 40);
  EXPECT_TRUE(SameVectors(zero.vectors, Generate(liquify, *Entry({Point(LIQUIFY_BLOAT, 20, 20, 6, true)}), zero).vectors));

  // A still point: direction (0, 0), so the push does nothing.
  auto still = [](Liquify_Mode mode) {
    // Two points at the same place: the first only starts the stroke, and the second makes the
    // single stamp.
    return Entry({Point(mode, 20, 20, 6, true), Point(mode, 20, 20, 6)});
  };
  EXPECT_TRUE(SameVectors(zero.vectors, Generate(liquify, *still(LIQUIFY_WARP), zero).vectors));

  // The other modes act unscaled: one pixel right of the centre, f of index 250 / 36.
  const float f = liquify.fFalloff[static_cast<int>(250.0f / 36.0f + 0.5f)];
  const struct {
    Liquify_Mode mode;
    float vx, vy;  // at (21, 20), dx = 1, dy = 0
  } cases[] = {{LIQUIFY_BLOAT, -0.1f * f, 0.0f},
               {LIQUIFY_PUCKER, 0.1f * f, 0.0f},
               {LIQUIFY_CW, 0.5f * f, 0.0f},
               {LIQUIFY_CCW, -0.5f * f, 0.0f}};
  for (const auto& c : cases) {
    Field out = Generate(liquify, *still(c.mode), zero);
    EXPECT_FLOAT_EQ(c.vx, out.at(21, 20).x) << c.mode;
    EXPECT_FLOAT_EQ(c.vy, out.at(21, 20).y) << c.mode;
    EXPECT_EQ(0.0f, out.at(20, 20).x) << c.mode;  // the centre itself does not move
    EXPECT_EQ(0.0f, out.at(27, 20).x) << c.mode;  // beyond the radius
    // The touched rectangle is half open: centre 20 and radius 6 give 20 - 6 = 14 on the left and
    // 20 + 6 + 1 = 27 on the right.
    EXPECT_EQ(14, out.data.rectWarpArea.left);
    EXPECT_EQ(27, out.data.rectWarpArea.right);
  }
}

TEST(LiquifyStamp, ASegmentOf25WithRadius10IsStampedSixTimes) {
  // Restoring at flow 100 while dragging multiplies each vector by
  // 1 - 0.1 f per stamp that reaches it, so the field holds the product
  // over exactly the stamps made.
  CLiquify liquify;
  const Field ones(80, 40, WarpVector{1.0f, 1.0f});
  Field out = Generate(liquify, *Entry({Point(LIQUIFY_RECOVER, 20, 20, 10, true), Point(LIQUIFY_RECOVER, 45, 20, 10)}),
                       ones);
  // Only vectors and at() of this copy are used, since its data still points at the storage of
  // ones.
  Field expected = ones;
  for (int k = 1; k <= 6; ++k) {
    // k starts at 1, so the start point gets no stamp of its own. The centres move by 25 / 6 and
    // are rounded to whole pixels: 24.17 becomes 24, 28.33 becomes 28, and k = 6 ends on 45.
    // Squares around them cover x from 14 to 55 and y from 10 to 30, inside the 80 x 40 field, so
    // no clamping is needed.
    const int cx = static_cast<int>(static_cast<float>(k) * (25.0f / 6.0f) + 20.0f + 0.5f);
    for (int y = 10; y <= 30; ++y)
      for (int x = cx - 10; x <= cx + 10; ++x) {
        const int dx = x - cx, dy = y - 20;
        const float i = static_cast<float>((dx * dx + dy * dy) * 250) / 100.0f + 0.5f;
        // Drops the rim and what lies beyond it: dx = 10, dy = 0 gives 250 + 0.5, which is
        // skipped, while dx = 9, dy = 4 gives 242.5 + 0.5 = 243 and counts.
        if (i >= 250.0f) continue;
        // The factors equal 1 - 0.1 f, but they are written out in this order because the
        // comparison below is bit by bit; a simplified form could round differently.
        const float g = 0.2f * -0.5f * liquify.fFalloff[static_cast<int>(i)] + 1.0f;
        expected.at(x, y).x *= g;
        expected.at(x, y).y *= g;
      }
  }
  EXPECT_TRUE(SameVectors(expected.vectors, out.vectors));
}

TEST(LiquifyStamp, FlowRecoverAndProtection) {
  CLiquify liquify;
  // The starting vectors are not zero, so that restoring, which scales what is there, would show
  // if flow 0 or the mask failed to stop it.
  const Field field(40, 40, WarpVector{0.5f, -0.25f});
  const Liquify_Mode modes[] = {LIQUIFY_WARP, LIQUIFY_BLOAT, LIQUIFY_PUCKER, LIQUIFY_RECOVER, LIQUIFY_CW, LIQUIFY_CCW};
  for (Liquify_Mode mode : modes) {
    // Flow 0 adds nothing, held still and dragged.
    auto noFlow = Entry({Point(mode, 15, 15, 6, true, 0), Point(mode, 15, 15, 6, false, 0), Point(mode, 20, 18, 6, false, 0)});
    EXPECT_TRUE(SameVectors(field.vectors, Generate(liquify, *noFlow, field).vectors)) << mode;

    // A fully protected picture keeps every vector away from the last row
    // and column.
    auto full = Entry({Point(mode, 15, 15, 6, true), Point(mode, 15, 15, 6), Point(mode, 20, 18, 6)});
    ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(full->protectedMask, 40, 40));
    FillMask(full->protectedMask, CLiquify::kProtectBoundary);
    // (The damped displacement is zero up to the rounding of the mask's
    // bilinear sample.)
    const Field kept = Generate(liquify, *full, field);
    for (size_t i = 0; i < kept.vectors.size(); ++i) {
      ASSERT_NEAR(field.vectors[i].x, kept.vectors[i].x, 1e-5f) << mode << " at " << i;
      ASSERT_NEAR(field.vectors[i].y, kept.vectors[i].y, 1e-5f) << mode << " at " << i;
    }

    // A mask of another size than the field protects nothing.
    auto other = Entry(full->vecLiquifyPoint);
    // One column narrower than the field. The result must equal that of an entry with no mask at
    // all.
    ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(other->protectedMask, 39, 40));
    FillMask(other->protectedMask, CLiquify::kProtectBoundary);
    auto open = Entry(full->vecLiquifyPoint);
    EXPECT_TRUE(SameVectors(Generate(liquify, *open, field).vectors, Generate(liquify, *other, field).vectors)) << mode;
  }

  // Restoring at the brush centre: halved held still, nine tenths dragged.
  Field still = Generate(liquify, *Entry({Point(LIQUIFY_RECOVER, 15, 15, 6, true), Point(LIQUIFY_RECOVER, 15, 15, 6)}), field);
  // One stamp held still multiplies the centre by one half: 0.5 becomes 0.25 and -0.25 becomes
  // -0.125.
  EXPECT_FLOAT_EQ(0.25f, still.at(15, 15).x);
  EXPECT_FLOAT_EQ(-0.125f, still.at(15, 15).y);
  // The move of 0.4 makes this a drag, yet 15.4 still rounds to the centre 15, so the one stamp
  // takes off a tenth there: 0.5 * 0.9 = 0.45.
  Field drag = Generate(liquify, *Entry({Point(LIQUIFY_RECOVER, 15, 15, 6, true), Point(LIQUIFY_RECOVER, 15.4f, 15, 6)}), field);
  EXPECT_FLOAT_EQ(0.45f, drag.at(15, 15).x);
}

TEST(LiquifyStamp, DisplacementsStayInsideThePictureAndFadeAtItsBorder) {
  CLiquify liquify;
  const int W = 30, H = 24;
  const Field zero(W, H);
  const Liquify_Mode modes[] = {LIQUIFY_WARP, LIQUIFY_BLOAT, LIQUIFY_PUCKER, LIQUIFY_CW, LIQUIFY_CCW};
  for (Liquify_Mode mode : modes) {
    // Strokes over every corner, with a brush as large as the picture.
    auto entry = Entry({Point(mode, 2, 2, 12, true), Point(mode, 28, 1, 12), Point(mode, 29, 23, 12),
                        Point(mode, 0, 22, 12), Point(mode, 3, 3, 12)});
    Field out = Generate(liquify, *entry, zero);
    // Guards against an empty pass: a field of zeros would meet the bounds below without any stamp
    // having been made.
    bool bMoved = false;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const WarpVector v = out.at(x, y);
        bMoved = bMoved || v.x != 0.0f || v.y != 0.0f;
        // The vector is an offset from its own pixel, so it is the sampled position x + v.x that
        // has to stay within 0 to 29 and y + v.y within 0 to 23.
        EXPECT_TRUE(x + v.x >= 0.0f && x + v.x <= W - 1 && y + v.y >= 0.0f && y + v.y <= H - 1)
            << mode << " at " << x << ", " << y;
        if (x == 0 || y == 0 || x == W - 1 || y == H - 1) {
          EXPECT_EQ(0.0f, v.x) << mode << " at " << x << ", " << y;
          EXPECT_EQ(0.0f, v.y) << mode << " at " << x << ", " << y;
        }
      }
    EXPECT_TRUE(bMoved) << mode;
  }
}

TEST(LiquifyStamp, BrushesThatStampNothing) {
  CLiquify liquify;
  const Field field(20, 20, WarpVector{0.5f, 0.5f});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Brushes beyond the picture clamp to its edge, whose pixels lie outside
  // the circle; a radius that is not a positive number makes no stamp.
  const struct {
    float x, y, radius;
    bool bStamped;
  } cases[] = {{-40, 10, 5, true}, {10, 60, 5, true}, {10, 10, 0, false}, {10, 10, -3, false},
               {10, 10, inf, false}, {10, 10, nan, false}};
  for (const auto& c : cases) {
    auto entry = Entry({Point(LIQUIFY_BLOAT, c.x - 1, c.y, c.radius, true), Point(LIQUIFY_BLOAT, c.x, c.y, c.radius)});
    Field out = Generate(liquify, *entry, field);
    EXPECT_TRUE(SameVectors(field.vectors, out.vectors)) << c.x << ", " << c.y << ", " << c.radius;
    // An empty rectangle, left equal to right, is how a stroke without any stamp shows. Brushes
    // beyond the picture do leave a rectangle although no vector changes.
    EXPECT_EQ(c.bStamped, out.data.rectWarpArea.left != out.data.rectWarpArea.right);
  }
  // A huge radius clamps its stamp to the field.
  Field out = Generate(liquify, *Entry({Point(LIQUIFY_BLOAT, 10, 10, 1e30f, true), Point(LIQUIFY_BLOAT, 10, 10, 1e30f)}), Field(20, 20));
  EXPECT_EQ(0, out.data.rectWarpArea.left);
  EXPECT_EQ(20, out.data.rectWarpArea.right);
}

TEST(LiquifyStamp, TheLastRowAndColumnKeepEarlierWarps) {
  // A stroke of no flow adds nothing, up to the field's last row and column
  // too: the earlier warp is read there as anywhere else, for every mode.
  CLiquify liquify;
  // With radius 4 around x = 17 and 18 the brush reaches past column and row 19, the last ones.
  // Vectors other than zero make it visible if an edge pixel were read as zero and written back.
  const Field field(20, 20, WarpVector{-1.0f, -0.5f});
  for (Liquify_Mode mode : {LIQUIFY_WARP, LIQUIFY_BLOAT, LIQUIFY_PUCKER, LIQUIFY_CW, LIQUIFY_CCW}) {
    Field out = Generate(liquify, *Entry({Point(mode, 17, 17, 4, true, 0), Point(mode, 18, 17, 4, false, 0)}), field);
    EXPECT_TRUE(SameVectors(field.vectors, out.vectors)) << mode;
    EXPECT_EQ(-1.0f, out.at(19, 17).x) << mode;
    EXPECT_EQ(-0.5f, out.at(17, 19).y) << mode;
  }
  // The field at fractional positions of the last column mixes along it.
  Field ramp(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ramp.at(x, y) = WarpVector{static_cast<float>(x), static_cast<float>(10 * y)};
  float vx = 0, vy = 0;
  liquify.m_fnGetWarpVector(ramp.data, 3.0f, 1.5f, vx, vy);
  EXPECT_FLOAT_EQ(3.0f, vx);
  EXPECT_FLOAT_EQ(15.0f, vy);
  liquify.m_fnGetWarpVector(ramp.data, 2.5f, 2.0f, vx, vy);
  EXPECT_FLOAT_EQ(2.5f, vx);
  EXPECT_FLOAT_EQ(20.0f, vy);
  // The last column is 3, so 3.01 is already outside. vx held 2.5 from the call before, so the 0
  // shows that the call writes its result here and does not leave the old one.
  liquify.m_fnGetWarpVector(ramp.data, 3.01f, 1.0f, vx, vy);
  EXPECT_EQ(0.0f, vx) << "beyond the field";
}

TEST(LiquifyStamp, GenerationChecksItsArguments) {
  CLiquify liquify;
  Field in(4, 4), out(4, 4), small(3, 4);
  tagPixelBuffer pixels;
  LogCapture log;
  EXPECT_EQ(E_POINTER, liquify.GenerateWarpVector(pixels, nullptr, in.data, {}, out.data, 1.0f));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pWarpData is nullptr!"));
  auto entry = Entry({});
  EXPECT_EQ(E_INVALIDARG, liquify.GenerateWarpVector(pixels, entry.get(), in.data, {}, small.data, 1.0f));
  tagWarpVectorData none;
  EXPECT_EQ(E_POINTER, liquify.GenerateWarpVector(pixels, entry.get(), none, {}, out.data, 1.0f));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] warpVectorDataIn.pWarpVector is nullptr!"));
}

TEST(LiquifyStamp, TheAreaFieldSeedsTheOutputAndProtectPointsAfterTheLastWarpAreDropped) {
  CLiquify liquify;
  Field in(10, 8, WarpVector{1.0f, 0.0f}), out(10, 8);
  std::vector<WarpVector> areaVectors(6, WarpVector{2.0f, 3.0f});
  tagWarpVectorData area;
  area.nWidth = 3;
  area.nHeight = 2;
  area.nStride = 3;
  area.pWarpVector = areaVectors.data();
  // The rectangle places the 3 x 2 area in the field: columns 4 to 6 and rows 5 to 6, with right
  // and bottom exclusive. The area's first vector lands on (4, 5), and (7, 6) and (3, 5) keep the
  // input's 1.
  area.rectWarpArea = tagVxRECT{4, 5, 7, 7};
  auto entry = Entry({Point(LIQUIFY_PROTECTED, 2, 2, 2, true, 100, 4)});
  tagPixelBuffer pixels;
  pixels.nWidth = 10;
  pixels.nHeight = 8;
  LogCapture log;
  ASSERT_EQ(S_OK, liquify.GenerateWarpVector(pixels, entry.get(), in.data, area, out.data, 1.0f));
  EXPECT_TRUE(log.Contains("[GenerateWarpVector] The remain liquify protected points need to be filtered out!"));
  // With no warp point after it the protect stroke could damp nothing in this entry, so it is
  // dropped and no mask is allocated.
  EXPECT_EQ(nullptr, entry->protectedMask.pBuffer);
  EXPECT_EQ(2.0f, out.at(4, 5).x);
  EXPECT_EQ(3.0f, out.at(6, 6).y);
  EXPECT_EQ(1.0f, out.at(7, 6).x);
  EXPECT_EQ(1.0f, out.at(3, 5).x);
  EXPECT_EQ(4, out.data.rectWarpArea.left);
  EXPECT_EQ(7, out.data.rectWarpArea.bottom);

  // Followed by a warp point, the protect stroke is drawn into the entry's
  // mask (in field units) and damps the warp.
  entry->vecLiquifyPoint.push_back(Point(LIQUIFY_BLOAT, 2, 2, 2, true));
  ASSERT_EQ(S_OK, liquify.GenerateWarpVector(pixels, entry.get(), in.data, {}, out.data, 1.0f));
  ASSERT_NE(nullptr, entry->protectedMask.pBuffer);
  EXPECT_EQ(CLiquify::kProtectBoundary, MaskValue(entry->protectedMask, 2, 2));
  EXPECT_EQ(10, entry->protectedMask.nWidth);
}

TEST(LiquifyAreaWorker, EveryPoolSizeGivesTheInlineField) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  ASSERT_TRUE(pool);
  const int all = pool->GetThreadCount();
  CLiquify liquify;
  Field start(97, 61);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) start.at(x, y) = WarpVector{std::sin(x * 0.3f), std::cos(y * 0.2f)};
  auto entry = Entry({Point(LIQUIFY_WARP, 10, 10, 15, true), Point(LIQUIFY_WARP, 60, 40, 15), Point(LIQUIFY_BLOAT, 50, 30, 20, true),
                      Point(LIQUIFY_BLOAT, 52, 31, 20), Point(LIQUIFY_CW, 80, 50, 9), Point(LIQUIFY_RECOVER, 30, 30, 25)});
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(entry->protectedMask, 97, 61));
  // Sets row 30 to 0x0f0f = 3855, a little under the mask's 4095, so partial damping takes part in
  // the comparison too.
  for (int x = 0; x < 97; ++x) std::memset(entry->protectedMask.pBuffer + 30 * entry->protectedMask.nStride, 0x0f, 97 * 2);

  // Switched off, the pool leaves the work to the calling thread, and that result is the reference
  // for the other runs.
  pool->SetEnable(0);
  const Field inline_ = Generate(liquify, *entry, start);
  pool->SetEnable(1);
  for (int threads : {1, 2, all}) {
    // Only smaller counts are set explicitly; the last round runs with the pool's own count. The
    // reset at the end of each round restores the shared pool, and EXPECT does not leave the loop
    // before it.
    if (threads < all) pool->SetThreadCount(threads);
    EXPECT_TRUE(SameVectors(inline_.vectors, Generate(liquify, *entry, start).vectors)) << threads << " threads";
    pool->ResetThreadCount();
  }
  // Stamps above the calling thread's share spread over the pool and give
  // the same field.
  Field wide(200, 130);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 200; ++x) wide.at(x, y) = WarpVector{std::sin(x * 0.1f), std::cos(y * 0.07f)};
  auto large = Entry({Point(LIQUIFY_WARP, 60, 60, 90, true), Point(LIQUIFY_WARP, 140, 70, 90),
                      Point(LIQUIFY_BLOAT, 100, 65, 80, true), Point(LIQUIFY_BLOAT, 104, 66, 80)});
  // A radius of 90 gives a square 181 wide, clipped to the field's 130 rows: 23530 pixels. If the
  // inline limit rose above that, the runs below would no longer reach the pool, and this stops
  // the test instead of letting it pass for nothing.
  ASSERT_GE(int64_t(181) * 130, CLiquify::kInlineStampPixels);
  pool->SetEnable(0);
  const Field plain = Generate(liquify, *large, wide);
  pool->SetEnable(1);
  for (int threads : {1, 2, all}) {
    if (threads < all) pool->SetThreadCount(threads);
    EXPECT_TRUE(SameVectors(plain.vectors, Generate(liquify, *large, wide).vectors)) << threads << " threads";
    pool->ResetThreadCount();
  }
}

// A cancel set before the entry draws nothing and answers E_FAIL; without
// it the same entry is drawn.
TEST(LiquifyStamp, ACancelStopsTheEntry) {
  CLiquify liquify;
  std::vector<LiquifyPointFSetting> points;
  for (int k = 0; k < 400; ++k) points.push_back(Point(LIQUIFY_WARP, 10 + k % 70, 10 + k / 10, 6, k == 0));
  auto entry = Entry(points);
  const Field start(97, 61);
  std::atomic<bool> cancel{true};
  // The brush keeps the address, not the value: clearing the flag later takes effect without
  // another SetCancel. The flag has to outlive every generation that uses it.
  liquify.SetCancel(&cancel);
  // Filled with 9 so the check can tell a copied input, which is all zeros, from an output left
  // untouched.
  Field out(97, 61, WarpVector{9, 9});
  tagPixelBuffer pixels;
  pixels.nWidth = 97, pixels.nHeight = 61;
  EXPECT_EQ(E_FAIL, liquify.GenerateWarpVector(pixels, entry.get(), start.data, tagWarpVectorData{}, out.data, 1.0f));
  EXPECT_TRUE(SameVectors(start.vectors, out.vectors)) << "the copy of the field in force, and no stamp";
  cancel = false;
  const Field drawn = Generate(liquify, *entry, start);
  EXPECT_FALSE(SameVectors(start.vectors, drawn.vectors));
}

// A script's dab can lie anywhere in int: only the stamps whose square
// meets the field are made, the others would change nothing.
TEST(LiquifyStamp, MovesAcrossIntStampOnlyWhereTheFieldIs) {
  CLiquify liquify;
  const Field start(97, 61);
  // 2e9 still fits in int, whose limit is 2147483647. At radius 2, walking the whole segment would
  // mean stamping on the order of a billion times, nearly all of them far from the 97 columns of
  // the field.
  const Field out = Generate(liquify, *Entry({Point(LIQUIFY_WARP, 20, 20, 2, true), Point(LIQUIFY_WARP, 2e9f, 20, 2)}),
                             start);
  float inside = 0.0f;
  for (int x = 21; x < 95; ++x) inside = std::max(inside, std::abs(out.vectors[20 * 97 + x].x));
  EXPECT_GT(inside, 0.0f) << "the part of the stroke inside the field";
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x)
      if (std::abs(y - 20) > 3) {
        ASSERT_EQ(0.0f, out.vectors[y * 97 + x].x) << x << "," << y;
      }
  // Wholly outside, and with a radius far below a pixel: nothing moves.
  for (const auto& far : {Entry({Point(LIQUIFY_WARP, 2e9f, 5, 3, true), Point(LIQUIFY_WARP, -2e9f, 5e8f, 3)}),
                          Entry({Point(LIQUIFY_WARP, 1e9f, -1e9f, 1e-30f, true), Point(LIQUIFY_WARP, -1e9f, -9e8f, 1e-30f)})})
    EXPECT_TRUE(SameVectors(start.vectors, Generate(liquify, *far, start).vectors));
}

// ---------------------------------------------------------------------------
// Protect mask

TEST(LiquifyProtectMask, PreparationKeepsTheSameSizeAndResetsAnother) {
  CLiquify liquify;
  OwnedMask m;
  LogCapture log;
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(m.mask, 5, 3));
  EXPECT_TRUE(log.Contains("[m_fnInitProtectedMask] Reset Mask"));
  EXPECT_EQ(PIXEL_GRAY16, m.mask.ePixelFormat);
  EXPECT_EQ(4095, m.mask.nChannelBoundary);
  // Five 16-bit pixels take 10 bytes and the row is padded to 16, while the four pixels further
  // down fill exactly 8.
  EXPECT_EQ(16, m.mask.nStride);
  FillMask(m.mask, 9);
  // Without clearing, the message of the first preparation would still be found and the next check
  // would fail.
  log.Clear();
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(m.mask, 5, 3));
  EXPECT_FALSE(log.Contains("Reset Mask"));
  EXPECT_EQ(9, MaskValue(m.mask, 4, 2));
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(m.mask, 4, 3));
  EXPECT_EQ(8, m.mask.nStride);
  EXPECT_EQ(0, MaskValue(m.mask, 3, 2));
}

TEST(LiquifyProtectMask, FeatherTableRisesFromZeroToTheBoundary) {
  CLiquify liquify;
  ASSERT_EQ(S_OK, liquify.m_fnUpdateFeatherAdjuster(4095));
  const int* table = liquify.featherAdjuster.GetTable();
  EXPECT_EQ(0, table[0]);
  EXPECT_EQ(4095, table[4095]);
  for (int i = 1; i <= 4095; ++i) ASSERT_LE(table[i - 1], table[i]) << i;
  // No ramp without entries, none past the table.
  EXPECT_EQ(E_INVALIDARG, liquify.m_fnUpdateFeatherAdjuster(0));
  EXPECT_EQ(E_INVALIDARG, liquify.m_fnUpdateFeatherAdjuster(70000));
  // A refused boundary leaves the table built for 4095 in force.
  EXPECT_EQ(4095, liquify.nFeatherBoundary);
}

TEST(LiquifyProtectMask, StampsJoinGapsAndSaturate) {
  CLiquify liquify;
  const int r = 4;
  // Draws the entry into a fresh, zeroed mask. The call creates the brush pattern and the caller
  // has to free it; the mask travels in a unique_ptr so that it is freed once.
  auto draw = [&](const CLiquifyData& data) {
    auto m = std::make_unique<OwnedMask>();
    liquify.m_fnInitProtectedMask(m->mask, 80, 30);
    tagBufferData pattern;
    EXPECT_EQ(S_OK, liquify.GetProtectedMask(pattern, m->mask, tagPixelBuffer{}, data, 0, 0, 1.0f, 0));
    FreeLiquifyMask(pattern);
    return m;
  };
  const LiquifyPointFSetting a = Point(LIQUIFY_PROTECTED, 10, 15, r, true);
  const LiquifyPointFSetting b = Point(LIQUIFY_PROTECTED, 10 + 3 * r, 15, r);

  // Three radii apart: b, then six stamps every r / 2 from a back toward b.
  auto joined = draw(*Entry({a, b}));
  {
    OwnedMask expected;
    liquify.m_fnInitProtectedMask(expected.mask, 80, 30);
    tagBufferData pattern;
    ASSERT_EQ(S_OK, liquify.m_fnCreateStrokePattern(pattern, expected.mask, r));
    for (float x : {10.0f, 22.0f, 10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f})
      liquify.m_fnDrawMask(static_cast<int>(x), 15, r, false, pattern, expected.mask);
    FreeLiquifyMask(pattern);
    EXPECT_EQ(Pixels(expected.mask), Pixels(joined->mask));
  }
  // Column 16 lies 6 pixels from both a (10) and b (22), beyond their radius of 4, so only the
  // stamps joining them can set it.
  EXPECT_EQ(4095, MaskValue(joined->mask, 16, 15));

  // A new stroke is not joined; neither is the first erase point.
  LiquifyPointFSetting b2 = b;
  b2.bNewStroke = true;
  EXPECT_EQ(0, MaskValue(draw(*Entry({a, b2}))->mask, 16, 15));
  LiquifyPointFSetting erase = Point(LIQUIFY_PROTECTED, 10 + 6 * r, 15, r, false, 100, 1, true);
  auto erased = draw(*Entry({a, b, erase}));
  // Column 24 is 2 pixels from b and painted in full. Erasing stamps drawn back from 34 toward b
  // would have cleared it.
  EXPECT_EQ(4095, MaskValue(erased->mask, 16 + 2 * r, 15));
  EXPECT_EQ(0, MaskValue(erased->mask, 10 + 6 * r, 15));

  // Below half a pixel the brush is one pixel of radius: only its centre is set.
  auto tiny = draw(*Entry({Point(LIQUIFY_PROTECTED, 40, 15, 0.2f, true)}));
  std::vector<uint16_t> px = Pixels(tiny->mask);
  EXPECT_EQ(4095, MaskValue(tiny->mask, 40, 15));
  // The sum over the whole mask equals one full pixel, so nothing besides the centre was set.
  EXPECT_EQ(4095, std::accumulate(px.begin(), px.end(), 0));

  // A point of radius 0 is stamped with radius 1 and, having no step, joins
  // no gap.
  auto zero = draw(*Entry({a, Point(LIQUIFY_PROTECTED, 40, 15, 0.0f)}));
  EXPECT_EQ(4095, MaskValue(zero->mask, 40, 15));
  EXPECT_EQ(0, MaskValue(zero->mask, 25, 15));

  // Painting twice saturates; the soft rim grows toward it.
  auto once = draw(*Entry({a}));
  auto twice = draw(*Entry({a, a}));
  EXPECT_EQ(4095, MaskValue(twice->mask, 10, 15));
  bool bGrew = false;
  for (size_t i = 0; i < Pixels(once->mask).size(); ++i) {
    const uint16_t o = Pixels(once->mask)[i], t = Pixels(twice->mask)[i];
    ASSERT_LE(t, 4095);
    ASSERT_GE(t, o);
    bGrew = bGrew || t > o;
  }
  EXPECT_TRUE(bGrew);
  // Erasing what is not protected leaves 0.
  LiquifyPointFSetting e = a;
  e.bErase = true;
  px = Pixels(draw(*Entry({e}))->mask);
  EXPECT_EQ(0, std::accumulate(px.begin(), px.end(), 0));
}

// Values a protect stroke cannot be drawn with are refused before anything
// is drawn, by the brush and by the store that keeps what it drew. Finite
// values of any size are drawn (ADabTooLargeToKeepIsComputedWhereItMeetsTheMask).
TEST(LiquifyProtectMask, UnusableBrushValuesAreRefused) {
  CLiquify liquify;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const LiquifyPointFSetting good = Point(LIQUIFY_PROTECTED, 10, 10, 4, true);
  const struct {
    const char* what;
    LiquifyPointFSetting point;
    float ratio;
  } cases[] = {
      {"ratio 0", good, 0.0f},
      {"negative ratio", good, -1.0f},
      {"ratio NaN", good, nan},
      {"ratio infinite", good, inf},
      {"radius NaN", Point(LIQUIFY_PROTECTED, 10, 10, nan, true), 1.0f},
      {"radius infinite", Point(LIQUIFY_PROTECTED, 10, 10, inf, true), 1.0f},
      {"position NaN", Point(LIQUIFY_PROTECTED, nan, 10, 4, true), 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedMask m;
    ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(m.mask, 80, 30));
    tagBufferData pattern;
    // The good point comes first in the list, so an untouched mask shows that the values are all
    // checked before the first dab, not one by one while drawing.
    EXPECT_EQ(E_INVALIDARG,
              liquify.GetProtectedMask(pattern, m.mask, tagPixelBuffer{}, *Entry({good, c.point}), 0, 0, c.ratio, 0));
    FreeLiquifyMask(pattern);
    const std::vector<uint16_t> px = Pixels(m.mask);
    EXPECT_EQ(0, std::accumulate(px.begin(), px.end(), 0)) << "nothing drawn";
  }
  // The largest radius the mask allows is drawn.
  OwnedMask m;
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(m.mask, 80, 30));
  tagBufferData pattern;
  EXPECT_EQ(S_OK, liquify.GetProtectedMask(pattern, m.mask, tagPixelBuffer{},
                                           *Entry({Point(LIQUIFY_PROTECTED, 10, 10, 80, true)}), 0, 0, 1.0f, 0));
  FreeLiquifyMask(pattern);
  EXPECT_EQ(4095, MaskValue(m.mask, 10, 10));

  // The store answers the refusal and keeps nothing of the refused stroke.
  CLiquifyInfoContainer store;
  const MaskList active({1});
  CLiquifyData cached;
  OwnedMask stored;
  ASSERT_EQ(S_OK, liquify.m_fnInitProtectedMask(stored.mask, 80, 30));
  EXPECT_EQ(E_INVALIDARG, store.GetProtectedMask(stored.mask, *Entry({good}), cached, tagPixelBuffer{}, &active, 0, 0,
                                                 0.0f, 0));
  EXPECT_TRUE(cached.vecLiquifyPoint.empty());
}

// A dab whose pattern is too large to keep is computed where it meets the
// mask: its memory does not grow with its radius.
TEST(LiquifyProtectMask, ADabTooLargeToKeepIsComputedWhereItMeetsTheMask) {
  CLiquify liquify;
  OwnedMask m;
  liquify.m_fnInitProtectedMask(m.mask, 40, 30);
  const int r = 600;
  tagBufferData pattern;
  ASSERT_EQ(S_OK, liquify.m_fnCreateStrokePattern(pattern, m.mask, r));
  // The pattern is only described: its width, 2 * 600 + 1 = 1201, is set but there is no buffer.
  // Drawing with it must compute the values instead of reading them.
  EXPECT_EQ(nullptr, pattern.pBuffer);
  EXPECT_EQ(2 * r + 1, pattern.nWidth);
  // Well inside three quarters of the radius: the full value.
  ASSERT_EQ(S_OK, liquify.m_fnDrawMask(20, 15, r, false, pattern, m.mask));
  std::vector<uint16_t> px = Pixels(m.mask);
  EXPECT_EQ(std::count(px.begin(), px.end(), 4095), 40 * 30);
  // In the rim the value falls with the distance from the centre.
  OwnedMask rim;
  liquify.m_fnInitProtectedMask(rim.mask, 40, 30);
  // Seen from -520 the mask's columns lie 520 to 559 away, between three quarters of the radius
  // (450) and the radius (600), so the whole row falls in the soft rim.
  ASSERT_EQ(S_OK, liquify.m_fnDrawMask(-520, 15, r, false, pattern, rim.mask));
  EXPECT_GT(MaskValue(rim.mask, 0, 15), 0);
  for (int x = 1; x < 40; ++x) ASSERT_LE(MaskValue(rim.mask, x, 15), MaskValue(rim.mask, x - 1, 15)) << x;
  EXPECT_LT(MaskValue(rim.mask, 39, 15), MaskValue(rim.mask, 0, 15));
  // Through a stroke: a dab of radius 10^4 and a gap across int's range.
  OwnedMask stroked;
  liquify.m_fnInitProtectedMask(stroked.mask, 40, 30);
  auto data = Entry({Point(LIQUIFY_PROTECTED, 20, 15, 1e4f, true), Point(LIQUIFY_PROTECTED, 2e9f, 15, 3)});
  EXPECT_EQ(S_OK, liquify.GetProtectedMask(pattern, stroked.mask, tagPixelBuffer{}, *data, 0, 0, 1.0f, 0));
  px = Pixels(stroked.mask);
  EXPECT_EQ(std::count(px.begin(), px.end(), 4095), 40 * 30);
  FreeLiquifyMask(pattern);
}

TEST(LiquifyProtectMask, ProtectedPositions) {
  CLiquify liquify;
  OwnedMask m;
  liquify.m_fnInitProtectedMask(m.mask, 4, 4);
  const uint16_t v = 2000;
  std::memcpy(m.mask.pBuffer + 1 * m.mask.nStride + 2 * 2, &v, 2);  // (2, 1)
  const struct {
    float x, y;
    bool bProtected;
  } cases[] = {{2, 1, true}, {1.5f, 1, true}, {2, 0.5f, true}, {1, 1, false}, {3, 1, false},
               {-0.5f, 1, false}, {-3, -3, false}, {4, 1, false}, {2, 4, false}};
  for (const auto& c : cases) EXPECT_EQ(c.bProtected, liquify.m_fnIsProtected(m.mask, c.x, c.y)) << c.x << ", " << c.y;
  EXPECT_FALSE(liquify.m_fnIsProtected(tagBufferData{}, 0, 0));
}

TEST(LiquifyInfoContainer, DrawsOnlyWhatIsNewAndRedrawsWhenNoLongerAPrefix) {
  CLiquifyInfoContainer store;
  const MaskList active({3});
  const std::vector<LiquifyPointFSetting> points = {Point(LIQUIFY_PROTECTED, 10, 10, 5, true, 100, 3),
                                                    Point(LIQUIFY_PROTECTED, 20, 12, 5, false, 100, 3),
                                                    Point(LIQUIFY_WARP, 30, 30, 5, true, 100, 1),
                                                    Point(LIQUIFY_PROTECTED, 40, 20, 5, true, 100, 8),
                                                    Point(LIQUIFY_PROTECTED, 30, 25, 5, false, 100, 3)};
  OwnedMask m;
  store.m_Liquify.m_fnInitProtectedMask(m.mask, 60, 40);
  CLiquifyData cached(0);
  auto current = Entry(points, 5);
  EXPECT_TRUE(store.IsProtectedMaskNeedUpdate(*Entry(points, 5), cached, &active));
  ASSERT_EQ(S_OK, store.GetProtectedMask(m.mask, *current, cached, tagPixelBuffer{}, &active, 0, 0, 1.0f, 0));
  EXPECT_EQ(3u, cached.vecLiquifyPoint.size());  // the active protect points only
  EXPECT_EQ(0, MaskValue(m.mask, 40, 20));      // mask 8 is not active
  // (15, 11) is about 5.1 from both (10, 10) and (20, 12), just past their radius of 5, so it
  // shows that the two points were joined.
  EXPECT_EQ(4095, MaskValue(m.mask, 15, 11));
  const std::vector<uint16_t> first = Pixels(m.mask);

  EXPECT_FALSE(store.IsProtectedMaskNeedUpdate(*Entry(points, 5), cached, &active));
  ASSERT_EQ(S_OK, store.GetProtectedMask(m.mask, *Entry(points, 5), cached, tagPixelBuffer{}, &active, 0, 0, 1.0f, 0));
  // Drawing the same stroke a second time would have thickened its soft rim, so an unchanged mask
  // shows that nothing was drawn again.
  EXPECT_EQ(first, Pixels(m.mask));

  // Without the first point cached is no prefix: cleared and drawn anew.
  std::vector<LiquifyPointFSetting> later(points.begin() + 1, points.end());
  // The point that opened this stroke is gone, so the next one has to open it.
  later[0].bNewStroke = true;
  ASSERT_EQ(S_OK, store.GetProtectedMask(m.mask, *Entry(later, 6), cached, tagPixelBuffer{}, &active, 0, 0, 1.0f, 0));
  OwnedMask fresh;
  store.m_Liquify.m_fnInitProtectedMask(fresh.mask, 60, 40);
  CLiquifyData empty(0);
  CLiquifyInfoContainer other;
  ASSERT_EQ(S_OK, other.GetProtectedMask(fresh.mask, *Entry(later, 6), empty, tagPixelBuffer{}, &active, 0, 0, 1.0f, 0));
  EXPECT_EQ(Pixels(fresh.mask), Pixels(m.mask));
  // (10, 10) is more than 10 pixels from the nearest remaining point. A zero here means the old
  // drawing was cleared before the new one.
  EXPECT_EQ(0, MaskValue(m.mask, 10, 10));

  // No active protect mask: every point is dropped and nothing is drawn.
  const MaskList none({});
  // The cache still holds points while the filtered list is now empty, so the two differ and an
  // update is due.
  EXPECT_TRUE(store.IsProtectedMaskNeedUpdate(*Entry(points, 9), cached, &none));
  LogCapture log;
  EXPECT_FALSE(store.IsProtectedMaskNeedUpdate(*Entry(points, 9), cached, nullptr));
  EXPECT_EQ(E_POINTER, store.GetProtectedMask(m.mask, *current, cached, tagPixelBuffer{}, nullptr, 0, 0, 1.0f, 0));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskSetting is nullptr!"));
}
