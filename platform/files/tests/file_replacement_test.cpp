// Files replaced whole, and the temporary files of killed writers cleared
// by the next replacement in their folder without touching a live writer's.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "platform/FileReplacement.h"

namespace {

using vxfiles::FileReplacement;
using vxfiles::Replaced;

const uint8_t kNew[] = {'n', 'e', 'w'};

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names of `folder`'s entries that hold ".vxtmp-".
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name).find(".vxtmp-") != std::string::npos) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A process id that has ended (a child reaped at once).
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A file written `age` seconds ago.
void WriteAged(const std::string& path, int age) {
  vxtest::WriteFile(path, "torn");
  timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= age;
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(FileReplacement, CommitReplacesAndKeepsTheModeAnAbandonedOneLeavesTheOldFile) {
  vxtest::TempDir dir;
  const std::string target = dir / "a.png";
  vxtest::WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  {
    FileReplacement file;
    ASSERT_EQ(file.Open(target), Replaced::kDone);
    ASSERT_TRUE(file.Write(kNew, sizeof kNew));
    EXPECT_EQ(Temporaries(dir.path()).size(), 1u);
    EXPECT_EQ(vxtest::ReadFile(target), "old");  // nothing shows before the commit
  }
  EXPECT_EQ(vxtest::ReadFile(target), "old");
  EXPECT_TRUE(Temporaries(dir.path()).empty());

  EXPECT_EQ(vxfiles::ReplaceFile(target, kNew, sizeof kNew), Replaced::kDone);
  EXPECT_EQ(vxtest::ReadFile(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(Temporaries(dir.path()).empty());

  EXPECT_EQ(vxfiles::ReplaceFile(dir.path(), kNew, sizeof kNew), Replaced::kTargetBusy);  // a folder
  EXPECT_EQ(vxfiles::ReplaceFile(dir / "missing/a.png", kNew, sizeof kNew), Replaced::kTargetBusy);
}

TEST(FileReplacement, OnlyStaleTemporariesOfEndedWritersAreRemoved) {
  vxtest::TempDir dir;
  const int old = int(FileReplacement::kStaleSeconds) + 5;
  const std::string ended = std::to_string(EndedProcess());
  const std::string stale[] = {"." "a.png.vxtmp-" + ended + "-17", "." "b.jpg.vxtmp-" + ended + "-4094967295"};
  for (const std::string& name : stale) WriteAged(dir / name, old);
  const std::string kept[] = {
      ".c.png.vxtmp-" + ended + "-5",                          // written just now
      ".d.png.vxtmp-" + std::to_string(getpid()) + "-5",       // this process's own
      ".e.png.vxtmp-" + std::to_string(getppid()) + "-5",      // a running process's
      "f.png.vxtmp-" + ended + "-5",                           // not a hidden name
      ".g.png.vxtmp-" + ended,                                 // no random part
      ".h.png.vxtmp-" + ended + "-5x",                         // another tail
      ".i.png.vxtmp-" + ended + "-5.png",
  };
  WriteAged(dir / kept[0], 0);
  for (size_t k = 1; k < sizeof kept / sizeof kept[0]; ++k) WriteAged(dir / kept[k], old);
  // One held locked by a running process, though its name's process ended.
  const std::string locked = ".j.png.vxtmp-" + ended + "-5";
  WriteAged(dir / locked, old);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((dir / locked).c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // A link of the pattern to a file elsewhere: neither is touched.
  const std::string elsewhere = dir / "elsewhere";
  vxtest::WriteFile(elsewhere, "keep");
  const std::string link = ".k.png.vxtmp-" + ended + "-5";
  ASSERT_EQ(symlink(elsewhere.c_str(), (dir / link).c_str()), 0);

  EXPECT_EQ(vxfiles::ReplaceFile(dir / "z.png", kNew, sizeof kNew), Replaced::kDone);
  for (const std::string& name : stale) EXPECT_FALSE(Exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(Exists(dir / name)) << name;
  EXPECT_TRUE(Exists(dir / locked));
  EXPECT_TRUE(Exists(dir / link));
  EXPECT_EQ(vxtest::ReadFile(elsewhere), "keep");

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(vxfiles::RemoveStaleTemporaries(dir.path()), 1);  // the lock went with its holder
  EXPECT_FALSE(Exists(dir / locked));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
