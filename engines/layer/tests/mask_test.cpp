// The mask tool: the merge, inversion and ApplyMask kernels on 8-bit and
// 16-bit masks, the bounding box, the band split, the parallel and the
// single-block forms, writes kept inside the buffers, the records' memory
// failing, and the engine's MergeMask and InverseMask slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "FailingNew.h"
#include "platform/SystemLog.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/edit/MaskTool.h"
#include "SlotCall.h"

namespace dorvik_mask_test {

using namespace Dorvik;

// A w by h mask of one sample a pixel, depth by T.
template <class T>
struct Mask {
  // The pixels behind data. The vector is sized once in the constructor and not resized here, so
  // data.pBuffer stays valid as long as this Mask lives.
  std::vector<T> samples;
  BufferData data;
  // Rows are stored without padding, so the stride in bytes is w * sizeof(T): a 16-bit mask 3 wide
  // has stride 6. rectROI starts as the whole mask; tests narrow it afterwards to see which
  // operations respect it.
  Mask(int w, int h, T value = 0) : samples(size_t(w) * h, value) {
    data.pBuffer = reinterpret_cast<unsigned char*>(samples.data());
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * int(sizeof(T));
    data.nChannelNumber = 1;
    data.nChannelBoundary = sizeof(T) == 1 ? 255 : 65535;
    data.nColorDepth = sizeof(T) == 1 ? COLOR_8BIT : COLOR_16BIT;
    data.rectROI = {0, 0, w, h};
  }
  // Indexes samples by data.nWidth instead of the byte stride, which is right only while rows have
  // no padding and nWidth keeps its constructed value. There is no range check.
  T& at(int x, int y) { return samples[size_t(y) * data.nWidth + x]; }
};

// A w by h BGRA object.
struct Object {
  std::vector<uint8_t> bytes;
  BufferData data;
  // Channel count and depth keep BufferData's defaults. Colour bytes follow i * 7 modulo 256, so a
  // stray write to a colour byte is likely to show, while the alpha bytes all hold the given
  // value.
  Object(int w, int h, uint8_t alpha) : bytes(size_t(w) * h * 4) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 4 == 3 ? alpha : uint8_t(i * 7);
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * 4;
    data.rectROI = {0, 0, w, h};
  }
  // Alpha is the fourth byte of each pixel: in an object 30 wide, pixel (1, 2) has its alpha at (2
  // * 30 + 1) * 4 + 3 = 247.
  uint8_t& alpha(int x, int y) { return bytes[(size_t(y) * data.nWidth + x) * 4 + 3]; }
};

// Lines given to the system log, from any thread.
class Lines {
 public:
  // Installs a sink that captures this and keeps the one it replaces. Objects of this class must
  // therefore end in reverse order of creation, which block scope gives, or a stale sink would be
  // put back.
  Lines() {
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    });
  }
  // Puts the earlier sink back before the members go away, so later log lines no longer reach
  // lines_ through the captured pointer.
  ~Lines() { vxsys::SetSystemLogSink(previous_); }
  // Counts lines whose text after the tag equals the argument exactly. Whatever stands before the
  // tag is ignored, and a line without the tag does not count.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string& line : lines_) {
      const size_t at = line.find("[Dorvik] ");
      // 9 is the length of the tag with its trailing space. Comparing the whole rest of the line
      // means a longer message that merely starts with the text is not counted.
      if (at != std::string::npos && line.substr(at + 9) == text) ++n;
    }
    return n;
  }
  // Counts every line received, tagged or not, so a test can demand that nothing at all was
  // logged.
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_.size();
  }

 private:
  vxsys::LogSink previous_;
  // Guards lines_: pool workers may log while the test thread reads.
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Takes the mode as an int so that tests can also ask for values the tool does not support. The
// last member of the request is value-initialised.
SelectionMergeParam Request(int mode, Rect where) { return SelectionMergeParam{MERGE_TYPE(mode), where, {}}; }

// One target sample merged with one source sample of the same depth.
template <class T>
int64_t MergeOne(int mode, int64_t d, int64_t s) {
  Mask<T> target(1, 1, T(d)), source(1, 1, T(s));
  CMaskTool tool(nullptr);
  SelectionMergeParam request = Request(mode, {0, 0, 1, 1});
  EXPECT_EQ(tool.Merge(&target.data, &source.data, &request), S_OK);
  return target.at(0, 0);
}

