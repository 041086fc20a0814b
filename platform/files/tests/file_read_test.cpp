// Files read for a caller that names them: regular files to a bound, and
// FIFOs, devices and folders refused without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "platform/FileRead.h"

namespace {

TEST(FileRead, ARegularFileIsReadWholeUpToTheBound) {
  vxtest::TempDir dir;
  const std::string path = dir / "a.bin";
  vxtest::WriteFile(path, "abcdef");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(vxfiles::ReadRegularFile(path.c_str(), 6, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
  EXPECT_FALSE(vxfiles::ReadRegularFile(path.c_str(), 5, &bytes));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(bytes.empty());
  vxtest::WriteFile(path, "");
  EXPECT_TRUE(vxfiles::ReadRegularFile(path.c_str(), 0, &bytes));
  EXPECT_TRUE(bytes.empty());
}

// A FIFO no one writes would block an open for reading; the others never
// end or are no file at all.
TEST(FileRead, WhatIsNotARegularFileIsRefusedAtOnce) {
  vxtest::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir.path()}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(vxfiles::ReadRegularFile(path.c_str(), uint64_t(1) << 40, &bytes));
    EXPECT_EQ(vxfiles::OpenRegularFile(path.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vxfiles::OpenRegularStream(path.c_str()), nullptr);
  }
  EXPECT_EQ(vxfiles::OpenRegularFile((dir / "none").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(vxfiles::OpenRegularFile(nullptr), -1);
}

}  // namespace
