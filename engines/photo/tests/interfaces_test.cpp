// The public interfaces as the engines' callers see them at the machine
// level. Each interface is implemented by a recording object; the test calls
// its table slot by slot through plain function pointers that state the
// calling form (the object's address first, records by value as copies,
// records by reference as addresses), never through the header's own
// declarations, so a slot out of order or a record passed the wrong way
// shows. Interfaces whose records are not defined yet are checked by the
// slot index and exact type of each operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "SlotCall.h"
#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IBlur.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/include/INote.h"

namespace {

// What the last call reached: the slot, the address of its first record or
// reference argument, and one value that shows the arguments arrived.
struct Hit {
  // No table position is -1, so a recorder that has not been called matches no expected slot.
  int slot = -1;
  // The tests compare this address and do not read through it. For a record taken by value it
  // points at the parameter itself, which is gone once the call is over.
  const void* address = nullptr;
  // It is 64 bits wide because some recorders store a whole argument address here, while others
  // pack several small numbers into decimal digits.
  int64_t value = 0;
};

// Second base of each recording object, after the interface. It has no virtual operations of its
// own, so it adds nothing to the table that the tests index.
class Recorder {
 public:
  // Each noted call replaces the whole record, so a test must check it before making the next
  // call. An argument the operation does not pass to Note reads as null or zero, not as a leftover
  // from an earlier call.
  Hit last;

 protected:
  // The slot is reported twice, once in the stored record and once in the answer, so the return
  // path is tested along with the call. Slot 12, for example, answers 0x100 + 12 = 0x10C, which no
  // other slot returns.
  HRESULT Note(int slot, const void* address = nullptr, int64_t value = 0) {
    last = Hit{slot, address, value};
    return 0x100 + slot;
  }
  // The two reference counting operations return a plain count rather than an HRESULT. The answer
  // is the same zero for both, so last.slot is what tells them apart. Nothing is counted or
  // deleted, which lets the recorders live on the test's stack.
  uint32_t NoteCount(int slot) {
    last = Hit{slot, nullptr, 0};
    return 0;
  }
};

// Checks that slot `slot` answered, with the return value that proves it.
#define EXPECT_SLOT(recorder, call, expected)        \
  do {                                               \
    const HRESULT answer = (call);                   \
    EXPECT_EQ((recorder).last.slot, expected);       \
    EXPECT_EQ(answer, HRESULT(0x100 + (expected)));  \
  } while (0)

// Slots 0 and 1 of every table.
template <class Interface, class Object>
void ExpectUnknownSlots(Object& object) {
  // The conversion gives the address of the object's interface part, whose first word leads to the
  // table. It also makes the compiler confirm that the recorder really implements the interface.
  Interface* self = &object;
  // The return type is spelled out because these two operations give a uint32_t, unlike the
  // HRESULT operations that EXPECT_SLOT handles.
  EXPECT_EQ(CallSlot<uint32_t>(self, 0), 0u);
  EXPECT_EQ(object.last.slot, 0);
  EXPECT_EQ(CallSlot<uint32_t>(self, 1), 0u);
  EXPECT_EQ(object.last.slot, 1);
}

// Both bodies use override, so a recorder stops compiling if its interface does not declare these
// operations with exactly this form.
#define UNKNOWN_SLOTS                                 \
  uint32_t AddRef() override { return NoteCount(0); } \
  uint32_t Release() override { return NoteCount(1); }

// The order of the overrides in this class has no effect on the table; the interface declarations
// fix the positions. The number given to Note is the position the operation is expected to have.
// If the header swapped the operations at 5 and 6, a call through slot 5 would be answered as 6
// and the test would fail. The other recorders work the same way.
class DenoiseRecorder : public IDenoise2, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetDenoiseImage(DenoiseImage i) override { return Note(2, &i, i.width); }
  HRESULT DoDenoise() override { return Note(3); }
  // For a by-reference record the noted address is that of the caller's own object, so the test
  // expects it to be equal. In the by-value operations the same expression gives the address of a
  // copy.
  HRESULT GetDenoiseImage(DenoiseImage& i) override { return Note(4, &i, i.width); }
  HRESULT SetDenoiseLumaStrength(int32_t v) override { return Note(5, nullptr, v); }
  HRESULT SetDenoiseChromaStrength(int32_t v) override { return Note(6, nullptr, v); }
  HRESULT SetDenoiseLumaDetail(int32_t v) override { return Note(7, nullptr, v); }
  HRESULT SetDenoiseChromaDetail(int32_t v) override { return Note(8, nullptr, v); }
  HRESULT SetDenoiseMaxMemoryUsageMB(int32_t v) override { return Note(9, nullptr, v); }
  HRESULT ReleaseBuffer() override { return Note(10); }
  HRESULT SetDenoiseLumaContrast(int32_t v) override { return Note(11, nullptr, v); }
  // One note covers both passing forms: the width proves the by-value image arrived, and the
  // address proves the by-reference parameter did.
  HRESULT GetDenoiseAutoParameter(DenoiseImage i, DenoiseAutoParameter& p) override {
    return Note(12, &p, i.width);
  }
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk i, DenoiseAutoParameter& p) override {
    return Note(13, &p, i.width);
  }
  HRESULT SetDenoiseImageChunk(DenoiseImageChunk i) override { return Note(14, &i, i.width); }
  HRESULT SetDenoiseImageOverlapSize(int32_t v) override { return Note(15, nullptr, v); }
};

