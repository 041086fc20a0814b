/*
 * Runs the real launcher as a child process and judges it by its exit status, its output and the
 * lines a recording host appends to a log. A Tree lays out the folders that the launcher's
 * relative paths expect; Run starts the program and Calls then reads the log back, one entry per
 * event. The program to start and its argv[0] are given separately, because the launcher finds its
 * folder from argv[0] alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "TestHarness.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A private application tree: the real launcher, a recording host and a
// start script, so that each test sees only its own calls.
struct Tree {
  vxtest::TempDir root;
  std::string launcher = root / "Contents/MacOS/launcher";
  std::string log = root / "calls.log";

  explicit Tree(const char* host) {
    vxtest::CopyFile(vxtest::AppDir() + "/MacOS/launcher", launcher);
    vxtest::CopyFile(host, root / "Contents/Frameworks/Nesk/scripthost.so");
    vxtest::WriteFile(root / "Contents/Resources/Presentation/version.nsx", "# start\n");
  }

  vxtest::ProcessResult Run(const std::string& program, const std::vector<std::string>& argv,
                            const std::string& cwd) {
    // The host learns the log's path from this variable; without it the host records nothing.
    return vxtest::RunProcess(program, argv, cwd, {{"RECORDING_HOST_LOG", log}});
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::istringstream in(vxtest::ReadFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(Launcher, RunsTheHostInOrderFromAnotherFolder) {
  Tree tree(RECORDING_HOST_FULL);
  vxtest::TempDir elsewhere;
  // Four arguments reach the host, as argv[0] counts too. The start folder is unrelated, so the
  // relative paths resolve only after the launcher's chdir.
  auto r = tree.Run(tree.launcher, {tree.launcher, "first", "second arg", "-x"}, elsewhere.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, IsEmpty());
  EXPECT_THAT(tree.Calls(),
              ElementsAre("initialize cwd=" + tree.root / "Contents/MacOS", "setarg count=4",
                          "arg " + tree.launcher, "arg first", "arg second arg", "arg -x",
                          "runnsx ../Resources/Presentation/version.nsx", "script-readable yes",
                          "finalize", "unloaded"));
}

TEST(Launcher, BareProgramNameKeepsTheWorkingFolder) {
  Tree tree(RECORDING_HOST_FULL);
  const std::string macos = tree.root / "Contents/MacOS";
  // dirname("launcher") is ".", so the chdir changes nothing and the start folder has to be the
  // right one already.
  auto r = tree.Run(tree.launcher, {"launcher"}, macos);
  EXPECT_EQ(r.exitStatus, 0);
  auto calls = tree.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "initialize cwd=" + macos);
}

TEST(Launcher, BareProgramNameElsewhereFindsNoHost) {
  Tree tree(RECORDING_HOST_FULL);
  vxtest::TempDir elsewhere;
  auto r = tree.Run(tree.launcher, {"launcher"}, elsewhere.path());
  // The launcher's -1 is seen as 255, since an exit status keeps only the low 8 bits.
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_THAT(tree.Calls(), IsEmpty());
}

// N_Run_String is looked up last, so the other five are already bound when the launcher gives up.
// It returns without dlclose, and the "unloaded" line comes from the destructor run at process
// exit.
TEST(Launcher, HostLackingTheLastEntryPointIsNeverCalled) {
  Tree tree(RECORDING_HOST_NO_RUN_STRING);
  auto r = tree.Run(tree.launcher, {tree.launcher}, "/");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, IsEmpty());
  // Loading ran the library's constructor only; no entry point was called.
  EXPECT_THAT(tree.Calls(), ElementsAre("unloaded"));
}

TEST(Launcher, MissingHostEndsWithMinusOne) {
  vxtest::TempDir root;
  const std::string launcher = root / "Contents/MacOS/launcher";
  vxtest::CopyFile(vxtest::AppDir() + "/MacOS/launcher", launcher);
  auto r = vxtest::RunProcess(launcher, {launcher}, "/");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_THAT(r.err, IsEmpty());
}

}  // namespace
