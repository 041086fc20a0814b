// Files replaced whole, and the temporary files of killed writers cleared
// by the next replacement in their folder without touching a live writer's;
// modes taken from a regular target alone, links at the target and at the
// temporary's name never written through, and names up to the limit.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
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

// The permission bits of `path`'s own entry (a link's are not looked at).
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : mode_t(-1);
}

// Each kind of entry at the target's name, under two umasks: a regular file
// lends its mode less the set-id and sticky bits; a link, whatever it leads
// to, is replaced by a file of the umask's mode, and what it leads to is
// left as it was.
TEST(FileReplacement, ModesComeFromARegularTargetAloneLinksAreReplaced) {
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    vxtest::TempDir dir;
    const mode_t fresh = 0666 & ~mask;
    const std::string victim = dir / "victim";
    struct Case {
      const char* name;
      mode_t mode;  // of the regular file at the name or behind the link
      enum { kRegular, kLink, kDangling, kHardLink } kind;
      mode_t expected;
    } const cases[] = {
        {"regular-0640", 0640, Case::kRegular, 0640},
        {"regular-04755", 04755, Case::kRegular, 0755},
        {"regular-03770", 03770, Case::kRegular, 0770},
        {"link-0666", 0666, Case::kLink, fresh},
        {"link-04777", 04777, Case::kLink, fresh},
        {"link-0600", 0600, Case::kLink, fresh},
        {"dangling", 0, Case::kDangling, fresh},
        {"hard-0600", 0600, Case::kHardLink, 0600},
    };
    const mode_t was = umask(mask);
    for (const Case& c : cases) {
      const std::string target = dir / c.name;
      const std::string behind = victim + "-" + c.name;
      if (c.kind != Case::kDangling) {
        vxtest::WriteFile(c.kind == Case::kRegular ? target : behind, "old");
        ASSERT_EQ(chmod((c.kind == Case::kRegular ? target : behind).c_str(), c.mode), 0);
      }
      if (c.kind == Case::kLink || c.kind == Case::kDangling) {
        ASSERT_EQ(symlink(behind.c_str(), target.c_str()), 0);
      } else if (c.kind == Case::kHardLink) {
        ASSERT_EQ(link(behind.c_str(), target.c_str()), 0);
      }
      EXPECT_EQ(vxfiles::ReplaceFile(target, kNew, sizeof kNew), Replaced::kDone) << c.name;
      EXPECT_EQ(ModeOf(target), c.expected) << c.name << " under umask 0" << std::oct << mask;
      EXPECT_EQ(vxtest::ReadFile(target), "new") << c.name;
      if (c.kind == Case::kDangling) {
        EXPECT_FALSE(Exists(behind)) << c.name;
      } else if (c.kind != Case::kRegular) {
        EXPECT_EQ(vxtest::ReadFile(behind), "old") << c.name;
        EXPECT_EQ(ModeOf(behind), c.mode) << c.name;
      }
    }
    umask(was);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
  }
}

// Names up to the folder's limit (255 bytes), some ending inside a
// character that the temporary's name would cut, are replaced on every try;
// the temporary of a writer killed part way through a long name is taken
// for that target's own and removed by its next replacement, whatever its age.
TEST(FileReplacement, LongNamesAreReplacedAndAKilledWritersTemporaryGoesWithTheNext) {
  vxtest::TempDir dir;
  std::string accented;
  while (accented.size() < 253) accented += "\xc3\xa9";  // U+00E9, two bytes
  const std::string names[] = {std::string(200, 'a'), std::string(229, 'b'), std::string(232, 'c'),
                               std::string(233, 'd'), std::string(240, 'e') + ".jpg", std::string(255, 'f'),
                               accented + "g", "h" + accented};
  for (const std::string& name : names)
    for (int run = 0; run < 4; ++run)
      EXPECT_EQ(vxfiles::ReplaceFile(dir / name, kNew, sizeof kNew), Replaced::kDone) << name.size() << " bytes";
  for (const std::string& name : names) EXPECT_EQ(vxtest::ReadFile(dir / name), "new") << name.size();
  EXPECT_NE(vxfiles::ReplaceFile(dir / std::string(256, 'i'), kNew, sizeof kNew), Replaced::kDone);
  EXPECT_TRUE(Temporaries(dir.path()).empty());

  const std::string target = dir / std::string(255, 'f');
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    FileReplacement file;
    const bool started = file.Open(target) == Replaced::kDone && file.Write(kNew, 1);
    (void)!write(ready[1], started ? "x" : "-", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(ready[0]);
  ASSERT_EQ(c, 'x') << "the writer could not start";
  const std::vector<std::string> left = Temporaries(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LE(left[0].size(), 255u);
  EXPECT_EQ(vxfiles::ReplaceFile(dir / names[0], kNew, sizeof kNew), Replaced::kDone);
  EXPECT_EQ(Temporaries(dir.path()).size(), 1u) << "another target's fresh temporary is kept";
  EXPECT_EQ(vxfiles::ReplaceFile(target, kNew, sizeof kNew), Replaced::kDone);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// Another process swapping a link to a victim in for each temporary as soon
// as it appears: the bytes never reach the victim, and a replacement that
// answers done left its own file, whole, at the target.
TEST(FileReplacement, ALinkSwappedInForTheTemporaryIsNeverWrittenNorRenamed) {
  vxtest::TempDir dir;
  const std::string victim = dir / "victim";
  vxtest::WriteFile(victim, "victim");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    while (!stop.load()) {
      for (const std::string& name : Temporaries(dir.path())) {
        const std::string path = dir / name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) (void)symlink(victim.c_str(), path.c_str());
      }
    }
  });
  const std::string target = dir / "photo.jpg";
  int done = 0;
  for (int run = 0; run < 200; ++run) {
    vxtest::WriteFile(target, "old");
    const Replaced answer = vxfiles::ReplaceFile(target, kNew, sizeof kNew);
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    if (answer == Replaced::kDone) {
      ++done;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "run " << run;
      EXPECT_EQ(vxtest::ReadFile(target), "new") << "run " << run;
    }
    if (S_ISLNK(st.st_mode)) unlink(target.c_str());
  }
  stop = true;
  racer.join();
  EXPECT_EQ(vxtest::ReadFile(victim), "victim");
  EXPECT_EQ(ModeOf(victim), 0600u);
  std::printf("%d of 200 replacements beat the racer\n", done);
}

}  // namespace
