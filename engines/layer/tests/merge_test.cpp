// The merge tool: the strips it cuts over the pool (or the one record on
// the calling thread), the five rules on 8-bit and 16-bit pixels, the
// destination region of intersect, the refused types and depths, colour
// truncation and rectangles clipped to the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "LogLines.h"
#include "platform/SystemLog.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/edit/MergeTool.h"

namespace merge_test {

using namespace Dorvik;

// A tightly packed BGRA buffer, every pixel the same to start with.
template <class T>
struct Image {
  // px must hold at least as many values as there are channels, since they are repeated through
  // the buffer by i % channels. data points into pixels, so pixels must not be reallocated while
  // data is in use. The stride is in bytes: 12 pixels of 4 channels take 48 at 8 bits, and 10 such
  // pixels take 80 at 16 bits.
  Image(int w, int h, std::vector<int> px, int channels = 4) : pixels(size_t(w) * h * channels) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<T>(px[i % channels]);
    data.pBuffer = reinterpret_cast<unsigned char*>(pixels.data());
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * channels * int(sizeof(T));
    data.nChannelNumber = channels;
    data.nChannelBoundary = sizeof(T) == 1 ? 255 : 65535;
    data.nColorDepth = sizeof(T) == 1 ? COLOR_8BIT : COLOR_16BIT;
    data.rectROI = Rect{0, 0, w, h};
  }
  // Indexes by width instead of stride, which holds because the rows have no padding. There is no
  // range check on x and y.
  std::vector<int> At(int x, int y) const {
    const T* p = &pixels[(size_t(y) * data.nWidth + x) * data.nChannelNumber];
    return std::vector<int>(p, p + data.nChannelNumber);
  }
  std::vector<T> pixels;
  BufferData data;
};

// Takes the type as an int so that tests can pass values that are not in the enumeration.
MergeParam Param(int type, Rect shape, Color colour = {10, 20, 30, 0}) {
  MergeParam p;
  p.nMergeType = static_cast<MERGE_TYPE>(type);
  p.rectShape = shape;
  p.crShape = colour;
  return p;
}


// Runs body on a tool without a pool and on one over 4 workers.
template <class Body>
void OnBothTools(Body body) {
  // Declared before the tools so that it outlives them, as they hold a pointer to it.
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  for (LayerWorkerPool* p : {static_cast<LayerWorkerPool*>(nullptr), &pool}) {
    // Names the tool in failure messages. A fatal check inside body leaves just that call, so the
    // second tool is still tried.
    SCOPED_TRACE(p ? "4 workers" : "no pool");
    CMergeTool tool(p);
    body(tool);
  }
}

