// The version-4 denoise manager end to end: which deliveries are refused,
// when a result is kept and when the run comes again, the chroma of a
// luma-only denoise, the memory cap, failed runs (FailingAlloc's
// posix_memalign), rectangles of one held result and a flat grey kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "photo/denoise/DenoiseManager.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"
#include "v4_denoise_manager_picture.h"
#include "../../../../../multiscale/tests/ThreadNumber.h"
#include "TestHarness.h"

namespace photo {
namespace {

using v4test::Picture;

// A manager holding the picture with both strengths and details given on
// the 0 ... 255 scale.
void Prepare(DenoiseManager& manager, const Picture& picture, int32_t luma, int32_t chroma, int32_t detail = 128) {
  manager.SetSourceImage(picture.Record());
  manager.SetDenoiseLumaStrength(luma);
  manager.SetDenoiseChromaStrength(chroma);
  manager.SetDenoiseLumaDetail(detail);
  manager.SetDenoiseChromaDetail(detail);
}

// An output of width x height at (x, y), every byte 0xEE until written.
struct Output {
  std::vector<uint8_t> bytes;
  DenoiseImage record;
  Output(int32_t x, int32_t y, int32_t width, int32_t height, int32_t format = 0) {
    const int32_t bpp = DenoiseBytesPerPixel(DenoisePixelFormat(format));
    bytes.assign(size_t(std::max(width, 1)) * std::max(height, 1) * bpp, 0xEE);
    record.width = width;
    record.height = height;
    record.stride = width * bpp;
    record.pixel_format = format;
    record.buffer = bytes.data();
    record.start_x = x;
    record.start_y = y;
  }
  bool AllBlack() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }
  bool Untouched() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xEE; });
  }
};