TEST(LayerMaskMerge, KernelTable) {
  struct Case {
    bool wide;
    int mode;
    int64_t d, s, expected;
  };
  // Add saturates at the depth's maximum: 250 + 10 = 260 gives 255. Subtract stops at 0: 10 - 20
  // gives 0. Intersect is d + s - maximum, floored at 0: 200 + 200 - 255 = 145, 100 + 100 - 255
  // gives 0, and in 16 bits 60000 + 60000 - 65535 = 54465.
  const Case cases[] = {
      {false, MERGE_ADD, 250, 10, 255},       {false, MERGE_ADD, 255, 40, 255},
      {false, MERGE_ADD, 90, 0, 90},          {false, MERGE_ADD, 0, 30, 30},
      {true, MERGE_ADD, 60000, 10000, 65535}, {true, MERGE_ADD, 65535, 5, 65535},
      {true, MERGE_ADD, 100, 0, 100},         {false, MERGE_SUBSTRACT, 10, 20, 0},
      {false, MERGE_SUBSTRACT, 0, 20, 0},     {false, MERGE_SUBSTRACT, 50, 20, 30},
      {false, MERGE_SUBSTRACT, 50, 0, 50},    {true, MERGE_SUBSTRACT, 1000, 300, 700},
      {false, MERGE_INTERSECT, 200, 200, 145}, {false, MERGE_INTERSECT, 100, 100, 0},
      {false, MERGE_INTERSECT, 200, 0, 0},    {false, MERGE_INTERSECT, 0, 200, 0},
      {true, MERGE_INTERSECT, 60000, 60000, 54465},
  };
  for (const Case& c : cases) {
    const int64_t got = c.wide ? MergeOne<uint16_t>(c.mode, c.d, c.s) : MergeOne<uint8_t>(c.mode, c.d, c.s);
    EXPECT_EQ(got, c.expected) << "mode " << c.mode << " d " << c.d << " s " << c.s << " wide " << c.wide;
  }
}

// Intersect works over the target's rectROI: outside rectMask it clears,
// outside the rectROI nothing changes. Source pixel (0, 0) lies at the
// rectMask's corner.
TEST(LayerMaskMerge, IntersectRegionsAndSourceOffset) {
  // A source of 255 leaves the target sample alone under intersect (200 + 255 - 255 = 200), so a
  // changed pixel can only come from the clearing outside rectMask.
  Mask<uint8_t> target(8, 8, 200), source(3, 3, 255);
  target.data.rectROI = {0, 0, 6, 6};
  CMaskTool tool(nullptr);
  SelectionMergeParam request = Request(MERGE_INTERSECT, {2, 2, 5, 5});
  ASSERT_EQ(tool.Merge(&target.data, &source.data, &request), S_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Both rectangles are half open: column 5 belongs to the rectROI but not to rectMask, so it
      // is cleared, while column 6 is outside the rectROI and keeps 200.
      const bool roi = x < 6 && y < 6, inMask = x >= 2 && x < 5 && y >= 2 && y < 5;
      EXPECT_EQ(target.at(x, y), !roi ? 200 : inMask ? 200 : 0) << x << "," << y;
    }

  Mask<uint8_t> t2(12, 12, 0), s2(2, 2, 0);
  // Two different values on the diagonal show that neither axis is shifted or swapped: source (0,
  // 0) must land on target (5, 7) and source (1, 1) on (6, 8).
  s2.at(0, 0) = 77;
  s2.at(1, 1) = 9;
  SelectionMergeParam add = Request(MERGE_ADD, {5, 7, 7, 9});
  ASSERT_EQ(tool.Merge(&t2.data, &s2.data, &add), S_OK);
  EXPECT_EQ(t2.at(5, 7), 77);
  EXPECT_EQ(t2.at(6, 8), 9);
  EXPECT_EQ(t2.at(4, 7), 0);
  EXPECT_EQ(t2.at(0, 0), 0);
}