TEST(LayerMergeTool, StripsOverThePoolAndOneRecordOtherwise) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CMergeTool tool(&pool);
  Image<unsigned char> src(12, 3, {0, 0, 0, 90}), dst(12, 3, {1, 2, 3, 0});
  src.data.rectROI = Rect{0, 0, 12, 3};
  dst.data.rectROI = Rect{1, 0, 11, 3};
  // The shape stops at row 2 of 3, so the last row shows whether a strip writes below it.
  MergeParam p = Param(MERGE_OVERWRITE, Rect{1, 0, 11, 2});
  p.rectBlock = Rect{100, 100, 200, 200};  // not read
  ASSERT_EQ(tool.Merge(&src.data, &dst.data, &p), S_OK);
  // The shape is 10 wide, and 10 / 4 gives strips of 2, with the last one taking the remaining 4,
  // from 7 to 11.
  const long lefts[] = {1, 3, 5, 7}, rights[] = {3, 5, 7, 11};
  // The source region is cut on its own, 12 / 4 = 3 per strip, so its strips don't line up with
  // the blocks: strip 1 has block 3 to 5 but source region 3 to 6. A rule must therefore not take
  // the source region as the area to process.
  const long roiLefts[] = {0, 3, 6, 9}, roiRights[] = {3, 6, 9, 12};
  for (int i = 0; i < 4; ++i) {
    const CMergeTool::MERGE_PARAM& r = tool.RecordForTest(i);
    EXPECT_EQ(r.pTool, &tool);
    EXPECT_EQ(r.rectBlock.left, lefts[i]) << i;
    EXPECT_EQ(r.rectBlock.right, rights[i]) << i;
    EXPECT_EQ(r.rectBlock.top, 0);
    EXPECT_EQ(r.rectBlock.bottom, 2);
    // The shape stays whole in the records; the block is what limits a strip.
    EXPECT_EQ(r.rectShape.left, 1);
    EXPECT_EQ(r.rectShape.right, 11);
    EXPECT_EQ(r.bufOut.rectROI.left, lefts[i]) << i;
    EXPECT_EQ(r.bufOut.rectROI.right, rights[i]) << i;
    EXPECT_EQ(r.bufIn.rectROI.left, roiLefts[i]) << i;
    EXPECT_EQ(r.bufIn.rectROI.right, roiRights[i]) << i;
    EXPECT_EQ(r.nMergeType, MERGE_OVERWRITE);
  }
  EXPECT_EQ(pool.AssignedTaskCountForTest(), 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool inside = y < 2 && x >= 1 && x < 11;
      // Inside, the colour comes from the parameters and the alpha, 90, from the source.
      EXPECT_EQ(dst.At(x, y), inside ? std::vector<int>({10, 20, 30, 90}) : std::vector<int>({1, 2, 3, 0}))
          << x << "," << y;
    }

  // A pool of one worker, or none: one record, here, over everything.
  for (int workers : {1, 0}) {
    LayerWorkerPool single;
    // With 0 workers Initialize is not called at all, so this also covers a pool that was never
    // started.
    if (workers) {
      ASSERT_EQ(single.Initialize(workers), S_OK);
    }
    CMergeTool one(&single);
    Image<unsigned char> d(12, 3, {1, 2, 3, 0});
    d.data.rectROI = Rect{1, 0, 11, 3};
    ASSERT_EQ(one.Merge(&src.data, &d.data, &p), S_OK);
    // No task reached the pool, so the merge ran on the calling thread.
    EXPECT_EQ(single.AssignedTaskCountForTest(), 0);
    const CMergeTool::MERGE_PARAM& r = one.RecordForTest(0);
    EXPECT_EQ(r.rectBlock.left, 1);
    EXPECT_EQ(r.rectBlock.right, 11);
    EXPECT_EQ(r.bufOut.rectROI.left, 1);
    EXPECT_EQ(r.bufOut.rectROI.right, 11);
    // The same pixels as the four-strip run: the result must not depend on how the work is
    // divided.
    EXPECT_EQ(d.pixels, dst.pixels);
  }
  CMergeTool none(nullptr);
  Image<unsigned char> d(12, 3, {1, 2, 3, 0});
  ASSERT_EQ(none.Merge(&src.data, &d.data, &p), S_OK);
  EXPECT_EQ(d.pixels, dst.pixels);
}

TEST(LayerMergeTool, BlockRectGivesTheRestToTheLastStrip) {
  const Rect r{0, 3, 10, 7};
  // 10 / 4 is 2, and the remainder of 2 goes to the last strip.
  const long widths[] = {2, 2, 2, 4};
  long left = 0;
  for (int i = 0; i < 4; ++i) {
    const Rect b = CMergeTool::GetBlockRect(r, i, 4);
    EXPECT_EQ(b.left, left);
    EXPECT_EQ(b.right - b.left, widths[i]);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.bottom, 7);
    // The next strip must begin where this one ended, so a gap or an overlap between strips would
    // show.
    left = b.right;
  }
}

// One case of a rule: the two alphas going in, the alpha expected in the destination, and which
// colour should be there afterwards.
struct RuleRow {
  const char* what;
  bool wide;  // 16-bit
  int type;
  int dA, sA;
  int expected;
  bool newColour;  // crShape, else the destination's colour kept
};

