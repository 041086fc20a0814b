// The version-5 clone manager and its mean-value clone: the rules of the
// three result operations (refusals, the failure path that clears, the
// conditions for composing), the mask preparation (level table and map,
// step, region rectangles, a repeated mask), and a seam on a constant
// offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "CloneFixture.h"
#include "engutil/clone/MeanValueClone.h"
#include "photo/clone/CloneManager.h"
#include "photo/clone/MeanValueClonePhoto.h"
#include "engutil/host/CpuCount.h"

namespace {

using namespace clonefix;
using photo::CloneManager;

// Adding 2^32 to a coordinate leaves its low 32 bits as they were, so a rectangle can be huge in
// 64 bits and look small or empty once cut to 32.
constexpr int64_t k4G = int64_t(1) << 32;
const RECT kImage = Rect(0, 0, 64, 64);
const RECT kSource = Rect(4, 4, 12, 10);         // 8 x 6
const RECT kDestination = Rect(30, 30, 38, 36);  // 8 x 6

enum class Get { kRemoval, kClone, kPlanarRemoval };

const char* Name(Get get) {
  return get == Get::kRemoval ? "GetObjectRemovalImage" : get == Get::kClone ? "GetCloneImage"
                                                                             : "GetObjectRemovalImagePlanar";
}

// kUntouched demands that the destination stays byte for byte, kCleared that the patch is zero and
// the padding kept, kWritten merely that some byte changed.
enum class Effect { kUntouched, kCleared, kWritten };

// One row of the table below. It is run for all three Gets, so it must hold for packed and planar
// destinations alike. The store flag decides whether storedPatch is used at all.
struct Case {
  const char* name;
  bool store;
  RECT storedPatch;
  RECT patch, image, maskRect;
  ClonePixelFormat format;
  int strideCut;  // bytes taken off the destination's stride
  HRESULT result;
  Effect effect;
};

// A manager with 8 x 6 sources (8-bit packed and planar) and masks set on
// request, and one destination of the case's format.
struct Served {
  CloneManager manager;
  Packed source{8, 6, PIXEL_FORMAT_8U, 1};
  Planar planarSource{8, 6, PIXEL_FORMAT_8U, 3};
  Mask removal{8, 6, 255}, clone{8, 6, 255}, caller{8, 6};
  Served() { EXPECT_EQ(manager.SetImageSize(64, 64), S_OK); }

  // GetCloneImage needs its picture and mask from one call, while both removal Gets use a picture
  // and a mask stored by separate calls, the mask placed at the destination. The ASSERT macros
  // leave this helper, not the calling test, so after a failed store the test still goes on to its
  // Get.
  void Store(Get get, RECT patch) {
    if (get == Get::kClone) {
      ASSERT_EQ(manager.SetCloneImage(source.Record(patch, kImage), clone.Record(patch)), S_OK);
      return;
    }
    if (get == Get::kRemoval)
      ASSERT_EQ(manager.SetObjectRemovalImage(source.Record(patch, kImage)), S_OK);
    else
      ASSERT_EQ(manager.SetObjectRemovalImagePlanar(planarSource.Record(patch, kImage)), S_OK);
    ASSERT_EQ(manager.SetObjectRemovalMask(removal.Record(kDestination)), S_OK);
  }

