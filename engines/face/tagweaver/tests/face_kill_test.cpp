// Face names written into a photo by a process killed at random moments:
// after each kill a fresh process finds the photo whole at its name (the old
// or the new version: every segment but the metadata as it was, decodable,
// its three regions readable, the name one that was written), and after the
// next write nothing of the killed write is left beside the photo or in the
// temporary folder. The seed is printed; VX_KILL_SEED=N repeats a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RegionFixtures.h"
#include "TagWriterTestSupport.h"
#include "TestHarness.h"
#include "face/tagweaver/FaceEmbedImage.h"

namespace facekilltest {

using face::FaceEmbedImage;
using tagwritertest::Rect;

constexpr int kKills = 100;
// Kills land within this many microseconds of the writer's start: a few
// writes' worth, so every step of a write is hit.
constexpr int kLongestDelayUs = 12000;

// Writes the name "N<k>" into the third region, k = 0, 1, 2, ... for ever
// (`count` < 0) or `count` times; true when every write succeeded.
bool WriteNames(const std::string& path, int count) {
  for (int k = 0; count < 0 || k < count; ++k) {
    FaceEmbedImage image;
    int id = -1;
    const std::string name = "N" + std::to_string(k % 7);
    if (!image.Setup(path.c_str(), 1000, 500, -1, -1) || !image.Load() ||
        !image.SetFaceName(Rect(700, 0, 900, 200), name.c_str(), id) || !image.Commit(id, face::kFieldTag))
      return false;
  }
  return true;
}

using regionfixture::Entries;
using regionfixture::InChild;

TEST(FaceNameWriteKilled, PhotoWholeAtItsNameAndNoCopyAfterTheNextWrite) {
  ASSERT_TRUE(FaceEmbedImage::Initialize());
  regionfixture::StartToolkit();
  vxtest::TempDir dir;
  const std::string photos = dir / "photos";
  const std::string tmp = dir / "tmp";
  ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  ASSERT_EQ(setenv("TMPDIR", tmp.c_str(), 1), 0);
  const std::string path = photos + "/photo.jpg";
  regionfixture::WriteJpegWithRegions(dir / "fixture.jpg",
                                      {{{"Rectangle", "0.100000, 0.100000, 0.200000, 0.400000"}},
                                       {{"Rectangle", "0.500000, 0.200000, 0.100000, 0.400000"}},
                                       {{"Rectangle", "0.700000, 0.000000, 0.200000, 0.400000"}}});
  ASSERT_EQ(rename((dir / "fixture.jpg").c_str(), path.c_str()), 0);
  ASSERT_TRUE(WriteNames(path, 1));
  const std::vector<std::string> image = regionfixture::JpegSegmentsWithoutXmp(regionfixture::Bytes(path));

  const char* given = std::getenv("VX_KILL_SEED");
  const unsigned seed = given != nullptr ? unsigned(std::strtoul(given, nullptr, 10))
                                         : unsigned(std::random_device{}());
  std::printf("seed %u (VX_KILL_SEED=%u repeats this run)\n", seed, seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kLongestDelayUs);
  int leftBehind = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const int us = delay(random);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(ready[0]);
      (void)!write(ready[1], "x", 1);
      WriteNames(path, -1);
      _exit(1);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    ::kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    const std::string where = "kill " + std::to_string(kill) + " after " + std::to_string(us) +
                              " us (VX_KILL_SEED=" + std::to_string(seed) + ")";

    // A fresh process finds the photo whole at its name.
    const int whole = InChild([&] {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 2;
      if (regionfixture::JpegSegmentsWithoutXmp(regionfixture::Bytes(path)) != image) return 3;
      if (!regionfixture::Decodes(path) || regionfixture::RegionCount(path) != 3) return 4;
      const auto name = regionfixture::Field(path, 3, "PersonDisplayName");
      return name && name->size() == 2 && (*name)[0] == 'N' ? 0 : 5;
    });
    ASSERT_EQ(whole, 0) << where << ": 2 no photo, 3 its image changed, 4 not decodable, 5 no name written";
    leftBehind += Entries(photos).size() > 1 || !Entries(tmp).empty();
    // The next write, in another fresh process, leaves nothing of the
    // killed one behind.
    ASSERT_EQ(InChild([&] { return WriteNames(path, 1) ? 0 : 1; }), 0) << where;
    ASSERT_EQ(Entries(photos), std::vector<std::string>{"photo.jpg"}) << where;
    ASSERT_TRUE(Entries(tmp).empty()) << where;
  }
  std::printf("%d of %d kills left a copy for the next write to remove\n", leftBehind, kKills);
  unsetenv("TMPDIR");
  FaceEmbedImage::UnInitialize();
}

}  // namespace facekilltest