TEST(LayerMaskMerge, RefusalsLeaveTheTargetAlone) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  // The log counts below rely on four bands, so the test stops here if the pool came up with
  // another number of threads.
  ASSERT_EQ(pool.QueryThreadCount(), 4);
  CMaskTool tool(&pool);
  Mask<uint8_t> target(64, 64), source(64, 64);
  std::mt19937 random(3);
  // Random contents make an unwanted write show up in the comparison with before, which a constant
  // fill could hide.
  for (uint8_t& v : target.samples) v = uint8_t(random());
  for (uint8_t& v : source.samples) v = uint8_t(random());
  const std::vector<uint8_t> before = target.samples;
  for (int mode : {3, 4, 5, 9}) {
    Lines lines;
    SelectionMergeParam request = Request(mode, {0, 0, 64, 64});
    EXPECT_EQ(tool.Merge(&target.data, &source.data, &request), E_NOTIMPL) << mode;
    EXPECT_EQ(std::memcmp(target.samples.data(), before.data(), before.size()), 0) << mode;
    // Each of the four bands finds the mode unsupported and logs it for itself, hence four lines
    // for one refused merge.
    EXPECT_EQ(lines.Count("MergeMode(" + std::to_string(mode) + ") is not supported!!!"), 4) << mode;
  }
  {
    // The single-block form logs once.
    CMaskTool alone(nullptr);
    Lines lines;
    SelectionMergeParam request = Request(MERGE_EXCLUDE, {0, 0, 64, 64});
    EXPECT_EQ(alone.Merge(&target.data, &source.data, &request), E_NOTIMPL);
    EXPECT_EQ(lines.Count("MergeMode(3) is not supported!!!"), 1);
  }
  // Target and source must share a depth. A mismatch is refused in both directions and, unlike an
  // unsupported mode, without a log line.
  Mask<uint16_t> wide(64, 64, 500);
  Lines lines;
  SelectionMergeParam add = Request(MERGE_ADD, {0, 0, 64, 64});
  EXPECT_EQ(tool.Merge(&target.data, &wide.data, &add), E_NOTIMPL);
  EXPECT_EQ(tool.Merge(&wide.data, &target.data, &add), E_NOTIMPL);
  EXPECT_EQ(lines.Size(), 0u);
  EXPECT_EQ(std::memcmp(target.samples.data(), before.data(), before.size()), 0);
  EXPECT_EQ(tool.Merge(&target.data, &source.data, nullptr), E_POINTER);
}

// A rectMask reaching past the target and past the source: no byte outside
// either buffer is touched, and positions beyond the source pair with 0.
TEST(LayerMaskMerge, WritesStayInsideTheBuffers) {
  constexpr size_t kGuard = 64;
  // One allocation holds guard, target and guard. Keeping the guards in the same block lets the
  // test read them after each merge without leaving the vector.
  std::vector<uint8_t> store(kGuard + 100 * 100 + kGuard, 0xA5);
  Mask<uint8_t> source(50, 50, 100);
  // The depth is not set here. Merging with an 8-bit source succeeds below while mixed depths are
  // refused, so this relies on BufferData starting out as 8-bit.
  BufferData target;
  target.pBuffer = store.data() + kGuard;
  target.nWidth = target.nHeight = 100;
  target.nStride = 100;
  target.nChannelNumber = 1;
  target.rectROI = {0, 0, 100, 100};
  for (int y = 0; y < 100; ++y) std::memset(target.pBuffer + y * 100, 50, 100);
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  // Both forms work on the same target in turn. The second one starts at 0 inside rectMask and
  // goes to 100, back to 0, and then to 0 again because 0 + 100 - 255 is negative.
  for (LayerWorkerPool* p : {static_cast<LayerWorkerPool*>(nullptr), &pool}) {
    CMaskTool tool(p);
    for (int mode : {MERGE_ADD, MERGE_SUBSTRACT, MERGE_INTERSECT}) {
      // Only columns and rows 90 to 99 of this 50 x 50 rectangle lie in the target; the rest must
      // be clipped away before any pointer is formed from it.
      SelectionMergeParam request = Request(mode, {90, 90, 140, 140});
      EXPECT_EQ(tool.Merge(&target, &source.data, &request), S_OK);
      for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(store[i], 0xA5);
        ASSERT_EQ(store[store.size() - 1 - i], 0xA5);
      }
    }
  }
  // Add then subtract then intersect (two tools): inside rectMask
  // 50 + 100 = 150, 150 - 100 = 50, 50 + 100 - 255 → 0; outside it 0.
  EXPECT_EQ(target.pBuffer[95 * 100 + 95], 0);
  // Inverse clips its rectROI the same way.
  Mask<uint8_t> small(4, 4, 10);
  // Clipped to the 4 x 4 mask this becomes columns 0 to 3 and rows 2 to 3. Row 1 keeps its 10, and
  // (3, 3) turns into 255 - 10 = 245.
  small.data.rectROI = {-3, 2, 9, 40};
  CMaskTool tool(nullptr);
  EXPECT_EQ(tool.Inverse(&small.data), S_OK);
  EXPECT_EQ(small.at(0, 1), 10);
  EXPECT_EQ(small.at(3, 3), 245);
}