// Calls each slot of the denoise table with arguments shaped as the machine sees them, then
// compares what the recorder noted. A new operation needs an override in the recorder and a call
// here with its own slot number.
TEST(EngineInterfaces, DenoiseSlots) {
  DenoiseRecorder r;
  IDenoise2* self = &r;
  ExpectUnknownSlots<IDenoise2>(r);
  DenoiseImage image;
  // Image and chunk carry different widths, 77 and 78, so an operation that received the wrong
  // record would show the wrong number.
  image.width = 77;
  DenoiseImageChunk chunk;
  chunk.width = 78;
  DenoiseAutoParameter parameter;

  EXPECT_SLOT(r, CallSlot(self, 2, image), 2);
  EXPECT_EQ(r.last.value, 77);
  EXPECT_NE(r.last.address, &image);  // a copy
  EXPECT_SLOT(r, CallSlot(self, 3), 3);
  EXPECT_SLOT(r, CallSlot(self, 4, &image), 4);
  EXPECT_EQ(r.last.address, &image);
  // These slots take a single 32-bit number. Slots 10 and 12 to 14 have other argument forms and
  // are called separately. The value sent depends on the slot, such as 70 for slot 7, so a value
  // left from the previous turn cannot pass.
  for (int slot : {5, 6, 7, 8, 9, 11, 15}) {
    EXPECT_SLOT(r, CallSlot(self, slot, int32_t(slot * 10)), slot);
    EXPECT_EQ(r.last.value, slot * 10);
  }
  EXPECT_SLOT(r, CallSlot(self, 10), 10);
  EXPECT_SLOT(r, CallSlot(self, 12, image, &parameter), 12);
  // The image travels by value ahead of this pointer. Seeing both the parameter's address and the
  // width 77 shows that neither argument displaced the other.
  EXPECT_EQ(r.last.address, &parameter);
  EXPECT_EQ(r.last.value, 77);
  EXPECT_SLOT(r, CallSlot(self, 13, chunk, &parameter), 13);
  EXPECT_EQ(r.last.address, &parameter);
  EXPECT_EQ(r.last.value, 78);
  EXPECT_SLOT(r, CallSlot(self, 14, chunk), 14);
  EXPECT_EQ(r.last.value, 78);
  EXPECT_NE(r.last.address, &chunk);
  // The older interface is the first part of the newer one's table.
  EXPECT_EQ(static_cast<void*>(static_cast<IDenoise*>(self)), static_cast<void*>(self));
}

// Records calls to the HDR table. It notes nOffsetY from the image so that a field set by the
// caller has to survive the copy.
class HdrRecorder : public IHdr, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetHDRImage(HDRImage i) override { return Note(2, &i, i.nOffsetY); }
  HRESULT GetHDRImage(HDRImage& i) override { return Note(3, &i, i.nOffsetY); }
  // This operation and the next share a name and differ only in their arguments, so the slot
  // number is what proves which overload sits first in the table.
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* p) override { return Note(4, p); }
  // Width and height are packed into one number so that their order shows: 12 and 34 give 12034,
  // while swapped arguments would give 34012.
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* p, int32_t w, int32_t h) override { return Note(5, p, w * 1000 + h); }
  HRESULT SetHDRGlowStrength(int32_t v) override { return Note(6, nullptr, v); }
  HRESULT SetHDRGlowRadius(int32_t v) override { return Note(7, nullptr, v); }
  HRESULT SetHDRGlowBalance(int32_t v) override { return Note(8, nullptr, v); }
  // Multiplying by four keeps quarter steps through the integer conversion. The test sends 2.5 and
  // expects 10; without the factor the fraction would be lost and 2 would be noted.
  HRESULT SetHDREdgeStrength(float f) override { return Note(9, nullptr, int64_t(f * 4)); }
  HRESULT SetHDREdgeRadius(int32_t v) override { return Note(10, nullptr, v); }
  HRESULT SetHDREdgeBalance(int32_t v) override { return Note(11, nullptr, v); }
  HRESULT ReleaseHDRBuffers() override { return Note(12); }
};

// Exercises the HDR table, including the overloaded padding query and the one operation that takes
// a float.
TEST(EngineInterfaces, HdrSlots) {
  HdrRecorder r;
  IHdr* self = &r;
  ExpectUnknownSlots<IHdr>(r);
  HDRImage image;
  image.nOffsetY = 91;
  int32_t padding = 0;
  EXPECT_SLOT(r, CallSlot(self, 2, image), 2);
  EXPECT_EQ(r.last.value, 91);
  EXPECT_NE(r.last.address, &image);
  EXPECT_SLOT(r, CallSlot(self, 3, &image), 3);
  EXPECT_EQ(r.last.address, &image);
  EXPECT_SLOT(r, CallSlot(self, 4, &padding), 4);
  EXPECT_EQ(r.last.address, &padding);
  EXPECT_SLOT(r, CallSlot(self, 5, &padding, int32_t(12), int32_t(34)), 5);
  EXPECT_EQ(r.last.value, 12034);
  // Slot 9 is left out of this loop because it takes a float, and floats and integers commonly
  // travel in different registers. It gets its own call below.
  for (int slot : {6, 7, 8, 10, 11}) {
    EXPECT_SLOT(r, CallSlot(self, slot, int32_t(slot + 40)), slot);
    EXPECT_EQ(r.last.value, slot + 40);
  }
  EXPECT_SLOT(r, CallSlot(self, 9, 2.5f), 9);
  EXPECT_EQ(r.last.value, 10);
  EXPECT_SLOT(r, CallSlot(self, 12), 12);
}

// Records calls to the clone table. Several operations take an image, a mask and a mode together,
// more than a Hit has separate fields for, so the value field combines them.
class CloneRecorder : public IClone2, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetImageSize(int32_t w, int32_t h) override { return Note(2, nullptr, w * 1000 + h); }
  HRESULT ReleaseCloneBuffer() override { return Note(3); }
  HRESULT SetObjectRemovalImage(CloneImage i) override { return Note(4, &i, i.nStride); }
  HRESULT SetObjectRemovalMask(CloneMask m) override { return Note(5, &m, m.nStride); }
  // The image address goes in the address field, and the mask address plus the mode goes in the
  // value. With mode 2 the test expects the mask's address plus 2, so a wrong pointer or a wrong
  // mode changes the sum.
  HRESULT GetObjectRemovalImage(CloneImage& i, CloneMask& m, CloneBlendingMode e) override {
    return Note(6, &i, reinterpret_cast<intptr_t>(&m) + e);
  }
  // Both records come by value here, so their strides are packed instead of their addresses: 12 *
  // 1000 + 14 = 12014.
  HRESULT SetCloneImage(CloneImage i, CloneMask m) override { return Note(7, &i, i.nStride * 1000 + m.nStride); }
  HRESULT GetCloneImage(CloneImage& i, CloneMask& m, CloneBlendingMode e) override {
    return Note(8, &i, reinterpret_cast<intptr_t>(&m) + e);
  }
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB i) override { return Note(9, &i, i.nStride); }
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& i, CloneMask& m, CloneBlendingMode e) override {
    return Note(10, &i, reinterpret_cast<intptr_t>(&m) + e);
  }
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB i, CloneMask m) override {
    return Note(11, &i, i.nStride * 1000 + m.nStride);
  }
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& i, CloneMask& m, CloneBlendingMode e) override {
    return Note(12, &i, reinterpret_cast<intptr_t>(&m) + e);
  }
};

