// The engine object's blur slots with the recording managers of
// tests/variants/facadeform: every slot of IBlur, called by its position in the
// table as the retouch core calls it, reaches its manager operation with
// the arguments as given and answers the manager's result unchanged; the
// three releases and the two switches answer S_OK whatever the manager
// says, and the releases give the pooled blocks back; nothing a radial manager writes into its record reaches the
// caller; memory running out inside a manager answers E_OUTOFMEMORY; and
// no slot writes a log line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FacadeLogLines.h"
#include "SlotCall.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/blur/BlurTestControl.h"
#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelIdentifiers.h"

namespace {

using namespace photo;

// The bytes are the object's own, so a pointer field compares by address and not by the pixels
// behind it, and padding, if a record has any, counts too. Record must be trivially copyable for
// memcpy to be valid.
template <class Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  std::vector<uint8_t> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

// Gives each test an engine of its own and three views of it: blur_ and internal_ for calls by
// table position, engine_ for the overloads that only the object offers. What the managers receive
// lands in the global g_blurTest, which outlives the engine, so a test that counts calls resets it
// just before the call it examines.
class AmbrelBlurFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    g_blurTest.Reset();
    IAmbrel2* made = nullptr;
    AmbrelCreateInstance(&made);
    ASSERT_NE(made, nullptr);
    // static_cast checks nothing at run time; it holds only as long as AmbrelCreateInstance makes
    // an Ambrel.
    engine_ = static_cast<Ambrel*>(made);
    // This pointer and the next are further views of the one object and own nothing; TearDown
    // deletes the object once, through its IAmbrel2 pointer.
    blur_ = static_cast<IBlur*>(AmbrelQueryInterface(&IID_IBLUR, made));
    internal_ = static_cast<IAmbrelInternal*>(AmbrelQueryInterface(&IID_IAMBRELINTERNAL, made));
    ASSERT_NE(blur_, nullptr);
    ASSERT_NE(internal_, nullptr);
  }
  void TearDown() override {
    // The delete call takes the address of an IAmbrel2 pointer, which the address of engine_ would
    // not convert to, hence the local. gtest runs TearDown even after a fatal failure in SetUp,
    // and the local is then null if no engine was made.
    IAmbrel2* made = engine_;
    AmbrelDeleteInstance(&made);
  }

  Ambrel* engine_ = nullptr;
  IBlur* blur_ = nullptr;
  IAmbrelInternal* internal_ = nullptr;
};

// Records whose every field differs, so a field moved or dropped shows.
uint8_t g_pixels[64];
// The chunk records carry this array where the plain ones carry g_pixels itself; its two entries
// point to the start and the middle of the same 64 bytes.
uint8_t* g_rows[2] = {g_pixels, g_pixels + 32};
const BokehImage kBokeh{4, 2, 32, 0, g_pixels, 1, 2, 40, 30};
const BokehImageChunk kBokehChunk{4, 2, 0, 0, g_rows, 3, 1, 41, 31};
const FocusWeightImage kWeight{4, 2, 8, 0, reinterpret_cast<uint16_t*>(g_pixels), 5, 6, 42, 32};
// These floats, like those in the slot table, are exact in binary (10.5, 20.25, 0.75), so they
// widen to double without change and the tests can compare them with == and no tolerance.
const CircleFocusParameter kCircle{10.5f, 20.25f, 3.0f, 9.0f, 1.5f};
const LinearFocusParameter kLinear{11.5f, 21.25f, 0.75f, 4.0f, 8.0f};
const RadialBlurImage kRadial{6, 3, 48, 0, g_pixels, 1, 0, 5, 3};
const RadialBlurImageChunk kRadialChunk{6, 3, 48, 0, g_rows, 0, 1, 6, 2};

// One row per table position. The number in `slot` serves the messages and the made-up results,
// while the lambda in `call` repeats it as a literal, so the two must be changed together.
// `values` is double because that holds every int32_t, uint32_t and float exactly.
struct SlotCase {
  int slot;
  std::string op;  // the manager operation it reaches
  std::function<HRESULT(IBlur*)> call;
  std::vector<double> values;  // the scalar arguments the manager sees
  std::vector<uint8_t> record;  // the record the manager sees (none: empty)
  bool bAlwaysOk;               // answers S_OK whatever the manager says
};