TEST(LayerMaskMerge, SourcePositionsPastTheSourceCountAsZero) {
  Mask<uint8_t> target(10, 10, 80), source(2, 2, 200);
  CMaskTool tool(nullptr);
  // The rectangle is 5 x 5 but the source only 2 x 2. At (1, 1) the add gives 80 + 200, capped at
  // 255; at (3, 3) the missing source sample adds nothing.
  SelectionMergeParam add = Request(MERGE_ADD, {0, 0, 5, 5});
  ASSERT_EQ(tool.Merge(&target.data, &source.data, &add), S_OK);
  EXPECT_EQ(target.at(1, 1), 255);
  EXPECT_EQ(target.at(3, 3), 80);
  // Runs on the result of the add: (1, 1) gives 255 + 200 - 255 = 200, while (3, 3) gives 80 + 0 -
  // 255, floored at 0.
  SelectionMergeParam cut = Request(MERGE_INTERSECT, {0, 0, 5, 5});
  ASSERT_EQ(tool.Merge(&target.data, &source.data, &cut), S_OK);
  EXPECT_EQ(target.at(1, 1), 200);
  EXPECT_EQ(target.at(3, 3), 0);
}

TEST(LayerMaskInverse, ComplementsTheRegion) {
  CMaskTool tool(nullptr);
  Mask<uint8_t> mask(8, 8);
  std::mt19937 random(5);
  for (uint8_t& v : mask.samples) v = uint8_t(random());
  const std::vector<uint8_t> before = mask.samples;
  // Inverting twice must restore every byte, since 255 - (255 - v) = v. That also puts the mask
  // back to before for the region check that follows.
  ASSERT_EQ(tool.Inverse(&mask.data), S_OK);
  ASSERT_EQ(tool.Inverse(&mask.data), S_OK);
  EXPECT_EQ(mask.samples, before);
  mask.data.rectROI = {2, 2, 6, 6};
  ASSERT_EQ(tool.Inverse(&mask.data), S_OK);
  int changed = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(mask.at(x, y), inside ? 255 - before[y * 8 + x] : before[y * 8 + x]);
      changed += mask.at(x, y) != before[y * 8 + x];
    }
  // 16 is the pixel count of the 4 x 4 region. As 255 is odd, no sample equals its own complement,
  // so every pixel inside does change.
  EXPECT_LE(changed, 16);

  // The 16-bit complement is taken from 65535, not 255: 65535 - 1000 = 64535.
  Mask<uint16_t> wide(3, 3, 1000);
  ASSERT_EQ(tool.Inverse(&wide.data), S_OK);
  for (uint16_t v : wide.samples) EXPECT_EQ(v, 64535);

  EXPECT_EQ(tool.Inverse(nullptr), E_POINTER);
  BufferData empty;
  EXPECT_EQ(tool.Inverse(&empty), E_POINTER);
  mask.data.nColorDepth = COLOR_DEPTH(2);
  // A fresh snapshot is needed because the region inverted above makes the mask differ from
  // before.
  const std::vector<uint8_t> now = mask.samples;
  EXPECT_EQ(tool.Inverse(&mask.data), E_NOTIMPL);
  EXPECT_EQ(mask.samples, now);
}