template <class T>
void CheckRule(const RuleRow& row, CMergeTool& tool) {
  // The source colour 7, 8, 9 appears in no expected pixel, so copying it by mistake would show. A
  // width of 9 over four strips gives 2, 2, 2 and 3, which exercises the uneven last strip.
  Image<T> src(9, 2, {7, 8, 9, row.sA}), dst(9, 2, {1, 2, 3, row.dA});
  MergeParam p = Param(row.type, Rect{0, 0, 9, 2});
  // A fatal failure returns from this helper alone, so the remaining rows are still checked.
  ASSERT_EQ(tool.Merge(&src.data, &dst.data, &p), S_OK) << row.what;
  const std::vector<int> expected =
      row.newColour ? std::vector<int>{10, 20, 30, row.expected} : std::vector<int>{1, 2, 3, row.expected};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.At(x, y), expected) << row.what << " at " << x << "," << y;
}

TEST(LayerMergeTool, RulesOnBothDepths) {
  // Add keeps the larger alpha, subtract stops at 0, and exclude takes the difference. Intersect
  // is the sum less the channel maximum, not below 0: 200 + 100 - 255 = 45, and at 16 bits 60000 +
  // 10000 - 65535 = 4465. Overwrite takes a smaller source alpha too, 30 becoming 1, but an empty
  // source leaves the destination alone. Exclude brings in the new colour where the destination
  // was empty, not where both had alpha.
  const RuleRow rows[] = {
      {"add, destination full", false, MERGE_ADD, 255, 200, 255, false},
      {"add", false, MERGE_ADD, 100, 200, 200, true},
      {"add keeps the larger alpha", false, MERGE_ADD, 200, 100, 200, true},
      {"add, source empty", false, MERGE_ADD, 100, 0, 100, false},
      {"subtract, source larger", false, MERGE_SUBSTRACT, 100, 150, 0, false},
      {"subtract", false, MERGE_SUBSTRACT, 150, 100, 50, false},
      {"subtract, destination empty", false, MERGE_SUBSTRACT, 0, 100, 0, false},
      {"intersect", false, MERGE_INTERSECT, 200, 100, 45, false},
      {"intersect below zero", false, MERGE_INTERSECT, 100, 100, 0, false},
      {"intersect, source empty", false, MERGE_INTERSECT, 200, 0, 0, false},
      {"exclude, both full", false, MERGE_EXCLUDE, 255, 255, 0, false},
      {"exclude", false, MERGE_EXCLUDE, 50, 80, 30, false},
      {"exclude, destination empty", false, MERGE_EXCLUDE, 0, 80, 80, true},
      {"exclude, source empty", false, MERGE_EXCLUDE, 50, 0, 50, false},
      {"overwrite", false, MERGE_OVERWRITE, 30, 1, 1, true},
      {"overwrite, source empty", false, MERGE_OVERWRITE, 30, 0, 30, false},
      {"add 16-bit, destination full", true, MERGE_ADD, 65535, 200, 65535, false},
      {"add 16-bit", true, MERGE_ADD, 100, 200, 200, true},
      {"intersect 16-bit", true, MERGE_INTERSECT, 60000, 10000, 4465, false},
  };
  OnBothTools([&](CMergeTool& tool) {
    for (const RuleRow& row : rows) {
      // The pixel type has to agree with the depth that Image derives from its size.
      if (row.wide) CheckRule<unsigned short>(row, tool);
      else CheckRule<unsigned char>(row, tool);
    }
  });
}

TEST(LayerMergeTool, IntersectClearsTheDestinationRegionOutsideTheShape) {
  OnBothTools([](CMergeTool& tool) {
    Image<unsigned char> src(12, 6, {0, 0, 0, 100}), dst(12, 6, {1, 2, 3, 200});
    dst.data.rectROI = Rect{1, 0, 9, 5};
    MergeParam param = Param(MERGE_INTERSECT, Rect{2, 1, 6, 4});
    ASSERT_EQ(tool.Merge(&src.data, &dst.data, &param), S_OK);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inRoi = x >= 1 && x < 9 && y < 5;
        const bool inShape = x >= 2 && x < 6 && y >= 1 && y < 4;
        // Three zones: outside the region the alpha stays 200, inside the shape it is 200 + 100 -
        // 255 = 45, and in the rest of the region it drops to 0. The colour is kept in all three,
        // even where the alpha is cleared.
        const int a = !inRoi ? 200 : inShape ? 45 : 0;
        EXPECT_EQ(dst.At(x, y), std::vector<int>({1, 2, 3, a})) << x << "," << y;
      }
  });
}