  // The Get's answer, with the destination's planes before and after it.
  HRESULT Call(Get get, const Case& c, std::vector<std::vector<uint8_t>>& before,
               std::vector<std::vector<uint8_t>>& after, int& stride, bool dropPlane = false) {
    // The mask handed back has its own rectangle in each case, so a bad mask rectangle can be
    // tried with a good patch.
    CloneMask back = caller.Record(c.maskRect);
    if (get == Get::kPlanarRemoval) {
      Planar to(8, 6, c.format, 4);
      // The destination is local to this call, so its planes are copied out before and after the
      // Get for the caller to compare.
      before.assign(std::begin(to.planes), std::end(to.planes));
      CloneImagePlanarRGB record = to.Record(c.patch, c.image);
      // The cut changes the record alone; the buffer behind it keeps its full size. The stride is
      // passed out after the cut because ExpectEffect finds the rows by the value the Get was
      // given.
      record.nStride -= c.strideCut;
      if (dropPlane) record.pBufferG = nullptr;
      stride = record.nStride;
      const HRESULT hr = manager.GetObjectRemovalImagePlanar(record, back, BLENDING_NONE);
      after.assign(std::begin(to.planes), std::end(to.planes));
      return hr;
    }
    Packed to(8, 6, c.format, 2);
    // A packed destination is reported as a single plane, which lets the caller loop over planes
    // for all three Gets.
    before = {to.bytes};
    CloneImage record = to.Record(c.patch, c.image);
    record.nStride -= c.strideCut;
    stride = record.nStride;
    const HRESULT hr = get == Get::kRemoval ? manager.GetObjectRemovalImage(record, back, BLENDING_NONE)
                                            : manager.GetCloneImage(record, back, BLENDING_NONE);
    after = {to.bytes};
    return hr;
  }
};

// Bytes of one pixel in one buffer: a 16-bit packed pixel has 8, an 8-bit plane sample 1. An
// unknown format gives 0, which makes the expected cleared row 0 bytes wide.
int UnitBytes(Get get, ClonePixelFormat format) {
  const int unit = format == PIXEL_FORMAT_8U ? 1 : format == PIXEL_FORMAT_16U ? 2 : 0;
  return get == Get::kPlanarRemoval ? unit : 4 * unit;
}

// Cleared: the first 6 rows hold zeros over 8 units, everything else is kept.
void ExpectEffect(Effect effect, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int stride,
                  int rowBytes) {
  if (effect == Effect::kWritten) {
    EXPECT_NE(after, before);
    return;
  }
  for (size_t i = 0; i < after.size(); ++i) {
    // A byte counts as cleared when its row is one of the first six and its column lies within the
    // row's pixels. With a stride of 40 and 32 row bytes, byte 75 is in row 1 at column 35, which
    // is padding and must be kept.
    const bool cleared = effect == Effect::kCleared && i < size_t(6 * stride) && int(i % size_t(stride)) < rowBytes;
    ASSERT_EQ(after[i], cleared ? 0 : before[i]) << "byte " << i;
  }
}

TEST(V5CloneManager, ResultOperationsRefuseClearOrCompose) {
  // Right is 4 + 2^32, whose low 32 bits equal left. The store accepts such a patch, and the Get
  // is where it fails.
  const RECT wide = Rect(4, 4, 4 + k4G, 10);  // 2^32 wide: empty on 32 bits
  // The rows separate three outcomes. Bad arguments give E_INVALIDARG and touch nothing, although
  // a source is stored. A missing or empty source gives E_FAIL and clears. An unknown format gives
  // E_FAIL without clearing. Rectangles are half open, so a patch that merely touches the image's
  // edge does not overlap it. The side of 2^32 + 8 would pass for a width of 8 if it were cut to
  // 32 bits before the check.
  const Case cases[] = {
      {"served", true, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_8U, 0, S_OK, Effect::kWritten},
      {"patch right = image left", true, kSource, Rect(-8, 30, 0, 36), kImage, kSource, PIXEL_FORMAT_8U, 0,
       E_INVALIDARG, Effect::kUntouched},
      {"patch top = image bottom", true, kSource, Rect(30, 64, 38, 70), kImage, kSource, PIXEL_FORMAT_8U, 0,
       E_INVALIDARG, Effect::kUntouched},
      {"empty patch", true, kSource, Rect(30, 30, 30, 36), kImage, kSource, PIXEL_FORMAT_8U, 0, E_INVALIDARG,
       Effect::kUntouched},
      {"empty mask rectangle", true, kSource, kDestination, kImage, Rect(4, 4, 12, 4), PIXEL_FORMAT_8U, 0,
       E_INVALIDARG, Effect::kUntouched},
      {"patch side beyond 32 bits", true, kSource, Rect(0, 30, k4G + 8, 36), kImage, kSource, PIXEL_FORMAT_8U, 0,
       E_INVALIDARG, Effect::kUntouched},
      {"stride a byte short of a row", true, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_8U, -1,
       E_INVALIDARG, Effect::kUntouched},
      {"nothing stored", false, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_8U, 0, E_FAIL, Effect::kCleared},
      {"nothing stored, 16-bit", false, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_16U, 0, E_FAIL,
       Effect::kCleared},
      {"format 2", true, kSource, kDestination, kImage, kSource, ClonePixelFormat(2), 0, E_FAIL, Effect::kUntouched},
      {"format 2, nothing stored", false, kSource, kDestination, kImage, kSource, ClonePixelFormat(2), 0, E_FAIL,
       Effect::kUntouched},
      {"stored patch empty on 32 bits", true, wide, kDestination, kImage, kSource, PIXEL_FORMAT_8U, 0, E_FAIL,
       Effect::kCleared},
      // The patch tool refuses 8-bit into 16-bit: its answer, not S_OK.
      {"patch tool refuses", true, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_16U, 0, E_FAIL,
       Effect::kUntouched},
  };
  for (Get get : {Get::kRemoval, Get::kClone, Get::kPlanarRemoval})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(get) << ": " << c.name);
      // A new manager for each case keeps one row's stores from reaching the next, which the
      // "nothing stored" rows depend on.
      Served run;
      if (c.store) run.Store(get, c.storedPatch);
      // A negative cut is a stride one byte short of the row.
      Case used = c;
      // The table's -1 is a marker, replaced here by the real cut, since packed and planar rows
      // differ. A stride of 44 cut by 13 leaves 31 of a packed row's 32 bytes; a stride of 14 cut
      // by 7 leaves 7 of a plane's 8. The amounts follow the fixture's row padding and must change
      // with it.
      if (c.strideCut < 0) used.strideCut = (get == Get::kPlanarRemoval ? 6 : 12) + 1;
      std::vector<std::vector<uint8_t>> before, after;
      int stride = 0;
      EXPECT_EQ(run.Call(get, used, before, after, stride), c.result);
      for (size_t p = 0; p < after.size(); ++p)
        ExpectEffect(c.effect, before[p], after[p], stride, 8 * UnitBytes(get, c.format));
    }
}