// Exercises the clone table with interleaved calls for the image and planar forms, whose
// operations otherwise take the same kinds of arguments.
TEST(EngineInterfaces, CloneSlots) {
  CloneRecorder r;
  IClone2* self = &r;
  ExpectUnknownSlots<IClone2>(r);
  CloneImage image;
  // The image, planar image and mask get strides 12, 13 and 14, so a record that lands in
  // another's place is recognised by its number.
  image.nStride = 12;
  CloneImagePlanarRGB planar;
  planar.nStride = 13;
  CloneMask mask;
  mask.nStride = 14;
  const intptr_t maskAt = reinterpret_cast<intptr_t>(&mask);

  EXPECT_SLOT(r, CallSlot(self, 2, int32_t(5), int32_t(6)), 2);
  EXPECT_EQ(r.last.value, 5006);
  EXPECT_SLOT(r, CallSlot(self, 3), 3);
  EXPECT_SLOT(r, CallSlot(self, 4, image), 4);
  EXPECT_EQ(r.last.value, 12);
  EXPECT_NE(r.last.address, &image);
  EXPECT_SLOT(r, CallSlot(self, 5, mask), 5);
  EXPECT_EQ(r.last.value, 14);
  EXPECT_NE(r.last.address, &mask);
  EXPECT_SLOT(r, CallSlot(self, 6, &image, &mask, BLENDING_PRODUCTION), 6);
  EXPECT_EQ(r.last.address, &image);
  // Besides the mask address, these sums fix the numeric values of the modes: preview is 1,
  // production 2, eye bag preview 3 and eye bag production 4. Renumbering the enumeration breaks
  // the checks.
  EXPECT_EQ(r.last.value, maskAt + 2);
  EXPECT_SLOT(r, CallSlot(self, 7, image, mask), 7);
  EXPECT_EQ(r.last.value, 12014);
  EXPECT_SLOT(r, CallSlot(self, 8, &image, &mask, BLENDING_PREVIEW), 8);
  EXPECT_EQ(r.last.value, maskAt + 1);
  EXPECT_SLOT(r, CallSlot(self, 9, planar), 9);
  EXPECT_EQ(r.last.value, 13);
  EXPECT_SLOT(r, CallSlot(self, 10, &planar, &mask, BLENDING_EYE_BAG_PREVIEW), 10);
  EXPECT_EQ(r.last.address, &planar);
  EXPECT_EQ(r.last.value, maskAt + 3);
  EXPECT_SLOT(r, CallSlot(self, 11, planar, mask), 11);
  EXPECT_EQ(r.last.value, 13014);
  EXPECT_SLOT(r, CallSlot(self, 12, &planar, &mask, BLENDING_EYE_BAG_PRODUCTION), 12);
  EXPECT_EQ(r.last.value, maskAt + 4);
}

// Records calls to the fill table. Some notes depend on an expected input value, so this recorder
// and its test must be changed together.
class FillRecorder : public IFill5, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetFillImage(FillImage i) override { return Note(2, &i, i.nStride); }
  HRESULT SetFillMask(FillMask m) override { return Note(3, &m, m.nStride); }
  HRESULT GetFillImage(FillImage& i, int32_t seed, int32_t& budget) override {
    // The address field already holds the image, so the seed is checked here instead. The budget's
    // address is noted if the seed arrived as 7; otherwise the value is 0, which cannot equal the
    // address of a live variable.
    return Note(4, &i, seed == 7 ? reinterpret_cast<intptr_t>(&budget) : 0);
  }
  HRESULT CancelFillProcess() override { return Note(5); }
  HRESULT QueryFillProgress(int32_t& p) override { return Note(6, &p); }
  HRESULT SetFillImageChunk(FillImageChunk i) override { return Note(7, &i, i.nFormat); }
  HRESULT GetFillImageChunk(FillImageChunk& i, int32_t seed, int32_t& budget) override {
    return Note(8, &i, seed == 7 ? reinterpret_cast<intptr_t>(&budget) : 0);
  }
  HRESULT QueryFillMaskStatus(FillMaskStatus& s) override { return Note(9, &s); }
  HRESULT SetFillThreadNumber(int32_t n) override { return Note(10, nullptr, n); }
  HRESULT SetAmbrelThreadPriority(int32_t n) override { return Note(11, nullptr, n); }
  // The upper half is noted to show that all 64 bits arrive. The test sends 5 shifted up by 32 and
  // expects 5 back; a mask cut to 32 bits would give 0.
  HRESULT SetAmbrelThreadAffinityMask(uint64_t n) override { return Note(12, nullptr, int64_t(n >> 32)); }
  HRESULT SetProtectedRectangle(RECT* p, int32_t n) override { return Note(13, p, n); }
};

// Exercises the fill table. The two get operations must be called with seed 7, the number their
// recorder looks for.
TEST(EngineInterfaces, FillSlots) {
  FillRecorder r;
  IFill5* self = &r;
  ExpectUnknownSlots<IFill5>(r);
  FillImage image;
  image.nStride = 21;
  FillMask mask;
  mask.nStride = 22;
  FillImageChunk chunk;
  chunk.nFormat = 1;
  FillMaskStatus status;
  int32_t budget = 0, percent = 0;
  RECT rects[2] = {};
  const intptr_t budgetAt = reinterpret_cast<intptr_t>(&budget);

  EXPECT_SLOT(r, CallSlot(self, 2, image), 2);
  EXPECT_EQ(r.last.value, 21);
  EXPECT_SLOT(r, CallSlot(self, 3, mask), 3);
  EXPECT_EQ(r.last.value, 22);
  EXPECT_SLOT(r, CallSlot(self, 4, &image, int32_t(7), &budget), 4);
  EXPECT_EQ(r.last.address, &image);
  EXPECT_EQ(r.last.value, budgetAt);
  EXPECT_SLOT(r, CallSlot(self, 5), 5);
  EXPECT_SLOT(r, CallSlot(self, 6, &percent), 6);
  EXPECT_EQ(r.last.address, &percent);
  EXPECT_SLOT(r, CallSlot(self, 7, chunk), 7);
  EXPECT_EQ(r.last.value, 1);
  EXPECT_SLOT(r, CallSlot(self, 8, &chunk, int32_t(7), &budget), 8);
  EXPECT_EQ(r.last.address, &chunk);
  EXPECT_EQ(r.last.value, budgetAt);
  EXPECT_SLOT(r, CallSlot(self, 9, &status), 9);
  EXPECT_EQ(r.last.address, &status);
  EXPECT_SLOT(r, CallSlot(self, 10, int32_t(3)), 10);
  EXPECT_SLOT(r, CallSlot(self, 11, int32_t(4)), 11);
  EXPECT_EQ(r.last.value, 4);
  EXPECT_SLOT(r, CallSlot(self, 12, uint64_t(5) << 32), 12);
  EXPECT_EQ(r.last.value, 5);
  // The pointer is const here while the recorder's parameter is not. That makes no difference to
  // how the address travels, and the count 2 following it is checked as well.
  EXPECT_SLOT(r, CallSlot(self, 13, static_cast<const RECT*>(rects), int32_t(2)), 13);
  EXPECT_EQ(r.last.address, rects);
  EXPECT_EQ(r.last.value, 2);
}