TEST(LayerMaskBoundingBox, SelectedAreaAndEmptyMask) {
  CMaskTool tool(nullptr);
  Mask<uint8_t> mask(12, 10);
  mask.data.rectROI = {0, 0, 1, 1};  // ignored
  Rect out;
  ASSERT_EQ(tool.GetBoundingBox(out, mask.data), S_OK);
  // An empty mask still answers S_OK, with a box turned inside out. A caller has to test for right
  // <= left and must not compute a width from these limits.
  EXPECT_EQ(out.left, 2147483647);
  EXPECT_EQ(out.top, 2147483647);
  EXPECT_EQ(out.right, -2147483647);
  EXPECT_EQ(out.bottom, -2147483647);
  // Any sample above 0 counts as selected, even 1. Right and bottom are exclusive, so the single
  // pixel (5, 7) gives {5, 7, 6, 8}.
  mask.at(5, 7) = 1;
  ASSERT_EQ(tool.GetBoundingBox(out, mask.data), S_OK);
  EXPECT_EQ((std::vector<long>{out.left, out.top, out.right, out.bottom}), (std::vector<long>{5, 7, 6, 8}));
  // A pixel in the last column stretches the box to right 12, the mask's width, and pulls top up
  // from 7 to 2; left and bottom stay.
  mask.at(11, 2) = 3;
  ASSERT_EQ(tool.GetBoundingBox(out, mask.data), S_OK);
  EXPECT_EQ((std::vector<long>{out.left, out.top, out.right, out.bottom}), (std::vector<long>{5, 2, 12, 8}));
  BufferData none;
  // Filled beforehand to show that a refused call does not write to the output rectangle.
  Rect kept{1, 2, 3, 4};
  EXPECT_EQ(tool.GetBoundingBox(kept, none), E_INVALIDARG);
  EXPECT_EQ((std::vector<long>{kept.left, kept.top, kept.right, kept.bottom}), (std::vector<long>{1, 2, 3, 4}));
}

TEST(LayerMaskApply, ScalesAlphaInsideTheSelection) {
  CMaskTool tool(nullptr);
  Object object(3, 1, 255);
  object.alpha(1, 0) = 100;
  object.alpha(2, 0) = 77;
  Mask<uint8_t> mask(3, 1);
  mask.at(0, 0) = 128;
  // Alpha becomes alpha * mask / 255, rounded down: 100 * 254 / 255 = 99.6 gives 99. With mask
  // 128, a full alpha of 255 becomes exactly 128.
  mask.at(1, 0) = 254;
  mask.at(2, 0) = 0;
  const std::vector<uint8_t> before = object.bytes;
  ASSERT_EQ(tool.ApplyMask(&object.data, Point{0, 0}, &mask.data), S_OK);
  // The box of the selection is columns 0 and 1; column 2 is outside it.
  EXPECT_EQ(object.alpha(0, 0), 128);
  EXPECT_EQ(object.alpha(1, 0), 99);
  EXPECT_EQ(object.alpha(2, 0), 77);
  for (size_t i = 0; i < before.size(); ++i)
    if (i % 4 != 3) {
      EXPECT_EQ(object.bytes[i], before[i]) << i;
    }
  // ApplyMask also stores the affected area in the object's rectROI, here the two columns of the
  // selection's box.
  EXPECT_EQ((std::vector<long>{object.data.rectROI.left, object.data.rectROI.top, object.data.rectROI.right,
                               object.data.rectROI.bottom}),
            (std::vector<long>{0, 0, 2, 1}));

  // Mask 0 inside the box clears the alpha.
  Object cleared(3, 1, 200);
  // Selecting column 2 widens the box to all three columns, so the 0 at column 1 now lies inside
  // it and takes effect. Column 2 gives 200 * 5 / 255 = 3.9, rounded down to 3.
  mask.at(2, 0) = 5;
  mask.at(1, 0) = 0;
  ASSERT_EQ(tool.ApplyMask(&cleared.data, Point{0, 0}, &mask.data), S_OK);
  EXPECT_EQ(cleared.alpha(1, 0), 0);
  EXPECT_EQ(cleared.alpha(2, 0), 3);
}