TEST(LayerMergeTool, RefusedTypesAndDepths) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CMergeTool tool(&pool);
  Image<unsigned char> src(10, 2, {0, 0, 0, 200}), dst(10, 2, {1, 2, 3, 100});
  const std::vector<unsigned char> before = dst.pixels;
  for (int type : {int(MERGE_NONE), 9, -1}) {
    // A fresh log per type, so that the count below covers one merge.
    LogLines log;
    MergeParam p = Param(type, Rect{0, 0, 10, 2});
    EXPECT_EQ(tool.Merge(&src.data, &dst.data, &p), E_NOTIMPL) << type;
    // Each of the four strips meets the unsupported type and logs it, and the error still comes
    // back through Merge. Without a pool there is a single record and so a single line.
    EXPECT_EQ(log.Count("MergeMode(" + std::to_string(type) + ") is not supported!!!"), 4) << type;
    EXPECT_EQ(dst.pixels, before);
  }
  {
    LogLines log;
    CMergeTool alone(nullptr);
    MergeParam p = Param(MERGE_NONE, Rect{0, 0, 10, 2});
    EXPECT_EQ(alone.Merge(&src.data, &dst.data, &p), E_NOTIMPL);
    EXPECT_EQ(log.Count("MergeMode(5) is not supported!!!"), 1);
  }

  // Depths: a 16-bit source into an 8-bit destination, or an unknown depth.
  Image<unsigned short> wide(10, 2, {0, 0, 0, 200});
  MergeParam p = Param(MERGE_OVERWRITE, Rect{0, 0, 10, 2});
  {
    LogLines log;
    EXPECT_EQ(tool.Merge(&wide.data, &dst.data, &p), E_NOTIMPL);
    EXPECT_EQ(std::memcmp(dst.pixels.data(), before.data(), before.size()), 0);
    // A depth mismatch is refused without the log line that an unsupported type gives.
    EXPECT_TRUE(log.lines.empty());
  }
  BufferData odd = src.data;
  // Both sides get the same unknown depth, so it is the depth itself that is refused here, not a
  // mismatch.
  odd.nColorDepth = static_cast<COLOR_DEPTH>(2);
  BufferData oddOut = dst.data;
  oddOut.nColorDepth = static_cast<COLOR_DEPTH>(2);
  EXPECT_EQ(tool.Merge(&odd, &oddOut, &p), E_NOTIMPL);
  EXPECT_EQ(dst.pixels, before);

  // No alpha channel on either side; null arguments.
  Image<unsigned char> grey(10, 2, {100}, 1);
  const std::vector<unsigned char> greyBefore = grey.pixels;
  // A buffer without alpha is an invalid argument, while a null pointer gives E_POINTER; callers
  // can tell the two apart.
  EXPECT_EQ(tool.Merge(&src.data, &grey.data, &p), E_INVALIDARG);
  EXPECT_EQ(tool.Merge(&grey.data, &dst.data, &p), E_INVALIDARG);
  EXPECT_EQ(grey.pixels, greyBefore);
  EXPECT_EQ(dst.pixels, before);
  EXPECT_EQ(tool.Merge(&src.data, &dst.data, nullptr), E_POINTER);
  EXPECT_EQ(tool.Merge(nullptr, &dst.data, &p), E_POINTER);
  EXPECT_EQ(tool.Merge(&src.data, nullptr, &p), E_POINTER);

  // A record without its tool.
  CMergeTool::MERGE_PARAM record;
  record.bufIn = src.data;
  record.bufOut = dst.data;
  // Starts at success, so the error read below must have been written through the pointer by
  // Process_Merge.
  int result = 0;
  CMergeTool::Process_Merge<unsigned char>(&record, &result);
  EXPECT_EQ(result, E_INVALIDARG);
}