// Records calls to the stereo table. The strength is an integer and the timeout a float, so
// neighbouring slots 2 and 3 differ in how their argument is passed.
class StereoRecorder : public IAmbrel2, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetStereoStrength(int32_t v) override { return Note(2, nullptr, v); }
  HRESULT SetStereoTimeout(float f) override { return Note(3, nullptr, int64_t(f * 4)); }
  HRESULT SetSourceImage(AmbrelImage i) override { return Note(4, &i, i.nChannels); }
  HRESULT StartProcessing() override { return Note(5); }
  HRESULT StopProcessing() override { return Note(6); }
  HRESULT QueryProgress(int32_t& p) override { return Note(7, &p); }
  // Two images come by reference, so the first address goes in the address field and the second in
  // the value. Exchanged arguments would fail both comparisons.
  HRESULT GetStereoImage(AmbrelImage& l, AmbrelImage& right) override {
    return Note(8, &l, reinterpret_cast<intptr_t>(&right));
  }
  HRESULT SetAmbrelStereoMode(AmbrelStereoMode e) override { return Note(9, nullptr, e); }
  HRESULT GetAmbrelStereoMode(AmbrelStereoMode& e) override { return Note(10, &e); }
};

// Exercises the stereo table, with two separate images so that the left and right addresses can be
// told apart.
TEST(EngineInterfaces, StereoSlots) {
  StereoRecorder r;
  IAmbrel2* self = &r;
  ExpectUnknownSlots<IAmbrel2>(r);
  AmbrelImage left, right;
  left.nChannels = 4;
  int32_t percent = 0;
  AmbrelStereoMode mode{};
  EXPECT_SLOT(r, CallSlot(self, 2, int32_t(128)), 2);
  EXPECT_EQ(r.last.value, 128);
  EXPECT_SLOT(r, CallSlot(self, 3, 2.5f), 3);
  EXPECT_EQ(r.last.value, 10);
  EXPECT_SLOT(r, CallSlot(self, 4, left), 4);
  EXPECT_EQ(r.last.value, 4);
  EXPECT_NE(r.last.address, &left);
  EXPECT_SLOT(r, CallSlot(self, 5), 5);
  EXPECT_SLOT(r, CallSlot(self, 6), 6);
  EXPECT_SLOT(r, CallSlot(self, 7, &percent), 7);
  EXPECT_EQ(r.last.address, &percent);
  EXPECT_SLOT(r, CallSlot(self, 8, &left, &right), 8);
  EXPECT_EQ(r.last.address, &left);
  EXPECT_EQ(r.last.value, reinterpret_cast<intptr_t>(&right));
  // The mode is sent as a plain 32-bit number and read by the recorder as an enumerator, which
  // ties the enumeration's size and passing form to that of int32_t.
  EXPECT_SLOT(r, CallSlot(self, 9, int32_t(1)), 9);
  EXPECT_EQ(r.last.value, 1);
  EXPECT_SLOT(r, CallSlot(self, 10, &mode), 10);
  EXPECT_EQ(r.last.address, &mode);
}

// Records calls to the blur table, the longest one called here. The radial, zoom and motion
// operations repeat the same few argument shapes, so they share one helper and pass it their slot
// number.
class BlurRecorder : public IBlur, public Recorder {
 public:
  UNKNOWN_SLOTS
  HRESULT SetBokehImage(BokehImage i) override { return Note(2, &i, i.nFullHeight); }
  HRESULT SetBokehImageChunk(BokehImageChunk i) override { return Note(3, &i, i.nFullHeight); }
  HRESULT GetBokehImage(BokehImage i, BokehProcessMode m, BokehShape s, int32_t n) override {
    // Each argument gets its own decimal digit. Full height 9, mode 1, shape 3 and count 2 give
    // 9000 + 100 + 30 + 2 = 9132. The last three must stay below 10 or the digits run together.
    return Note(4, &i, i.nFullHeight * 1000 + m * 100 + s * 10 + n);
  }
  HRESULT GetBokehImageChunk(BokehImageChunk i, BokehProcessMode m, BokehShape s, int32_t n) override {
    return Note(5, &i, i.nFullHeight * 1000 + m * 100 + s * 10 + n);
  }
  HRESULT ReleaseBokehBuffers() override { return Note(6); }
  HRESULT GetCircleFocusWeightImage(FocusWeightImage i, int32_t w, int32_t h, const CircleFocusParameter& p) override {
    // The address field holds the by-reference parameter, so the by-value weight image is shown by
    // its height alone: 7 * 1000 + 100 + 20 = 7120.
    return Note(7, &p, i.nFullHeight * 1000 + w + h);
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage i, int32_t w, int32_t h, const LinearFocusParameter& p) override {
    return Note(8, &p, i.nFullHeight * 1000 + w + h);
  }
  HRESULT ReleaseFocusEffectBuffers() override { return Note(9); }
  HRESULT SetCircularBlurImage(RadialBlurImage i, float x, float y) override { return Radial(10, i, x, y); }
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk i, float x, float y) override { return Radial(11, i, x, y); }
  HRESULT GetCircularBlurImage(RadialBlurImage i, float s, float d) override { return Radial(12, i, s, d); }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk i, float s, float d) override { return Radial(13, i, s, d); }
  HRESULT SetZoomBlurImage(RadialBlurImage i, float x, float y) override { return Radial(14, i, x, y); }
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk i, float x, float y) override { return Radial(15, i, x, y); }
  HRESULT GetZoomBlurImage(RadialBlurImage i, float s, float d) override { return Radial(16, i, s, d); }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk i, float s, float d) override { return Radial(17, i, s, d); }
  // SetMotionBlurImage has two overloads, here in slot 18 with an unsigned number and a float, and
  // in slot 20 with two floats and two integers. The conversion to float lets both use the shared
  // helper.
  HRESULT SetMotionBlurImage(RadialBlurImage i, uint32_t n, float d) override { return Radial(18, i, float(n), d); }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk i, uint32_t n, float d) override {
    return Radial(19, i, float(n), d);
  }
  HRESULT SetMotionBlurImage(RadialBlurImage i, float s, float d, int32_t w, int32_t h) override {
    // The last three numbers are added so that they fit the helper's two places. The test sends 1,
    // 1 and 2, whose sum 4 gives the same last digit as the two-number forms.
    return Radial(20, i, s, d + w + h);
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk i, float s, float d, int32_t w, int32_t h) override {
    return Radial(21, i, s, d + w + h);
  }
  HRESULT GetMotionBlurImage(RadialBlurImage i) override { return Radial(22, i, 0, 0); }
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk i) override { return Radial(23, i, 0, 0); }
  HRESULT ReleaseRadialBlurBuffers() override { return Note(24); }

 private:
  // The rectangle's bottom shows the record arrived whole; the two numbers
  // that it arrived beside the others.
  template <class Image>
  HRESULT Radial(int slot, const Image& i, float a, float b) {
    // Bottom 6 with 3 and 4 gives 6000 + 30 + 4 = 6034. Both numbers lose any fraction here, so
    // the tests send whole single digits. The image is taken by reference, so the noted address is
    // still that of the operation's own by-value parameter rather than a further copy.
    return Note(slot, &i, i.bottom * 1000 + int64_t(a) * 10 + int64_t(b));
  }
};