// This is the "nothing stored" failure, which clears when the record is complete. With the green
// pointer null the answer is still E_FAIL, but red and blue must stay as they were too, so a
// partly cleared picture fails here.
TEST(V5CloneManager, PlanarFailureClearsOnlyWhenAllThreePlanesExist) {
  Served run;
  const Case c{"", false, kSource, kDestination, kImage, kSource, PIXEL_FORMAT_8U, 0, E_FAIL, Effect::kUntouched};
  std::vector<std::vector<uint8_t>> before, after;
  int stride = 0;
  EXPECT_EQ(run.Call(Get::kPlanarRemoval, c, before, after, stride, true), E_FAIL);
  for (size_t p = 0; p < 3; ++p) EXPECT_EQ(after[p], before[p]) << p;
}

// Version 5 builds the three classes without an owner value: each starts
// as its construction says, the value 0.
TEST(V5CloneConstruction, ClassesStartEmptyWithoutAnOwnerValue) {
  CloneManager manager;
  EXPECT_EQ(manager.m_Image.pBuffer, nullptr);
  EXPECT_EQ(manager.m_ImagePlanar.pBufferR, nullptr);
  EXPECT_EQ(manager.m_ObjectRemovalMask.pBuffer, nullptr);
  EXPECT_EQ(manager.m_CloneMask.pBuffer, nullptr);
  const photo::PatchTool& tool = manager.m_PatchTool;
  EXPECT_EQ(tool.m_eBlendingMode, 0);
  EXPECT_EQ(tool.m_nImageWidth, 0);
  EXPECT_EQ(tool.m_nImageHeight, 0);
  const photo::MeanValueClone& clone = tool.m_MeanValueClone;
  EXPECT_EQ(clone.m_ulOwnerValue, 0u);
  EXPECT_TRUE(clone.m_internalParameter.bContourConfidence);
  EXPECT_EQ(clone.m_internalParameter.nParameter, 128);
  EXPECT_FALSE(clone.m_internalParameter.bOption);
  EXPECT_EQ(clone.m_nSampleStep, 1);
  // The flag starts true so that the first preparation builds the level map; there is no cached
  // copy to restore at that point.
  EXPECT_TRUE(clone.m_bMaskChanged);
  EXPECT_EQ(clone.m_pLevelMap, nullptr);
  EXPECT_EQ(clone.m_pRegionRects, nullptr);
  // Compared with the host's own suggestion instead of a fixed number, so the test holds on
  // machines with different processor counts.
  EXPECT_EQ(clone.m_nThreadCount, engutil::g_cpu_count.GetSuggestedThreadNumber());
}

// ---- Mask preparation -------------------------------------------------

