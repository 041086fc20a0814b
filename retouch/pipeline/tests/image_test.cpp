/*
 * Checks the image object that takes a picture through the retouch pipeline: its buffers, colour
 * conversion, 360-degree margins, regions, block division, processor lookup, task lists, renders
 * and the scaling of settings. A typical test fills an ImageProperty from a Services object,
 * passes it to Initialize, then calls a single step of the image and compares the answer with
 * numbers worked out by hand. Where a step needs processors, probe classes are registered in
 * CTaskProcessorTable under a function id and a code, and the image finds them there by task id,
 * version and kind. That table and the probes' static members are shared by the tests of the
 * process, so a test that changes them has to set them up first and undo them afterwards.
 * Initialize must come before any lookup, because an image without services cannot make a
 * processor.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "LogCapture.h"
#include "ocl/OclDevice.h"
#include "retouch/exec/RetouchHolders.h"
#include "kit/PipelineKit.h"
#include "kit/TestSwitches.h"

#include "retouch/effect/base/BaseCropSetting.h"
#include "retouch/effect/detail/LightDetailConfig.h"
#include "retouch/effect/detail/LightInfo.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"

using namespace pipelinekit;

namespace {

// A crop setting whose id is free to choose, so the same class also plays the histogram getters in
// the scaling tests, which carry a rectangle and an angle too.
class TestCrop : public CBaseCropSetting {
 public:
  TestCrop(_FUNCTION_ID id, int l, int t, int w, int h, float a) {
    eFunctionID = id;
    nLeft = l, nTop = t, nWidth = w, nHeight = h, fAngle = a;
  }
  // The copy constructor takes the base fields along, id and rectangle included. The result is a
  // new heap object that whoever receives it has to delete.
  CBaseTaskInfo* DeepCopy() const override { return new TestCrop(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
};

// A processor whose answers the tests choose.
class ProbeProcessor : public CBaseTaskProcessor {
 public:
  // Static, so it counts the Init calls of all probes together, derived ones included. A test that
  // reads it has to set it to 0 first.
  static int s_nInits;
  // Static because the image creates the probes itself and a test holds no instance to configure.
  // A changed value outlives the test, so it must be put back to E_NOTIMPL.
  static HRESULT s_hrGenerate;
  HRESULT Init(void*) override {
    ++s_nInits;
    return S_OK;
  }
  int IsSupportInPlace() override { return m_bInPlace; }
  int GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo*) override { return m_nNeighbour; }
  HRESULT GenerateEffectData(CBaseEffectSetting*, CBaseEffectData*& data, int, int) override {
    // Data is made for exactly S_OK. For any other answer the reference stays as it was passed in,
    // so a failing probe leaves nothing to store or free.
    if (s_hrGenerate == S_OK) data = new CBaseEffectData;
    return s_hrGenerate;
  }
  // The defaults describe the simplest processor, one that works in place and reads no neighbours.
  // Derived probes change one of the two in their constructor.
  int m_bInPlace = 1;
  int m_nNeighbour = 0;
};
int ProbeProcessor::s_nInits = 0;
HRESULT ProbeProcessor::s_hrGenerate = E_NOTIMPL;

class NotInPlaceProbe : public ProbeProcessor {
 public:
  NotInPlaceProbe() { m_bInPlace = 0; }
  // Input and output rectangles have the same size and differ only by the shift, so a test can
  // tell this movement from a margin, which would widen the rectangle.
  HRESULT GetBoundRect(int, int, const CBaseTaskInfo*, tagVxRECT out, tagVxRECT& in) override {
    in = tagVxRECT{out.left + 100, out.top, out.right + 100, out.bottom};  // moves by 100 columns
    return S_OK;
  }
};

// Margins of 5 and 10 keep sums readable: 15 is one of each, 25 is two tens and a five, so a wrong
// total shows which processor was missed or counted twice.
class FiveNeighbours : public ProbeProcessor {
 public:
  FiveNeighbours() { m_nNeighbour = 5; }
};
class TenNeighbours : public ProbeProcessor {
 public:
  TenNeighbours() { m_nNeighbour = 10; }
};

// Member order matters here. The image is declared last and is therefore destroyed first, while
// the services, the pixels and the property it was initialised with still exist.
struct Fixture : ::testing::Test {
  Fixture() : source(MakeImage16(400, 300, 0, 1)) {
    buffer = source.AsBuffer();
    property = services.Property(buffer);
    // A constructor cannot use the ASSERT macros, as they return from the function. A failed
    // Initialize is recorded here, but the test body still runs.
    EXPECT_EQ(image.Initialize(&property), S_OK);
  }
  Services services;
  Image16 source;
  tagBufferData buffer;
  ImageProperty property;
  CTestImage image;
};

// Makes a task that carries only an id and a version. The default version 3 matches the version-3
// table codes under which most tests register their probes.
std::shared_ptr<CBaseTaskInfo> Task(_FUNCTION_ID id, EFFECT_VERSION v = EFFECT_VERSION_3) {
  return std::make_shared<CNoSettingTask>(id, v);
}

// ---- buffer utilities --------------------------------------------------------

TEST(AutoBuffer, ConfigKeepsOrReplacesItsBlock) {
  AutoBuffer<unsigned char> b;
  // Alignments 3 and 0 are refused with an error code before the buffer has ever been given a
  // block; neither is a power of two.
  EXPECT_EQ(b.Config(10, true, 3), E_INVALIDARG);
  EXPECT_EQ(b.Config(10, true, 0), E_INVALIDARG);
  ASSERT_EQ(b.Config(100, true, 16), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 16, 0u);
  EXPECT_GE(b.Capacity(), 100u);
  // Index 99 is the last byte asked for, so the clearing requested by the second argument has to
  // reach the end of the 100 bytes.
  EXPECT_EQ(b.Data()[99], 0);
  unsigned char* first = b.Data();
  // Asking for less than the capacity must not move the block, so pointers taken earlier stay
  // valid across such a call.
  ASSERT_EQ(b.Config(50, false, 16), S_OK);
  EXPECT_EQ(b.Data(), first);
  // One byte over the capacity forces a new block. The old capacity was at least 100, so at least
  // 101 bytes are requested, and 101 plus the alignment of 16 gives the 117 expected as capacity.
  ASSERT_EQ(b.Config(b.Capacity() + 1, false, 16), S_OK);
  EXPECT_GE(b.Capacity(), 117u);
}

TEST_F(Fixture, AutoBufferSlotsAreNeverReused) {
  // The first id is read, not assumed to be 0, since the image may have registered buffers of its
  // own while it was initialised.
  const int base = static_cast<int>(image.RegisterAutoBuffer(8));
  EXPECT_EQ(image.RegisterAutoBuffer(8), base + 1);
  EXPECT_EQ(image.RegisterAutoBuffer(8), base + 2);
  image.UnRegisterAutoBuffer(base + 1);
  // Ids that were not handed out, below or above the range, are ignored, and the neighbouring slot
  // at base must survive these calls.
  image.UnRegisterAutoBuffer(-1);
  image.UnRegisterAutoBuffer(1000);
  EXPECT_NE(image.GetAutoBuffer(base), nullptr);
  EXPECT_EQ(image.GetAutoBuffer(base + 1), nullptr);
  // The slot freed above is not filled again. A holder of the old id base + 1 therefore gets null
  // and not a buffer that belongs to someone else.
  EXPECT_EQ(image.RegisterAutoBuffer(8), base + 3);
  // A negative size gives -1, which is also an id that UnRegisterAutoBuffer accepts without
  // effect, as shown above.
  EXPECT_EQ(image.RegisterAutoBuffer(-1), -1);
}

TEST_F(Fixture, RecordBlocksAreKeptByHeightAndStrideAndTakeEveryField) {
  tagBufferData record;
  ASSERT_EQ(image.m_fnCreateBufferData(10, 4, 64, 8, 255, record), S_OK);
  BYTE* first = record.pBuffer;
  // Height 4 and stride 64 are the same as before, so the number of bytes is unchanged and the
  // block can stay although width, depth and channel boundary differ.
  ASSERT_EQ(image.m_fnCreateBufferData(12, 4, 64, 16, 65535, record), S_OK);
  EXPECT_EQ(record.pBuffer, first);
  EXPECT_EQ(record.nWidth, 12) << "a kept block still takes the new width";
  EXPECT_EQ(record.nChannelBoundary, 65535);
  // The record does not release its block. The test has to do it, and with std::free, so the block
  // must come from the malloc family.
  std::free(record.pBuffer);
  tagPixelBuffer px;
  ASSERT_EQ(image.m_fnCreatePixelBuffer(3, 2, 12, 16, 65535, px), S_OK);
  // The pixel buffer variant follows the same rule: height 2 and stride 12 match the first call,
  // while the new width and depth must still be written.
  ASSERT_EQ(image.m_fnCreatePixelBuffer(2, 2, 12, 8, 255, px), S_OK);
  EXPECT_EQ(px.nWidth, 2);
  EXPECT_EQ(px.nColorDepth, 8);
  std::free(px.pBuffer);
}

TEST(ImageColour, AnSRGBSourceBecomesASixteenBitWorkingCopyOwnedByTheImage) {
  Services services;
  std::vector<uint8_t> pixels(10 * 10 * 4, 128);
  tagBufferData srgb;
  srgb.pBuffer = pixels.data();
  srgb.nWidth = srgb.nHeight = 10;
  srgb.nStride = 40;
  srgb.nColorDepth = 8;
  srgb.nChannelBoundary = 255;
  srgb.ePixelFormat = PIXEL_ARGB32;
  srgb.eColorSpace = sRGB_SPACE;
  CImage image;
  // The call rewrites the record it is given, so it works on a copy and srgb goes on describing
  // the 8-bit pixels for the images made further down.
  tagBufferData converted = srgb;
  ASSERT_GE(image.m_fnProcessColorTransform(ROMMRGB_SPACE, converted), 0);
  EXPECT_EQ(converted.ePixelFormat, PIXEL_ARGB64);
  // Ten pixels of four 16-bit channels take 80 bytes, twice the 40 of the 8-bit row.
  EXPECT_EQ(converted.nStride, 80);
  EXPECT_EQ(converted.eColorSpace, ROMMRGB_SPACE);
  EXPECT_NE(converted.pBuffer, pixels.data());
  // The record already carries the target colour space after the first call, so a second one has
  // nothing to convert and says so with S_FALSE, which still counts as success.
  EXPECT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, converted), S_FALSE);
  // The value 7 is a colour space the conversion does not handle. It must end in an error and not
  // in S_FALSE, or a caller would take the pixels as converted.
  EXPECT_EQ(image.m_fnProcessColorTransform(static_cast<COLOR_SPACE>(7), converted), E_NOTIMPL);
  // Initialisation does the same; a chunked sRGB source is refused.
  ImageProperty plain = services.Property(srgb);
  CImage fromPlain;
  ASSERT_EQ(fromPlain.Initialize(&plain), S_OK);
  EXPECT_EQ(fromPlain.GetBufferData().ePixelFormat, PIXEL_ARGB64);
  // The registered picture as its own master: one working copy serves both.
  EXPECT_EQ(fromPlain.GetMasterBufferData().pBuffer, fromPlain.GetBufferData().pBuffer);
  // A master of other pixels has its own copy, converted the same way.
  std::vector<uint8_t> other = pixels;
  ImageProperty apart = services.Property(srgb);
  // Only the pointer is changed. The bytes behind it equal the source, so what sets this master
  // apart is its address and not its content.
  apart.masterBufferData.pBuffer = other.data();
  CImage fromApart;
  ASSERT_EQ(fromApart.Initialize(&apart), S_OK);
  const tagBufferData& master = fromApart.GetMasterBufferData();
  ASSERT_NE(master.pBuffer, fromApart.GetBufferData().pBuffer);
  EXPECT_EQ(master.ePixelFormat, PIXEL_ARGB64);
  // Both images were converted from equal bytes, so the 10 rows of 80 bytes have to match exactly.
  // A difference would mean that master and picture go through different conversions.
  EXPECT_EQ(0, std::memcmp(master.pBuffer, fromPlain.GetBufferData().pBuffer, 80 * 10));
  std::vector<BYTE*> rows(10);
  // A chunked source is described by one pointer per row, here 40 bytes apart in the same block.
  for (int y = 0; y < 10; ++y) rows[y] = pixels.data() + 40 * y;
  ImageProperty chunked = services.Property(srgb);
  chunked.bBufferChunk = true;
  chunked.bufferDataChunk.ppBuffer = rows.data();
  chunked.bufferDataChunk.nWidth = chunked.bufferDataChunk.nHeight = 10;
  chunked.bufferDataChunk.eColorSpace = sRGB_SPACE;
  CImage fromChunk;
  // The sRGB rows would need a conversion, and Initialize answers E_NOTIMPL for them instead of
  // going on with unconverted pixels.
  EXPECT_EQ(fromChunk.Initialize(&chunked), E_NOTIMPL);
  EXPECT_EQ(fromChunk.Initialize(nullptr), E_POINTER);
}

// ---- 360-degree images and regions -------------------------------------------

TEST(Image360, ShiftsAndWrapsFollowTheMargin) {
  Services services;
  Image16 src = MakeImage16(1000, 4, 0, 2);
  ImageProperty property = services.Property(src.AsBuffer());
  CImage flat;
  ASSERT_EQ(flat.Initialize(&property), S_OK);
  tagROI roi{100, 0, 200, 50, 0.0f};
  int x = 5, y = 6;
  tagBufferData mask;
  // On an image without 360 mode these calls answer S_FALSE and leave their arguments alone, so a
  // caller may make them for any image without asking for the mode first.
  EXPECT_EQ(flat.m_fnUpdate360ROIRegion(roi), S_FALSE);
  EXPECT_EQ(flat.m_fnUpdate360Coordinate(x, y), S_FALSE);
  EXPECT_EQ(flat.m_fnExpand360MaskBuffer(mask), S_FALSE);
  EXPECT_EQ(flat.m_fnFree360Buffers(), S_FALSE);
  EXPECT_EQ(roi.nLeft, 100);
  EXPECT_EQ(x, 5);

  property = services.Property(src.AsBuffer());
  property.b360Mode = true;
  CImage wide;
  ASSERT_EQ(wide.Initialize(&property), S_OK);
  // The margin is a quarter of the width: 1000 / 4 = 250 columns on each side, which makes the
  // working width 250 + 1000 + 250 = 1500.
  EXPECT_EQ(wide.GetExpandRadius(), 250);
  EXPECT_EQ(wide.GetSourceInfo().nSourceWidth, 1500);
  // The second source record keeps describing the picture without margins, so code that needs the
  // real width must read this one.
  EXPECT_EQ(wide.GetSourceInfoOri().nSourceWidth, 1000);
  EXPECT_FALSE(wide.GetSourceInfoOri().b360);
  EXPECT_EQ(wide.GetSourceInfoOri().n360Margin, 0);
  // A region moves right by the margin of 250 and is taken back by one full turn of 1000 if it
  // would then pass column 1500. The first goes from 100 to 350. The second starts at 1150 and
  // ends at 1350, which still fits. The third would run from 1200 to 1600, so it starts at 200.
  struct Case {
    tagROI in;
    int left;
  } cases[] = {{{100, 0, 200, 50, 0.0f}, 350}, {{900, 0, 200, 50, 0.0f}, 1150}, {{950, 0, 400, 50, 0.0f}, 200}};
  for (const Case& c : cases) {
    tagROI r = c.in;
    EXPECT_EQ(wide.m_fnUpdate360ROIRegion(r), S_OK);
    EXPECT_EQ(r.nLeft, c.left);
    EXPECT_EQ(r.nWidth, c.in.nWidth);
    EXPECT_TRUE(wide.GetSourceInfo().b360Region);
  }
  tagROI empty{};
  // An empty region is accepted, but it clears the region flag that the cases above had set, so
  // the flag always describes the latest call.
  EXPECT_EQ(wide.m_fnUpdate360ROIRegion(empty), S_OK);
  EXPECT_FALSE(wide.GetSourceInfo().b360Region);
  // For detection an empty region means the whole picture without its margins, so it is filled in
  // as 1000 by 4 and not as 1500 by 4.
  EXPECT_EQ(wide.m_fnUpdate360DetectRegion(empty), S_OK);
  EXPECT_EQ(empty.nWidth, 1000);
  EXPECT_EQ(empty.nHeight, 4);
  // Only the column is shifted, 5 + 250 = 255, because margins are added left and right and not
  // above or below. The revert call takes the same 250 away.
  EXPECT_EQ(wide.m_fnUpdate360Coordinate(x, y), S_OK);
  EXPECT_EQ(x, 255);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(wide.m_fnRevert360Coordinate(x, y), S_OK);
  EXPECT_EQ(x, 5);
  // Masks widen with zero margins.
  std::vector<uint8_t> m(1000 * 2, 9);
  mask.pBuffer = m.data();
  mask.nWidth = 1000, mask.nHeight = 2, mask.nStride = 1000;
  mask.ePixelFormat = PIXEL_GRAY8;
  // The widened mask needs 1500 x 2 bytes, more than m holds, so the record is switched to another
  // block. The old column 0 is now column 250, and the zeros before it keep the margin unmasked.
  ASSERT_EQ(wide.m_fnExpand360MaskBuffer(mask), S_OK);
  EXPECT_EQ(mask.nWidth, 1500);
  EXPECT_EQ(mask.pBuffer[0], 0);
  EXPECT_EQ(mask.pBuffer[250], 9);
  // Frees the widened block and nulls the pointer in the record, so the record cannot be used with
  // freed memory. The vector m is not touched by it.
  EXPECT_EQ(wide.m_fnFree360MaskBuffer(mask), S_OK);
  EXPECT_EQ(mask.pBuffer, nullptr);
}

TEST_F(Fixture, RegionChecksAndSourceRectangles) {
  // A region with no size at all passes the check, whereas one with a height but a width of 0 is
  // refused below.
  EXPECT_EQ(image.m_fnCheckROIValid(tagROI{}), S_OK);
  EXPECT_EQ(image.m_fnCheckROIValid(tagROI{-50, -20, 100, 100, 0.0f}), S_OK) << "only the size must fit";
  EXPECT_EQ(image.m_fnCheckROIValid(tagROI{0, 0, 401, 10, 0.0f}), E_INVALIDARG);
  EXPECT_EQ(image.m_fnCheckROIValid(tagROI{0, 0, 0, 10, 0.0f}), E_INVALIDARG);
  // The right and bottom edges are exclusive, so 400 and 300 are the largest values that fit a
  // picture of that size.
  EXPECT_EQ(image.m_fnCheckROIValid(tagVxRECT{0, 0, 400, 300}), S_OK);
  EXPECT_EQ(image.m_fnCheckROIValid(tagVxRECT{0, 0, 401, 300}), E_INVALIDARG);
  // The region turns about its top left corner, anticlockwise on the screen. At 90 degrees the
  // region at (10, 200) of 100 x 50 lies above its corner: 50 columns from 10 to 60 and 100 rows
  // from 100 to 200. At 270 degrees it lies to the left and below, from 200 - 50 = 150 to 200 and
  // from 200 to 300. An angle of -90 gives the same rectangle as 270.
  struct Case {
    tagROI roi;
    tagVxRECT rect;
  } cases[] = {
      {{10, 200, 100, 50, 0.0f}, {10, 200, 110, 250}},
      {{10, 200, 100, 50, 90.0f}, {10, 100, 60, 200}},   // 50 x 100, top 100 rows above
      {{200, 200, 100, 50, 180.0f}, {100, 150, 200, 200}},  // ends at the region's corner
      {{200, 200, 100, 50, 270.0f}, {150, 200, 200, 300}},
      {{200, 200, 100, 50, -90.0f}, {150, 200, 200, 300}},
      {{0, 0, 400, 300, 0.0f}, {0, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    tagVxRECT r;
    image.m_fnRotateROIRegion(c.roi, r);
    EXPECT_EQ(r.left, c.rect.left) << c.roi.fAngle;
    EXPECT_EQ(r.top, c.rect.top) << c.roi.fAngle;
    EXPECT_EQ(r.right, c.rect.right) << c.roi.fAngle;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.roi.fAngle;
  }
}

TEST_F(Fixture, BlockCountsFollowThePixelLimitAndThePool) {
  SetPoolThreads(8);
  // The pool is asked for its real size, and the checks that depend on it run only if it has the
  // number of threads that was requested.
  const int threads = static_cast<int>(vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());
  // 4000 x 3000 is 12 million pixels, the most that still goes into one block. A single extra row
  // already asks for a second one.
  EXPECT_EQ(image.m_fnDecideBlockCount(4000, 3000), 1);
  EXPECT_EQ(image.m_fnDecideBlockCount(4000, 3001), 2);
  if (threads == 8) {
    EXPECT_EQ(image.m_fnDecideBlockCount(10000, 10000), 8);
  }
  SetPoolThreads(4);
  if (vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount() == 4) {
    // With half the threads the answer is still 8, so the count is not simply the number of
    // threads.
    EXPECT_EQ(image.m_fnDecideBlockCount(10000, 10000), 8);
  }
  ImageRetouchSetting performance;
  performance.nBlockDivideSize = 1;
  image.ConfigSetting(performance);
  EXPECT_EQ(image.m_fnDecideBlockCount(10000, 10000), 8);  // 15 -> 12 -> the cap
  SetPoolThreads(0);
  // Histograms, detections and whole-image tasks force one block.
  image.MaxBlockPixels() = 1000;
  for (_FUNCTION_ID id : {FUNCTION_GET_HISTOGRAM, FUNCTION_DETECT_AUTO_TONE}) {
    image.m_fnInitBlockCount(tagROI{}, TaskInfoList{Task(FUNCTION_SET_TONE), Task(id)});
    EXPECT_EQ(image.GetBlockCount(), 1);
  }
  // The same list without the histogram or detection task must be divided. This shows that those
  // tasks, and not the size, forced the single block above.
  image.m_fnInitBlockCount(tagROI{}, TaskInfoList{Task(FUNCTION_SET_TONE)});
  EXPECT_GT(image.GetBlockCount(), 1);
  ImageRetouchSetting off;
  // Switching blocks off wins over the pixel limit, which is still 1000 here.
  off.bEnableBlock = false;
  image.ConfigSetting(off);
  image.m_fnInitBlockCount(tagROI{}, TaskInfoList{Task(FUNCTION_SET_TONE)});
  EXPECT_EQ(image.GetBlockCount(), 1);
}

// ---- the factory ---------------------------------------------------------------

struct Factory : Fixture {
  static constexpr _FUNCTION_ID kId = FUNCTION_SET_HUESHIFT;
  void SetUp() override {
    // A code is the kind times 256 plus the version: 256 + 3, 4, 6 and 8 on the host and 512 + 4,
    // 6, 8 and 9 for OpenCL. There is no 515, so a version-3 task has no OpenCL entry under this
    // id.
    for (int code : {259, 260, 262, 264, 516, 518, 520, 521})
      CTaskProcessorTable::Register(kId, code, {&CreateProcessor<ProbeProcessor>});
    // The light gets a version-8 entry of both kinds, so a lookup that refuses the OpenCL one
    // still finds a processor on the host.
    CTaskProcessorTable::Register(FUNCTION_SET_LIGHT, 264, {&CreateProcessor<ProbeProcessor>});
    CTaskProcessorTable::Register(FUNCTION_SET_LIGHT, 520, {&CreateProcessor<ProbeProcessor>});
  }
  void TearDown() override {
    // The table is shared by the whole process. Entries left behind would hand probes to later
    // tests that expect no processor for this id.
    for (int code : {259, 260, 262, 264, 516, 518, 520, 521}) CTaskProcessorTable::Unregister(kId, code);
    CTaskProcessorTable::Unregister(FUNCTION_SET_LIGHT, 264);
    CTaskProcessorTable::Unregister(FUNCTION_SET_LIGHT, 520);
  }
  // The table code the processor for a task came from.
  int CodeOf(_FUNCTION_ID id, int version, bool ocl) {
    ImageRetouchSetting s;
    s.bEnableOCL = ocl;
    image.ConfigSetting(s);
    CBaseTaskProcessor* p = nullptr;
    if (image.GetTaskProcesor(Task(id, static_cast<EFFECT_VERSION>(version)), &p) < 0 || !p) return 0;
    // Only the kind comes from the processor found; the version is the one passed in. A version-10
    // task served by host table 264 therefore gives 266, and callers compare the kind by dividing
    // by 256. A failed lookup gives 0.
    return p->m_eEffectMode == EFFECT_MODE_OCL ? 512 + version : 256 + version;
  }
};

TEST_F(Factory, TheVersionWalkPrefersOpenCLThenFallsBack) {
  // The walk starts at the version asked for and goes down to the nearest entry. Version 7 finds
  // 262 on the host and 518 with OpenCL; version 5 finds 260 or 516. Version 3 with OpenCL has no
  // entry of that kind and falls back to 259.
  struct Case {
    int version;
    bool ocl;
    int table;  // kind x 256 + the version that answered
  } cases[] = {
      {10, false, 264}, {10, true, 521 - 1 + 1},  // version 9 has an OpenCL entry
      {9, false, 264},  {8, true, 520},  {7, false, 262}, {7, true, 518},
      {5, false, 260},  {5, true, 516},  {4, false, 260}, {3, true, 259}, {0, false, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " ocl " << c.ocl);
    const int got = CodeOf(kId, c.version, c.ocl);
    // The kind is what the processor says; the version is the one asked for
    // when it came from that table.
    EXPECT_EQ(got / 256, c.table / 256);
  }
  // The light processor of the OpenCL version-8 table runs only on the
  // devices of vendor 0x8086 (which this machine's PoCL may report).
  ocl::oclDevice* device = ocl::oclGetManager().CurrentDevice();
  // The device is null on a machine without OpenCL. Then the host entry, kind 1, is the expected
  // answer, as it is for other vendors.
  const bool intel = device && device->m_info.oCL_DEVICE_VENDOR_ID == 0x8086;
  EXPECT_EQ(CodeOf(FUNCTION_SET_LIGHT, 8, true) / 256, intel ? 2 : 1);
}

// A processor that cannot be made is named by its table; the walk goes on
// to the older tables.
TEST_F(Factory, AProcessorThatCannotBeMadeIsNamedByItsTable) {
  // A lambda without captures converts to the plain function pointer the table stores. This
  // creator always returns null, as a failed allocation would.
  CBaseTaskProcessor* (*none)() = [] { return static_cast<CBaseTaskProcessor*>(nullptr); };
  CTaskProcessorTable::Register(kId, 260, {none});
  LogCapture log;
  CBaseTaskProcessor* p = nullptr;
  // The version-4 entry yields nothing, so the walk continues to code 259. The call as a whole
  // succeeds, and the log is the only trace of the failed creation.
  EXPECT_EQ(S_OK, image.GetTaskProcesor(Task(kId, EFFECT_VERSION_4), &p));
  EXPECT_NE(nullptr, p) << "the version-3 table's processor";
  EXPECT_TRUE(log.Contains("[Warning][m_fnGetTaskProcesor<V4><Normal>] E_OUTOFMEMORY!"));
  CTaskProcessorTable::Register(kId, 260, {&CreateProcessor<ProbeProcessor>});
}

// The sharpening's device processors serve that vendor's devices only; on
// any other the host processors take the task.
TEST_F(Factory, SharpeningOnTheDeviceOnlyForItsVendor) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  ocl::oclDevice* device = ocl::oclGetManager().CurrentDevice();
  ASSERT_NE(nullptr, device);
  const auto vendor = device->m_info.oCL_DEVICE_VENDOR_ID;
  for (const auto forced : {decltype(vendor){0x8086}, decltype(vendor){0x1002}}) {
    // The vendor id is overwritten in the record of the current device, so both outcomes are
    // tested on any hardware. The manager shares that record, which is why the saved id has to be
    // written back after the loop.
    device->m_info.oCL_DEVICE_VENDOR_ID = forced;
    for (_FUNCTION_ID id : {FUNCTION_SET_SHARP, FUNCTION_INTERNAL_SHARPNESS_INFO}) {
      // Processors are kept once made. Without this release the second vendor would get the
      // processor chosen for the first, with no new walk and no warning.
      image.ReleaseEffects();
      LogCapture log;
      // The expected codes are 515 for vendor 0x8086 and 259 for the other, since the version
      // asked for is 3 both times.
      EXPECT_EQ(CodeOf(id, 3, true), forced == 0x8086 ? 512 + 3 : 256 + 3) << id << " vendor " << forced;
      // The version-3 device table's warning carries the version-4 label.
      EXPECT_EQ(forced != 0x8086, log.Contains("[m_fnGetTaskProcesor<V4><OCL>] Not Intel Platform!!! Run CPU code"));
    }
    // The version-8 table's warning for the light carries the version-6 label.
    LogCapture log;
    image.ReleaseEffects();
    // The code returned does not matter here. The call is made for the warning it logs, or does
    // not log, on the way.
    CodeOf(FUNCTION_SET_LIGHT, 8, true);
    EXPECT_EQ(forced != 0x8086, log.Contains("[m_fnGetTaskProcesor<V6><OCL>] Not Intel Platform!!! Run CPU code"));
  }
  device->m_info.oCL_DEVICE_VENDOR_ID = vendor;
}

TEST_F(Factory, ProcessorsAreMadeOnceAndDroppedByReleaseEffects) {
  ProbeProcessor::s_nInits = 0;
  CBaseTaskProcessor* a = nullptr;
  CBaseTaskProcessor* b = nullptr;
  ASSERT_EQ(image.GetTaskProcesor(Task(kId), &a), S_OK);
  ASSERT_EQ(image.GetTaskProcesor(Task(kId), &b), S_OK);
  // The image keeps the processor and hands out the same pointer again, so Init runs once for two
  // lookups.
  EXPECT_EQ(a, b);
  EXPECT_EQ(ProbeProcessor::s_nInits, 1);
  const size_t cached = image.GetProcessorCount();
  CBaseTaskProcessor* none = nullptr;
  // These ids have no processor to offer. The lookup fails, leaves the output pointer null and
  // adds nothing to the kept processors, so a failed search does not count as a cached one.
  for (_FUNCTION_ID id : {FUNCTION_SET_LIQUIFY, FUNCTION_EFFECTINFO_BMASK, FUNCTION_ID_UNKNOWN})
    EXPECT_EQ(image.GetTaskProcesor(Task(id, EFFECT_VERSION_LATEST), &none), E_INVALIDARG) << id;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(image.GetProcessorCount(), cached);
  EXPECT_EQ(image.GetTaskProcesor(Task(kId), nullptr), E_POINTER);
  // The image owns the processors, so a and b must not be used after this call. A new lookup has
  // to fill the pointer again and runs Init a second time.
  image.ReleaseEffects();
  EXPECT_EQ(image.GetProcessorCount(), 0u);
  ASSERT_EQ(image.GetTaskProcesor(Task(kId), &b), S_OK);
  EXPECT_EQ(ProbeProcessor::s_nInits, 2);
  // Without the services a new processor cannot be made.
  CImage bare;
  // This image was not initialised and so has no services. The probe is still registered at this
  // point, which leaves the missing services as the cause of E_POINTER.
  EXPECT_EQ(bare.GetTaskProcesor(Task(kId), &b), E_POINTER);
}

// ---- filtering, dispatch and grouping -----------------------------------------

TEST_F(Fixture, FilteringDropsWhatFollowsTheLastGetterAndSplitsFrontBlockAndTail) {
  auto sharpen = std::make_shared<CSharpenSetting>();
  sharpen->eFunctionID = FUNCTION_SET_SHARP;
  sharpen->m_Setting.nAmount = 40;
  // The mask task comes after the last getter. Nothing later reads its result, so it can be
  // dropped without a visible change, while the sharpening before the getter has to stay.
  TaskInfoList list = {sharpen, Task(FUNCTION_GET_BUFFER), Task(FUNCTION_SET_EXPOSURE_MASK)};
  image.m_fnFilterTask(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back()->eFunctionID, FUNCTION_GET_BUFFER);
  TaskInfoList empty;
  image.m_fnFilterTask(empty);
  EXPECT_TRUE(empty.empty());
  TaskInfoList runs = {Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_WB),
                       Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_WB)};
  // Six tasks less the two of the second tone run leave four: the first tone run and both white
  // balance tasks.
  image.m_fnFilterTask(FUNCTION_SET_TONE, runs);
  EXPECT_EQ(runs.size(), 4u) << "only the later run goes";
  // A (front), B, C (front), D, E (crop), F -> front A B C, block D, tail E F.
  TaskInfoList abc = {Task(FUNCTION_INTERNAL_NOISE_INFO), Task(FUNCTION_SET_WB), Task(FUNCTION_INTERNAL_BLUR_INFO),
                      Task(FUNCTION_SET_TONE),           Task(FUNCTION_SET_CROPROTATE),
                      Task(FUNCTION_INTERNAL_LENSCORRECT)};
  TaskInfoList front, block, tail;
  // B is no front task itself but goes to the front with C, since taking C ahead of B would change
  // the order in which they are applied. From the crop on, tasks stay together in the tail for the
  // same reason.
  image.m_fnDispatchTaskinfos(abc, front, block, tail);
  EXPECT_EQ(front.size(), 3u);
  ASSERT_EQ(block.size(), 1u);
  EXPECT_NE(block[0], abc[3]) << "block tasks are copies";
  EXPECT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[1], abc[5]) << "a front task after the tail stays in the tail";
  TaskInfoList info = {Task(FUNCTION_SET_TONE), Task(FUNCTION_GET_BUFFER), Task(FUNCTION_DETECT_AUTO_TONE)};
  // Getters and detections only read the picture, so of the three tasks just the tone adjustment
  // is left.
  image.m_fnRemoveInfoTask(info);
  EXPECT_EQ(info.size(), 1u);
}

// The block list gets a cache task in place of each map getter, unless a
// sub-region render (which keeps no stores) is running.
TEST_F(Fixture, MapGettersBecomeCacheTasksOutsideASubRegion) {
  // Gives the test access to the sub-region flag, so both modes can be checked without running a
  // sub-region render.
  struct SubRegionImage : CTestImage {
    void SetSubRegion(bool b) { m_bSubRegion = b; }
  };
  TaskInfoList list = {Task(FUNCTION_SET_TONE), Task(FUNCTION_GET_HSL_TAT_MAP), Task(FUNCTION_SET_SHARP),
                       Task(FUNCTION_GET_TONECURVE_TAT_MAP)};
  TaskInfoList front, block, tail;
  ASSERT_EQ(image.m_fnDispatchTaskinfos(list, front, block, tail), S_OK);
  ASSERT_EQ(block.size(), 4u);
  // One entry per task of the list, in the same order. A 0 stands for an ordinary task that is
  // only copied, the others name the store the cache task has to fill.
  const int expected[] = {0, TAT_MAP_CACHE, 0, TONE_CURVE_MAP_CACHE};
  for (size_t i = 0; i < block.size(); ++i) {
    auto* cache = dynamic_cast<const CCacheBufferSetting*>(block[i].get());
    if (expected[i] == 0) {
      EXPECT_EQ(cache, nullptr) << i;
      EXPECT_EQ(block[i]->eFunctionID, list[i]->eFunctionID) << i;
    } else {
      ASSERT_NE(cache, nullptr) << i;
      EXPECT_EQ(cache->eFunctionID, FUNCTION_INTERNAL_CACHE_BUFFER);
      EXPECT_EQ(cache->nCacheType, expected[i]);
    }
  }
  SubRegionImage sub;
  ASSERT_EQ(sub.Initialize(&property), S_OK);
  sub.SetSubRegion(true);
  TaskInfoList subBlock;
  front.clear(), tail.clear();
  ASSERT_EQ(sub.m_fnDispatchTaskinfos(list, front, subBlock, tail), S_OK);
  // Both map getters vanish without a replacement, 4 - 2 = 2, and the two adjustments keep their
  // order.
  ASSERT_EQ(subBlock.size(), 2u);
  EXPECT_EQ(subBlock[0]->eFunctionID, FUNCTION_SET_TONE);
  EXPECT_EQ(subBlock[1]->eFunctionID, FUNCTION_SET_SHARP);
}

// The cache task made from its record or copied from another; the stores
// sized for the cache tasks of a render's groups.
TEST_F(Fixture, CacheTasksAndTheStoresTheyFill) {
  tagCacheBufferSetting record;
  record.nCacheType = TONE_CURVE_MAP_CACHE;
  CCacheBufferSetting fromRecord(record);
  EXPECT_EQ(FUNCTION_INTERNAL_CACHE_BUFFER, fromRecord.eFunctionID);
  EXPECT_EQ(CCacheBufferSetting::kSettingID, fromRecord.nSettingID);
  EXPECT_EQ(TONE_CURVE_MAP_CACHE, fromRecord.nCacheType);
  CCacheBufferSetting copied(&fromRecord);
  EXPECT_EQ(TONE_CURVE_MAP_CACHE, copied.nCacheType);
  EXPECT_TRUE(copied.IsEqual(&fromRecord));
  {
    LogCapture log;
    // The cast selects the constructor that takes a pointer. A null source is logged and leaves
    // the type at 0, yet the function id is set, so the object can still be recognised as a cache
    // task.
    CCacheBufferSetting fromNothing(static_cast<const CCacheBufferSetting*>(nullptr));
    EXPECT_EQ(0, fromNothing.nCacheType);
    EXPECT_EQ(FUNCTION_INTERNAL_CACHE_BUFFER, fromNothing.eFunctionID);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pCacheBufferSetting is nullptr!"));
  }

  // Lets the test take the cache manager out of the image and put it back. Swap returns the one
  // that was there before.
  struct CacheImage : CTestImage {
    CImageCacheManager* Swap(CImageCacheManager* p) {
      std::swap(p, m_pImageCacheManager);
      return p;
    }
  };
  CacheImage cached;
  ASSERT_EQ(cached.Initialize(&property), S_OK);
  // The group is made for 3 blocks, and the store of the requested type must be sized to the same
  // 3. The snapshot store, which no task here asks for, stays at 0.
  TaskInfoGroup group(3, true);
  group.vecPtrTaskInfos = {Task(FUNCTION_SET_TONE), std::make_shared<CCacheBufferSetting>(record)};
  const std::vector<TaskInfoGroup*> groups = {&group};
  ASSERT_EQ(S_OK, cached.m_fnPrepareCacheBuffer(groups));
  // From here on the image has no manager, so the next call has to report this with E_POINTER
  // instead of using a null pointer.
  CImageCacheManager* manager = cached.Swap(nullptr);
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(3, manager->GetImageCache(TONE_CURVE_MAP_CACHE)->nBlockCount);
  EXPECT_EQ(0, manager->GetImageCache(SNAPSHOT_CACHE)->nBlockCount);
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, cached.m_fnPrepareCacheBuffer(groups));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pImageCacheManager is nullptr!"));
  }
  // The image gets its manager back before it is destroyed; the test itself does not delete it.
  cached.Swap(manager);
}

TEST_F(Fixture, GroupsAndTheirRectanglesAddUpMargins) {
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  // Tone needs 10 neighbours, sharpening 5, and the lens correction works out of place and shifts
  // its input. With these three probes each rectangle below can be traced to the tasks that caused
  // it.
  CTaskProcessorTable::Register(FUNCTION_SET_TONE, v3, {&CreateProcessor<TenNeighbours>});
  CTaskProcessorTable::Register(FUNCTION_SET_SHARP, v3, {&CreateProcessor<FiveNeighbours>});
  CTaskProcessorTable::Register(FUNCTION_SET_LENSCORRECT, v3, {&CreateProcessor<NotInPlaceProbe>});
  // Front: [blur 10, sharpen 5] grows by 15; [blur 10, lens, sharpen 5] grows
  // by 5, is moved by the lens, then grows by 10.
  tagVxRECT r{100, 100, 200, 200};
  image.m_fnExpandROIFront({Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_SHARP)}, r);
  EXPECT_EQ(r.left, 85);
  EXPECT_EQ(r.bottom, 215);
  r = tagVxRECT{100, 100, 200, 200};
  // The rectangle is followed from the last task back to the first, because it asks what input an
  // output needs. Columns go from 100..200 to 95..205, then 195..305 and finally 185..315. The
  // rows skip the shift and start at 100 - 5 - 10 = 85.
  image.m_fnExpandROIFront({Task(FUNCTION_SET_TONE), Task(FUNCTION_SET_LENSCORRECT), Task(FUNCTION_SET_SHARP)}, r);
  EXPECT_EQ(r.left, 95 + 100 - 10);
  EXPECT_EQ(r.right, 205 + 100 + 10);
  EXPECT_EQ(r.top, 85);
  // Three in place, one not, two in place: groups of 3, 1 and 2.
  TaskInfoList block = {Task(FUNCTION_SET_TONE),        Task(FUNCTION_SET_SHARP), Task(FUNCTION_SET_TONE),
                        Task(FUNCTION_SET_LENSCORRECT), Task(FUNCTION_SET_SHARP), Task(FUNCTION_SET_SHARP),
                        Task(FUNCTION_SET_LIQUIFY)};
  // Two blocks of 150 rows, one above the other. Block 1 has a neighbour above it, so its top edge
  // shows the margins without being clipped by the picture.
  tagVxRECT blocks[2] = {{0, 0, 200, 150}, {0, 150, 200, 300}};
  std::vector<TaskInfoGroup*> groups;
  ASSERT_EQ(image.m_fnPrepareTaskGroup(block, blocks, groups, 2), S_OK);
  // Seven tasks go in, but the liquify task has no processor and joins no group. The other six are
  // split where the way of working changes between in place and not in place.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]->vecPtrTaskInfos.size(), 3u);
  EXPECT_EQ(groups[1]->vecPtrTaskInfos.size(), 1u);
  EXPECT_EQ(groups[2]->vecPtrTaskInfos.size(), 2u);
  EXPECT_EQ(groups[2]->pROIInArray[1].top, 140);  // 5 + 5 above block 1
  // The output of a group is the input the next one needs, so both have to start at row 140.
  EXPECT_EQ(groups[1]->pROIOutArray[1].top, 140);
  // The value is 100 and not 90: the margin of 10 was clipped at column 0 before the lens moved
  // the rectangle by 100.
  EXPECT_EQ(groups[1]->pROIInArray[1].left, 100);  // moved by the lens
  // The first group adds 10 + 5 + 10 = 25 for its three tasks, which makes its input start at row
  // 115.
  EXPECT_EQ(groups[0]->pROIInArray[1].top, 140 - 25);
  // The last group's source rectangle equals the input of the first group, so it covers the
  // margins of the whole chain. For block 0 the bottom is 150 + 10 + 25 = 185.
  EXPECT_EQ(groups[2]->pROISrcArray[0].bottom, groups[0]->pROIInArray[0].bottom);
  // Counted through the groups of 3, 1 and 2 tasks, index 4 is the fifth task. It comes right
  // after the first two groups and so becomes task 0 of group 2.
  unsigned index = 4, group = 0;
  image.m_fnGetStartIndexFromGroup(groups, index, group);
  EXPECT_EQ(group, 2u);
  EXPECT_EQ(index, 0u);
  // The groups are handed over as raw pointers, and the caller has to delete them.
  for (TaskInfoGroup* g : groups) delete g;
  EXPECT_EQ(image.m_fnPrepareTaskGroup(block, nullptr, groups, 2), E_POINTER);
  UnregisterTestProcessors();
}

// ---- effect data and the stages around the blocks ------------------------------

TEST_F(Fixture, EffectDataGenerationStoresNewDataAndStopsOnlyForRealFailures) {
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  CTaskProcessorTable::Register(FUNCTION_SET_TONE, v3, {&CreateProcessor<ProbeProcessor>});
  TaskInfoList block = {std::make_shared<CTestLutSetting>(2, 1)};
  ProbeProcessor::s_hrGenerate = E_NOTIMPL;
  // E_NOTIMPL means that the processor has no data to make. It is passed on, but nothing may land
  // in the pool.
  EXPECT_EQ(image.m_fnGenerateEffectData(block, 10, 10), E_NOTIMPL);
  EXPECT_EQ(services.pool.GetEffectData(FUNCTION_SET_TONE, EFFECT_VERSION_3), nullptr);
  ProbeProcessor::s_hrGenerate = S_OK;
  EXPECT_EQ(image.m_fnGenerateEffectData(block, 10, 10), S_OK);
  EXPECT_NE(services.pool.GetEffectData(FUNCTION_SET_TONE, EFFECT_VERSION_3), nullptr);
  // Current data is not made again unless regeneration is forced.
  ProbeProcessor::s_hrGenerate = E_FAIL;
  EXPECT_EQ(image.m_fnGenerateEffectData(block, 10, 10), S_OK);
  ImageRetouchSetting forced;
  // Forced regeneration ignores the data in the pool, so the failing probe is reached and its
  // error comes back.
  forced.bFGEEffectData = true;
  image.ConfigSetting(forced);
  EXPECT_EQ(image.m_fnGenerateEffectData(block, 10, 10), E_FAIL);
  // A render whose generation fails reports it instead of running the blocks.
  Image16 out = MakeImage16(400, 300, 0, 3);
  TaskInfoList list = {std::make_shared<CTestLutSetting>(2, 1), MakeOutputTask(out)};
  image.StartRunAllTask();
  // Forced regeneration is still configured, so the render asks the failing probe again and must
  // stop with its error.
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, list), E_FAIL);
  // The answer is static and would otherwise make later tests see failures of this one.
  ProbeProcessor::s_hrGenerate = E_NOTIMPL;
  CTaskProcessorTable::Unregister(FUNCTION_SET_TONE, v3);
}

// Fails its apply; not in place.
class FailingApply : public NotInPlaceProbe {
 public:
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&,
                 tagPixelBuffer&, double*) override {
    // This code differs from the E_FAIL the test expects, which shows that the group's runner
    // replaces the code of the task with its own.
    return E_INVALIDARG;
  }
};

// Counts its applies; in place.
class CountingApply : public ProbeProcessor {
 public:
  // Counts over all instances, because the image creates the processor itself. The test sets it to
  // 0 before the render.
  static int s_nRuns;
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&,
                 tagPixelBuffer&, double*) override {
    ++s_nRuns;
    return S_OK;
  }
};
int CountingApply::s_nRuns = 0;

// A block runs every group, also after one that failed, and answers that
// failure: the later group's success does not report the block done.
TEST_F(Fixture, AFailedGroupAnswersTheBlockAndTheLaterGroupsStillRun) {
  RegisterTestProcessors();
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  // The failing processor does not work in place and the counting one does, so the two tasks end
  // up in different groups. In a shared group the test could not show that a later group still
  // runs.
  CTaskProcessorTable::Register(FUNCTION_SET_HUESHIFT, v3, {&CreateProcessor<FailingApply>});
  CTaskProcessorTable::Register(FUNCTION_SET_SATURATION, v3, {&CreateProcessor<CountingApply>});
  CountingApply::s_nRuns = 0;
  Image16 out = MakeImage16(400, 300, 0, 3);
  TaskInfoList list = {Task(FUNCTION_SET_HUESHIFT), Task(FUNCTION_SET_SATURATION), MakeOutputTask(out)};
  image.StartRunAllTask();
  // The failed group's answer is its runner's: E_FAIL for a failed task.
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, list), E_FAIL);
  // The picture is far below the pixel limit of one block, so one apply is expected. With several
  // blocks the count would be higher.
  EXPECT_EQ(CountingApply::s_nRuns, 1);
  CTaskProcessorTable::Unregister(FUNCTION_SET_HUESHIFT, v3);
  CTaskProcessorTable::Unregister(FUNCTION_SET_SATURATION, v3);
  UnregisterTestProcessors();
}

TEST_F(Fixture, TasksWithoutProcessorsTakeTheNotFoundPath) {
  RegisterTestProcessors();
  Image16 out = MakeImage16(400, 300, 0, 3);
  // An adjustment nobody built is skipped; the runner's result is that of
  // the last lookup, here the output task's.
  TaskInfoList list = {Task(FUNCTION_SET_HUESHIFT), MakeOutputTask(out)};
  image.StartRunAllTask();
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);
  // Eight bytes are one pixel of four 16-bit channels. It equals the source because the skipped
  // adjustment changed nothing and the output task still ran.
  EXPECT_EQ(std::memcmp(out.at(0, 0), source.at(0, 0), 8), 0);
  out = MakeImage16(400, 300, 0, 3);
  // A copy of the output as it was before the failing renders. The comparison at the end shows
  // that neither of them wrote a pixel.
  const Image16 before = out;
  TaskInfoList tail = {std::make_shared<CTestLutSetting>(2, 1),
                       std::make_shared<TestCrop>(FUNCTION_SET_CROPROTATE, 0, 0, 400, 300, 0.0f), MakeOutputTask(out)};
  // The crop processor is found, but this fixture's handler gives it no effect.
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, tail), E_POINTER) << "a crop that was not made is not reported as done";
  // The spot task belongs before the blocks, so this list fails ahead of them, while the previous
  // one fails in the tail. Both stages must report E_POINTER.
  TaskInfoList front = {Task(FUNCTION_INTERNAL_GENERATE_SPOT), std::make_shared<CTestLutSetting>(2, 1),
                        MakeOutputTask(out)};
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, front), E_POINTER);
  EXPECT_EQ(out.px, before.px);
  UnregisterTestProcessors();
}

TEST_F(Fixture, TheRunEntryReportsOpenCLFailuresWithOneCode) {
  RegisterTestProcessors();
  Image16 out = MakeImage16(400, 300, 0, 3);
  image.PushTask(std::make_shared<CTestLutSetting>(2, 1));
  // The cancel has no effect on the next result, since the filter leaves no task and an empty run
  // counts as success.
  image.CancelRunAllTask();
  EXPECT_EQ(image.RunAllTask(tagROI{}), S_OK) << "nothing after the last getter: nothing runs";
  image.PushTask(MakeOutputTask(out));
  EXPECT_EQ(image.RunAllTask(tagROI{}), E_FAIL);
  ImageRetouchSetting ocl;
  ocl.bEnableOCL = true;
  image.ConfigSetting(ocl);
  image.PushTask(MakeOutputTask(out));
  // The run differs from the one before only in the OpenCL switch, which turns the plain E_FAIL
  // into this code. The cast is needed because the literal does not fit a signed 32-bit value; as
  // an HRESULT it is negative and so still a failure.
  EXPECT_EQ(image.RunAllTask(tagROI{}), static_cast<HRESULT>(0x81000001));
  UnregisterTestProcessors();
  image.ClearTask();
  EXPECT_TRUE(image.GetTaskInfos().empty());
}

}  // namespace

namespace {

TEST(ImageScaling, CropRectanglesShrinkWithTheImageAndNeverVanish) {
  Services services;
  Image16 src = MakeImage16(100, 80, 0, 5);
  ImageProperty property = services.Property(src.AsBuffer());
  // The scale is the photo's size divided by the image's size, so settings made for the photo have
  // to be divided by 4.
  property.fScale = 4.0f;
  CImage image;
  ASSERT_EQ(image.Initialize(&property), S_OK);
  auto crop = std::make_shared<TestCrop>(FUNCTION_SET_CROPROTATE, 10, 7, 1, 402, 30.0f);
  ASSERT_EQ(image.ScaleTaskInfo(crop), S_OK);
  EXPECT_EQ(crop->nLeft, 3);    // 2.5 + 0.5
  EXPECT_EQ(crop->nTop, 2);     // 1.75 + 0.5
  EXPECT_EQ(crop->nWidth, 1);   // 0.25 + 0.5 gives 0, which becomes 1
  // 402 / 4 + 0.5 = 101 exactly. Rounding adds a half and cuts off the fraction.
  EXPECT_EQ(crop->nHeight, 101);
  EXPECT_EQ(crop->fAngle, 30.0f);
  // The id announces a crop, but the object is of another class and has no rectangle, so it is
  // refused and not read as a crop.
  EXPECT_EQ(image.ScaleTaskInfo(std::make_shared<CNoSettingTask>(FUNCTION_SET_CROPROTATE)), E_POINTER);
  // At scale 1 nothing changes.
  ImageProperty same = services.Property(src.AsBuffer());
  CImage unscaled;
  ASSERT_EQ(unscaled.Initialize(&same), S_OK);
  // The width of 0 shows that the minimum of 1 belongs to the scaling: at scale 1 the setting is
  // not touched at all.
  auto kept = std::make_shared<TestCrop>(FUNCTION_SET_CROPROTATE, 10, 7, 0, 4, 0.0f);
  ASSERT_EQ(unscaled.ScaleTaskInfo(kept), S_OK);
  EXPECT_EQ(kept->nWidth, 0);
}

// A preview at ratio s sharpens with radii of its own scale: r / s, or
// r / s x 7 / 15 + 1.6 above 3.33, and never below 1.6.
TEST(ImageScaling, SharpeningRadiiFollowTheRatio) {
  Services services;
  Image16 src = MakeImage16(100, 80, 0, 5);
  // First row: 3 / 4 = 0.75, times 7 / 15 is 0.35, plus 1.6 gives 1.95. At ratio 2 there is plain
  // division: 3 / 2 = 1.5 is raised to 1.6, while 3.6 / 2 = 1.8 stays.
  const struct {
    float scale, radius, mid, wantRadius, wantMid;
  } cases[] = {{4.0f, 3.0f, 8.0f, 1.95f, 8.0f / 4 * 7 / 15 + 1.6f},
               {4.0f, 2.0f, 1.0f, 2.0f / 4 * 7 / 15 + 1.6f, 1.0f / 4 * 7 / 15 + 1.6f},
               {2.0f, 3.0f, 8.0f, 1.6f, 4.0f},
               {2.0f, 4.0f, 3.6f, 2.0f, 1.8f}};
  for (const auto& c : cases) {
    ImageProperty property = services.Property(src.AsBuffer());
    property.fScale = c.scale;
    CImage image;
    ASSERT_EQ(image.Initialize(&property), S_OK);
    auto sharpen = std::make_shared<CSharpenSetting>();
    sharpen->eFunctionID = FUNCTION_SET_SHARP;
    sharpen->m_Setting.fRadius = c.radius, sharpen->m_Setting.fMidRadius = c.mid;
    sharpen->m_Setting.nAmount = 40;
    // The copy has to be taken before the scaling, or the analysis task would start with radii
    // that are already reduced.
    auto scan = std::make_shared<CSharpenSetting>(sharpen.get());
    scan->eFunctionID = FUNCTION_INTERNAL_SHARPNESS_INFO;
    ASSERT_EQ(image.ScaleTaskInfo(sharpen), S_OK);
    ASSERT_EQ(image.ScaleTaskInfo(scan), S_OK);
    EXPECT_FLOAT_EQ(sharpen->m_Setting.fRadius, c.wantRadius) << c.scale << " " << c.radius;
    EXPECT_FLOAT_EQ(sharpen->m_Setting.fMidRadius, c.wantMid) << c.scale << " " << c.mid;
    EXPECT_EQ(sharpen->m_Setting.nAmount, 40);
    EXPECT_EQ(scan->m_Setting.fRadius, c.radius) << "the analysis keeps its radii";
    EXPECT_EQ(scan->m_Setting.fMidRadius, c.mid);
  }
}

// An image object at a quarter of the photo's size.
struct QuarterImage {
  QuarterImage() : src(MakeImage16(100, 80, 0, 5)) {
    ImageProperty property = services.Property(src.AsBuffer());
    property.fScale = 4.0f;
    // The result is kept because a constructor cannot stop the test. Tests check hr before they
    // use the image.
    hr = image.Initialize(&property);
  }
  // Declared ahead of the image, so services and pixels outlive it when the struct is destroyed.
  Services services;
  Image16 src;
  CImage image;
  HRESULT hr = E_FAIL;
};

// The masked sharpening divides every entry's radius by the ratio, with
// no gentler curve above 3.33, and never goes below 1.6.
TEST(ImageScaling, MaskedSharpeningRadiiShrinkWithTheImage) {
  QuarterImage quarter;
  ASSERT_EQ(quarter.hr, S_OK);
  CImage& image = quarter.image;
  tagMaskSharpnessSettingArray record;
  record.nCount = 3;
  record.sharpnessSettingArray[0] = {50, 12.0f, {}};
  record.sharpnessSettingArray[1] = {-20, 4.0f, {}};
  // This entry tells the two rules apart: 6.8 / 4 = 1.7, whereas the curve of the plain sharpening
  // would give about 2.39. For the radius 12 both rules give 3, so the first entry alone proves
  // nothing.
  record.sharpnessSettingArray[2] = {10, 6.8f, {}};
  auto masked = std::make_shared<CMaskSharpnessSettingArray>(record);
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(masked));
  ASSERT_EQ(3u, masked->vecMaskSharpnessSetting.size());
  EXPECT_FLOAT_EQ(3.0f, masked->vecMaskSharpnessSetting[0].fSharpnessRadius);
  EXPECT_FLOAT_EQ(1.6f, masked->vecMaskSharpnessSetting[1].fSharpnessRadius) << "1.0 is raised to 1.6";
  EXPECT_FLOAT_EQ(1.7f, masked->vecMaskSharpnessSetting[2].fSharpnessRadius);
  EXPECT_EQ(50, masked->vecMaskSharpnessSetting[0].nSharpness);
  // A task with the masked sharpening id but another class has no entries to scale and is refused.
  EXPECT_EQ(E_POINTER, image.ScaleTaskInfo(std::make_shared<CNoSettingTask>(FUNCTION_SET_SHARP_MASK)));
  // At the photo's size the radii stay.
  ImageProperty same = quarter.services.Property(quarter.src.AsBuffer());
  CImage unscaled;
  ASSERT_EQ(unscaled.Initialize(&same), S_OK);
  auto kept = std::make_shared<CMaskSharpnessSettingArray>(record);
  ASSERT_EQ(S_OK, unscaled.ScaleTaskInfo(kept));
  EXPECT_EQ(4.0f, kept->vecMaskSharpnessSetting[1].fSharpnessRadius);
}

TEST(ImageScaling, RadialBlurCentresShrinkWithTheImage) {
  QuarterImage quarter;
  ASSERT_EQ(quarter.hr, S_OK);
  CImage& image = quarter.image;
  MaskLensBlurSetting record;
  // Both blur records hold the same centre, so after the call it is visible which of the two was
  // scaled: 40 / 4 = 10 and 20 / 4 = 5 in the active one.
  record.settingZoom = {40.0f, 20.0f, 3.0f, 0.0f};
  record.settingCircular = {40.0f, 20.0f, 3.0f, 0.0f};
  record.eBlurType = BLUR_TYPE_ZOOM;
  auto zoom = std::make_shared<CMaskLensBlurSetting>(record);
  ASSERT_EQ(image.ScaleTaskInfo(zoom), S_OK);
  EXPECT_EQ(10.0f, zoom->settingZoom.fCenterX);
  EXPECT_EQ(5.0f, zoom->settingZoom.fCenterY);
  EXPECT_EQ(40.0f, zoom->settingCircular.fCenterX) << "only the type's own record";
  EXPECT_EQ(3.0f, zoom->settingZoom.fStrength);
  record.eBlurType = BLUR_TYPE_CIRCULAR;
  CSettingInfo info;
  info.eEffectVersion = EFFECT_VERSION_7;
  // The task that gathers the blur information is scaled like the blur itself, this time with the
  // circular record as the active one.
  auto source = std::make_shared<CMaskBlurInfoSetting>(record, info);
  ASSERT_EQ(image.ScaleTaskInfo(source), S_OK);
  EXPECT_EQ(10.0f, source->settingCircular.fCenterX);
  EXPECT_EQ(40.0f, source->settingZoom.fCenterX);
}

// A preview at ratio 4: the red-eye ellipses shrink to whole pixels, the
// denoisers and the light effect learn they work at a quarter of the size.
TEST(ImageScaling, RedEyeAxesAndResizeRatiosFollowTheRatio) {
  QuarterImage quarter;
  ASSERT_EQ(quarter.hr, S_OK);
  CImage& image = quarter.image;

  tagRedEyeRecoverySetting eye;
  // With a half added before the cut, 6 / 4 gives 2, 10 / 4 gives 3 and 3 / 4 gives 1. The minor
  // axis of 1 becomes 0, since there is no minimum of 1 here as there is for a crop.
  eye.nCx = 42, eye.nCy = 9, eye.nSemiMajor = 6, eye.nSemiMinor = 1, eye.nOuterSemiMajor = 10,
  eye.nOuterSemiMinor = 3, eye.nDarkenLevel = 70;
  auto redEye = std::make_shared<CRedEyeRecoverySetting>(eye);
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(redEye));
  const tagRedEyeRecoverySetting& e = redEye->m_Setting;
  EXPECT_EQ(11, e.nCx);  // 10.5 + 0.5
  EXPECT_EQ(2, e.nCy);   // 2.25 + 0.5
  EXPECT_EQ(2, e.nSemiMajor);
  EXPECT_EQ(0, e.nSemiMinor);
  EXPECT_EQ(3, e.nOuterSemiMajor);
  EXPECT_EQ(1, e.nOuterSemiMinor);
  EXPECT_EQ(70, e.nDarkenLevel);

  tagDeNoiseSetting denoise;
  for (_FUNCTION_ID id : {FUNCTION_SET_NOISE, FUNCTION_INTERNAL_NOISE_INFO}) {
    auto noise = std::make_shared<CNoiseSetting>(denoise, CSettingInfo{id, EFFECT_VERSION_4, CONTENT_TYPE_PICTURE});
    ASSERT_EQ(S_OK, image.ScaleTaskInfo(noise));
    // The ratio is the inverse of the scale, 1 / 4. The noise settings get this factor to work
    // with, where the sharpening gets reduced radii.
    EXPECT_EQ(0.25f, noise->fResizeRatio) << id;
  }
  tagMaskDeNoiseSettingArray masked;
  masked.nCount = 2;
  auto maskNoise = std::make_shared<CMaskNoiseSettingArray>(masked, CONTENT_TYPE_PICTURE);
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(maskNoise));
  ASSERT_EQ(2u, maskNoise->vecCNoiseSetting.size());
  // Each masked entry carries its own ratio, so setting it on the first one alone would not be
  // enough.
  for (const CNoiseSetting& entry : maskNoise->vecCNoiseSetting) EXPECT_EQ(0.25f, entry.fResizeRatio);
  tagToneSetting tone;
  auto light = std::make_shared<CLightDetailSetting>(tone);
  light->eFunctionID = FUNCTION_SET_LIGHT;
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(light));
  EXPECT_EQ(0.25f, light->fResizeRatio);
  EXPECT_EQ(E_POINTER, image.ScaleTaskInfo(std::make_shared<CNoSettingTask>(FUNCTION_SET_NOISE)));
}

TEST(ImageScaling, TheCropReachesTheHistogramGettersAndAnEmptyRegion) {
  Services services;
  Image16 src = MakeImage16(100, 80, 0, 5);
  ImageProperty property = services.Property(src.AsBuffer());
  CImage image;
  ASSERT_EQ(image.Initialize(&property), S_OK);
  auto crop = std::make_shared<TestCrop>(FUNCTION_SET_CROPROTATE, 10, 7, 50, 40, 12.0f);
  // An empty region means that the caller chose none, so the crop supplies its rectangle and
  // angle.
  tagROI roi{};
  TaskInfoList alone = {crop};
  ASSERT_EQ(image.m_fnUpdateInfo(roi, alone), S_OK);
  EXPECT_EQ(roi.nLeft, 10);
  EXPECT_EQ(roi.nHeight, 40);
  EXPECT_EQ(roi.fAngle, 12.0f);
  // The getters start with ones everywhere, which lets the checks see that each field was really
  // overwritten.
  auto whole = std::make_shared<TestCrop>(FUNCTION_GET_HISTOGRAM, 1, 1, 1, 1, 1.0f);
  auto level = std::make_shared<TestCrop>(FUNCTION_GET_LEVEL_HISTOGRAM, 1, 1, 1, 1, 1.0f);
  TaskInfoList getters = {crop, whole, level};
  roi = tagROI{};
  ASSERT_EQ(image.m_fnUpdateInfo(roi, getters), S_OK);
  EXPECT_EQ(roi.nWidth, 0) << "with a histogram getter the empty region stays the whole image";
  // This getter receives the crop's size at the origin without an angle, while the level histogram
  // below gets the crop's own position and its angle of 12 degrees.
  EXPECT_EQ(whole->nLeft, 0);
  EXPECT_EQ(whole->fAngle, 0.0f);
  EXPECT_EQ(whole->nWidth, 50);
  EXPECT_EQ(level->nLeft, 10);
  EXPECT_EQ(level->fAngle, 12.0f);
  TaskInfoList bad = {std::make_shared<CNoSettingTask>(FUNCTION_SET_CROPROTATE)};
  EXPECT_EQ(image.m_fnUpdateInfo(roi, bad), E_POINTER);
}

// The light analysis records copies of the list it depends on, replacing
// what an earlier render left; a lighting task of the wrong class is
// refused.
TEST_F(Fixture, TheLightingInformationRecordsTheList) {
  auto lighting = std::make_shared<CLightInfoSetting>();
  // Stands for what an earlier render left behind. It must be gone afterwards, or the list
  // recorded below would have four entries.
  lighting->m_vecPreTasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_SET_TONE));
  // The version differs from the default, so the check further down can show that the copy carries
  // it along.
  auto wb = std::make_shared<CNoSettingTask>(FUNCTION_SET_WB, EFFECT_VERSION_6);
  TaskInfoList list = {wb, std::make_shared<CNoSettingTask>(FUNCTION_SET_TONE), lighting};
  tagROI roi{};
  ASSERT_EQ(image.m_fnUpdateInfo(roi, list), S_OK);
  EXPECT_EQ(list.size(), 3u) << "the list itself is left alone";
  // The record covers the whole list, the lighting task itself included, which makes 3 entries and
  // not 2.
  ASSERT_EQ(lighting->m_vecPreTasks.size(), 3u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_NE(lighting->m_vecPreTasks[i], list[i]) << "a copy, not the caller's task";
    EXPECT_EQ(lighting->m_vecPreTasks[i]->eFunctionID, list[i]->eFunctionID) << i;
  }
  EXPECT_EQ(lighting->m_vecPreTasks[0]->eEffectVersion, EFFECT_VERSION_6);
  TaskInfoList noWb = {lighting};
  // The same setting is used for a second render with a shorter list. Its record must shrink from
  // 3 entries to the one that describes this list.
  ASSERT_EQ(image.m_fnUpdateInfo(roi, noWb), S_OK);
  ASSERT_EQ(lighting->m_vecPreTasks.size(), 1u) << "a render's record does not add to the last one";
  EXPECT_EQ(lighting->m_vecPreTasks[0]->eFunctionID, FUNCTION_GET_LIGHTING_INFO);
  TaskInfoList bad = {std::make_shared<CNoSettingTask>(FUNCTION_GET_LIGHTING_INFO)};
  // The id asks for the lighting information, but the object has no place to record the list, so
  // the update fails.
  EXPECT_EQ(image.m_fnUpdateInfo(roi, bad), E_POINTER);
}

}  // namespace