// Exercises the blur table. Every record type gets a different marker number, from 9 down to 5,
// which appears as the thousands digit of the noted value.
TEST(EngineInterfaces, BlurSlots) {
  BlurRecorder r;
  IBlur* self = &r;
  ExpectUnknownSlots<IBlur>(r);
  BokehImage bokeh;
  bokeh.nFullHeight = 9;
  BokehImageChunk bokehChunk;
  bokehChunk.nFullHeight = 8;
  FocusWeightImage weights;
  weights.nFullHeight = 7;
  CircleFocusParameter circle;
  LinearFocusParameter linear;
  RadialBlurImage radial;
  radial.bottom = 6;
  RadialBlurImageChunk radialChunk;
  radialChunk.bottom = 5;
  // The recorder uses the shape just as a number, so what matters is that 3 shows up in the tens
  // place of the expected values.
  const BokehShape shape = static_cast<BokehShape>(3);

  EXPECT_SLOT(r, CallSlot(self, 2, bokeh), 2);
  EXPECT_EQ(r.last.value, 9);
  EXPECT_SLOT(r, CallSlot(self, 3, bokehChunk), 3);
  EXPECT_EQ(r.last.value, 8);
  EXPECT_SLOT(r, CallSlot(self, 4, bokeh, static_cast<BokehProcessMode>(1), shape, int32_t(2)), 4);
  EXPECT_EQ(r.last.value, 9132);
  EXPECT_NE(r.last.address, &bokeh);
  EXPECT_SLOT(r, CallSlot(self, 5, bokehChunk, static_cast<BokehProcessMode>(0), shape, int32_t(4)), 5);
  EXPECT_EQ(r.last.value, 8034);
  EXPECT_SLOT(r, CallSlot(self, 6), 6);
  EXPECT_SLOT(r, CallSlot(self, 7, weights, int32_t(100), int32_t(20), &circle), 7);
  EXPECT_EQ(r.last.address, &circle);
  EXPECT_EQ(r.last.value, 7120);
  EXPECT_SLOT(r, CallSlot(self, 8, weights, int32_t(100), int32_t(20), &linear), 8);
  EXPECT_EQ(r.last.address, &linear);
  EXPECT_SLOT(r, CallSlot(self, 9), 9);
  // Even slots from 10 to 16 take the whole image and odd slots from 11 to 17 take the chunk. The
  // noted value is the same within each loop, so the slot check is what separates the operations.
  for (int slot : {10, 12, 14, 16}) {
    EXPECT_SLOT(r, CallSlot(self, slot, radial, 3.0f, 4.0f), slot);
    EXPECT_EQ(r.last.value, 6034);
    EXPECT_NE(r.last.address, &radial);
  }
  for (int slot : {11, 13, 15, 17}) {
    EXPECT_SLOT(r, CallSlot(self, slot, radialChunk, 3.0f, 4.0f), slot);
    EXPECT_EQ(r.last.value, 5034);
  }
  EXPECT_SLOT(r, CallSlot(self, 18, radial, uint32_t(3), 4.0f), 18);
  EXPECT_EQ(r.last.value, 6034);
  EXPECT_SLOT(r, CallSlot(self, 19, radialChunk, uint32_t(3), 4.0f), 19);
  EXPECT_EQ(r.last.value, 5034);
  // Six arguments follow the object here, mixing a record, floats and integers: 6 * 1000 + 3 * 10
  // + (1 + 1 + 2) = 6034.
  EXPECT_SLOT(r, CallSlot(self, 20, radial, 3.0f, 1.0f, int32_t(1), int32_t(2)), 20);
  EXPECT_EQ(r.last.value, 6034);
  EXPECT_SLOT(r, CallSlot(self, 21, radialChunk, 3.0f, 1.0f, int32_t(1), int32_t(2)), 21);
  EXPECT_EQ(r.last.value, 5034);
  EXPECT_SLOT(r, CallSlot(self, 22, radial), 22);
  EXPECT_EQ(r.last.value, 6000);
  EXPECT_SLOT(r, CallSlot(self, 23, radialChunk), 23);
  EXPECT_EQ(r.last.value, 5000);
  EXPECT_SLOT(r, CallSlot(self, 24), 24);
}

// The slot an operation occupies, from its member pointer (the ABI stores a
// virtual operation's table offset plus one).
template <class Member>
int SlotOf(Member member) {
  // The decoding below relies on a member pointer made of two words. On an ABI with another size
  // this stops the build instead of giving meaningless slot numbers.
  static_assert(sizeof(Member) == 2 * sizeof(void*), "a virtual member pointer");
  uintptr_t words[2];
  // A member pointer cannot be cast to an integer, so its bytes are copied out. The first word
  // describes the function; the second, an adjustment to the object address, is not used.
  std::memcpy(words, &member, sizeof words);
  // With 8-byte pointers, slot 3 lies at table offset 24 and is stored as 25, so (25 - 1) / 8
  // gives 3. A non-virtual function stores its even code address instead, which leaves the low bit
  // clear and yields -1, a value no check expects.
  return words[0] & 1 ? static_cast<int>((words[0] - 1) / sizeof(void*)) : -1;
}