TEST(V4DenoiseManager, RefusedDeliveriesAreBlackAndFalse) {
  const Picture picture = Picture::Noisy(100, 60, 8.0, 1);
  const struct {
    const char* name;
    int32_t luma, chroma, mode, x, y, width, height;
    bool delivered;
  } cases[] = {
      {"both strengths 0", 0, 0, 0, 0, 0, 16, 16, false},
      {"black mode", 100, 100, 1, 0, 0, 16, 16, false},
      {"right edge", 100, 100, 0, 84, 0, 16, 16, true},
      {"one column past the right edge", 100, 100, 0, 85, 0, 16, 16, false},
      {"bottom edge", 100, 100, 0, 0, 44, 16, 16, true},
      {"one row past the bottom edge", 100, 100, 0, 0, 45, 16, 16, false},
      {"negative start", 100, 100, 0, -1, 0, 16, 16, false},
      {"luma only", 100, 0, 0, 0, 0, 100, 60, true},
      {"chroma only", 0, 100, 0, 0, 0, 100, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DenoiseManager manager;
    Prepare(manager, picture, c.luma, c.chroma);
    Output out(c.x, c.y, c.width, c.height);
    EXPECT_EQ(c.delivered, manager.GetDenoiseImage(out.record, c.mode));
    if (!c.delivered) {
      EXPECT_TRUE(out.AllBlack());
    }
    if (c.luma == 0 && c.chroma == 0) {
      EXPECT_EQ(0, manager.GetRunCount());
    }
  }
}

TEST(V4DenoiseManager, NothingToDeliverWritesNothing) {
  const Picture picture = Picture::Noisy(64, 32, 8.0, 2);
  DenoiseManager manager;
  Prepare(manager, picture, 100, 100);
  for (const auto& size : {std::make_pair(0, 16), std::make_pair(16, 0), std::make_pair(-4, 16)}) {
    Output out(0, 0, size.first, size.second);
    EXPECT_FALSE(manager.GetDenoiseImage(out.record, 0));
    EXPECT_TRUE(out.Untouched());
  }
  // No source pixels, no output buffer.
  Output out(0, 0, 16, 16);
  DenoiseImage noBuffer = out.record;
  noBuffer.buffer = nullptr;
  EXPECT_FALSE(manager.GetDenoiseImage(noBuffer, 0));
  DenoiseImage empty = picture.Record();
  empty.buffer = nullptr;
  manager.SetSourceImage(empty);
  EXPECT_FALSE(manager.GetDenoiseImage(out.record, 0));
  EXPECT_TRUE(out.AllBlack());
  EXPECT_EQ(0, manager.GetRunCount());
}

TEST(V4DenoiseManager, MalformedRecordsAreRefusedInsideTheirBytes) {
  // Records whose stride is shorter than a row, whose format has no known
  // size, or (luma only) whose format is not the source's: refused, and
  // nothing written past stride x height bytes.
  const Picture picture = Picture::Noisy(64, 32, 8.0, 12);
  const struct {
    const char* name;
    int32_t sourceStride, outFormat, outStride;
  } cases[] = {
      {"output stride one pixel short", 256, 0, 252},
      {"output in 16-bit with an 8-bit stride", 256, 1, 256},
      {"output format 2", 256, 2, 256},
      {"source stride one pixel short", 252, 0, 256},
      // Without a chroma strength the source's chroma is read in the
      // output's format: 8-bit rows read as 16-bit ones.
      {"luma only into another format", 256, 1, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DenoiseManager manager;
    DenoiseImage source = picture.Record();
    source.stride = c.sourceStride;
    manager.SetSourceImage(source);
    manager.SetDenoiseLumaStrength(100);
    std::vector<uint8_t> bytes(size_t(c.outStride) * 32 + 512, 0xEE);
    DenoiseImage out = source;
    out.stride = c.outStride;
    out.pixel_format = c.outFormat;
    out.buffer = bytes.data();
    EXPECT_FALSE(manager.GetDenoiseImage(out, 0));
    EXPECT_TRUE(std::all_of(bytes.begin() + size_t(c.outStride) * 32, bytes.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(0, manager.GetRunCount());
  }
}

TEST(V4DenoiseManager, AResultIsKeptUntilTheSourceOrASettingChanges) {
  // Each call after a first delivery: whether the next delivery takes the
  // held result, and whether it gives the same bytes (equal values kept,
  // the same source and settings denoise alike, whole or in rows).
  const Picture picture = Picture::Noisy(96, 64, 8.0, 3);
  using M = DenoiseManager;
  using P = const Picture&;
  const struct {
    const char* name;
    void (*act)(M&, P);
    bool kept, same;
  } cases[] = {
      {"equal luma strength", [](M& m, P) { m.SetDenoiseLumaStrength(100); }, true, true},
      {"equal chroma strength", [](M& m, P) { m.SetDenoiseChromaStrength(100); }, true, true},
      {"equal luma detail", [](M& m, P) { m.SetDenoiseLumaDetail(128); }, true, true},
      {"equal chroma detail", [](M& m, P) { m.SetDenoiseChromaDetail(128); }, true, true},
      {"equal memory limit", [](M& m, P) { m.SetDenoiseMaxMemoryUsageMB(0); }, true, true},
      {"other luma strength", [](M& m, P) { m.SetDenoiseLumaStrength(101); }, false, false},
      {"other chroma strength", [](M& m, P) { m.SetDenoiseChromaStrength(50); }, false, false},
      {"other luma detail", [](M& m, P) { m.SetDenoiseLumaDetail(0); }, false, false},
      {"other chroma detail", [](M& m, P) { m.SetDenoiseChromaDetail(255); }, false, false},
      {"other memory limit", [](M& m, P) { m.SetDenoiseMaxMemoryUsageMB(2047); }, false, true},
      {"new source", [](M& m, P p) { m.SetSourceImage(p.Record()); }, false, true},
      {"chunked source", [](M& m, P p) { m.SetSourceImageChunk(p.ChunkRecord()); }, false, true},
      {"release", [](M& m, P) { m.ReleaseBuffer(); }, false, true},
      {"reprocess", [](M& m, P) { m.SetNeedReprocess(); }, false, true},
      {"same whole record", [](M& m, P) { m.SetDenoiseParameter(m.GetDenoiseParameter()); }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DenoiseManager manager;
    Prepare(manager, picture, 100, 100);
    Output first(0, 0, 96, 64), again(0, 0, 96, 64);
    ASSERT_TRUE(manager.GetDenoiseImage(first.record, 0));
    c.act(manager, picture);
    EXPECT_EQ(!c.kept, manager.NeedReprocess());
    ASSERT_TRUE(manager.GetDenoiseImage(again.record, 0));
    EXPECT_EQ(c.kept ? 1 : 2, manager.GetRunCount());
    if (c.same) {
      EXPECT_EQ(first.bytes, again.bytes);
    }
  }
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

TEST(V4DenoiseManager, ChromaStrengthDecidesTheChromaOfTheDelivery) {
  // Luma noise on chroma that changes every pixel: the luma-only delivery
  // keeps the source's own chroma at full resolution; with a chroma
  // strength it is the denoised, half-resolution chroma.
  const Picture picture = Picture::ChromaStripes(128, 96, 10.0, 5);
  Output lumaOnly(0, 0, 128, 96), both(0, 0, 128, 96);
  DenoiseManager manager;
  Prepare(manager, picture, 150, 0);
  ASSERT_TRUE(manager.GetDenoiseImage(lumaOnly.record, 0));
  manager.SetDenoiseChromaStrength(150);
  ASSERT_TRUE(manager.GetDenoiseImage(both.record, 0));

  const auto chromaError = [&](const Output& out) {
    double worst = 0;
    for (int32_t y = 0; y < 96; ++y)
      for (int32_t x = 0; x < 128; ++x) {
        const auto s = v4test::ToYCbCr(picture.Pixel(x, y)), o = v4test::ToYCbCr(out.bytes.data() + (y * 128 + x) * 4);
        worst = std::max({worst, std::fabs(s[1] - o[1]), std::fabs(s[2] - o[2])});
      }
    return worst;
  };
  EXPECT_LE(chromaError(lumaOnly), 3.0);
  EXPECT_GT(chromaError(both), 10.0);
  // The luma is denoised either way.
  const double noisy = v4test::LumaErrorAgainstClean(picture, picture.bytes.data());
  EXPECT_LT(v4test::LumaErrorAgainstClean(picture, lumaOnly.bytes.data()), 0.7 * noisy);
}

TEST(V4DenoiseManager, MemoryLimitCapsTheMemoryManager) {
  const struct {
    int32_t megabytes;
    uint64_t cap;
  } cases[] = {
      {300, 300000000ull}, {-1, 18446744073709ull * 1000000ull}, {0, 0}, {2047, 2047000000ull},
  };
  DenoiseManager manager;
  for (const auto& c : cases) {
    manager.SetDenoiseMaxMemoryUsageMB(c.megabytes);
    EXPECT_EQ(c.cap, engutil::g_memory_manager.GetMaxMemorySize()) << c.megabytes;
  }
  const DenoiseManager fresh;
  EXPECT_EQ(2147483647, fresh.GetUnitSize());
  EXPECT_EQ(2047 * 29000 - 1290000, manager.GetUnitSize());
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

bool PictureSized(size_t size) { return size >= 96 * 64; }

TEST(V4DenoiseManager, AFailedRunIsBlackUntilTheNextSource) {
  const Picture picture = Picture::Noisy(96, 64, 8.0, 6);
  // The first and second picture-sized allocations (the source's YV12 copy,
  // the result), then single calls of every size through the run.
  const struct {
    int calls;
    failalloc::SizeFilter counts;
  } cases[] = {{0, PictureSized}, {1, PictureSized}, {0, nullptr}, {2, nullptr}, {7, nullptr}, {25, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.calls << (c.counts ? " picture-sized" : " any"));
    DenoiseManager manager;
    Prepare(manager, picture, 100, 100);
    engutil::g_memory_manager.FreeUnused();
    Output out(0, 0, 96, 64);
    failalloc::FailAfter(c.calls, c.counts);
    const bool delivered = manager.GetDenoiseImage(out.record, 0);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    if (c.counts) {
      ASSERT_TRUE(failed);
    }
    if (!failed) continue;
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(out.AllBlack());
    // Still failed, with memory to spare, until the source comes again.
    Output retry(0, 0, 96, 64);
    EXPECT_FALSE(manager.GetDenoiseImage(retry.record, 0));
    manager.SetSourceImage(picture.Record());
    EXPECT_TRUE(manager.GetDenoiseImage(retry.record, 0));
  }
}

TEST(V4DenoiseManager, AnotherFailureDoesNotBlackThisManager) {
  const Picture picture = Picture::Noisy(96, 64, 8.0, 7);
  DenoiseManager failing, other;
  Prepare(failing, picture, 100, 100);
  Prepare(other, picture, 100, 100);
  engutil::g_memory_manager.FreeUnused();
  Output out(0, 0, 96, 64);
  failalloc::FailAfter(0, PictureSized);
  EXPECT_FALSE(failing.GetDenoiseImage(out.record, 0));
  failalloc::FailNone();
  // The engine-wide flag stays raised, as after any failure elsewhere.
  ASSERT_TRUE(engutil::g_memory_manager.bMemoryAllocationFailed);
  EXPECT_TRUE(other.GetDenoiseImage(out.record, 0));
  failing.ReleaseBuffer();
  EXPECT_TRUE(failing.GetDenoiseImage(out.record, 0));
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
}

TEST(V4DenoiseManager, RectanglesOfOneResultMatchTheWholeDelivery) {
  VX_SKIP_UNDER_TSAN();
  const Picture picture = Picture::Noisy(3000, 2000, 10.0, 8);
  DenoiseManager manager;
  Prepare(manager, picture, 150, 150);
  manager.SetDenoiseMaxMemoryUsageMB(200);
  Output whole(0, 0, 3000, 2000);
  ASSERT_TRUE(manager.GetDenoiseImage(whole.record, 0));
  int32_t gw = 0, gh = 0;
  manager.GetLastGridSize(gw, gh);
  EXPECT_LT(gw * int64_t(gh), 3008 * 2000);  // several units
  std::vector<uint8_t> tiled(whole.bytes.size(), 0xEE);
  for (int32_t y = 0; y < 2000; y += 256)
    for (int32_t x = 0; x < 3000; x += 256) {
      DenoiseImage tile = whole.record;
      tile.width = std::min(256, 3000 - x);
      tile.height = std::min(256, 2000 - y);
      tile.start_x = x;
      tile.start_y = y;
      tile.buffer = tiled.data() + (size_t(y) * 3000 + x) * 4;
      ASSERT_TRUE(manager.GetDenoiseImage(tile, 0)) << x << ", " << y;
    }
  EXPECT_EQ(1, manager.GetRunCount());
  EXPECT_TRUE(whole.bytes == tiled);
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

TEST(V4DenoiseManager, UnitsUnderTheLimitDenoiseAsOneUnit) {
  VX_SKIP_UNDER_TSAN();
  const Picture picture = Picture::Noisy(4000, 3000, 10.0, 9);
  const double noisy = v4test::Psnr(picture, picture.bytes.data());
  double psnr[2] = {0, 0};
  for (int limited = 0; limited < 2; ++limited) {
    DenoiseManager manager;
    Prepare(manager, picture, 150, 150);
    if (limited) manager.SetDenoiseMaxMemoryUsageMB(200);
    Output out(0, 0, 4000, 3000);
    ASSERT_TRUE(manager.GetDenoiseImage(out.record, 0));
    int32_t gw = 0, gh = 0;
    manager.GetLastGridSize(gw, gh);
    EXPECT_EQ(limited ? 2048 : 4000, gw);
    EXPECT_EQ(limited ? 2048 : 3008, gh);
    psnr[limited] = v4test::Psnr(picture, out.bytes.data());
  }
  std::printf("PSNR against the clean picture: noisy %.2f dB, one unit %.2f dB, 2048 x 2048 units %.2f dB\n", noisy,
              psnr[0], psnr[1]);
  EXPECT_GT(psnr[0], noisy + 3.0);
  // The seams cost next to nothing (without the chroma's local contrast
  // match both runs agree to 0.01 dB); the match's regions follow the
  // unit's area, so the chroma of the two runs is matched on regions of
  // other sizes.
  EXPECT_LT(std::fabs(psnr[0] - psnr[1]), 0.5);
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

// A flat grey has no noise to take: it comes back exactly as it went in,
// edges included, at the strengths and with the stages a noise task uses.
// The greys are those whose low band the later levels returned a unit of
// 1/16 level low (taken toward zero), which the dithered 8-bit restore made
// one level darker in some pixels, and the ends of the range. One worker:
// the sum of a flat band does not depend on how its rows are shared, and a
// run of this small picture on many workers costs mostly their hand-offs.
TEST(V4DenoiseManager, FlatGreyComesBackUnchanged) {
  const multiscale_test::ThreadNumber oneWorker(1);
  DenoiseManager manager;
  for (const int grey : {0, 1, 3, 6, 7, 8, 16, 20, 24, 30, 31, 32, 48, 64, 81, 91, 99, 110, 128, 145, 212, 215, 220,
                         223, 231, 254, 255}) {
    SCOPED_TRACE(grey);
    Picture picture = Picture::Noisy(64, 48, 0.0, 1);
    for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = i % 4 == 3 ? 255 : uint8_t(grey);
    Prepare(manager, picture, 153, 153);
    Output out(0, 0, 64, 48);
    ASSERT_TRUE(manager.GetDenoiseImage(out.record, 0));
    int changed = 0;
    for (size_t i = 0; i < out.bytes.size(); ++i)
      if (i % 4 != 3 && out.bytes[i] != grey) ++changed;
    EXPECT_EQ(changed, 0);
  }
}

}  // namespace
}  // namespace photo