std::vector<SlotCase> BlurSlots() {
  // Positions 2 to 24 without a gap. Position alone picks the slot, so the casts and f suffixes
  // state each argument's type and must agree with the slot's signature. Slots 7 and 8 pass their
  // parameter record by pointer, and its five floats are expected after the two sizes. Slot 19
  // uses 4000000000, beyond the int32_t range: taken as signed it would arrive as -294967296 and
  // fail the comparison.
  return {
      {2, "Bokeh.SetBokehImage", [](IBlur* b) { return CallSlot(b, 2, kBokeh); }, {}, BytesOf(kBokeh), false},
      {3, "Bokeh.SetBokehImageChunk", [](IBlur* b) { return CallSlot(b, 3, kBokehChunk); }, {}, BytesOf(kBokehChunk),
       false},
      {4, "Bokeh.GetBokehImage", [](IBlur* b) { return CallSlot(b, 4, kBokeh, int32_t(1), int32_t(3), int32_t(77)); },
       {1, 3, 77}, BytesOf(kBokeh), false},
      {5, "Bokeh.GetBokehImageChunk",
       [](IBlur* b) { return CallSlot(b, 5, kBokehChunk, int32_t(0), int32_t(2), int32_t(100)); },
       {0, 2, 100}, BytesOf(kBokehChunk), false},
      {6, "Bokeh.ReleaseBuffer", [](IBlur* b) { return CallSlot(b, 6); }, {}, {}, true},
      {7, "Focus.GetCircleFocusWeightImage",
       [](IBlur* b) { return CallSlot(b, 7, kWeight, int32_t(640), int32_t(480), &kCircle); },
       {640, 480, 10.5, 20.25, 3.0, 9.0, 1.5}, BytesOf(kWeight), false},
      {8, "Focus.GetLinearFocusWeightImage",
       [](IBlur* b) { return CallSlot(b, 8, kWeight, int32_t(320), int32_t(240), &kLinear); },
       {320, 240, 11.5, 21.25, 0.75, 4.0, 8.0}, BytesOf(kWeight), false},
      {9, "Focus.ReleaseBuffer", [](IBlur* b) { return CallSlot(b, 9); }, {}, {}, true},
      {10, "Radial.SetCircularBlurImage", [](IBlur* b) { return CallSlot(b, 10, kRadial, 0.25f, 0.75f); },
       {0.25, 0.75}, BytesOf(kRadial), false},
      {11, "Radial.SetCircularBlurImageChunk", [](IBlur* b) { return CallSlot(b, 11, kRadialChunk, 0.5f, 0.125f); },
       {0.5, 0.125}, BytesOf(kRadialChunk), false},
      {12, "Radial.GetCircularBlurImage", [](IBlur* b) { return CallSlot(b, 12, kRadial, 40.0f, -1.0f); },
       {40, -1}, BytesOf(kRadial), false},
      {13, "Radial.GetCircularBlurImageChunk", [](IBlur* b) { return CallSlot(b, 13, kRadialChunk, 60.0f, 1.0f); },
       {60, 1}, BytesOf(kRadialChunk), false},
      {14, "Radial.SetZoomBlurImage", [](IBlur* b) { return CallSlot(b, 14, kRadial, 0.375f, 0.625f); },
       {0.375, 0.625}, BytesOf(kRadial), false},
      {15, "Radial.SetZoomBlurImageChunk", [](IBlur* b) { return CallSlot(b, 15, kRadialChunk, 0.875f, 0.0f); },
       {0.875, 0}, BytesOf(kRadialChunk), false},
      {16, "Radial.GetZoomBlurImage", [](IBlur* b) { return CallSlot(b, 16, kRadial, 25.0f, 1.0f); }, {25, 1},
       BytesOf(kRadial), false},
      {17, "Radial.GetZoomBlurImageChunk", [](IBlur* b) { return CallSlot(b, 17, kRadialChunk, 75.0f, -1.0f); },
       {75, -1}, BytesOf(kRadialChunk), false},
      {18, "Radial.SetMotionBlurImage(length)", [](IBlur* b) { return CallSlot(b, 18, kRadial, uint32_t(7), 30.0f); },
       {7, 30}, BytesOf(kRadial), false},
      {19, "Radial.SetMotionBlurImageChunk(length)",
       [](IBlur* b) { return CallSlot(b, 19, kRadialChunk, uint32_t(4000000000u), 45.5f); },
       {4000000000.0, 45.5}, BytesOf(kRadialChunk), false},
      {20, "Radial.SetMotionBlurImage(whole size)",
       [](IBlur* b) { return CallSlot(b, 20, kRadial, 55.0f, 30.0f, int32_t(4000), int32_t(3000)); },
       {55, 30, 4000, 3000}, BytesOf(kRadial), false},
      {21, "Radial.SetMotionBlurImageChunk(whole size)",
       [](IBlur* b) { return CallSlot(b, 21, kRadialChunk, 100.0f, -90.0f, int32_t(6), int32_t(3)); },
       {100, -90, 6, 3}, BytesOf(kRadialChunk), false},
      {22, "Radial.GetMotionBlurImage", [](IBlur* b) { return CallSlot(b, 22, kRadial); }, {}, BytesOf(kRadial),
       false},
      {23, "Radial.GetMotionBlurImageChunk", [](IBlur* b) { return CallSlot(b, 23, kRadialChunk); }, {},
       BytesOf(kRadialChunk), false},
      {24, "Radial.ReleaseBuffer", [](IBlur* b) { return CallSlot(b, 24); }, {}, {}, true},
  };
}

