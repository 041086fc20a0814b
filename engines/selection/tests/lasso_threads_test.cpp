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

#include "TestHarness.h"
#include "selection/SmartLasso/SmartLasso.h"

namespace {

using kelto::SmartLasso;

// Every line of every dump file is whole while a second thread logs calls
// during Initialize and Uninitialize; nothing crashes or races.
TEST(SmartLassoThreads, RecordsWhileTheFileIsReopened) {
  vxtest::TempDir home;
  ASSERT_EQ(mkdir((home / "Desktop").c_str(), 0755), 0);
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.path().c_str(), 1);
  const int64_t savedSwitch = engutil::g_my_config.m_nDumpInfo;
  engutil::g_my_config.m_nDumpInfo = 1;

  std::vector<unsigned char> pixels(24 * 16 * 3, 80);
  KT_Image image;
  image.width = 24;
  image.height = 16;
  image.channels = 3;
  image.stride = 24 * 3;
  image.pixels = pixels.data();
  {
    SmartLasso lasso;
    std::atomic<bool> stop{false};
    std::thread logger([&] {
      const KT_Point p{130, 50};
      const int64_t stamp = 5120;
      const uint32_t hint = 0;
      while (!stop) lasso.SetMoveDestination(p, stamp, hint);
    });
    int initialized = 0;
    for (int i = 0; i < 30; ++i) {
      // The logger may hold the lock for a moment: a refusal is an answer.
      if (lasso.Initialize(image, false) == S_OK) ++initialized;
      lasso.Uninitialize();
    }
    stop = true;
    logger.join();
    EXPECT_GT(initialized, 0);
  }
  engutil::g_my_config.m_nDumpInfo = savedSwitch;
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");

  const std::string folder = home / "Desktop/Kelto/SmartLasso";
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int files = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ++files;
    std::ifstream in(folder + "/" + e->d_name);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
      const size_t end = all.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "a cut line in " << e->d_name;
      EXPECT_EQ(all.substr(start, end - start), "SetMoveDestination 130 50 5120 0");
      start = end + 1;
    }
  }
  closedir(dir);
  EXPECT_GT(files, 0);
}

}  // namespace
