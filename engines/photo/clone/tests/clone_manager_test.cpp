// The clone manager: its argument checks, the shared slots and flags, the
// clearing of a destination that cannot be served, the calls that reach the
// patch tool but paste nothing, its log lines, and an object removal of the
// object clone's form end to end on one worker and several.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "CloneFixture.h"
#include "platform/SystemLog.h"
#include "photo/clone/CloneManager.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace clonefix;
using photo::CloneManager;

// The log lines written while it lives, with the DumpInfo switch on.
class LogLines {
 public:
  // The sink captures this, so the object must stay at its address while installed; the mutex
  // member already rules out copying and moving. The previous sink is kept for the destructor.
  LogLines() {
    photo::g_ambrel_config.nDumpInfo = 1;
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogLines() {
    // The sink is put back before the members go, so that no later line is pushed into a dead
    // vector. The switch is set to 0, whatever it was before.
    vxsys::SetSystemLogSink(previous_);
    photo::g_ambrel_config.nDumpInfo = 0;
  }
  // Hands over the lines and leaves the list empty, so each call returns just what was logged
  // since the one before. The line counts in the tests depend on that.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  vxsys::LogSink previous_;
};

bool EndsWith(const std::string& line, const std::string& text) {
  // The length test comes first because the subtraction is unsigned and would wrap for a line
  // shorter than the text. Comparing only the tail lets a line carry any prefix.
  return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
}

const RECT kImage = Rect(0, 0, 64, 64);
// Source and destination have the same size at different places, so the patch tool resizes nothing
// and a copy can be compared byte for byte.
const RECT kSource = Rect(4, 4, 12, 10);        // 8 x 6
const RECT kDestination = Rect(30, 30, 38, 36);  // 8 x 6

// A manager with an 8 x 6 source, 8-bit packed and planar, and 8 x 6 masks.
struct Scene {
  CloneManager manager{0};
  // The four pictures have different seeds, so a pasted patch can be told from an untouched one.
  Packed source{8, 6, PIXEL_FORMAT_8U, 1}, destination{8, 6, PIXEL_FORMAT_8U, 2};
  Planar planarSource{8, 6, PIXEL_FORMAT_8U, 3}, planarDestination{8, 6, PIXEL_FORMAT_8U, 4};
  // The stored masks are 255 throughout and the caller's starts at 0, so a mask handed back is
  // visible in its bytes.
  Mask removal{8, 6, 255}, clone{8, 6, 255}, caller{8, 6};
  // EXPECT and not ASSERT, since the fatal form returns from the function and cannot be used in a
  // constructor.
  Scene() { EXPECT_EQ(manager.SetImageSize(64, 64), S_OK); }
  CloneImage To() { return destination.Record(kDestination, kImage); }
  CloneImagePlanarRGB PlanarTo() { return planarDestination.Record(kDestination, kImage); }
  // Used for removals too, although their mask lies on the destination: handing a mask back
  // depends on the size of the rectangle, not its position.
  CloneMask Back() { return caller.Record(kSource); }
};

// The first `rows` rows of a padded picture hold zeros over `bytes` and
// the old values past them.
void ExpectCleared(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before, int stride, int bytes,
                   int rows) {
  // The whole stride is walked, padding included. An 8-bit packed row of 8 pixels is 44 bytes
  // here: 0 to 31 must be zero and 32 to 43 must keep their values.
  for (int y = 0; y < rows; ++y)
    for (int i = 0; i < stride; ++i) {
      const size_t at = size_t(y * stride + i);
      // A failing ASSERT leaves only this helper; the calling test goes on.
      ASSERT_EQ(now[at], i < bytes ? 0 : before[at]) << "row " << y << ", byte " << i;
    }
}

TEST(CloneManager, ImageSizeLiesInOneTo32767) {
  // Apart from the accepted sizes, each case breaks one side and keeps the other valid, so a check
  // missing on either width or height shows.
  const struct {
    int32_t w, h;
    HRESULT expected;
  } cases[] = {{32767, 32767, S_OK}, {1, 1, S_OK},        {32768, 1, E_INVALIDARG}, {1, 32768, E_INVALIDARG},
               {0, 5, E_INVALIDARG}, {5, 0, E_INVALIDARG}, {-1, 5, E_INVALIDARG},   {5, -7, E_INVALIDARG}};
  CloneManager manager(0);
  for (const auto& c : cases) EXPECT_EQ(manager.SetImageSize(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(CloneManager, SetCallsRefuseEmptyRectanglesAndNullBuffers) {
  Scene s;
  const CloneImage good = s.source.Record(kSource);
  const CloneImagePlanarRGB goodPlanar = s.planarSource.Record(kSource);
  const CloneMask mask = s.removal.Record(kDestination);
  // The record comes in by value, so the change is made to a copy and the good record can serve
  // the next case.
  const auto with = [](auto record, auto change) {
    change(record);
    return record;
  };
  // Width 0, the smallest step from valid to empty.
  const auto emptyWidth = [](auto& r) { r.rcPatch.right = r.rcPatch.left; };
  // An inverted rectangle: with top at 4 the bottom becomes 3 and the height -1, so a test for 0
  // alone would not catch it.
  const auto emptyHeight = [](auto& r) { r.rcPatch.bottom = r.rcPatch.top - 1; };
  const CloneMask emptyMask = with(mask, [](CloneMask& m) { m.rcMask.right = m.rcMask.left; });
  const CloneMask flatMask = with(mask, [](CloneMask& m) { m.rcMask.bottom = m.rcMask.top; });
  const CloneMask nullMask = with(mask, [](CloneMask& m) { m.pBuffer = nullptr; });
  // The calls run while the array is being filled, in the order written, all on one manager; the
  // loop below only compares the stored results. For each kind of call an accepted one comes
  // first, so the refusals after it are due to the changed field.
  const struct {
    const char* name;
    HRESULT result;
  } cases[] = {
      {"removal mask, accepted", s.manager.SetObjectRemovalMask(mask)},
      {"removal mask, left = right", s.manager.SetObjectRemovalMask(emptyMask)},
      {"removal mask, top = bottom", s.manager.SetObjectRemovalMask(flatMask)},
      {"removal mask, null buffer", s.manager.SetObjectRemovalMask(nullMask)},
      {"removal image, accepted", s.manager.SetObjectRemovalImage(good)},
      {"removal image, left = right", s.manager.SetObjectRemovalImage(with(good, emptyWidth))},
      {"removal image, top > bottom", s.manager.SetObjectRemovalImage(with(good, emptyHeight))},
      {"removal image, null buffer", s.manager.SetObjectRemovalImage(with(good, [](CloneImage& i) {
         i.pBuffer = nullptr;
       }))},
      {"planar removal image, accepted", s.manager.SetObjectRemovalImagePlanar(goodPlanar)},
      {"planar removal image, empty", s.manager.SetObjectRemovalImagePlanar(with(goodPlanar, emptyWidth))},
      {"planar removal image, null green", s.manager.SetObjectRemovalImagePlanar(with(goodPlanar, [](auto& i) {
         // One null plane is enough for a refusal, even with the other two valid.
         i.pBufferG = nullptr;
       }))},
      {"clone image, accepted", s.manager.SetCloneImage(good, mask)},
      {"clone image, empty image", s.manager.SetCloneImage(with(good, emptyHeight), mask)},
      {"clone image, empty mask", s.manager.SetCloneImage(good, emptyMask)},
      {"clone image, null mask", s.manager.SetCloneImage(good, nullMask)},
      {"planar clone image, accepted", s.manager.SetCloneImagePlanar(goodPlanar, mask)},
      {"planar clone image, null blue", s.manager.SetCloneImagePlanar(with(goodPlanar, [](auto& i) {
         i.pBufferB = nullptr;
       }), mask)},
      {"planar clone image, flat mask", s.manager.SetCloneImagePlanar(goodPlanar, flatMask)},
  };
  // The expectation is read from the label: a case whose name contains "accepted" must give S_OK
  // and any other E_INVALIDARG. A new case has to be named accordingly.
  for (const auto& c : cases)
    EXPECT_EQ(c.result, std::string(c.name).find("accepted") != std::string::npos ? S_OK : E_INVALIDARG) << c.name;
}

// A refused mask drops the mask flag although an older mask was accepted:
// the next Get clears the destination patch (and nothing past it).
TEST(CloneManager, RefusedMaskMakesTheNextGetClearAndFail) {
  Scene s;
  ASSERT_EQ(s.manager.SetObjectRemovalImage(s.source.Record(kSource)), S_OK);
  ASSERT_EQ(s.manager.SetObjectRemovalMask(s.removal.Record(kDestination)), S_OK);
  CloneImage to = s.To();
  CloneMask back = s.Back();
  // This success shows that picture and mask were both in place, so the later failure can only
  // come from the refused mask.
  ASSERT_EQ(s.manager.GetObjectRemovalImage(to, back, BLENDING_NONE), S_OK);
  // Left and right are both 30, which makes the width 0; the buffer itself is valid.
  CloneMask refused = s.removal.Record(Rect(30, 30, 30, 36));
  EXPECT_EQ(s.manager.SetObjectRemovalMask(refused), E_INVALIDARG);
  // Taken after the first Get, so the patch holds pasted pixels and the padding its pattern when
  // the clearing is checked.
  const std::vector<uint8_t> before = s.destination.bytes;
  EXPECT_EQ(s.manager.GetObjectRemovalImage(to, back, BLENDING_NONE), E_FAIL);
  // 8 pixels of 4 bytes are cleared in each of the 6 rows; the 12 padding bytes of a row must
  // survive.
  ExpectCleared(s.destination.bytes, before, s.destination.stride, 8 * 4, 6);
  // The refused record was not stored.
  EXPECT_EQ(s.manager.m_ObjectRemovalMask.rcMask.right, 38);
}

// The packed slot is shared: the removal picture set last is the clone
// source, the clone mask set before still drives the copy.
TEST(CloneManager, RemovalPictureServesTheCloneGet) {
  Scene s;
  Packed other(8, 6, PIXEL_FORMAT_8U, 77);
  // Row 2 of the clone mask is switched off, so the result shows both which picture and which mask
  // were used.
  for (int x = 0; x < 8; ++x) s.clone.At(x, 2) = 0;
  ASSERT_EQ(s.manager.SetCloneImage(s.source.Record(kSource), s.clone.Record(kSource)), S_OK);
  // The order matters: this call replaces the picture given to SetCloneImage and leaves its mask
  // in force.
  ASSERT_EQ(s.manager.SetObjectRemovalImage(other.Record(kSource)), S_OK);
  const std::vector<uint8_t> before = s.destination.bytes;
  CloneImage to = s.To();
  CloneMask back = s.Back();
  ASSERT_EQ(s.manager.GetCloneImage(to, back, BLENDING_NONE), S_OK);
  // In row 2 the destination must keep its old bytes, in the other rows it must hold the pixels of
  // the picture set last, not those of s.source.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const size_t at = size_t(y * s.destination.stride + x * 4);
      const auto& expected = y == 2 ? before : other.bytes;
      // Each offset is formed with the stride of the buffer it indexes, so the check would also
      // hold if the two paddings differed.
      const size_t from = y == 2 ? at : size_t(y * other.stride + x * 4);
      EXPECT_TRUE(std::equal(expected.begin() + long(from), expected.begin() + long(from) + 4,
                             s.destination.bytes.begin() + long(at)))
          << x << "," << y;
    }
  EXPECT_EQ(back.pBuffer[2 * s.caller.stride], 0);
  // The caller's mask started at 0, so the 255 proves that the stored mask was handed back.
  EXPECT_EQ(back.pBuffer[0], 255);
}

TEST(CloneManager, PackedSetLeavesThePlanarSlotEmpty) {
  Scene s;
  ASSERT_EQ(s.manager.SetCloneImage(s.source.Record(kSource), s.clone.Record(kSource)), S_OK);
  // Copying the struct copies its three vectors, which makes this a snapshot of the planes.
  const Planar before = s.planarDestination;
  CloneImagePlanarRGB to = s.PlanarTo();
  CloneMask back = s.Back();
  // The clone mask is valid and stored; what is missing is a planar picture, and the packed one
  // must not stand in for it.
  EXPECT_EQ(s.manager.GetCloneImagePlanar(to, back, BLENDING_PRODUCTION), E_FAIL);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    // A plane has 8 one-byte samples in a row of 14 bytes, so the last 6 must stay as they were.
    ExpectCleared(s.planarDestination.planes[p], before.planes[p], s.planarDestination.stride, 8, 6);
  }
}

// Malformed destinations and masks of a Get: E_INVALIDARG, nothing touched.
TEST(CloneManager, GetRefusesPatchesOutsideTheirImage) {
  // Right and bottom are exclusive. A patch from -8 to 0 touches the image's left edge but shares
  // no column with it, and one starting at 64 begins just past the last column, 63.
  const struct {
    const char* name;
    RECT patch, image, mask;
  } cases[] = {
      {"patch left of the image", Rect(-20, 30, -12, 36), kImage, kSource},
      {"patch ends where the image starts", Rect(-8, 30, 0, 36), kImage, kSource},
      {"patch right of the image", Rect(64, 30, 72, 36), kImage, kSource},
      {"patch above the image", Rect(30, -6, 38, 0), kImage, kSource},
      {"patch below the image", Rect(30, 70, 38, 76), kImage, kSource},
      {"empty patch", Rect(30, 30, 30, 36), kImage, kSource},
      {"empty image", kDestination, Rect(0, 0, 0, 0), kSource},
      {"empty mask", kDestination, kImage, Rect(4, 4, 12, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case, so no case sees what an earlier one wrote.
    Scene s;
    // Picture and mask are both accepted first; the refusal then comes from the arguments of the
    // Get and not from an empty slot.
    ASSERT_EQ(s.manager.SetObjectRemovalImage(s.source.Record(kSource)), S_OK);
    ASSERT_EQ(s.manager.SetObjectRemovalMask(s.removal.Record(kDestination)), S_OK);
    const std::vector<uint8_t> before = s.destination.bytes, maskBefore = s.caller.bytes;
    CloneImage to = s.destination.Record(c.patch, c.image);
    CloneMask back = s.caller.Record(c.mask);
    EXPECT_EQ(s.manager.GetObjectRemovalImage(to, back, BLENDING_NONE), E_INVALIDARG);
    EXPECT_EQ(s.destination.bytes, before);
    // The arguments must be checked before the stored mask is handed back, or the caller's zeros
    // would have become 255.
    EXPECT_EQ(s.caller.bytes, maskBefore);
  }
}

// Nothing set: every form fails; a destination of an unknown format has
// no bytes to clear, and one with a null pointer is not cleared either.
TEST(CloneManager, UnservedGetsClearWhatTheirFormatHolds) {
  // The last number is the cleared bytes of a row: 8 pixels of 4 or 8 bytes give 32 or 64 packed,
  // 8 samples of 2 bytes give 16 in a plane, and an unknown format gives 0.
  const struct {
    const char* name;
    ClonePixelFormat format;
    bool planar, nullBuffer;
    int bytes;
  } cases[] = {
      {"packed 8-bit", PIXEL_FORMAT_8U, false, false, 32},  {"packed 16-bit", PIXEL_FORMAT_16U, false, false, 64},
      {"packed format 7", ClonePixelFormat(7), false, false, 0}, {"planar 16-bit", PIXEL_FORMAT_16U, true, false, 16},
      {"planar format 7", ClonePixelFormat(7), true, false, 0},  {"packed, null buffer", PIXEL_FORMAT_8U, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloneManager manager(0);
    // The buffers are made for 16-bit units, the widest here, and only relabelled below. Each
    // format therefore fits, and clearing too much shows up inside the row.
    Packed packed(8, 6, PIXEL_FORMAT_16U, 5);
    Planar planar(8, 6, PIXEL_FORMAT_16U, 6);
    packed.format = planar.format = c.format;
    const std::vector<uint8_t> before = packed.bytes;
    const Planar planarBefore = planar;
    Mask caller(8, 6);
    CloneMask back = caller.Record(kSource);
    // The planar cases go through the removal Get and the packed ones through the clone Get, so
    // both kinds of call are covered without a full cross of cases.
    if (c.planar) {
      CloneImagePlanarRGB to = planar.Record(kDestination, kImage);
      EXPECT_EQ(manager.GetObjectRemovalImagePlanar(to, back, BLENDING_NONE), E_FAIL);
      for (int p = 0; p < 3; ++p) ExpectCleared(planar.planes[p], planarBefore.planes[p], planar.stride, c.bytes, 6);
    } else {
      CloneImage to = packed.Record(kDestination, kImage);
      // Only the record loses its pointer; the buffer is still there to show that nothing was
      // written.
      if (c.nullBuffer) to.pBuffer = nullptr;
      EXPECT_EQ(manager.GetCloneImage(to, back, BLENDING_PRODUCTION), E_FAIL);
      ExpectCleared(packed.bytes, before, packed.stride, c.bytes, 6);
    }
  }
}

// Clearing: the bytes a unit of the format holds over width x height,
// rows a stride apart; nothing for a null pointer (any null plane), a side
// that is not positive or an unknown format.
TEST(CloneManager, FillBlackClearsWidthUnitsOfHeightRows) {
  // Five units take 20 or 40 bytes packed and 5 or 10 in a plane. Where nothing may be cleared the
  // three expected counts are 0.
  const struct {
    const char* name;
    int32_t width, height;
    ClonePixelFormat format;
    bool nullPlane;
    int packedBytes, planarBytes, rows;
  } cases[] = {
      {"8-bit", 5, 3, PIXEL_FORMAT_8U, false, 20, 5, 3},     {"16-bit", 5, 3, PIXEL_FORMAT_16U, false, 40, 10, 3},
      {"format 2", 5, 3, ClonePixelFormat(2), false, 0, 0, 0}, {"height 0", 5, 0, PIXEL_FORMAT_8U, false, 0, 0, 0},
      {"height -1", 5, -1, PIXEL_FORMAT_8U, false, 0, 0, 0},   {"width -3", -3, 3, PIXEL_FORMAT_16U, false, 0, 0, 0},
      {"null plane", 5, 3, PIXEL_FORMAT_16U, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At 6 x 4 the picture is one column and one row larger than the 5 x 3 area, so an overrun to
    // the right or below hits bytes that are checked.
    Packed packed(6, 4, PIXEL_FORMAT_16U, 1);
    Planar planar(6, 4, PIXEL_FORMAT_16U, 2);
    const std::vector<uint8_t> before = packed.bytes;
    const Planar planarBefore = planar;
    CloneManager::FillBlack(c.nullPlane ? nullptr : packed.bytes.data(), c.width, c.height, packed.stride, c.format);
    for (int y = 0; y < 4; ++y)
      for (int i = 0; i < packed.stride; ++i) {
        const size_t at = size_t(y * packed.stride + i);
        // The condition covers row and byte together: outside the area, padding and row 3
        // included, the old value is expected.
        ASSERT_EQ(packed.bytes[at], y < c.rows && i < c.packedBytes ? 0 : before[at]) << "row " << y << ", byte " << i;
      }
    // Only the green pointer is null in that case; red and blue must stay uncleared as well, so
    // the planes have to be tested before the first write.
    CloneManager::FillBlackPlanar(planar.planes[0].data(), c.nullPlane ? nullptr : planar.planes[1].data(),
                                  planar.planes[2].data(), c.width, c.height, planar.stride, c.format);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 4; ++y)
        for (int i = 0; i < planar.stride; ++i) {
          const size_t at = size_t(y * planar.stride + i);
          ASSERT_EQ(planar.planes[p][at], y < c.rows && i < c.planarBytes ? 0 : planarBefore.planes[p][at])
              << "plane " << p << ", row " << y << ", byte " << i;
        }
  }
}

// Gets that reach the patch tool but can paste nothing answer E_FAIL and
// leave the destination as it was (not cleared).
TEST(CloneManager, NothingPastedAnswersFailWithTheDestinationKept) {
  // The source is 8-bit in each case, so every destination here differs from it in format. The
  // first and last go to the copy and the second to the blend, which makes both paths show their
  // refusal.
  const struct {
    const char* name;
    ClonePixelFormat destinationFormat;
    CloneBlendingMode mode;
  } cases[] = {{"copy into 16-bit", PIXEL_FORMAT_16U, BLENDING_NONE},
               {"blend into 16-bit", PIXEL_FORMAT_16U, BLENDING_PRODUCTION},
               {"copy into format 7", ClonePixelFormat(7), BLENDING_NONE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    ASSERT_EQ(s.manager.SetCloneImage(s.source.Record(kSource), s.clone.Record(kSource)), S_OK);
    // Allocated for 16-bit pixels in all cases; format 7 is only a label on the same buffer.
    Packed destination(8, 6, PIXEL_FORMAT_16U, 9);
    destination.format = c.destinationFormat;
    const std::vector<uint8_t> before = destination.bytes;
    CloneImage to = destination.Record(kDestination, kImage);
    CloneMask back = s.Back();
    EXPECT_EQ(s.manager.GetCloneImage(to, back, c.mode), E_FAIL);
    // Only the destination is compared: the patch tool hands the mask back before it finds the
    // formats different, so the caller's mask may have changed.
    EXPECT_EQ(destination.bytes, before);
  }
}

// One Set sequence serves any number of Gets: a preview, then the result.
TEST(CloneManager, GetsKeepRecordsAndFlags) {
  Scene s;
  ASSERT_EQ(s.manager.SetObjectRemovalImagePlanar(s.planarSource.Record(kSource)), S_OK);
  ASSERT_EQ(s.manager.SetObjectRemovalMask(s.removal.Record(kDestination)), S_OK);
  CloneImagePlanarRGB to = s.PlanarTo();
  CloneMask back = s.Back();
  // The blend writes into the same destination as the copy after it. With a mask of 255 throughout
  // the copy replaces every sample, so the comparison below can ask for exact equality.
  EXPECT_EQ(s.manager.GetObjectRemovalImagePlanar(to, back, BLENDING_PREVIEW), S_OK);
  EXPECT_EQ(s.manager.GetObjectRemovalImagePlanar(to, back, BLENDING_NONE), S_OK);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 6; ++y)
      EXPECT_TRUE(std::equal(s.planarSource.planes[p].begin() + y * s.planarSource.stride,
                             s.planarSource.planes[p].begin() + y * s.planarSource.stride + 8,
                             s.planarDestination.planes[p].begin() + y * s.planarDestination.stride))
          << p << ", row " << y;
  s.manager.ReleaseBuffer();
  // Releasing the buffers must drop neither the stored records nor the flags, so a Get without new
  // Set calls still succeeds.
  EXPECT_EQ(s.manager.GetObjectRemovalImagePlanar(to, back, BLENDING_NONE), S_OK);
}

TEST(CloneManager, PlanarGetsLogTheirCallsAndPackedOnesDoNot) {
  Scene s;
  // Created after the scene, so lines from building it are not counted, and destroyed before it.
  LogLines log;
  CloneImagePlanarRGB planarTo = s.PlanarTo();
  CloneImage to = s.To();
  CloneMask back = s.Back();
  // Rectangles are logged as left, top, right, bottom and the mode as its number, 2 for
  // BLENDING_PRODUCTION. The planar call logs under the name GetCloneImage.
  const std::string clone = "CloneManager::GetCloneImage patch(30, 30, 38, 36) mask(4, 4, 12, 10) mode(2)";
  // Nothing set yet: the planar clone Get fails after its first line.
  EXPECT_EQ(s.manager.GetCloneImagePlanar(planarTo, back, BLENDING_PRODUCTION), E_FAIL);
  std::vector<std::string> lines = log.Take();
  // A failed Get leaves one line: the call is logged before the slots are looked at, and the
  // completion line is missing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], clone)) << lines[0];

  // Both slots are filled, so that the packed Get further down succeeds and its silence is not
  // just that of a failure.
  ASSERT_EQ(s.manager.SetCloneImagePlanar(s.planarSource.Record(kSource), s.clone.Record(kSource)), S_OK);
  ASSERT_EQ(s.manager.SetCloneImage(s.source.Record(kSource), s.clone.Record(kSource)), S_OK);
  EXPECT_EQ(s.manager.GetCloneImagePlanar(planarTo, back, BLENDING_PRODUCTION), S_OK);
  lines = log.Take();
  // Success adds the second line; the earlier failure is not counted again because Take emptied
  // the list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[0], clone)) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], "CloneManager::GetCloneImage completed")) << lines[1];

  EXPECT_EQ(s.manager.GetCloneImage(to, back, BLENDING_PRODUCTION), S_OK);
  EXPECT_EQ(s.manager.GetObjectRemovalImage(to, back, BLENDING_NONE), E_FAIL);  // no removal mask stored
  // Covers the two packed Gets above, one that succeeded and one that failed.
  EXPECT_TRUE(log.Take().empty());

  // No removal mask is stored, so this Get also stops after its first line; the mode is logged as
  // 3.
  EXPECT_EQ(s.manager.GetObjectRemovalImagePlanar(planarTo, back, BLENDING_EYE_BAG_PREVIEW), E_FAIL);
  lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], "CloneManager::GetObjectRemovalImage patch(30, 30, 38, 36) mask(4, 4, 12, 10) mode(3)"))
      << lines[0];
}

// The object clone's form: 16-bit planar pictures, production blend. A
// 40 x 40 object on a smooth gradient is covered from another part of the
// gradient; the result follows the gradient within a few levels (measured:
// 1 of 65535), with one worker and with four alike.
TEST(CloneManager, ObjectRemovalOnAGradientRestoresTheGradient) {
  const char* given = std::getenv("ThreadNumber");
  // The text is copied at once because setenv may invalidate the pointer from getenv. After that,
  // given is only tested for null.
  const std::string saved = given ? given : "";
  std::vector<std::vector<uint16_t>> results;
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    setenv("ThreadNumber", std::to_string(workers).c_str(), 1);
    // The variable takes effect through detect, so it has to be set before this call.
    engutil::g_cpu_count.detect();
    // Without this check both runs could use the same number of workers, and the comparison at the
    // end would prove nothing.
    ASSERT_EQ(engutil::g_cpu_count.GetSuggestedThreadNumber(), workers);
    // Built anew in each run, since the Get writes into the scene's own image.
    GradientRemoval scene;
    // Declared before the manager and so destroyed after it; the manager holds a pointer to the
    // pool.
    engutil::PThreadPool pool;
    pool.CreateThread(3, 0);
    CloneManager manager(0);
    manager.SetThreadPool(&pool);
    ASSERT_EQ(manager.SetImageSize(GradientRemoval::kW, GradientRemoval::kH), S_OK);
    ASSERT_EQ(manager.SetObjectRemovalImagePlanar(scene.Source()), S_OK);
    ASSERT_EQ(manager.SetObjectRemovalMask(scene.Object()), S_OK);
    CloneImagePlanarRGB to = scene.Destination();
    CloneMask back = scene.Back();
    ASSERT_EQ(manager.GetObjectRemovalImagePlanar(to, back, BLENDING_PRODUCTION), S_OK);
    // Whole buffers can be compared, padding included: both masks are 48 x 48 with the same
    // stride, and their padding starts at 0 and is not written.
    EXPECT_EQ(scene.handed.bytes, scene.object.bytes);
    // Looks at the full 160 x 120 picture and not only the patch, so a sample changed outside the
    // patch would count too.
    const int worst = scene.WorstDifference();
    RecordProperty("worst_level_difference_" + std::to_string(workers), worst);
    // The bound is far below what an uncovered object would give: at (80, 60) the first plane's
    // gradient is 8000 + 4800 + 2400 = 15200, while the object holds 60000, a difference of 44800.
    EXPECT_LE(worst, 4);
    std::vector<uint16_t> all;
    for (int p = 0; p < 3; ++p) all.insert(all.end(), scene.image[p].begin(), scene.image[p].end());
    results.push_back(all);
  }
  // An unset variable is removed again and not set to empty text, so later tests find the
  // environment as it was.
  if (given)
    setenv("ThreadNumber", saved.c_str(), 1);
  else
    unsetenv("ThreadNumber");
  // Run again after the variable is restored, or the rest of the program would go on with four
  // workers.
  engutil::g_cpu_count.detect();
  // Exact equality of all samples: how the work is divided among workers must not change a single
  // rounding.
  EXPECT_EQ(results[0], results[1]) << "one worker and four give one result";
}

}  // namespace