TEST_F(AmbrelBlurFacade, EverySlotReachesItsManagerAndPassesItsResult) {
  // Made before the first call and read after the last, so one check covers all slots with both
  // results.
  LogLines log;
  for (const SlotCase& c : BlurSlots()) {
    // A result no manager gives by chance, negative and positive.
    for (HRESULT managerResult : {HRESULT(0x80001000 + c.slot), HRESULT(0x40 + c.slot)}) {
      // Slot 2, for example, runs once with 0x80001002, negative as an HRESULT, and once with
      // 0x42, a success code other than S_OK. Adding the slot number keeps a result from one row
      // from passing in another. The reset empties the recorded calls, which the count of one
      // below relies on.
      g_blurTest.Reset();
      g_blurTest.result = managerResult;
      EXPECT_EQ(c.call(blur_), c.bAlwaysOk ? S_OK : managerResult) << c.op;
      // Fatal on purpose: calls[0] is read next and must exist. The count also catches a slot that
      // calls its manager twice.
      ASSERT_EQ(g_blurTest.calls.size(), 1u) << c.op;
      const BlurCall& call = g_blurTest.calls[0];
      EXPECT_EQ(call.op, c.op) << "slot " << c.slot;
      EXPECT_EQ(call.values, c.values) << c.op;
      EXPECT_EQ(call.record, c.record) << c.op;
    }
  }
  // The streamed Texts()[0] is evaluated only when the expectation fails, that is, when there is
  // at least one line to index.
  EXPECT_TRUE(log.Texts().empty()) << log.Texts()[0];
}

// Each of the three releases gives the memory manager's pooled blocks back
// to the system (the core releases after every render with a blur); a
// block still in use stays.
TEST_F(AmbrelBlurFacade, ReleasesGiveThePooledBlocksBack) {
  for (int slot : {6, 9, 24}) {
    // Held across the release, so the block taken and freed on the next line must be a different
    // one.
    void* used = engutil::g_memory_manager.AlignedMalloc(1 << 20, 32);
    engutil::g_memory_manager.AlignedFree(engutil::g_memory_manager.AlignedMalloc(1 << 20, 32));
    // Without a spare block at this point, the zero count after the release would prove nothing.
    ASSERT_GE(engutil::g_memory_manager.GetSpareCount(), 1u) << slot;
    const size_t blocks = engutil::g_memory_manager.GetBlockCount();
    EXPECT_EQ(CallSlot(blur_, slot), S_OK) << slot;
    EXPECT_EQ(engutil::g_memory_manager.GetSpareCount(), 0u) << slot;
    EXPECT_LT(engutil::g_memory_manager.GetBlockCount(), blocks) << slot;
    // Writes the whole megabyte to show that the block still in use is still backed by memory
    // after the release.
    std::memset(used, 0x5A, 1 << 20);
    engutil::g_memory_manager.AlignedFree(used);
  }
}

TEST_F(AmbrelBlurFacade, TwoFloatMotionSourcesReachTheirOwnForms) {
  // Reachable only on the object itself; neither the length nor the
  // whole-size form may take them.
  struct Case {
    // Called through engine_, where two float arguments match the two-float overload exactly. The
    // 2.5 guards the values as well: an unsigned length would have cut it to 2.
    std::function<HRESULT()> call;
    std::string op;
    std::vector<double> values;
  } cases[] = {
      {[&] { return engine_->SetMotionBlurImage(kRadial, 2.5f, 45.0f); }, "Radial.SetMotionBlurImage(two floats)",
       {2.5, 45}},
      {[&] { return engine_->SetMotionBlurImageChunk(kRadialChunk, 7.0f, -30.0f); },
       "Radial.SetMotionBlurImageChunk(two floats)", {7, -30}},
  };
  for (const Case& c : cases) {
    g_blurTest.Reset();
    // An error rather than S_OK, so that a form which drops its manager's result is noticed.
    g_blurTest.result = E_INVALIDARG;
    EXPECT_EQ(c.call(), E_INVALIDARG) << c.op;
    ASSERT_EQ(g_blurTest.calls.size(), 1u);
    EXPECT_EQ(g_blurTest.calls[0].op, c.op);
    EXPECT_EQ(g_blurTest.calls[0].values, c.values) << c.op;
  }
}