TEST(LayerMaskApply, NoOverlapOffsetAndRefusals) {
  CMaskTool tool(nullptr);
  Object object(30, 30, 200);
  Mask<uint8_t> none(100, 100);
  const std::vector<uint8_t> before = object.bytes;
  // With nothing selected the answer is S_FALSE, not an error. The pixels stay, but rectROI is
  // overwritten with an empty rectangle.
  EXPECT_EQ(tool.ApplyMask(&object.data, Point{0, 0}, &none.data), S_FALSE);
  EXPECT_EQ((std::vector<long>{object.data.rectROI.left, object.data.rectROI.top, object.data.rectROI.right,
                               object.data.rectROI.bottom}),
            (std::vector<long>{0, 0, 0, 0}));
  EXPECT_EQ(object.bytes, before);

  Mask<uint8_t> full(100, 100, 128);
  // The point is the object's position over the mask, so at (-10, -10) object pixel (10, 10) meets
  // mask pixel (0, 0). The resulting rectROI is in object coordinates, and 200 * 128 / 255 rounds
  // down to 100.
  ASSERT_EQ(tool.ApplyMask(&object.data, Point{-10, -10}, &full.data), S_OK);
  EXPECT_EQ((std::vector<long>{object.data.rectROI.left, object.data.rectROI.top, object.data.rectROI.right,
                               object.data.rectROI.bottom}),
            (std::vector<long>{10, 10, 30, 30}));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_EQ(object.alpha(x, y), x >= 10 && y >= 10 ? 100 : 200) << x << "," << y;

  // Placed beyond the selection.
  Object far(10, 10, 200);
  EXPECT_EQ(tool.ApplyMask(&far.data, Point{150, 0}, &full.data), S_FALSE);

  Object one(4, 4, 9);
  // A buffer with one channel has no alpha to scale and is refused before any byte changes.
  one.data.nChannelNumber = 1;
  const std::vector<uint8_t> kept = one.bytes;
  EXPECT_EQ(tool.ApplyMask(&one.data, Point{0, 0}, &full.data), E_INVALIDARG);
  EXPECT_EQ(one.bytes, kept);
  BufferData empty;
  EXPECT_EQ(tool.ApplyMask(&empty, Point{0, 0}, &full.data), E_POINTER);
  EXPECT_EQ(tool.ApplyMask(&object.data, Point{0, 0}, &empty), E_POINTER);
  EXPECT_EQ(tool.ApplyMask(nullptr, Point{0, 0}, &full.data), E_POINTER);
}

TEST(LayerMaskBands, ColumnAndRowSplit) {
  const Rect r{3, 5, 13, 12};
  // Ten columns in three bands: the first covers 3 to 6 and the last 9 to 13, one column wider, so
  // the remainder is not lost.
  const Rect c0 = CMaskTool::GetBlockRect(r, 0, 3), c2 = CMaskTool::m_fnGetBlockRectT(r, 2, 3);
  EXPECT_EQ((std::vector<long>{c0.left, c0.top, c0.right, c0.bottom}), (std::vector<long>{3, 5, 6, 12}));
  EXPECT_EQ((std::vector<long>{c2.left, c2.top, c2.right, c2.bottom}), (std::vector<long>{9, 5, 13, 12}));
  // Seven rows in two bands: 5 to 8 and 8 to 12. Each band starts where the previous one ends, so
  // no row is skipped or handled twice.
  const Rect h1 = CMaskTool::m_fnGetBlockRectH(r, 1, 2), h0 = CMaskTool::m_fnGetBlockRectH(r, 0, 2);
  EXPECT_EQ((std::vector<long>{h0.left, h0.top, h0.right, h0.bottom}), (std::vector<long>{3, 5, 13, 8}));
  EXPECT_EQ((std::vector<long>{h1.left, h1.top, h1.right, h1.bottom}), (std::vector<long>{3, 8, 13, 12}));
}

// A region narrower than the band count runs on the calling thread.
TEST(LayerMaskForms, NarrowRegionsStayOnTheCallingThread) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CMaskTool tool(&pool);
  Mask<uint8_t> mask(3, 100, 7), source(3, 100, 1);
  // The pool's task counter is read first and compared after all three operations, so a task
  // handed to the pool by one of them would show.
  const long assigned = pool.AssignedTaskCountForTest();
  ASSERT_EQ(tool.Inverse(&mask.data), S_OK);
  SelectionMergeParam add = Request(MERGE_ADD, {0, 0, 3, 100});
  ASSERT_EQ(tool.Merge(&mask.data, &source.data, &add), S_OK);
  Object object(3, 100, 255);
  Mask<uint8_t> full(3, 100, 255);
  ASSERT_EQ(tool.ApplyMask(&object.data, Point{0, 0}, &full.data), S_OK);
  EXPECT_EQ(pool.AssignedTaskCountForTest(), assigned);
  // Both operations really ran: 7 inverted is 248, and adding 1 gives 249.
  EXPECT_EQ(mask.at(2, 99), 249);
  // A wide region goes to the pool.
  Mask<uint8_t> wide(64, 64, 7);
  ASSERT_EQ(tool.Inverse(&wide.data), S_OK);
  EXPECT_EQ(pool.AssignedTaskCountForTest(), assigned + 4);
}

