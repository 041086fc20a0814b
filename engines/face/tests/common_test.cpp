// The face engine's logging and file services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "LogLines.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"

using namespace face;

TEST(FaceLog, QueuedPiecesLeaveAsOneLine) {
  LogLines log;
  EXPECT_EQ(tq_dprintfq("a"), 1);
  EXPECT_EQ(tq_dprintfq("%s%d", "b", 7), 2);
  // A queued percent sign is written as it stands.
  EXPECT_EQ(tq_dprintfq("%d%%", 5), 2);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(tq_dprintfq(nullptr), 0);
  EXPECT_EQ(tq_dprintfq(nullptr), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[SELVAN1.0] ab75%", "[SELVAN1.0] "}));

  // The queue keeps what fits in its 4608 bytes and drops the rest.
  log.lines.clear();
  const std::string piece(4000, 'q');
  EXPECT_EQ(tq_dprintfq("%s", piece.c_str()), 4000);
  EXPECT_EQ(tq_dprintfq("%s", piece.c_str()), 4000);
  tq_dprintfq(nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  // The line writer cuts at 4095 characters itself.
  EXPECT_EQ(log.lines[0], "[SELVAN1.0] " + std::string(4095, 'q'));
}

TEST(FaceLog, AlertsAndTheDebugSwitch) {
  LogLines log;
  EXPECT_EQ(tq_Alert("disk %s", "full"), 16);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[SELVAN1.0] Alert! disk full"}));
  EXPECT_EQ(&myConfig, &engutil::g_my_config);
}

TEST(FaceTime, FormatsTicksAsHoursMinutesSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {36000000000, "01:00:00"}, {3600000000000, "100:00:00"}, {9999999, "00:00:00"}, {37230000000, "01:02:03"}};
  for (const auto& c : cases) EXPECT_EQ(tq_TimeFormat(c.first), c.second) << c.first;
}

TEST(FaceFiles, OpensAFormattedPathAndRefusesOneThatDoesNotFit) {
  const std::string path = testing::TempDir() + "/face_fopen_" + std::to_string(getpid()) + "_1.txt";
  FILE* f = tq_fopen("w", "%s/face_fopen_%d_%d.txt", testing::TempDir().c_str(), static_cast<int>(getpid()), 1);
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  remove(path.c_str());
  EXPECT_EQ(tq_fopen("r", "%s", path.c_str()), nullptr);

  // Cut at its buffer, this path would name the existing folder's file
  // "<dir>/aaa...": it is refused instead.
  const std::string tooLong = testing::TempDir() + "/" + std::string(5000, 'a');
  errno = 0;
  EXPECT_EQ(tq_fopen("w", "%s", tooLong.c_str()), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

class FolderTest : public TempFolderTest {
 protected:
  FolderTest() : root_(folder_) {}
  void Make(const std::string& rel, bool folder) {
    const std::string p = root_ + "/" + rel;
    if (folder) {
      ASSERT_EQ(mkdir(p.c_str(), 0700), 0) << p;
    } else {
      FILE* f = fopen(p.c_str(), "w");
      ASSERT_NE(f, nullptr) << p;
      fclose(f);
    }
  }
  std::vector<std::string> Walk(const std::string& path, bool foldersOnly, bool recursive, int* result = nullptr) {
    std::vector<std::string> list;
    const int r = tq_ExploreFolder(path.c_str(), list, foldersOnly, recursive);
    if (result) *result = r;
    return list;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  const std::string& root_;
};

TEST_F(FolderTest, ListsAFolderBeforeWhatItsSubFoldersHold) {
  Make("d1", true);
  Make("d1/inner", true);
  Make("d1/inner/deep.txt", false);
  Make("d1/f2.txt", false);
  Make("f1.txt", false);
  Make("d2", true);
  ASSERT_EQ(symlink(root_.c_str(), (root_ + "/loop").c_str()), 0);

  const std::string r = root_ + "/";
  int result = 0;
  const std::vector<std::string> all = Walk(root_, false, true, &result);
  EXPECT_EQ(result, 1);
  // The link back to the root is listed as an entry and never entered.
  EXPECT_EQ(Sorted(all), Sorted({r + "d1", r + "d1/inner", r + "d1/inner/deep.txt", r + "d1/f2.txt", r + "f1.txt",
                                 r + "d2", r + "loop"}));
  // Each folder's own entries come before anything from its sub-folders.
  auto at = [&](const std::string& p) { return std::find(all.begin(), all.end(), r + p) - all.begin(); };
  for (const char* top : {"d1", "f1.txt", "d2", "loop"}) {
    EXPECT_LT(at(top), at("d1/inner"));
    EXPECT_LT(at(top), at("d1/f2.txt"));
  }
  EXPECT_LT(at("d1/inner"), at("d1/inner/deep.txt"));
  EXPECT_LT(at("d1/f2.txt"), at("d1/inner/deep.txt"));

  // With and without the trailing slash: the same entries.
  EXPECT_EQ(Walk(root_ + "/", false, true), all);
  // Folders only, not recursive: the direct sub-folders.
  EXPECT_EQ(Sorted(Walk(root_, true, false)), Sorted({r + "d1", r + "d2"}));
  // Folders only, recursive: every folder at every depth.
  EXPECT_EQ(Sorted(Walk(root_, true, true)), Sorted({r + "d1", r + "d2", r + "d1/inner"}));
}

TEST_F(FolderTest, AnEmptyOrMissingFolder) {
  int result = 0;
  std::vector<std::string> list{"kept"};
  EXPECT_EQ(tq_ExploreFolder(root_.c_str(), list, false, true), 1);
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  EXPECT_TRUE(Walk(root_ + "/missing", false, true, &result).empty());
  EXPECT_EQ(result, 0);
  // A backslash at the end counts as the separator: nothing is added.
  Make("x\\", true);
  Make("x\\/f", false);
  EXPECT_EQ(Walk(root_ + "/x\\", false, false), std::vector<std::string>{root_ + "/x\\f"});
}