// The level table as its runs give it: 255 for 254 and 255, then runs of
// 4, 8, ..., 128 entries each one lower, 248 for 0 and 1.
std::array<uint8_t, 256> LevelTable() {
  std::array<uint8_t, 256> table{};
  // The runs cover all 256 entries once: 2 + 4 + 8 + 16 + 32 + 64 + 128 + 2. An entry is a pixel's
  // gradient value, which falls with depth inside the mask, so deeper pixels get lower levels and,
  // through the lowest level, a larger step.
  const struct {
    int first, last, level;
  } runs[] = {{254, 255, 255}, {250, 253, 254}, {242, 249, 253}, {226, 241, 252},
              {194, 225, 251}, {130, 193, 250}, {2, 129, 249},   {0, 1, 248}};
  for (const auto& r : runs)
    for (int i = r.first; i <= r.last; ++i) table[size_t(i)] = uint8_t(r.level);
  return table;
}

TEST(V5CloneMaskPreProcess, LevelTableFallsByOneOverDoublingRuns) {
  // The table is a global that has to be filled before it is read. Calling the fill here keeps
  // this test independent of which tests ran earlier.
  engutil::FillSubsampleMappingTable();
  const std::array<uint8_t, 256> table = LevelTable();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(engutil::subsample_mapping_table[i], table[size_t(i)]) << i;
}

// Each pixel raised to its neighbours' value minus one: top-left pass, then
// bottom-right, never below 0.
void Gradient(std::vector<int>& a, int w, int h) {
  // The array is changed in place, so a value travels across the whole frame in one pass: 255, 0,
  // 0, 0 becomes 255, 254, 253, 252. The second pass carries values up and to the left. Afterwards
  // a pixel holds the largest source value minus its horizontal plus vertical distance.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& v = a[size_t(y * w + x)];
      if (y > 0) v = std::max(v, a[size_t((y - 1) * w + x)] - 1);
      if (x > 0) v = std::max(v, a[size_t(y * w + x - 1)] - 1);
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      int& v = a[size_t(y * w + x)];
      if (y + 1 < h) v = std::max(v, a[size_t((y + 1) * w + x)] - 1);
      if (x + 1 < w) v = std::max(v, a[size_t(y * w + x + 1)] - 1);
    }
  for (int& v : a) v = std::max(v, 0);
}

// The level map of frames A and B over a w x h mask (rows `stride` apart),
// aw x ah bytes; `smallest` the lowest level inside the mask.
std::vector<uint8_t> ExpectedLevels(const Mask& mask, int w, int h, int aw, int ah, int& smallest) {
  // The frame is one pixel wider than the patch on all sides, and that border counts as outside
  // the mask. A mask that reaches the patch's edge therefore still has an edge to fall away from.
  const int fw = w + 2, fh = h + 2;
  const auto inside = [&](int x, int y) {
    return x >= 1 && y >= 1 && x <= w && y <= h && mask.bytes[size_t((y - 1) * mask.stride + x - 1)] != 0;
  };
  std::vector<int> a(size_t(fw * fh));
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) a[size_t(y * fw + x)] = inside(x, y) ? 0 : 255;
  // The 3 x 3 maximum reads from the undilated frame and writes to a copy; in place, the outside
  // would spread further than one pixel. After it, mask pixels that touch the outside, diagonally
  // included, hold 255 like the outside itself.
  std::vector<int> dilated = a;
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < fw && yy < fh)
            dilated[size_t(y * fw + x)] = std::max(dilated[size_t(y * fw + x)], a[size_t(yy * fw + xx)]);
        }
  a = dilated;
  Gradient(a, fw, fh);
  // Frame B starts again at 255 wherever frame A is still above 0, and so carries the distance on
  // where A has run out. Along a straight edge the 255th pixel inward has 1 in A and the 256th has
  // 0.
  std::vector<int> b(a.size());
  for (size_t i = 0; i < a.size(); ++i) b[i] = a[i] != 0 ? 255 : 0;
  Gradient(b, fw, fh);
  const std::array<uint8_t, 256> table = LevelTable();
  std::vector<uint8_t> levels(size_t(aw * ah), 0);
  // Starts above the highest level. It stays 256 for an empty mask, so a caller that derives a
  // step from it needs at least one masked pixel.
  smallest = 256;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!inside(x + 1, y + 1)) continue;
      const int m = a[size_t((y + 1) * fw + x + 1)];
      // The table decides down to the value 2. For 1 and 0 frame B chooses: 248 while B is above
      // 0, 247 beyond its reach. In the 540 x 540 case the deepest pixels, 270 from the outside,
      // have 0 in A and 240 in B, so the lowest level is 248.
      const int level = m >= 2 ? table[size_t(m)] : b[size_t((y + 1) * fw + x + 1)] != 0 ? 248 : 247;
      levels[size_t(y * aw + x)] = uint8_t(level);
      smallest = std::min(smallest, level);
    }
  return levels;
}

