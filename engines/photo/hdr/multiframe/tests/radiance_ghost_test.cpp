/*
 * Checks the ghost-aware merge of bracketed 8-bit frames bottom up: first the level mapping
 * between two frames, then the ghost value of a pixel, then the accumulation that ghost values
 * weight, and last the finishing step and a whole scene with a moved object. A frame and a
 * reference yield two level tables, the tables and exposure times yield a ghost map, and the map
 * scales what the frame adds to the radiance and weight sums. Those sums live in the recover
 * object and carry over from one merged frame to the next, until GhostRemoval turns them into RGBE
 * planes and releases them. Expected values come from an external Python model, from hand-worked
 * cases, or from the plain merge run on the same input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "RadianceFrames.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using namespace radiance_test;
using Parameter = MultiFrameHDRInternalParameter;
// Mapping tables hold this many entries per channel, and level m sits at entry m + 1: level 0 at
// entry 1, level 255 at entry 256. Entry 0 lies in front of level 0, so a look at the level below
// 0 still lands inside the channel's part.
constexpr int kEntries = RadianceRecover::kMapEntries;

// An object sized for `width` x `height` and the given exposure times, with
// the straight-line curves and cleared sums.
std::unique_ptr<RadianceRecover> Prepared(int threads, int width, int height, const std::vector<float>& times,
                                          int wellExposed = 0, Parameter parameter = {}) {
  // The frame count goes to Initialize before SetExposure fills the indices 0 to count - 1. The
  // sums are cleared last, so the first merge of a test starts from zero totals.
  auto recover = RecoverWithThreads(threads);
  recover->SetInternalParameter(parameter);
  recover->Initialize(width, height, int(times.size()));
  recover->SetWellExposureIndex(wellExposed);
  for (size_t i = 0; i < times.size(); ++i) recover->SetExposure(int(i), times[i]);
  Curves curves;
  recover->SetInverseCameraCurve(curves.pointers);
  recover->ClearRadianceMapSum();
  return recover;
}

// A ghost map of the object's own, released with the object.
void GiveGhostMap(RadianceRecover& recover) {
  // Tests that call the map functions directly need a map in place beforehand. The old pointer is
  // overwritten without being freed, so call this only while ghostMap is null. Rows lie stride
  // bytes apart, hence stride times height rather than width times height.
  recover.ghostMap =
      static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(recover.stride) * recover.height, 32));
}

// Copies the rows without the padding between width and stride, whose bytes carry no result. In
// the returned vector pixel (x, y) is at y * width + x, not at y * stride + x.
std::vector<uint8_t> GhostRows(const RadianceRecover& recover) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < recover.height; ++y)
    rows.insert(rows.end(), recover.ghostMap + y * recover.stride, recover.ghostMap + y * recover.stride + recover.width);
  return rows;
}

// ---- level mapping ----

// Both tables against the model's global search, on frames whose levels
// leave gaps and reach below and above the clamps.
TEST(GhostMapping, TablesMatchTheModel) {
  constexpr int kWidth = 40, kHeight = 25, kCount = kWidth * kHeight;
  Parameter narrow;
  narrow.intensityLow = 20;
  narrow.intensityHigh = 200;
  for (const Parameter& parameter : {Parameter{}, narrow}) {
    SCOPED_TRACE(testing::Message() << "clamps " << parameter.intensityLow << " ... " << parameter.intensityHigh);
    auto recover = Prepared(3, kWidth, kHeight, {1.0f, 0.5f}, 0, parameter);
    Planar image(kWidth, kHeight, photo::MHDRFormat8U), reference(kWidth, kHeight, photo::MHDRFormat8U);
    // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
    std::mt19937 random(161);
    std::uniform_int_distribution<int> any(0, 255);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const int a = any(random), b = any(random);
          // Integer division drops the remainder before multiplying back. For a = 100, a * a / 255
          // is 39, which gives 39, 38 and 39 in channels 0, 1 and 2; channel 1 never holds an odd
          // level, channel 2 only multiples of 3.
          image.At8(c, x, y) = uint8_t(a * a / 255 / (c + 1) * (c + 1));  // dark-heavy, gaps of c + 1
          // For b = 200 this is 255 - 156 = 99, and clearing the lowest bit makes it 98.
          reference.At8(c, x, y) = uint8_t((255 - b * b / 255) & ~1);  // bright-heavy, even
        }
    uint8_t toImage[3 * kEntries], toReference[3 * kEntries];
    recover->GetPixelValueMapping(image.image, 1.0f, reference.image, 0.5f, toImage, toReference);

    // The process id keeps test processes that run at the same time from writing to each other's
    // files.
    const std::string stem = testing::TempDir() + "ghost_mapping_" + std::to_string(getpid());
    const std::string in = stem + "_in.txt", out = stem + "_out.txt";
    {
      // The inner scope closes the stream, so the data is flushed to disk before the script opens
      // the file.
      std::ofstream file(in);
      // The layout is a contract with the script: both clamps and the pixel count, then for each
      // channel the image's pixels followed by the reference's, row by row without padding.
      file << parameter.intensityLow << " " << parameter.intensityHigh << " " << kCount << "\n";
      for (int c = 0; c < 3; ++c)
        for (Planar* frame : {&image, &reference})
          for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) file << int(frame->At8(c, x, y)) << " ";
    }
    const std::string command = std::string("/usr/bin/python3 ") + VX_GHOST_MAPPING_MODEL + " " + in + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream result(out);
    // The script's output is read as one running sequence: the whole reference-to-image table
    // first, then image-to-reference, each by channel and entry. Swapping these loops would
    // compare unrelated numbers.
    for (const uint8_t* table : {toImage, toReference})
      for (int c = 0; c < 3; ++c)
        for (int e = 0; e < kEntries; ++e) {
          // Once the output has run out, the extraction leaves -1 in place. No table byte equals
          // that, so a missing or short file fails instead of passing.
          int expected = -1;
          result >> expected;
          ASSERT_EQ(int(table[c * kEntries + e]), expected)
              << (table == toImage ? "reference to image" : "image to reference") << " channel " << c << " entry "
              << e;
        }
    // Reached only when all entries match: a failed ASSERT returns from the test earlier and
    // leaves both files for inspection.
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// With the defaults levels 0 ... 5 count as 5 and 250 ... 255 as 250;
// bounds outside 0 ... 255 keep to the histogram's bins.
TEST(GhostMapping, HistogramsCountClampedLevels) {
  struct Case {
    int low, high;
    int clampedLow, clampedHigh;
  };
  for (const Case& c : {Case{5, 250, 5, 250}, Case{-20, 300, 0, 255}, Case{0, 255, 0, 255}}) {
    SCOPED_TRACE(testing::Message() << c.low << " ... " << c.high);
    Parameter parameter;
    parameter.intensityLow = c.low;
    parameter.intensityHigh = c.high;
    auto recover = Prepared(1, 256, 1, {1.0f}, 0, parameter);
    Planar image(256, 1, photo::MHDRFormat8U), reference(256, 1, photo::MHDRFormat8U);
    for (int x = 0; x < 256; ++x) {
      // The levels go into channel 1 because that is the channel counted below. The reference
      // holds the same 256 levels in reverse order, so both histograms must come out equal.
      image.At8(1, x, 0) = uint8_t(x);
      reference.At8(1, x, 0) = uint8_t(255 - x);
    }
    int32_t imageCounts[256] = {}, referenceCounts[256] = {};
    recover->CollectIntensityHistogram(image.image, reference.image, imageCounts, referenceCounts, 1, 0, 1);
    for (int v = 0; v < 256; ++v) {
      // Levels outside the clamps move to the clamp's own bin, so none is lost. With 5 and 250,
      // bin 5 collects levels 0 to 5, which is 5 + 1 = 6, and bin 250 collects 250 to 255, which
      // is 256 - 250 = 6. With 0 and 255 each bin holds 1.
      const int expected = v < c.clampedLow || v > c.clampedHigh ? 0
                           : v == c.clampedLow                   ? c.clampedLow + 1
                           : v == c.clampedHigh                  ? 256 - c.clampedHigh
                                                                 : 1;
      ASSERT_EQ(imageCounts[v], expected) << v;
      ASSERT_EQ(referenceCounts[v], expected) << v;
    }
  }
}

// ---- the ghost value of one pixel ----

// Tables that shift every level: entry m + 1 = m + shift, clamped.
void ShiftedTable(uint8_t* table, const int shift[3]) {
  // With a shift of 44, level 100 is read at entry 101 and gives 144, while level 250 would give
  // 294 and is held at 255. Entry 0 repeats the value of level 0, so the neighbour below it adds
  // no new level.
  for (int c = 0; c < 3; ++c) {
    for (int m = 0; m < 256; ++m) table[c * kEntries + m + 1] = uint8_t(std::clamp(m + shift[c], 0, 255));
    table[c * kEntries] = table[c * kEntries + 1];
  }
}

TEST(GhostMap, PixelValuesFromMismatchAndOrder) {
  struct Case {
    const char* name;
    uint8_t image[3], reference[3];
    // The shifts decide whether the two pixels agree. Image 102 with shift -2 maps to the
    // reference's 100, and 100 with shift 2 maps back to 102, so there is no mismatch and only the
    // order against the exposure times is left to judge: brighter is plausible with the longer
    // time, not with the shorter. A mismatch case leaves both pixels at 100 and shifts one table
    // instead; a shift of 44 counts as 42, one of 43 as 41.
    int imageToReferenceShift[3], referenceToImageShift[3];
    float imageTime;  // against the reference's 1
    int expected;
  };
  const Case cases[] = {
      {"consistent", {100, 100, 100}, {100, 100, 100}, {0, 0, 0}, {0, 0, 0}, 1.0f, 0},
      // a + b = 42 in one channel: D = 1764, M below ln 10^-10.
      {"mismatch of 42", {100, 100, 100}, {100, 100, 100}, {44, 0, 0}, {0, 0, 0}, 1.0f, 255},
      {"mismatch of 41", {100, 100, 100}, {100, 100, 100}, {43, 0, 0}, {0, 0, 0}, 1.0f, 228},
      {"mismatch of 41 the other way", {100, 100, 100}, {100, 100, 100}, {0, 0, 0}, {0, 43, 0}, 1.0f, 228},
      // Two levels brighter although shorter: O = 12, M = -5.33.
      {"brighter and shorter", {102, 102, 102}, {100, 100, 100}, {-2, -2, -2}, {2, 2, 2}, 0.5f, 105},
      {"brighter and longer", {102, 102, 102}, {100, 100, 100}, {-2, -2, -2}, {2, 2, 2}, 2.0f, 0},
      {"darker and longer", {98, 98, 98}, {100, 100, 100}, {2, 2, 2}, {-2, -2, -2}, 2.0f, 105},
      {"darker and shorter", {98, 98, 98}, {100, 100, 100}, {2, 2, 2}, {-2, -2, -2}, 0.5f, 0},
      // Unclamped, 0 against 5 would mismatch (about 16).
      {"below the low clamp", {0, 3, 5}, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}, 1.0f, 0},
      {"above the high clamp", {255, 252, 250}, {250, 250, 250}, {0, 0, 0}, {0, 0, 0}, 1.0f, 0},
  };
  auto recover = Prepared(1, 1, 1, {1.0f});
  GiveGhostMap(*recover);
  for (const Case& c : cases) {
    Planar image(1, 1, photo::MHDRFormat8U), reference(1, 1, photo::MHDRFormat8U);
    for (int ch = 0; ch < 3; ++ch) {
      image.At8(ch, 0, 0) = c.image[ch];
      reference.At8(ch, 0, 0) = c.reference[ch];
    }
    uint8_t toImage[3 * kEntries], toReference[3 * kEntries];
    // toReference is looked up by the image's level and toImage by the reference's. The case that
    // mismatches "the other way" shifts only toImage, so it fails if that table is ignored.
    ShiftedTable(toReference, c.imageToReferenceShift);
    ShiftedTable(toImage, c.referenceToImageShift);
    recover->ConstructGhostMap(image.image, c.imageTime, reference.image, 1.0f, toImage, toReference, 0, 1);
    EXPECT_EQ(int(recover->ghostMap[0]), c.expected) << c.name;
  }

  // Clamps of 0 and 255: the neighbours of levels 0 and 255 stay inside
  // the tables' 257 entries.
  Parameter full;
  full.intensityLow = 0;
  full.intensityHigh = 255;
  auto wide = Prepared(1, 2, 1, {1.0f}, 0, full);
  GiveGhostMap(*wide);
  Planar ends(2, 1, photo::MHDRFormat8U);
  for (int ch = 0; ch < 3; ++ch) {
    ends.At8(ch, 0, 0) = 0;
    ends.At8(ch, 1, 0) = 255;
  }
  const int none[3] = {0, 0, 0};
  uint8_t identity[3 * kEntries];
  ShiftedTable(identity, none);
  wide->ConstructGhostMap(ends.image, 1.0f, ends.image, 1.0f, identity, identity, 0, 1);
  EXPECT_EQ(wide->ghostMap[0], 0);
  EXPECT_EQ(wide->ghostMap[1], 0);
}

// ---- the reference against itself ----

constexpr int kSceneWidth = 48;
// Sums, maps and RGBE planes of this scene are compared over 48 by 40 pixels only; the stride may
// be larger.
constexpr int kSceneHeight = 40;
// Frame 0 is the longest exposure, the master has time 1 and frame 2 is the shortest.
// SameMapsAtAnyWorkerCount repeats 4 and 1 as literals, so a change here has to be made there too.
const std::vector<float> kSceneTimes = {4.0f, 1.0f, 0.25f};
constexpr int kMaster = 1;
// The square that moved in frame 0.
constexpr int kSquareX = 20, kSquareY = 16, kSquareSide = 8;

// Half-open on both axes: x from 20 to 27 and y from 16 to 23 are inside.
bool InSquare(int x, int y) {
  return x >= kSquareX && x < kSquareX + kSquareSide && y >= kSquareY && y < kSquareY + kSquareSide;
}

// A ramp that the master frame records at levels of about 80 ... 170.
double Background(int c, int x, int y) {
  // s runs from 0 at the first pixel to exactly 1 at the last, 1919 / 1919, so the logarithm of
  // channel 0 climbs row after row from -1.4 to 1.3.
  const double s = double(y * kSceneWidth + x) / double(kSceneWidth * kSceneHeight - 1);
  return std::exp(-1.4 + 2.7 * s + 0.03 * c);
}

// The three brackets; with `moved`, frame 0 sees a dark object at the
// square.
std::vector<std::unique_ptr<Planar>> Brackets(bool moved) {
  std::vector<std::unique_ptr<Planar>> frames;
  for (size_t i = 0; i < kSceneTimes.size(); ++i) {
    frames.push_back(std::make_unique<Planar>(kSceneWidth, kSceneHeight, photo::MHDRFormat8U));
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          // The object's radiance is about 0.03. The darkest background pixel of the square, at
          // (20, 16), has s of about 0.41 and a radiance of about 0.75, some 25 times more, so
          // frame 0 clearly contradicts the master there.
          const double radiance = moved && i == 0 && InSquare(x, y) ? std::exp(-3.5) : Background(c, x, y);
          frames[i]->At8(c, x, y) = Level(c, radiance, kSceneTimes[i]);
        }
  }
  return frames;
}

// Compares bits, not values: 0.0 and -0.0 count as different, and there is no tolerance. The
// stride of one object serves both arrays, so both must belong to objects of the same size.
bool SameFloats(const float* a, const float* b, const RadianceRecover& recover) {
  for (int y = 0; y < recover.height; ++y)
    if (std::memcmp(a + y * recover.stride, b + y * recover.stride, recover.width * sizeof(float)) != 0) return false;
  return true;
}

// A ghost value of 0 means a confidence of 255 / 255 = 1, so the ghost-weighted sums must equal
// the plain ones bit for bit. Mapping, map, sums and encoded bytes are checked in that order, so
// the first failure points to the stage that diverged.
TEST(GhostFreeMerge, TheReferenceAgainstItselfIsThePlainMerge) {
  auto frames = Brackets(false);
  MHDRImagePlanar* master = frames[kMaster]->image;
  auto ghostFree = Prepared(3, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);
  auto plain = Prepared(3, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);

  uint8_t toImage[3 * kEntries], toReference[3 * kEntries];
  ghostFree->GetPixelValueMapping(master, 1.0f, master, 1.0f, toImage, toReference);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x) {
        const int level = master->planes[c][y * master->stride + x];
        // Only levels that occur in the master are looked up; what the tables hold for absent
        // levels is not tested here.
        ASSERT_EQ(toImage[c * kEntries + level + 1], level) << c;
        ASSERT_EQ(toReference[c * kEntries + level + 1], level) << c;
      }
  GiveGhostMap(*ghostFree);
  ghostFree->ConstructGhostMapMultiThread(master, 1.0f, master, 1.0f, toImage, toReference);
  for (uint8_t g : GhostRows(*ghostFree)) ASSERT_EQ(g, 0);
  // Memory from AlignedMalloc goes back through AlignedFree, and the pointer is cleared so that
  // neither the merge below nor the object's release meets freed memory.
  engutil::g_memory_manager.AlignedFree(ghostFree->ghostMap);
  ghostFree->ghostMap = nullptr;

  ghostFree->SetSourceForGhostFree(master, kMaster, master, kMaster);
  EXPECT_EQ(ghostFree->ghostMap, nullptr);
  plain->SetSrcImageForResult(master, kMaster, master, kMaster);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(SameFloats(ghostFree->radianceMapSum[c], plain->radianceMapSum[c], *plain)) << c;
    EXPECT_TRUE(SameFloats(ghostFree->fallbackRadiance[c], plain->fallbackRadiance[c], *plain)) << c;
  }
  EXPECT_TRUE(SameFloats(ghostFree->weightTotal, plain->weightTotal, *plain));
  EXPECT_TRUE(SameFloats(ghostFree->pixelWeightTotal, plain->pixelWeightTotal, *plain));

  // GhostRemoval normalises and encodes in one call, so the plain object needs both steps before
  // the planes can be compared.
  ghostFree->GhostRemoval();
  plain->NormalizeRadianceMapMultiThread();
  plain->ConvertToRGBE();
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < kSceneHeight; ++y)
      ASSERT_EQ(std::memcmp(ghostFree->rgbePlanes[p] + y * plain->stride, plain->rgbePlanes[p] + y * plain->stride,
                            kSceneWidth),
                0)
          << "plane " << p;
}

// ---- ghost-weighted accumulation ----

// Three pixels with ghost values 255, 0 and 128, merged after a plain frame.
TEST(GhostFreeMerge, GhostsAreLeftOutOrWeightedByConfidence) {
  const uint8_t ghosts[3] = {255, 0, 128};
  // The reference levels lie on both sides of 127: channels 0 and 2 may take a new fallback,
  // channel 1 with 100 must keep its old one.
  const uint8_t first[3] = {100, 110, 120}, second[3] = {130, 140, 150}, referenceLevels[3] = {200, 100, 130};
  auto recover = Prepared(1, 3, 1, {1.0f, 0.5f});
  Planar a(3, 1, photo::MHDRFormat8U), b(3, 1, photo::MHDRFormat8U), reference(3, 1, photo::MHDRFormat8U);
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) {
      a.At8(c, x, 0) = first[c];
      b.At8(c, x, 0) = second[c];
      reference.At8(c, x, 0) = referenceLevels[c];
    }
  // A plain frame first puts nonzero values into the sums. They are saved below so that the second
  // frame's contribution can be told apart from them.
  recover->SetSrcImageForResult(a.image, 0, reference.image, 0);
  float sum[3][3], fallback[3][3], total[3], pixelTotal[3];
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 3; ++c) {
      sum[c][x] = recover->radianceMapSum[c][x];
      fallback[c][x] = recover->fallbackRadiance[c][x];
    }
    total[x] = recover->weightTotal[x];
    pixelTotal[x] = recover->pixelWeightTotal[x];
  }
  GiveGhostMap(*recover);
  // The ghost values are written by hand, so this tests the accumulation alone, whatever the map
  // construction would produce.
  std::memcpy(recover->ghostMap, ghosts, 3);
  float logTable[3 * 256];
  // Log radiance is the curve's log exposure minus the log of the time; for 0.5 that adds 0.693
  // and doubles the radiance. Unlike the mapping tables, this one has 256 entries per channel and
  // no extra entry in front.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) logTable[c * 256 + v] = float(CurvePoint(c, v)) - std::log(0.5f);
  recover->ConstructGhostFreeRadianceMapMultiThread(b.image, 0.5f, reference.image, 1.0f, logTable);

  // Level 140 weighs 128 x 107 / 120; 0.5 against the best-exposed 1
  // weighs 0.5^0.1.
  const double w = 128.0 * 107.0 / 120.0, f = std::pow(0.5, 0.1);
  for (int x = 0; x < 3; ++x) {
    SCOPED_TRACE(testing::Message() << "ghost " << int(ghosts[x]));
    // Exact equality, because the pixel has to be skipped, not added with weight 0:
    // pixelWeightTotal takes the weight without the ghost factor and would still grow by about
    // 114.
    if (ghosts[x] == 255) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(recover->radianceMapSum[c][x], sum[c][x]);
        EXPECT_EQ(recover->fallbackRadiance[c][x], fallback[c][x]);
      }
      EXPECT_EQ(recover->weightTotal[x], total[x]);
      EXPECT_EQ(recover->pixelWeightTotal[x], pixelTotal[x]);
      continue;
    }
    // w is about 114.1 and f about 0.933. Ghost 0 gives a weight of about 106.5; ghost 128 has a
    // confidence of 127 / 255 = 0.498 and gives about 53.0. pixelWeightTotal grows by the full
    // 114.1 in both cases.
    const double weight = f * (255.0 - ghosts[x]) / 255.0 * w;
    EXPECT_NEAR(recover->weightTotal[x], total[x] + weight, 1e-3);
    EXPECT_NEAR(recover->pixelWeightTotal[x], pixelTotal[x] + w, 1e-3);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(recover->radianceMapSum[c][x], sum[c][x] + logTable[c * 256 + second[c]] * weight, 1e-3) << c;
      // The second frame's estimate is the larger one: kept where the
      // reference is above 127.
      const double estimate = std::exp(double(logTable[c * 256 + second[c]]));
      // Precondition of the check below: if the new estimate were not larger than the old
      // fallback, keeping and replacing could not be told apart.
      ASSERT_GT(estimate, fallback[c][x]);
      const double expected = referenceLevels[c] > 127 ? estimate : fallback[c][x];
      EXPECT_NEAR(recover->fallbackRadiance[c][x], expected, expected * 1e-6) << c;
    }
  }
}

// A pixel that every merged frame shows far from the (unmerged) reference
// gets no fallback and no weight: radiance 0, bytes 0, 0, 0, 0.
TEST(GhostFreeMerge, APixelExcludedEverywhereEncodesAsZero) {
  constexpr int kWidth = 32, kOdd = 7;
  auto recover = Prepared(2, kWidth, 1, {1.0f, 1.0f, 1.0f});
  Planar reference(kWidth, 1, photo::MHDRFormat8U), a(kWidth, 1, photo::MHDRFormat8U), b(kWidth, 1, photo::MHDRFormat8U);
  for (int x = 0; x < kWidth; ++x)
    for (int c = 0; c < 3; ++c) {
      // The ramp runs from 60 to 184. At the odd pixel the reference has 60 + 28 = 88 while both
      // frames show 240, although all exposure times are equal.
      reference.At8(c, x, 0) = uint8_t(60 + 4 * x);
      a.At8(c, x, 0) = b.At8(c, x, 0) = x == kOdd ? 240 : uint8_t(60 + 4 * x);
    }
  recover->SetSourceForGhostFree(a.image, 1, reference.image, 0);
  recover->SetSourceForGhostFree(b.image, 2, reference.image, 0);
  EXPECT_EQ(recover->weightTotal[kOdd], 0.0f);
  EXPECT_EQ(recover->pixelWeightTotal[kOdd], 0.0f);
  recover->GhostRemoval();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(recover->rgbePlanes[p][kOdd], 0) << p;
  // The lowest radiance of the picture is the excluded pixel's 0; it is not left out of the range.
  EXPECT_EQ(recover->minRadiance, 0.0f);
  for (int x = 0; x < kWidth; ++x)
    if (x != kOdd) {
      // In RGBE a zero exponent byte stands for black, so a positive one shows that the neighbours
      // did receive radiance.
      EXPECT_GT(recover->rgbePlanes[3][x], 0) << x;
    }
}

// ---- finishing ----

TEST(GhostRemoval, FinishesOnceAndNotAfterANormalisation) {
  auto frames = Brackets(false);
  auto recover = Prepared(2, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);
  for (int i = 0; i < 3; ++i) recover->SetSourceForGhostFree(frames[i]->image, i, frames[kMaster]->image, kMaster);
  recover->GhostRemoval();
  EXPECT_TRUE(recover->radianceReady);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(recover->radianceMapSum[c], nullptr);
    EXPECT_EQ(recover->fallbackRadiance[c], nullptr);
  }
  EXPECT_EQ(recover->weightTotal, nullptr);
  EXPECT_EQ(recover->pixelWeightTotal, nullptr);
  // Copied out before the second call, which would otherwise be compared with its own output. By
  // then the sums are null, so that call has to return without reading them.
  const std::vector<uint8_t> exponents(recover->rgbePlanes[3], recover->rgbePlanes[3] + kSceneWidth);
  const float lowest = recover->minRadiance, highest = recover->maxRadiance;
  recover->GhostRemoval();
  EXPECT_EQ(std::vector<uint8_t>(recover->rgbePlanes[3], recover->rgbePlanes[3] + kSceneWidth), exponents);
  EXPECT_EQ(recover->minRadiance, lowest);
  EXPECT_EQ(recover->maxRadiance, highest);

  // Normalised by hand first: neither encoded nor released.
  auto normalised = Prepared(2, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);
  normalised->SetSourceForGhostFree(frames[kMaster]->image, kMaster, frames[kMaster]->image, kMaster);
  normalised->NormalizeRadianceMapMultiThread();
  // The marker bytes are written after the normalisation and just before GhostRemoval, so an
  // encoding pass would overwrite them.
  for (int p = 0; p < 4; ++p) std::memset(normalised->rgbePlanes[p], 0x5A, size_t(normalised->stride) * kSceneHeight);
  normalised->GhostRemoval();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(normalised->rgbePlanes[p][0], 0x5A) << p;
  EXPECT_NE(normalised->radianceMapSum[0], nullptr);
  EXPECT_NE(normalised->weightTotal, nullptr);
}

// The parameter acts as the drop per pixel of city-block distance, so a larger value gives a
// narrower halo. With 10, a distance of 5 leaves 205, 25 leaves 5, and 26 is already held at 0.
// The reach of 25 exceeds the distance to all four borders, so the borders are covered too. Zero
// and negative values leave the map as it was.
TEST(GhostSmoothing, BoundaryGradientOfTheRadius) {
  constexpr int kWidth = 40, kHeight = 30, kX = 17, kY = 12;
  for (int radius : {10, 0, -3}) {
    Parameter parameter;
    parameter.ghostMapSmoothRadius = radius;
    auto recover = Prepared(1, kWidth, kHeight, {1.0f}, 0, parameter);
    std::vector<uint8_t> map(size_t(recover->stride) * kHeight, 0);
    map[kY * recover->stride + kX] = 255;
    recover->SmoothGhostMap(map.data(), recover->stride);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int distance = std::abs(x - kX) + std::abs(y - kY);
        const int expected = radius > 0 ? std::max(255 - radius * distance, 0) : distance == 0 ? 255 : 0;
        ASSERT_EQ(int(map[y * recover->stride + x]), expected) << "radius " << radius << " at " << x << "," << y;
      }
  }
}

// ---- a moving object ----

std::unique_ptr<RadianceRecover> MergedScene(int threads, bool ghostFree) {
  // Returns the object normalised but not encoded: radianceMapSum then holds radiances instead of
  // weighted sums, and it is still allocated. Callers that want bytes call ConvertToRGBE
  // themselves.
  auto frames = Brackets(true);
  auto recover = Prepared(threads, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);
  for (int i = 0; i < 3; ++i)
    if (ghostFree)
      recover->SetSourceForGhostFree(frames[i]->image, i, frames[kMaster]->image, kMaster);
    else
      recover->SetSrcImageForResult(frames[i]->image, i, frames[kMaster]->image, kMaster);
  recover->NormalizeRadianceMapMultiThread();
  return recover;
}

TEST(GhostFreeScene, TheMovedSquareKeepsTheMasterFramesRadiance) {
  auto frames = Brackets(true);
  auto ghostFree = MergedScene(1, true);
  auto plain = MergedScene(1, false);
  const float logMaster = std::log(kSceneTimes[kMaster]);
  int checked = 0;
  for (int y = kSquareY; y < kSquareY + kSquareSide; ++y)
    for (int x = kSquareX; x < kSquareX + kSquareSide; ++x)
      for (int c = 0; c < 3; ++c) {
        const int level = frames[kMaster]->At8(c, x, y);
        // The radiance the master alone implies: its level through the curve, divided by its
        // exposure time. The ghost-free result may differ by 2 percent, which leaves room for
        // rounding to 8-bit levels in the frames that agree with it.
        const double master = std::exp(double(float(CurvePoint(c, level))) - logMaster);
        const int64_t at = int64_t(y) * ghostFree->stride + x;
        EXPECT_NEAR(ghostFree->radianceMapSum[c][at] / master, 1.0, 0.02) << x << "," << y << " channel " << c;
        // The plain merge must be off by more than 20 percent at the same pixels; without this the
        // scene could be too easy to show that ghost handling does anything.
        EXPECT_GT(std::fabs(plain->radianceMapSum[c][at] / master - 1.0), 0.2) << x << "," << y << " channel " << c;
        ++checked;
      }
  // 8 * 8 * 3 = 192 checks, so an empty loop cannot pass unnoticed.
  EXPECT_EQ(checked, kSquareSide * kSquareSide * 3);
}

TEST(GhostFreeScene, SameMapsAtAnyWorkerCount) {
  auto frames = Brackets(true);
  auto ghostMapAt = [&](int threads) {
    auto recover = Prepared(threads, kSceneWidth, kSceneHeight, kSceneTimes, kMaster);
    uint8_t toImage[3 * kEntries], toReference[3 * kEntries];
    recover->GetPixelValueMapping(frames[0]->image, 4.0f, frames[kMaster]->image, 1.0f, toImage, toReference);
    GiveGhostMap(*recover);
    recover->ConstructGhostMapMultiThread(frames[0]->image, 4.0f, frames[kMaster]->image, 1.0f, toImage,
                                          toReference);
    return GhostRows(*recover);
  };
  // The single-worker map is the baseline. The square must be fully excluded in it, or the
  // comparisons below could agree on a map without ghosts.
  const std::vector<uint8_t> ghosts = ghostMapAt(1);
  for (int y = kSquareY; y < kSquareY + kSquareSide; ++y)
    for (int x = kSquareX; x < kSquareX + kSquareSide; ++x) ASSERT_EQ(ghosts[y * kSceneWidth + x], 255);
  auto one = MergedScene(1, true);
  one->ConvertToRGBE();
  // The scene's 40 rows are a multiple of 8 but not of 3, so an uneven share of rows is covered as
  // well.
  for (int threads : {3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " workers");
    EXPECT_EQ(ghostMapAt(threads), ghosts);
    auto recover = MergedScene(threads, true);
    // Makes sure the object really runs with the requested count; with fewer workers the
    // comparison would prove less than it claims.
    ASSERT_EQ(recover->threadCount, threads);
    recover->ConvertToRGBE();
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < kSceneHeight; ++y)
        ASSERT_EQ(std::memcmp(recover->rgbePlanes[p] + y * recover->stride, one->rgbePlanes[p] + y * one->stride,
                              kSceneWidth),
                  0)
            << "plane " << p << " row " << y;
    // Exact equality is fair here, since a minimum or maximum does not depend on the order in
    // which the workers' results are combined.
    EXPECT_EQ(recover->minRadiance, one->minRadiance);
    EXPECT_EQ(recover->maxRadiance, one->maxRadiance);
  }
}

}  // namespace
