// The smart lasso on two threads: records written from one while the other
// reopens and closes the dump file, and the busy lock between two callers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "TestHarness.h"
#include "selection/tests/LassoObjectFixture.h"

namespace {

using namespace lassotest;

// Initialize runs OpenCV's edge detection, whose worker pool lies outside
// the thread checker's view: OpenCV runs on the calling thread here.
class SmartLassoThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_ = cv::getNumThreads();
    cv::setNumThreads(0);
  }
  void TearDown() override { cv::setNumThreads(threads_); }
  int threads_ = 0;
};

// A second caller gets E_FAIL at once while the first holds the lock, and
// the lock afterwards.
TEST_F(SmartLassoThreads, SecondCallerRefusedAtOnce) {
  Picture picture(30, 20, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  {
    LockHolder holder(lasso);
    EXPECT_EQ(lasso.Uninitialize(), E_FAIL);
    EXPECT_EQ(lasso.ClearSelection(), E_FAIL);
  }
  EXPECT_EQ(lasso.Uninitialize(), S_OK);
}

// Every line of every dump file is whole while a second thread logs calls
// during Initialize and Uninitialize; nothing crashes or races.
TEST_F(SmartLassoThreads, RecordsWhileTheFileIsReopened) {
  vxtest::TempDir home;
  ASSERT_EQ(mkdir((home / "Desktop").c_str(), 0755), 0);
  const std::string folder = home / "Desktop/Kelto/SmartLasso";
  {
    ScopedEnv env("HOME", home.path());
    DumpSwitch on(1);
    Picture picture(24, 16, 3);
    const KT_Image image = picture.Image(0, 3);
    SmartLasso lasso;
    // One file for certain before the second thread starts.
    ASSERT_EQ(lasso.Initialize(image, false), S_OK);
    std::atomic<bool> stop{false};
    std::thread logger([&] {
      const KT_Point p{130, 50};
      const int64_t stamp = 5120;
      const uint32_t hint = 0;
      while (!stop) lasso.SetMoveDestination(p, stamp, hint);
    });
    for (int i = 0; i < 30; ++i) {
      // The logger may hold the lock for a moment: a refusal is an answer.
      lasso.Initialize(image, false);
      lasso.Uninitialize();
    }
    stop = true;
    logger.join();
  }
  const std::vector<std::string> files = FilesIn(folder);
  EXPECT_FALSE(files.empty());
  for (const std::string& name : files) {
    std::ifstream in(folder + "/" + name);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
      const size_t end = all.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "a cut line in " << name;
      EXPECT_EQ(all.substr(start, end - start), "SetMoveDestination 130 50 5120 0");
      start = end + 1;
    }
  }
}

}  // namespace