// A mean-value clone as a process call leaves it before the mask
// preparation: a w x h patch, its mask rows `stride` apart, the update
// rectangle.
struct Prepared {
  // The sizes and stride are set by hand because MaskPreProcess is called here without the process
  // call around it. The aligned sides round up to multiples of 16: a 33 x 21 patch gets a 48 x 32
  // level map.
  photo::MeanValueClone clone;
  int w, h, aw, ah;
  Prepared(int width, int height, int maskStride, RECT update)
      : w(width), h(height), aw((width + 15) / 16 * 16), ah((height + 15) / 16 * 16) {
    clone.m_nRoiWidth = w;
    clone.m_nRoiHeight = h;
    clone.m_nAlignedWidth = aw;
    clone.m_nAlignedHeight = ah;
    clone.m_nMaskStride = maskStride;
    SetUpdate(update);
  }
  // Kept apart from the constructor so that one clone, with its cached map, can be given further
  // update rectangles.
  void SetUpdate(RECT u) {
    clone.m_nValidLeft = u.left;
    clone.m_nValidTop = u.top;
    clone.m_nValidRight = u.right;
    clone.m_nValidBottom = u.bottom;
  }
  // Copies the whole aligned map, padding included. It needs a successful MaskPreProcess first,
  // since the map pointer is null in a new clone.
  std::vector<uint8_t> Levels() const { return {clone.m_pLevelMap, clone.m_pLevelMap + size_t(aw * ah)}; }
};

// Rounds up to a multiple of s for v of 0 or more: Up(5, 4) is 8 and Up(8, 4) is 8. Callers clamp
// negative distances to 0 first.
int64_t Up(int64_t v, int64_t s) { return (v + s - 1) / s * s; }

// The region rectangle of a bounding box for an update rectangle and step.
RECT ExpectedRect(const RECT& box, const RECT& u, int64_t s) {
  RECT r;
  // Sample positions are counted from the box's corner, and the rectangle has to enclose the
  // update rectangle with them. For a box from 4 to 37, an update from 13 to 25 and step 4, left
  // is 4 + Up(5) = 12 and right is 4 + 1 + Up(21) = 29, so the samples 12, 16 ... 28 lie on both
  // sides of the update. The outer min and max keep the result within the box.
  r.left = std::min(box.left + Up(std::max<int64_t>(u.left - s - box.left, 0), s), box.right);
  r.top = std::min(box.top + Up(std::max<int64_t>(u.top - s - box.top, 0), s), box.bottom);
  r.right = std::max(box.left, std::min(box.right, box.left + 1 + Up(std::max<int64_t>(u.right - box.left, 0), s)));
  r.bottom = std::max(box.top, std::min(box.bottom, box.top + 1 + Up(std::max<int64_t>(u.bottom - box.top, 0), s)));
  return r;
}

// The bounds and the step are taken from the clone itself, so this checks how the rectangles
// follow from them, not the bounds.
void ExpectRects(const Prepared& p, const RECT& update) {
  for (size_t i = 0; i < p.clone.m_regions.size(); ++i) {
    const RECT want = ExpectedRect(p.clone.m_regions[i].rcBound, update, p.clone.m_nSampleStep);
    const RECT& got = p.clone.m_pRegionRects[i];
    EXPECT_EQ(got.left, want.left) << "region " << i;
    EXPECT_EQ(got.top, want.top) << "region " << i;
    EXPECT_EQ(got.right, want.right) << "region " << i;
    EXPECT_EQ(got.bottom, want.bottom) << "region " << i;
  }
}

// The ellipse inequality is multiplied out to stay in whole numbers. Nothing is clipped, so the
// centre and radii must keep the ellipse inside the mask.
void DrawEllipse(Mask& mask, int cx, int cy, int rx, int ry) {
  for (int y = cy - ry; y <= cy + ry; ++y)
    for (int x = cx - rx; x <= cx + rx; ++x)
      if ((x - cx) * (x - cx) * ry * ry + (y - cy) * (y - cy) * rx * rx <= rx * rx * ry * ry) mask.At(x, y) = 200;
}