TEST_F(AmbrelBlurFacade, SwitchesReachTheirManagersAndAnswerOk) {
  struct Case {
    // Positions in this table are separate from those of IBlur: 22 and 23 here are the switches,
    // there the motion blur getters.
    int slot;  // of IAmbrelInternal
    std::string op;
  } cases[] = {{22, "Bokeh.SetEnableNewAlgorithm"}, {23, "Radial.SetRadialBlurEnableBrightness"}};
  for (const Case& c : cases) {
    // Both values are tried, so a switch that passes a constant fails; they are recorded as 1.0
    // and 0.0.
    for (bool value : {true, false}) {
      g_blurTest.Reset();
      // The manager reports failure, yet the slot must still answer S_OK.
      g_blurTest.result = E_FAIL;
      EXPECT_EQ(CallSlot(internal_, c.slot, value), S_OK) << c.op;
      ASSERT_EQ(g_blurTest.calls.size(), 1u);
      EXPECT_EQ(g_blurTest.calls[0].op, c.op);
      EXPECT_EQ(g_blurTest.calls[0].values, std::vector<double>{double(value)}) << c.op;
    }
  }
}

TEST_F(AmbrelBlurFacade, ARadialManagerWritingItsRecordLeavesTheCallersAlone) {
  RadialBlurImage image = kRadial;
  RadialBlurImageChunk chunk = kRadialChunk;
  IBlur* b = blur_;
  // The lambdas capture by reference, so all sixteen calls share one image and one chunk. The
  // argument types choose the overload: 3u with a float takes the length form, two floats on
  // engine_ the two-float form, and four numbers the whole-size form.
  const std::function<HRESULT()> calls[] = {
      [&] { return b->SetCircularBlurImage(image, 1, 2); },
      [&] { return b->SetCircularBlurImageChunk(chunk, 1, 2); },
      [&] { return b->GetCircularBlurImage(image, 1, 2); },
      [&] { return b->GetCircularBlurImageChunk(chunk, 1, 2); },
      [&] { return b->SetZoomBlurImage(image, 1, 2); },
      [&] { return b->SetZoomBlurImageChunk(chunk, 1, 2); },
      [&] { return b->GetZoomBlurImage(image, 1, 2); },
      [&] { return b->GetZoomBlurImageChunk(chunk, 1, 2); },
      [&] { return b->SetMotionBlurImage(image, 3u, 2.0f); },
      [&] { return b->SetMotionBlurImageChunk(chunk, 3u, 2.0f); },
      [&] { return engine_->SetMotionBlurImage(image, 1.0f, 2.0f); },
      [&] { return engine_->SetMotionBlurImageChunk(chunk, 1.0f, 2.0f); },
      [&] { return b->SetMotionBlurImage(image, 1, 2, 6, 3); },
      [&] { return b->SetMotionBlurImageChunk(chunk, 1, 2, 6, 3); },
      [&] { return b->GetMotionBlurImage(image); },
      [&] { return b->GetMotionBlurImageChunk(chunk); },
  };
  int index = 0;
  for (const auto& call : calls) {
    g_blurTest.Reset();
    g_blurTest.bScribble = true;
    EXPECT_EQ(call(), S_OK) << index;
    ASSERT_EQ(g_blurTest.calls.size(), 1u) << index;
    const BlurCall& seen = g_blurTest.calls[0];
    // The manager must have been given the original contents, so an unchanged caller's record
    // cannot come from passing an empty one. Either kind is accepted here, since the calls mix
    // images and chunks.
    EXPECT_TRUE(seen.record == BytesOf(kRadial) || seen.record == BytesOf(kRadialChunk)) << index;
    // Both records are checked after each call, whichever one it used, so the index names the
    // first call that did damage.
    EXPECT_EQ(BytesOf(image), BytesOf(kRadial)) << index;
    EXPECT_EQ(BytesOf(chunk), BytesOf(kRadialChunk)) << index;
    ++index;
  }
}

TEST_F(AmbrelBlurFacade, MemoryRunningOutInAManagerAnswersOutOfMemory) {
  // The releases are included: they ignore a manager's result, but an exception from the manager
  // must still turn into E_OUTOFMEMORY instead of S_OK.
  for (const SlotCase& c : BlurSlots()) {
    g_blurTest.Reset();
    g_blurTest.bThrowBadAlloc = true;
    // Raised by hand so that the check below can show the slot lowers it again while handling the
    // exception.
    engutil::g_memory_manager.bMemoryAllocationFailed = true;
    EXPECT_EQ(c.call(blur_), E_OUTOFMEMORY) << c.op;
    EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed) << c.op;
  }
  // The two switches of IAmbrelInternal follow the same rule, although they otherwise answer S_OK
  // whatever their manager returns.
  for (int slot : {22, 23}) {
    g_blurTest.Reset();
    g_blurTest.bThrowBadAlloc = true;
    EXPECT_EQ(CallSlot(internal_, slot, true), E_OUTOFMEMORY) << slot;
  }
}

}  // namespace