TEST(LayerMergeTool, ColoursAreTruncatedToTheChannel) {
  // Values beyond the channel keep their low bits instead of being clamped. At 8 bits 300 becomes
  // 300 - 256 = 44, 70000 becomes 112 and -1 becomes 255; at 16 bits 300 fits, 70000 becomes 4464
  // and -1 becomes 65535.
  const Color colour{300, 70000, -1, 0};
  {
    CMergeTool tool(nullptr);
    Image<unsigned char> src(2, 1, {0, 0, 0, 9}), dst(2, 1, {0, 0, 0, 0});
    MergeParam p = Param(MERGE_OVERWRITE, Rect{0, 0, 2, 1}, colour);
    ASSERT_EQ(tool.Merge(&src.data, &dst.data, &p), S_OK);
    // The alpha is the source's 9; the 0 in the colour's fourth field is not used.
    EXPECT_EQ(dst.At(1, 0), std::vector<int>({44, 70000 % 256, 255, 9}));
  }
  {
    CMergeTool tool(nullptr);
    Image<unsigned short> src(2, 1, {0, 0, 0, 9}), dst(2, 1, {0, 0, 0, 0});
    MergeParam p = Param(MERGE_OVERWRITE, Rect{0, 0, 2, 1}, colour);
    ASSERT_EQ(tool.Merge(&src.data, &dst.data, &p), S_OK);
    EXPECT_EQ(dst.At(1, 0), std::vector<int>({300, 70000 % 65536, 65535, 9}));
  }
}

// Rectangles reaching outside the buffers are clipped to both; the
// buffers are exactly their pixels, so a stray access shows under ASan.
TEST(LayerMergeTool, RectanglesOutsideTheBuffersAreClipped) {
  OnBothTools([](CMergeTool& tool) {
    Image<unsigned char> src(32, 32, {0, 0, 0, 77}), dst(32, 32, {1, 2, 3, 0});
    MergeParam param = Param(MERGE_OVERWRITE, Rect{-5, -5, 40, 40});
    ASSERT_EQ(tool.Merge(&src.data, &dst.data, &param), S_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(dst.At(x, y), std::vector<int>({10, 20, 30, 77})) << x << "," << y;

    // A smaller source limits the area; intersect over a region reaching out.
    Image<unsigned short> small(20, 10, {0, 0, 0, 30000});
    Image<unsigned short> big(32, 32, {1, 2, 3, 50000});
    // Reaches 3 pixels past the buffer on each side, so the clearing done by intersect has to be
    // clipped as well.
    big.data.rectROI = Rect{-3, -3, 35, 35};
    MergeParam inter = Param(MERGE_INTERSECT, Rect{-5, -5, 40, 40});
    ASSERT_EQ(tool.Merge(&small.data, &big.data, &inter), S_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Inside the 20 by 10 source the alpha is 14465. Beyond it the alpha stays 50000 even
        // though those pixels are in the region and the shape, because the work is limited to the
        // area both buffers cover.
        const int a = x < 20 && y < 10 ? 30000 + 50000 - 65535 : 50000;
        ASSERT_EQ(big.At(x, y), std::vector<int>({1, 2, 3, a})) << x << "," << y;
      }
    // A shape wholly outside: nothing.
    MergeParam away = Param(MERGE_OVERWRITE, Rect{40, 40, 50, 50});
    Image<unsigned char> untouched(32, 32, {1, 2, 3, 0});
    // Having nothing to merge counts as success, not as an error.
    ASSERT_EQ(tool.Merge(&src.data, &untouched.data, &away), S_OK);
    EXPECT_EQ(untouched.At(31, 31), std::vector<int>({1, 2, 3, 0}));
  });
}

}  // namespace merge_test