// The operation named with exactly this type (a different form does not
// compile) must sit in this slot.
#define EXPECT_OPERATION(Interface, slot, name, ...) \
  EXPECT_EQ(SlotOf(static_cast<HRESULT (Interface::*)(__VA_ARGS__)>(&Interface::name)), slot) << #name

// DenoiseTuning: the version's own denoise tuning record.
template <class Interface, class DenoiseTuning = DenoiseInternalParameter>
void ExpectInternalBase() {
  // These two return uint32_t, so they cannot go through EXPECT_OPERATION, whose cast names
  // HRESULT as the return type.
  EXPECT_EQ(SlotOf(static_cast<uint32_t (Interface::*)()>(&Interface::AddRef)), 0);
  EXPECT_EQ(SlotOf(static_cast<uint32_t (Interface::*)()>(&Interface::Release)), 1);
  // The type list is part of the check: AmbrelParameter here and AmbrelParameter& in the next slot
  // are different forms, and changing either in the header breaks the build rather than the run.
  EXPECT_OPERATION(Interface, 2, SetStereoParameter, AmbrelParameter);
  EXPECT_OPERATION(Interface, 3, GetStereoParameter, AmbrelParameter&);
  EXPECT_OPERATION(Interface, 4, GetStereoBatchInfo, BatchInfo&);
  EXPECT_OPERATION(Interface, 5, GetColorModelDebug, HistogramUnit**, int32_t*, ColorModelDebugMode);
  EXPECT_OPERATION(Interface, 6, GetSlopeInfo, int32_t**, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
  EXPECT_OPERATION(Interface, 7, GetDepthCueBuffer, uint8_t**, int32_t*, int32_t*, DepthCueType);
  EXPECT_OPERATION(Interface, 8, GetFaceDetectionInfo, int32_t&, TqRect*);
  // The versions do not agree on this record, so its type is a template parameter. V4 passes its
  // own type, and the other two use the default.
  EXPECT_OPERATION(Interface, 9, SetDenoiseInternalParameter, DenoiseTuning);
  EXPECT_OPERATION(Interface, 10, SetDenoiseDebugImage, DenoiseImage);
  EXPECT_OPERATION(Interface, 11, GetDenoiseDebugImage, DenoiseImage&, DenoiseDebugImage);
  EXPECT_OPERATION(Interface, 12, GetDenoiseHistogram, float*, TqRect);
  EXPECT_OPERATION(Interface, 13, GetMultiScaleStrength, float&, float&, float&, float&);
}

// All three versions share slots 0 to 13 and are checked separately from 14 on, where they part.
// SetFillInternalParameter, for instance, is slot 14 in the first two but 18 in V4, so a caller
// must use the table of the version it asked for.
TEST(EngineInterfaces, InternalSlotsOfEachVersion) {
  ExpectInternalBase<IAmbrelInternal>();
  EXPECT_OPERATION(IAmbrelInternal, 14, SetFillInternalParameter, FillInternalParameter);
  EXPECT_OPERATION(IAmbrelInternal, 15, GetExecutionTime, int32_t*, int32_t*, int32_t*);
  EXPECT_OPERATION(IAmbrelInternal, 16, SetCloneInternalParameter, CloneInternalParameter);
  EXPECT_OPERATION(IAmbrelInternal, 17, SetHDRInternalParameter, HDRInternalParameter);
  EXPECT_OPERATION(IAmbrelInternal, 18, SetAutoNoteInternalParameter, AutoNoteInternalParameter);
  EXPECT_OPERATION(IAmbrelInternal, 19, GetAutoNoteDebugImage, AutoNoteImage&, AutoNoteDebugMode);
  EXPECT_OPERATION(IAmbrelInternal, 20, SetSmartFocusImage, SmartFocusImage, SmartFocusMask);
  EXPECT_OPERATION(IAmbrelInternal, 21, GetSmartFocusMask, SmartFocusMask&);
  EXPECT_OPERATION(IAmbrelInternal, 22, SetBokehEnableNewAlgorithm, bool);
  EXPECT_OPERATION(IAmbrelInternal, 23, SetRadialBlurEnableBrightness, bool);

  // From 14 to 17 this version has the same operations and records as IAmbrelInternal.
  ExpectInternalBase<IAmbrelInternalV5>();
  EXPECT_OPERATION(IAmbrelInternalV5, 14, SetFillInternalParameter, FillInternalParameter);
  EXPECT_OPERATION(IAmbrelInternalV5, 15, GetExecutionTime, int32_t*, int32_t*, int32_t*);
  EXPECT_OPERATION(IAmbrelInternalV5, 16, SetCloneInternalParameter, CloneInternalParameter);
  EXPECT_OPERATION(IAmbrelInternalV5, 17, SetHDRInternalParameter, HDRInternalParameter);

  ExpectInternalBase<IAmbrelInternalV4, DenoiseInternalParameterV4>();
  EXPECT_OPERATION(IAmbrelInternalV4, 14, GetWienerMaskStrength, int32_t&);
  EXPECT_OPERATION(IAmbrelInternalV4, 15, GetUnitSize, int32_t&);
  // With no types after the name, the macro's cast becomes a member function with an empty
  // parameter list.
  EXPECT_OPERATION(IAmbrelInternalV4, 16, StartDenoiseProcessing);
  EXPECT_OPERATION(IAmbrelInternalV4, 17, StopDenoiseProcessing);
  // The fill and HDR records of this version have types of their own, while the clone record is
  // the one the other versions use.
  EXPECT_OPERATION(IAmbrelInternalV4, 18, SetFillInternalParameter, FillInternalParameterV4);
  EXPECT_OPERATION(IAmbrelInternalV4, 19, GetExecutionTime, int32_t*, int32_t*, int32_t*);
  EXPECT_OPERATION(IAmbrelInternalV4, 20, SetCloneInternalParameter, CloneInternalParameter);
  EXPECT_OPERATION(IAmbrelInternalV4, 21, SetHDRInternalParameter, HDRInternalParameterV4);
  EXPECT_OPERATION(IAmbrelInternalV4, 22, SetHDRMultipleImage, HDRImage*, int32_t);
  EXPECT_OPERATION(IAmbrelInternalV4, 23, GetHDRMergeImage, HDRImage&);
  EXPECT_OPERATION(IAmbrelInternalV4, 24, SetMultipleHDRInternalParameter, MultipleHDRInternalParameter);
}

TEST(EngineInterfaces, MultiFrameHdrAndNoteSlots) {
  EXPECT_OPERATION(IMultiFrameHdr, 2, InitMultiFrameHDR, MultiFrameHDRInfo);
  EXPECT_OPERATION(IMultiFrameHdr, 3, SetMultiFrameHDRTempFolder, const char*);
  EXPECT_OPERATION(IMultiFrameHdr, 4, GetMultiFrameHDRSuggestedSetting, MultiFrameHDRSetting&);
  EXPECT_OPERATION(IMultiFrameHdr, 5, QueryMultiFrameHDRValidImage, bool*);
  EXPECT_OPERATION(IMultiFrameHdr, 6, SetMultiFrameHDRSetting, MultiFrameHDRSetting);
  EXPECT_OPERATION(IMultiFrameHdr, 7, GetMultiFrameHDRPreviewSize, int32_t&, int32_t&);
  // Slots 7 to 9 for the preview and 10 to 12 for production have matching argument types.
  // Exchanging the two groups in the header would still compile, so the slot numbers are what
  // catches it.
  EXPECT_OPERATION(IMultiFrameHdr, 8, GetMultiFrameHDRPreviewResult, MultiFrameHDRImage&);
  EXPECT_OPERATION(IMultiFrameHdr, 9, GetMultiFrameHDRPreviewChunk, MultiFrameHDRImageChunk&);
  EXPECT_OPERATION(IMultiFrameHdr, 10, GetMultiFrameHDRProductionSize, int32_t&, int32_t&);
  EXPECT_OPERATION(IMultiFrameHdr, 11, GetMultiFrameHDRProductionResult, MultiFrameHDRImage&);
  EXPECT_OPERATION(IMultiFrameHdr, 12, GetMultiFrameHDRProductionChunk, MultiFrameHDRImageChunk&);
  EXPECT_OPERATION(IMultiFrameHdr, 13, CancelMultiFrameHDRProcess);
  EXPECT_OPERATION(IMultiFrameHdr, 14, QueryMultiFrameHDRProgress, int32_t&);
  EXPECT_OPERATION(IMultiFrameHdr, 15, ReleaseMultiFrameHDRBuffers);

  EXPECT_OPERATION(INote, 2, SetAutoNoteImage, AutoNoteImage);
  EXPECT_OPERATION(INote, 3, GetAutoNoteCorners, int32_t, AutoNoteCorners&);
  EXPECT_OPERATION(INote, 4, SetAutoNoteCorners, AutoNoteCorners, int32_t&, int32_t&);
  EXPECT_OPERATION(INote, 5, GetAutoNoteImage, AutoNoteImage&, AutoNoteEnhanceParameter);
  EXPECT_OPERATION(INote, 6, ReleaseAutoNoteBuffers);
}

// The multi-frame records as the edit tool module's side reads and writes
// them: by byte offset, through the callbacks the engine calls.
template <class T>
T At(const void* record, size_t offset) {
  // Copying bytes reads any offset without breaking alignment or aliasing rules. T must be
  // trivially copyable, and offset plus its size must stay inside the record.
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}
// The number of bytes written follows from the type of the value, so callers must pass the field's
// exact type. Writing 0.125 as a double at offset 40 would cover eight bytes and run into the
// field at 44.
template <class T>
void Put(void* record, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

// Writes sample `index + 1` first in each plane, and the exposure values.
int FillFrame(void* context, int index, MultiFrameHDRImagePlanar& image) {
  // Offsets 16, 24 and 32 hold the three plane pointers. The sample goes to position width - 1,
  // with the width read from offset 0; for width 4 and index 1 that stores 2 at position 3.
  for (size_t plane : {16, 24, 32}) {
    uint16_t* samples = At<uint16_t*>(&image, plane);
    samples[At<int32_t>(&image, 0) - 1] = static_cast<uint16_t>(index + 1);
  }
  Put(&image, 40, 0.125f);
  Put(&image, 44, 2.8f);
  Put(&image, 48, int32_t(400));
  // The answer comes from the caller's context, so getting it back shows that the user data
  // pointer reached the callback.
  return *static_cast<int*>(context);
}

// The width grows with the index, so a result of 4 shows that index 1 arrived and that the output
// reference was written. The context is not used.
int FrameSize(void*, int index, int& width, int& height) {
  width = 3 + index;
  height = 2;
  return 1;
}

// Checks the records from both sides: fields set by name are read by offset, and fields written by
// offset are read by name. The offsets assume 8-byte pointers.
TEST(EngineInterfaces, MultiFrameRecordsAsTheCallerFillsThem) {
  int answer = 1;
  MultiFrameHDRInfo info{2, &answer, &FillFrame, &FrameSize};
  EXPECT_EQ(At<int32_t>(&info, 0), 2);
  EXPECT_EQ(At<void*>(&info, 8), &answer);
  using Fill = int (*)(void*, int, MultiFrameHDRImagePlanar&);
  using Size = int (*)(void*, int, int&, int&);
  // These are assertions because the test calls through both pointers next; a misplaced pointer
  // must end the test before it is used.
  ASSERT_EQ(At<Fill>(&info, 16), &FillFrame);
  ASSERT_EQ(At<Size>(&info, 24), &FrameSize);

  int width = 0, height = 0;
  EXPECT_EQ(info.imageSizeCallback(info.userData, 1, width, height), 1);
  EXPECT_EQ(width, 4);
  uint16_t planes[3][16] = {};
  MultiFrameHDRImagePlanar frame{width, height, 16, 0, {reinterpret_cast<uint8_t*>(planes[0]),
                                                        reinterpret_cast<uint8_t*>(planes[1]),
                                                        reinterpret_cast<uint8_t*>(planes[2])}};
  EXPECT_EQ(info.imageBufferCallback(info.userData, 1, frame), 1);
  // Index 1 writes the value 2 at position 3, the width of 4 minus one, in all three planes.
  for (const auto& plane : planes) EXPECT_EQ(plane[3], 2);
  EXPECT_EQ(frame.exposureTime, 0.125f);
  EXPECT_EQ(frame.fNumber, 2.8f);
  EXPECT_EQ(frame.isoSpeed, 400);

  // A result record: the tool's four fields, every other byte zero.
  uint8_t pixels[8];
  // Just four fields are assigned. The rest must be zeroed by the record's own initialisers, which
  // the offset checks below depend on.
  MultiFrameHDRImage result;
  result.width = 1;
  result.height = 1;
  result.stride = 8;
  result.data = pixels;
  EXPECT_EQ(At<int32_t>(&result, 8), 8);
  EXPECT_EQ(At<uint8_t*>(&result, 16), pixels);
  uint8_t* rows[1] = {pixels};
  MultiFrameHDRImageChunk chunk;
  chunk.rows = rows;
  EXPECT_EQ(At<uint8_t**>(&chunk, 16), rows);
  // Offset 12 lies between the stride at 8 and the data pointer at 16, so this covers bytes a
  // named field check could miss. The chunk is checked likewise around its rows pointer at 16.
  for (size_t offset : {12, 24, 32}) EXPECT_EQ(At<uint32_t>(&result, offset), 0u) << offset;
  for (size_t offset : {8, 24, 32}) EXPECT_EQ(At<uint64_t>(&chunk, offset), 0u) << offset;

  // A setting: two flag bytes, the master index at 4, the details from 8.
  const MultiFrameHDRSetting setting{true, false, 3, {1, 2, 3, 4}};
  EXPECT_EQ(At<uint8_t>(&setting, 0), 1);
  EXPECT_EQ(At<uint8_t>(&setting, 1), 0);
  EXPECT_EQ(At<int32_t>(&setting, 4), 3);
  // The fourth detail lies at 8 + 3 * 4 = 20, which shows that the details follow one another as
  // 32-bit numbers with no gaps.
  EXPECT_EQ(At<int32_t>(&setting, 20), 4);
}

// The identifiers in their written form, turned into the 24 bytes an
// engine compares.
std::vector<uint8_t> BytesOf(const char* text) {
  // Eleven numbers are scanned: one of eight digits, two of four and eight of two. The count does
  // not include the closing brace. A failed scan is reported with EXPECT because the ASSERT forms
  // cannot be used in a function that returns a value.
  unsigned d1, d2, d3, b[8];
  EXPECT_EQ(sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                   &b[5], &b[6], &b[7]),
            11)
      << text;
  std::vector<uint8_t> bytes;
  // The first number is stored lowest byte first, so 01899495 becomes 95 94 89 01. Four zero bytes
  // follow it, filling positions 4 to 7.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(d1 >> (8 * i)));
  bytes.insert(bytes.end(), 4, 0);
  bytes.push_back(static_cast<uint8_t>(d2));
  bytes.push_back(static_cast<uint8_t>(d2 >> 8));
  bytes.push_back(static_cast<uint8_t>(d3));
  bytes.push_back(static_cast<uint8_t>(d3 >> 8));
  // The last eight are single bytes and keep their written order, unlike the numbers before them.
  // With the four zeros after them the length is 4 + 4 + 2 + 2 + 8 + 4 = 24.
  for (unsigned v : b) bytes.push_back(static_cast<uint8_t>(v));
  bytes.insert(bytes.end(), 4, 0);
  return bytes;
}

TEST(EngineInterfaces, IdentifierBytes) {
  // These bytes are written out by hand, so one identifier is checked without relying on BytesOf.
  // The same identifier opens the table below, which ties the helper's byte order to this array.
  const uint8_t first[24] = {0x95, 0x94, 0x89, 0x01, 0, 0, 0, 0, 0x50, 0x03, 0x95, 0x44,
                             0xBA, 0xD6, 0xB2, 0x31, 0x89, 0xFF, 0x1F, 0x15, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&IID_IAMBREL, first, 24), 0);
  const struct {
    const VxInterfaceId* id;
    const char* text;
  } table[] = {
      {&IID_IAMBREL, "{01899495-0350-4495-BAD6-B23189FF1F15}"},
      {&IID_IAMBREL2, "{54C63D5B-CCD5-4514-9972-01C5737CC284}"},
      {&IID_IAMBRELINTERNAL, "{E4788953-013C-4465-B40D-7B5757287E18}"},
      {&IID_IAMBRELINTERNAL_V5, "{E76307D5-CBAB-46C1-A899-5D8626EEC419}"},
      {&IID_IAMBRELINTERNAL_V4, "{6C6BEC2E-E5B5-4D4D-A571-24CCDF84B7F6}"},
      {&IID_IDENOISE, "{E1D9FA98-275F-473C-988B-20A19DD4E500}"},
      {&IID_IDENOISE2, "{49DDF962-ACFE-40F7-A3D5-A9F26C42C159}"},
      {&IID_ICLONE, "{76B71C34-2A5F-4837-A1F2-EBB9E4EDB107}"},
      {&IID_ICLONE2, "{2DBAAC69-5BDC-4B95-A0EB-2DD3346002FC}"},
      {&IID_IFILL, "{F82265D3-1574-49AD-899F-A7F200F7586B}"},
      {&IID_IFILL2, "{13F75052-2ED8-4876-B484-6493646C8220}"},
      {&IID_IFILL3, "{11F500A9-B5C1-464C-A628-768FBEED1613}"},
      {&IID_IFILL4, "{9A8DE035-7578-4CB1-9B91-B64931F84F30}"},
      {&IID_IFILL5, "{21D9622F-7204-4076-A6A5-8D28ECEC24C0}"},
      {&IID_IHDR, "{0D9532A1-C105-4812-9A53-82C2248BD2B5}"},
      {&IID_IMULTIFRAMEHDR, "{3DE98355-B233-4E3E-A00D-D36300509310}"},
      {&IID_INOTE, "{C95CB6B7-61CF-4041-929D-9AEC658AD506}"},
      {&IID_IBLUR, "{7817A3F1-210F-46F3-8950-BB3E6155220E}"},
  };
  for (const auto& entry : table) {
    const std::vector<uint8_t> bytes = BytesOf(entry.text);
    // The comparison that follows reads 24 bytes from the vector, so a wrong length has to stop
    // the test first.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(entry.id, bytes.data(), 24), 0) << entry.text;
  }
  // A difference in the last four bytes alone is a different identifier.
  VxInterfaceId padded = IID_IBLUR;
  // Reserved occupies the final four bytes, which are zero in the listed identifiers. A comparison
  // that stopped before them would call these two equal.
  padded.Reserved = 1;
  EXPECT_FALSE(IsEqualInterfaceId(padded, IID_IBLUR));
  EXPECT_TRUE(IsEqualInterfaceId(IID_IBLUR, IID_IBLUR));
}

}  // namespace
