/*
 * Exercises the planar image buffers, the file helpers and the default values and layout of the
 * public records. Images come from CreateMHDRImagePlanar and go back through
 * ReleaseMHDRImagePlanar, which also clears the caller's pointer. The conversion and copy tests
 * fill padding or targets with known values first, so a write outside the intended samples shows.
 * The file tests pass one temporary path through writing, reading and removal, and take their file
 * away at the end. The record tests need no setup, since a freshly constructed record is what they
 * check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"

namespace {

using photo::CreateMHDRImagePlanar;
using photo::MHDRImagePlanar;
using photo::ReleaseMHDRImagePlanar;

// The process id keeps test processes that run side by side off each other's files. An unset or
// empty TMPDIR falls back to /tmp, so process 1234 gets /tmp/mhdr_1234_buffer for "buffer".
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/mhdr_" + std::to_string(getpid()) + "_" + name;
}

// Returns -1 when stat fails, as for a missing file, which keeps that case apart from an existing
// file of 0 bytes.
long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

// The stride is the width times the bytes per sample, rounded up to a multiple of 16: 9 samples of
// 16 bits are 18 bytes and take 32. The channel count plays no part because each channel has its
// own plane. Format 7 still yields an image with a plane, but its stride is 0.
TEST(MHDRImagePlanarTest, StridesPadRowsTo16Bytes) {
  struct Case {
    int width, height, format, channels, stride;
  } cases[] = {{5, 3, photo::MHDRFormat8U, 3, 16}, {5, 3, photo::MHDRFormat16U, 3, 16},
               {8, 2, photo::MHDRFormat16U, 1, 16}, {9, 2, photo::MHDRFormat16U, 1, 32},
               {16, 1, photo::MHDRFormat8U, 2, 16}, {17, 1, photo::MHDRFormat8U, 1, 32},
               {5, 3, 7, 1, 0}};
  for (const Case& c : cases) {
    MHDRImagePlanar* image = CreateMHDRImagePlanar(c.width, c.height, c.format, c.channels);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->channels, c.channels);
    EXPECT_EQ(image->format, uint32_t(c.format));
    EXPECT_EQ(image->stride, c.stride) << c.width << " format " << c.format;
    for (int p = 0; p < c.channels; ++p) {
      ASSERT_NE(image->planes[p], nullptr);
      // Only the start of a plane is aligned to 32 bytes. With a stride of 16 the second row
      // begins 16 bytes later, so code that works row by row can count on 16 at most.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(image->planes[p]) % 32, 0u);
      std::memset(image->planes[p], 0xA5, size_t(c.height) * size_t(c.stride));  // the whole plane is writable
    }
    ReleaseMHDRImagePlanar(&image);
    EXPECT_EQ(image, nullptr);
    ReleaseMHDRImagePlanar(&image);  // a second release does nothing
  }
  // The address of the pointer may be null as well, not just the pointer it refers to.
  ReleaseMHDRImagePlanar(nullptr);
}

TEST(MHDRImagePlanarTest, ConvertTakesHighBytesAndCopyFollowsTheTarget) {
  MHDRImagePlanar* wide = CreateMHDRImagePlanar(5, 3, photo::MHDRFormat16U, 3);
  MHDRImagePlanar* narrow = CreateMHDRImagePlanar(5, 3, photo::MHDRFormat8U, 3);
  for (int p = 0; p < 3; ++p) {
    // Fills the padding too, so the check behind the fifth sample can tell whether the conversion
    // wrote beyond the width.
    std::memset(narrow->planes[p], 0x77, size_t(narrow->stride) * 3);
    // The high byte encodes column, row and plane, so a sample taken from the wrong place is
    // noticed. The low byte 0xAB lies above the middle, so rounding would turn 0x12AB into 0x13,
    // while taking the high byte gives 0x12.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        reinterpret_cast<uint16_t*>(wide->planes[p] + y * wide->stride)[x] = uint16_t(0x12AB + 0x100 * (x + y + p));
  }
  photo::ConvertMHDRImage16UTo8U(wide, narrow);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(narrow->planes[p][y * narrow->stride + x], 0x12 + x + y + p);
      EXPECT_EQ(narrow->planes[p][y * narrow->stride + 5], 0x77);  // nothing past the row's samples
    }

  // The copy's extent is the target's: a 3 x 2 one-plane target of a 5 x 3 source.
  MHDRImagePlanar* part = CreateMHDRImagePlanar(3, 2, photo::MHDRFormat16U, 1);
  // Three 16-bit samples fill 6 of the stride's 16 bytes. The zeros let the test look at the
  // fourth sample, which lies in the padding and must stay untouched.
  std::memset(part->planes[0], 0, size_t(part->stride) * 2);
  photo::CopyMHDRImagePlanar(wide, part);
  for (int y = 0; y < 2; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(part->planes[0] + y * part->stride);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(row[x], 0x12AB + 0x100 * (x + y));
    EXPECT_EQ(row[3], 0);
  }
  ReleaseMHDRImagePlanar(&wide);
  ReleaseMHDRImagePlanar(&narrow);
  ReleaseMHDRImagePlanar(&part);
}

// Sizes are rounded up to multiples of 65536, so 65537 takes two blocks. Zero and negative sizes
// succeed and give an empty file. All cases share one path, so the step from 131072 to 0 also
// shows that an existing file is shortened.
TEST(MHDRFileTest, AllocateRoundsUpToWholeBlocks) {
  const std::string path = TempPath("allocate");
  struct Case {
    int size;
    long bytes;
  } cases[] = {{1, 65536}, {65536, 65536}, {65537, 131072}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(photo::AllocateFile(path.c_str(), c.size)) << c.size;
    EXPECT_EQ(FileSize(path), c.bytes) << c.size;
  }
  // RemoveFile takes a printf format with its arguments and returns 0 on success, unlike the other
  // helpers here, which return true.
  EXPECT_EQ(photo::RemoveFile("%s", path.c_str()), 0);
  EXPECT_EQ(FileSize(path), -1);
  EXPECT_FALSE(photo::AllocateFile("/nonexistent-dir/x", 1));
}

// The read and write helpers come in two forms: path first with a plain string, or buffer first
// with a printf format and its arguments at the end. The test mixes them on one file to show that
// they agree.
TEST(MHDRFileTest, WriteAndReadBackWithShortFilesFailing) {
  const std::string path = TempPath("buffer");
  std::vector<uint8_t> data(99);
  // Multiples of 7 modulo 256 do not repeat within 99 entries, so a shifted or repeated block
  // cannot compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  ASSERT_TRUE(photo::WriteBufferToDisk(data.data(), 99, "%s", path.c_str()));
  // One byte longer than the file, so the request for 100 bytes below has room and fails only
  // because the file is short.
  std::vector<uint8_t> back(100, 0);
  EXPECT_TRUE(photo::ReadBufferFromDisk(path.c_str(), back.data(), 99));
  EXPECT_EQ(0, std::memcmp(back.data(), data.data(), 99));
  EXPECT_FALSE(photo::ReadBufferFromDisk(path.c_str(), back.data(), 100));
  EXPECT_FALSE(photo::ReadBufferFromDisk(back.data(), 100, "%s", path.c_str()));
  EXPECT_TRUE(photo::WriteBufferToDisk(path.c_str(), data.data(), 10));
  EXPECT_EQ(FileSize(path), 10);  // truncated
  EXPECT_EQ(photo::RemoveFile("%s", path.c_str()), 0);
  EXPECT_FALSE(photo::ReadBufferFromDisk(path.c_str(), back.data(), 1));
  EXPECT_NE(photo::RemoveFile("%s", path.c_str()), 0);
}

TEST(MHDRFileTest, FormattedPathsThatDoNotFitTouchNoFile) {
  // 255 characters fit the buffer, 256 and 300 do not.
  const std::string base = TempPath("");
  // The length must not be below that of the base, or the unsigned subtraction wraps to a huge
  // count.
  const auto pathOf = [&](size_t length) { return base + std::string(length - base.size(), 'p'); };
  uint8_t byte = 1;
  for (size_t length : {size_t(256), size_t(300)}) {
    const std::string tooLong = pathOf(length);
    const std::string cut = tooLong.substr(0, 255);  // what a truncating format would name
    EXPECT_FALSE(photo::WriteBufferToDisk(&byte, 1, "%s", tooLong.c_str())) << length;
    // A format cut to 255 characters would have created this shorter name, so its absence shows
    // that the write was refused and not redirected.
    EXPECT_EQ(FileSize(cut), -1) << length;
    EXPECT_FALSE(photo::ReadBufferFromDisk(&byte, 1, "%s", tooLong.c_str()));
    EXPECT_NE(photo::RemoveFile("%s", tooLong.c_str()), 0);
  }
  const std::string fits = pathOf(255);
  ASSERT_TRUE(photo::WriteBufferToDisk(&byte, 1, "%s", fits.c_str()));
  EXPECT_EQ(FileSize(fits), 1);
  // A too-long name whose first 255 characters name an existing file leaves it alone.
  EXPECT_NE(photo::RemoveFile("%sq", fits.c_str()), 0);
  EXPECT_EQ(FileSize(fits), 1);
  EXPECT_EQ(photo::RemoveFile("%s", fits.c_str()), 0);
}

// The boundary records as the facade's callers see them.
TEST(MultiFrameHDRRecordsTest, FreshRecordsHoldTheDefaults) {
  const MultiFrameHDRSetting setting;
  EXPECT_TRUE(setting.enableAlignment);
  EXPECT_FALSE(setting.enableGhostMode);
  EXPECT_EQ(setting.masterIndex, 0);
  const int detail[4] = {50, 100, 50, 50};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(setting.detail[i], detail[i]) << i;

  const MultiFrameHDRInternalParameter p;
  struct Field {
    const char* name;
    // Every field is widened to double so that flags, integers and floats fit one table. Float
    // defaults are compared with double(0.2f) and the like, because the double 0.2 is a different
    // number. 0.5 and 2.0 are exact in both types.
    double value;
    double expected;
  } fields[] = {
      {"manualSetting", double(p.manualSetting), 0},
      {"reservedFlag1", double(p.reservedFlag1), 0},
      {"reservedFlag2", double(p.reservedFlag2), 0},
      {"fusionMethod", double(p.fusionMethod), 0},
      {"ghostFusionMethod", double(p.ghostFusionMethod), 0},
      {"reservedFlag3", double(p.reservedFlag3), 0},
      {"ghostMapSmoothRadius", double(p.ghostMapSmoothRadius), 10},
      {"intensityLow", double(p.intensityLow), 5},
      {"intensityHigh", double(p.intensityHigh), 250},
      {"curveSmoothness", double(p.curveSmoothness), 10},
      {"curveWeightType", double(p.curveWeightType), 4},
      {"radianceWeightType", double(p.radianceWeightType), 4},
      {"weightMaximum", double(p.weightMaximum), 128},
      {"weightWidth", double(p.weightWidth), double(0.2f)},
      {"weightShoulder", double(p.weightShoulder), double(0.1f)},
      {"curveModel", double(p.curveModel), 1},
      {"curveGamma", double(p.curveGamma), double(2.2f)},
      {"dropSparseJointBins", double(p.dropSparseJointBins), 1},
      {"smoothRefinedCurve", double(p.smoothRefinedCurve), 1},
      {"enableContrastCue", double(p.enableContrastCue), 1},
      {"enableSaturationCue", double(p.enableSaturationCue), 1},
      {"enableWellExposednessCue", double(p.enableWellExposednessCue), 1},
      {"enableGhostCue", double(p.enableGhostCue), 0},
      {"pyramidLevel", double(p.pyramidLevel), 0},
      {"adjustLevelBase", double(p.adjustLevelBase), 2.0},
      {"adjustCueSigma", double(p.adjustCueSigma), double(0.09f)},
      {"adjustLevelSigma", double(p.adjustLevelSigma), 0.5},
      {"wellExposednessSigma", double(p.wellExposednessSigma), double(0.2f)},
      {"previewLuminosityMode", double(p.previewLuminosityMode), 0},
      {"matchPreviewLevels", double(p.matchPreviewLevels), 1},
  };
  // Guards the table itself: adding or dropping a row means updating this number too.
  EXPECT_EQ(sizeof(fields) / sizeof(fields[0]), 30u);
  for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
}

// The records are copied with memcpy, so they must stay free of members that own something or need
// a copy constructor. The size and offset checks pin the layout, and a change that moves isoSpeed
// or grows the record fails here.
TEST(MultiFrameHDRRecordsTest, RecordsCopyByteWise) {
  MultiFrameHDRInternalParameter changed;
  changed.pyramidLevel = 7;
  changed.matchPreviewLevels = false;
  MultiFrameHDRInternalParameter copy;
  std::memcpy(&copy, &changed, sizeof(copy));
  EXPECT_EQ(copy.pyramidLevel, 7);
  EXPECT_FALSE(copy.matchPreviewLevels);
  EXPECT_EQ(copy.intensityHigh, 250);
  EXPECT_EQ(sizeof(MultiFrameHDRImagePlanar), 56u);
  EXPECT_EQ(offsetof(MultiFrameHDRImagePlanar, isoSpeed), 48u);
}

}  // namespace