// Random masks give the same bytes with four workers and with one.
TEST(LayerMaskForms, PoolMatchesOneWorker) {
  // Neither size divides by four, so the bands are uneven and a pixel lost or repeated at a band
  // edge would make the two results differ.
  constexpr int kW = 257, kH = 131;
  LayerWorkerPool four, one;
  ASSERT_EQ(four.Initialize(4), S_OK);
  ASSERT_EQ(one.Initialize(1), S_OK);
  CMaskTool a(&four), b(&one);
  std::mt19937 random(17);
  auto fill8 = [&](Mask<uint8_t>& m) {
    // About a third of the samples are forced to 0, so unselected pixels are well represented next
    // to random values.
    for (uint8_t& v : m.samples) v = random() % 3 == 0 ? 0 : uint8_t(random());
  };
  for (int mode : {MERGE_ADD, MERGE_SUBSTRACT, MERGE_INTERSECT}) {
    Mask<uint8_t> target(kW, kH), source(kW - 20, kH - 10);
    fill8(target);
    fill8(source);
    target.data.rectROI = {3, 1, kW - 2, kH};
    Mask<uint8_t> copy = target;
    // Mask has no copy constructor of its own, so nothing points the copied data at the copied
    // vector. Without this line tool b would not be working on copy.samples.
    copy.data.pBuffer = reinterpret_cast<unsigned char*>(copy.samples.data());
    // The rectangle is 237 x 121, exactly the source's size, but offset from the target's corner
    // and smaller than its rectROI. Intersect therefore has a border to clear in several bands.
    SelectionMergeParam request = Request(mode, {11, 5, kW - 9, kH - 5});
    ASSERT_EQ(a.Merge(&target.data, &source.data, &request), S_OK);
    ASSERT_EQ(b.Merge(&copy.data, &source.data, &request), S_OK);
    EXPECT_EQ(target.samples, copy.samples) << mode;

    Mask<uint16_t> wt(kW, kH), ws(kW, kH);
    for (uint16_t& v : wt.samples) v = uint16_t(random());
    for (uint16_t& v : ws.samples) v = uint16_t(random());
    Mask<uint16_t> wc = wt;
    wc.data.pBuffer = reinterpret_cast<unsigned char*>(wc.samples.data());
    SelectionMergeParam whole = Request(mode, {0, 0, kW, kH});
    ASSERT_EQ(a.Merge(&wt.data, &ws.data, &whole), S_OK);
    ASSERT_EQ(b.Merge(&wc.data, &ws.data, &whole), S_OK);
    EXPECT_EQ(wt.samples, wc.samples) << mode;
  }
  Mask<uint8_t> inv(kW, kH);
  fill8(inv);
  inv.data.rectROI = {7, 3, kW - 1, kH - 2};
  Mask<uint8_t> invCopy = inv;
  invCopy.data.pBuffer = reinterpret_cast<unsigned char*>(invCopy.samples.data());
  ASSERT_EQ(a.Inverse(&inv.data), S_OK);
  ASSERT_EQ(b.Inverse(&invCopy.data), S_OK);
  EXPECT_EQ(inv.samples, invCopy.samples);

  Object object(kW - 40, kH - 30, 0), objectCopy(kW - 40, kH - 30, 0);
  for (size_t i = 0; i < object.bytes.size(); ++i) object.bytes[i] = objectCopy.bytes[i] = uint8_t(random());
  Mask<uint8_t> mask(kW, kH);
  fill8(mask);
  // A fractional position with a negative part: the test does not fix how it is rounded, only that
  // both pools arrive at the same pixels.
  ASSERT_EQ(a.ApplyMask(&object.data, Point{13.5f, -4.25f}, &mask.data), S_OK);
  ASSERT_EQ(b.ApplyMask(&objectCopy.data, Point{13.5f, -4.25f}, &mask.data), S_OK);
  EXPECT_EQ(object.bytes, objectCopy.bytes);
}