TEST(V5CloneMaskPreProcess, LevelMapStepAndRectanglesFollowTheMask) {
  const struct {
    const char* name;
    int w, h;
    void (*draw)(Mask&);
    size_t regions;
  } cases[] = {
      {"ellipse and square", 40, 30,
       [](Mask& m) {
         DrawEllipse(m, 14, 14, 11, 9);
         for (int y = 20; y < 27; ++y)
           for (int x = 30; x < 37; ++x) m.At(x, y) = 1;
       },
       2},
      {"half the patch, touching three sides", 33, 21,
       [](Mask& m) {
         for (int y = 0; y < 21; ++y)
           for (int x = 0; x < 16; ++x) m.At(x, y) = 255;
       },
       1},
      // Deeper than the table reaches: frame B decides.
      {"whole 540 x 540 patch", 540, 540, [](Mask& m) { std::fill(m.bytes.begin(), m.bytes.end(), 255); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mask mask(c.w, c.h, 0, 5);
    c.draw(mask);
    const RECT update = Rect(0, 0, c.w, c.h);
    Prepared p(c.w, c.h, mask.stride, update);
    ASSERT_TRUE(p.clone.MaskPreProcess(mask.bytes.data()));
    int smallest = 0;
    const std::vector<uint8_t> want = ExpectedLevels(mask, c.w, c.h, p.aw, p.ah, smallest);
    EXPECT_TRUE(p.Levels() == want);
    // The lowest level sets the step for the whole patch. The half patch is 16 wide, so its
    // deepest pixels hold 248 in frame A, level 253, and the step is 1 << 2 = 4; the 540 x 540
    // patch gives 1 << 7 = 128.
    EXPECT_EQ(p.clone.m_nSampleStep, 1 << (255 - smallest));
    EXPECT_EQ(p.clone.m_regions.size(), c.regions);
    ExpectRects(p, update);
  }
}

TEST(V5CloneMaskPreProcess, RepeatedMaskReusesLevelsAndStepAndRedoesTheRectangles) {
  Mask mask(40, 30, 0, 5), other(40, 30, 0, 5);
  DrawEllipse(mask, 20, 15, 16, 12);
  DrawEllipse(other, 20, 15, 10, 8);
  Prepared p(40, 30, mask.stride, Rect(0, 0, 40, 30));
  ASSERT_TRUE(p.clone.MaskPreProcess(mask.bytes.data()));
  const int32_t step = p.clone.m_nSampleStep;
  // A step of 1 is also what a new clone has, so the later check that the step was kept would
  // prove nothing with it.
  ASSERT_GT(step, 1);
  // Marks in the cached copy show whether the map was restored from it.
  std::vector<uint8_t> marked = p.Levels();
  // No mask produces a level of 7: levels are 0 outside and 247 to 255 inside. The live map is
  // zeroed as well, so neither a rebuilt map nor an untouched one can match the marked copy.
  marked[size_t(15 * p.aw + 20)] = 7;
  std::copy(marked.begin(), marked.end(), p.clone.m_pLevelMapCopy);
  std::fill(p.clone.m_pLevelMap, p.clone.m_pLevelMap + marked.size(), uint8_t(0));

  p.clone.IsNewMask(mask.bytes.data(), 40, 30);
  EXPECT_FALSE(p.clone.m_bMaskChanged);
  // The updates are the whole patch, an inner part, a strip at the right edge and one that starts
  // outside the patch. The map and step must stay the same for all four while the rectangles
  // follow.
  const RECT updates[] = {Rect(0, 0, 40, 30), Rect(13, 9, 25, 19), Rect(31, 2, 40, 6), Rect(-5, -5, 3, 3)};
  for (const RECT& u : updates) {
    SCOPED_TRACE(testing::Message() << u.left << ", " << u.top << ", " << u.right << ", " << u.bottom);
    p.SetUpdate(u);
    ASSERT_TRUE(p.clone.MaskPreProcess(mask.bytes.data()));
    EXPECT_TRUE(p.Levels() == marked);
    EXPECT_EQ(p.clone.m_nSampleStep, step);
    ExpectRects(p, u);
  }
  // Another mask is new: the map is built again.
  p.clone.IsNewMask(other.bytes.data(), 40, 30);
  EXPECT_TRUE(p.clone.m_bMaskChanged);
  ASSERT_TRUE(p.clone.MaskPreProcess(other.bytes.data()));
  int smallest = 0;
  EXPECT_TRUE(p.Levels() == ExpectedLevels(other, 40, 30, p.aw, p.ah, smallest));
}

TEST(V5CloneMaskPreProcess, MaskWithoutRegionAnswersFalse) {
  Mask empty(24, 18, 0, 5);
  Prepared p(24, 18, empty.stride, Rect(0, 0, 24, 18));
  // An empty mask is answered with false and no regions, which tells the caller there is nothing
  // to clone.
  EXPECT_FALSE(p.clone.MaskPreProcess(empty.bytes.data()));
  EXPECT_TRUE(p.clone.m_regions.empty());
}

// ---- Seam ---------------------------------------------------------------

// A textured source that is the target plus (12, -7, 20) on blue, green and
// red: the membrane is the constant offset back, so the clone gives the
// target again inside the mask; pixels outside it and every alpha stay.
TEST(V5CloneSeam, ConstantOffsetIsTakenByTheMembrane) {
  constexpr int w = 40, h = 32;
  const int offset[3] = {12, -7, 20};
  for (ClonePixelFormat format : {PIXEL_FORMAT_8U, PIXEL_FORMAT_16U}) {
    SCOPED_TRACE(format);
    const bool wide = format == PIXEL_FORMAT_16U;
    // Values are built on the 8-bit scale and multiplied by 256 for 16-bit pixels, so one pattern
    // and one set of offsets serve both formats.
    const int scale = wide ? 256 : 1;
    Packed source(w, h, format, 7), target(w, h, format, 8);
    const auto put = [&](Packed& p, int x, int y, int c, int v) {
      uint8_t* at = p.At(x, y) + (wide ? 2 * c : c);
      if (wide) {
        at[0] = uint8_t(v & 255);
        at[1] = uint8_t(v >> 8);
      } else {
        at[0] = uint8_t(v);
      }
    };
    const auto get = [&](Packed& p, int x, int y, int c) {
      const uint8_t* at = p.At(x, y) + (wide ? 2 * c : c);
      return wide ? at[0] + 256 * at[1] : int(at[0]);
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // The target lies on 60 ... 179 and the source, with offsets from -7 to 20, on 53 ...
          // 199. Neither wraps in 8 bits, nor in 16 after scaling, so the offset really is
          // constant.
          const int t = (60 + (x * 7 + y * 13 + c * 29) % 120) * scale;
          put(target, x, y, c, t);
          put(source, x, y, c, t + offset[c] * scale);
        }
    Packed before = target;
    Mask mask(w, h, 0);
    DrawEllipse(mask, 20, 16, 13, 10);
    Mask back(w, h);
    // Both patches are 40 x 32, so no rescaling disturbs the comparison. The ellipse spans 7 ...
    // 33 by 6 ... 26 and leaves unmasked target pixels all around it.
    const RECT from = Rect(2, 2, 2 + w, 2 + h), to = Rect(20, 10, 20 + w, 10 + h), image = Rect(0, 0, 100, 80);
    CloneManager manager;
    ASSERT_EQ(manager.SetImageSize(100, 80), S_OK);
    ASSERT_EQ(manager.SetCloneImage(source.Record(from, image), mask.Record(from)), S_OK);
    CloneImage record = target.Record(to, image);
    CloneMask handed = back.Record(to);
    ASSERT_EQ(manager.GetCloneImage(record, handed, BLENDING_PRODUCTION), S_OK);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool masked = mask.At(x, y) != 0;
        for (int c = 0; c < 3; ++c) {
          if (masked)
            worst = std::max(worst, std::abs(get(target, x, y, c) - get(before, x, y, c)));
          else
            ASSERT_EQ(get(target, x, y, c), get(before, x, y, c)) << x << "," << y;
        }
        ASSERT_EQ(get(target, x, y, 3), get(before, x, y, 3)) << "alpha " << x << "," << y;
      }
    // The clone is computed, not copied, so masked pixels may miss the target by a little: one
    // level in 8 bits, two of 65535 in 16.
    EXPECT_LE(worst, wide ? 2 : 1);
  }
}

}  // namespace