// The records cannot be had: every operation answers E_OUTOFMEMORY and
// leaves the buffers alone.
TEST(LayerMaskTool, RecordsFailing) {
  for (int calls = 0; calls < 2; ++calls) {
    // Lets that many allocations through and then fails, so the two rounds hit the constructor's
    // first and second allocation. Failing is switched off again before the masks are built, since
    // their vectors need memory too.
    failnew::FailAfter(calls);
    CMaskTool tool(nullptr);
    failnew::FailNone();
    Mask<uint8_t> mask(4, 4, 9), source(4, 4, 9);
    SelectionMergeParam add = Request(MERGE_ADD, {0, 0, 4, 4});
    // Memory is available again by now, yet the tool still refuses: a failure at construction
    // lasts for the tool's lifetime.
    EXPECT_EQ(tool.Merge(&mask.data, &source.data, &add), E_OUTOFMEMORY);
    EXPECT_EQ(tool.Inverse(&mask.data), E_OUTOFMEMORY);
    Object object(4, 4, 200);
    EXPECT_EQ(tool.ApplyMask(&object.data, Point{0, 0}, &mask.data), E_OUTOFMEMORY);
    EXPECT_EQ(mask.at(1, 1), 9);
    EXPECT_EQ(object.alpha(1, 1), 200);
  }
}

TEST(LayerMaskTool, TaskRecordsChecked) {
  // 5 is a marker that none of the expected codes uses, so it shows whether a task stored a
  // result.
  int result = 5;
  CMaskTool::Process_Merge<uint8_t>(nullptr, &result);
  EXPECT_EQ(result, E_POINTER);
  // A default-constructed record describes no buffers. Merge and inverse tasks answer E_INVALIDARG
  // for it, as opposed to E_POINTER for a null record.
  CMaskTool::MERGE_PARAM merge;
  CMaskTool::Process_Merge<uint16_t>(&merge, &result);
  EXPECT_EQ(result, E_INVALIDARG);
  CMaskTool::INVERSE_PARAM inverse;
  EXPECT_EQ(inverse.bufMask.nChannelNumber, 4);
  EXPECT_EQ(inverse.bufMask.nChannelBoundary, 255);
  EXPECT_EQ(inverse.bufMask.eColorSpace, sRGB_SPACE);
  CMaskTool::Process_Inverse<uint8_t>(&inverse, &result);
  EXPECT_EQ(result, E_INVALIDARG);
  CMaskTool::Process_Inverse<uint8_t>(nullptr, &result);
  EXPECT_EQ(result, E_POINTER);
  CMaskTool::APPLYMASK_PARAM apply;
  result = 5;
  CMaskTool::Process_ApplyMask(&apply, &result);
  // Unlike the other two tasks, the apply task leaves the result untouched for a default record,
  // so whoever runs it must set a starting value.
  EXPECT_EQ(result, 5);
}

TEST(LayerMaskSlots, MergeMaskAndInverseMask) {
  CDorvik engine;
  IDorvik2* object = &engine;
  Mask<uint8_t> mask(16, 16), other(16, 16, 3);
  // The cast gives the null request its real pointer type; a bare nullptr would pass a
  // std::nullptr_t to the slot call.
  EXPECT_EQ(CallSlot(object, 2, &mask.data, &other.data, static_cast<SelectionMergeParam*>(nullptr)), E_POINTER);
  ASSERT_EQ(CallSlot(object, 3, &mask.data), S_OK);
  for (uint8_t v : mask.samples) ASSERT_EQ(v, 255);
  // The mask is all 255 after the inversion through slot 3, so subtracting the other mask's 3
  // through slot 2 must give 252 everywhere.
  SelectionMergeParam subtract = Request(MERGE_SUBSTRACT, {0, 0, 16, 16});
  ASSERT_EQ(CallSlot(object, 2, &mask.data, &other.data, &subtract), S_OK);
  for (uint8_t v : mask.samples) ASSERT_EQ(v, 252);
}

}  // namespace dorvik_mask_test
