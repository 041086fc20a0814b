/*
 * Checks which file the Soloader picks for a plug-in name, what it returns and prints when a file
 * can't be used, and how it creates, queries and deletes the plug-in's object. Some tests load
 * through a host library copied into a temporary tree, so that the loader's own folder lies inside
 * that tree; others use the loader linked into the test itself. Results are judged by the path the
 * probe reports for itself, by captured standard output and by the probe's log of creations and
 * deletions. The working folder and environment variables belong to the whole process, so the
 * fixture changes them before a test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/PluginLoader.h"
#include "TestHarness.h"

namespace {

// Removes symbolic links and ".." so that two spellings of one file compare equal, such as
// app/Modules/../Kernel/Photo/p.so and app/Kernel/Photo/p.so. A missing file gives a text that
// can't equal a real absolute path and that names the file in the failure message.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "(missing " + path + ")";
}

// A temporary tree: work/ is the working folder, app/Modules/ holds a library
// with its own loader, whose "../Kernel/Photo/" is app/Kernel/Photo/.
class SoloaderTree : public ::testing::Test {
 protected:
  // The old working folder is saved first because TearDown has to return to it. The .keep file
  // makes work/ exist before chdir enters it.
  void SetUp() override {
    ASSERT_NE(getcwd(savedCwd_, sizeof savedCwd_), nullptr);
    vxtest::CopyFile(SOLOADER_HOST, tree_ / "app/Modules/host.so");
    vxtest::WriteFile(tree_ / "work/.keep", "");
    ASSERT_EQ(chdir((tree_ / "work").c_str()), 0);
    setenv("SOLOADER_PROBE_LOG", (tree_ / "probe.log").c_str(), 1);
  }
  void TearDown() override {
    // Closing the host and leaving work/ both happen before tree_ is destroyed, which comes after
    // TearDown.
    if (host_) dlclose(host_);
    unsetenv("SOLOADER_PROBE_LOG");
    unsetenv("SOLOADER_PROBE_NULL");
    EXPECT_EQ(chdir(savedCwd_), 0);
  }

  void Place(const char* plugin, const std::string& rel) { vxtest::CopyFile(plugin, tree_ / rel); }

  // Load through the library in app/Modules/: its result and the file loaded.
  std::pair<int, std::string> LoadFromHost(const char* name) {
    if (!host_) host_ = dlopen((tree_ / "app/Modules/host.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(host_, nullptr) << dlerror();
    if (!host_) return {-1, ""};
    auto load = reinterpret_cast<int (*)(const char*, char*, size_t)>(dlsym(host_, "SoloaderHost_Load"));
    char where[4096] = {};
    const int rc = load(name, where, sizeof where);
    // An empty answer stays empty; passed to RealPath it would turn into a "(missing )" text and
    // hide that nothing was loaded.
    return {rc, where[0] ? RealPath(where) : std::string()};
  }

  std::string Log() { return vxtest::ReadFile(tree_ / "probe.log"); }

  vxtest::TempDir tree_;
  void* host_ = nullptr;
  char savedCwd_[PATH_MAX];
};

TEST_F(SoloaderTree, FirstOfTheFourFoldersWins) {
  // The first three cases also place a copy in a later folder, so the right answer depends on the
  // order: working folder, its Kernel/Photo/, the library's own folder, then ../Kernel/Photo/ from
  // there.
  struct Case {
    std::vector<std::string> placed;
    std::string loaded;
  } cases[] = {
      {{"work/p.so", "app/Kernel/Photo/p.so"}, "work/p.so"},
      {{"work/Kernel/Photo/p.so", "app/Modules/p.so"}, "work/Kernel/Photo/p.so"},
      {{"app/Modules/p.so", "app/Kernel/Photo/p.so"}, "app/Modules/p.so"},
      {{"app/Kernel/Photo/p.so"}, "app/Kernel/Photo/p.so"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name per case: a library once opened stays known to the
    // dynamic loader under its path.
    const std::string name = "p" + std::to_string(n++) + ".so";
    // Taken by value because replace edits it: in the first round "work/p.so" becomes
    // "work/p0.so".
    for (std::string rel : c.placed) Place(SOLOADER_PROBE_FULL, rel.replace(rel.find("p.so"), 4, name));
    std::string expected = c.loaded;
    expected.replace(expected.find("p.so"), 4, name);
    const auto [rc, where] = LoadFromHost(name.c_str());
    EXPECT_EQ(rc, MacUtil::Soloader::kLoaded) << expected;
    EXPECT_EQ(where, RealPath(tree_ / expected));
  }
}

TEST_F(SoloaderTree, NamesMayHoldFoldersAndMissingFilesGiveZero) {
  Place(SOLOADER_PROBE_FULL, "app/Kernel/Photo/sub/deep.so");
  EXPECT_EQ(LoadFromHost("sub/deep.so").first, 2);
  // A name found nowhere is a quiet result: 0, no path and no message.
  testing::internal::CaptureStdout();
  const auto [rc, where] = LoadFromHost("absent.so");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(where, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SoloaderTree, FoundButUnusableStopsTheSearchWithOne) {
  // A usable copy waits in a later folder for both junk.so and bare.so. A result of 1 therefore
  // shows that the search ended at the first file found, even though it was no use.
  vxtest::WriteFile(tree_ / "work/junk.so", "not a library");
  Place(SOLOADER_PROBE_FULL, "app/Kernel/Photo/junk.so");
  Place(SOLOADER_PROBE_BARE, "work/Kernel/Photo/bare.so");
  Place(SOLOADER_PROBE_FULL, "app/Modules/bare.so");
  Place(SOLOADER_PROBE_FULL, "app/Modules/empty.so");
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadFromHost("junk.so").first, 1);
  const std::string junk = testing::internal::GetCapturedStdout();
  EXPECT_EQ(junk, "[ERROR] Can't load so file " + tree_.path() + "/work/junk.so");

  testing::internal::CaptureStdout();
  const auto [bare, bareWhere] = LoadFromHost("bare.so");
  EXPECT_EQ(bare, 1);
  EXPECT_EQ(bareWhere, "");
  // Both lookups are tried and reported even though the first has failed. The messages have no
  // line break, so they run together.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[ERROR] Can't locate CreateInstance()[ERROR] Can't locate QueryInterface()");

  // Set just before this load, it makes the probe's CreateInstance log its call and return without
  // an object. TearDown unsets it again.
  setenv("SOLOADER_PROBE_NULL", "1", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadFromHost("empty.so").first, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] fCreateInstance()");
  EXPECT_EQ(Log(), "create\n");  // no object, so nothing to delete
}

TEST_F(SoloaderTree, OwnFolderIsTheCarryingLibrarysFolder) {
  // Called for its side effect: it opens the host, whose handle the next line needs. The name
  // itself is not found.
  LoadFromHost("absent.so");
  auto folders = reinterpret_cast<void (*)(char*, size_t)>(dlsym(host_, "SoloaderHost_OwnFolders"));
  ASSERT_NE(folders, nullptr);
  char out[8192] = {};
  folders(out, sizeof out);
  const std::string own = RealPath(tree_ / "app/Modules");
  EXPECT_EQ(std::string(out), own + "\n" + own);
}

TEST_F(SoloaderTree, QueryPassesNamesAndDestructionDeletesTheObject) {
  Place(SOLOADER_PROBE_FULL, "work/full.so");
  {
    // The scope ends the loader's life before the log is read, since the delete line is written by
    // its destructor.
    MacUtil::Soloader loader;
    testing::internal::CaptureStdout();
    EXPECT_EQ(loader.Query("IWhere"), nullptr);  // nothing loaded: no lookup, no message
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(loader.Load("full.so"), 2);
    void* object = loader.Query("IObject");
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(loader.Query("IUnknownThing"), nullptr);
    EXPECT_EQ(loader.Query("IObject"), object);
    EXPECT_EQ(RealPath(static_cast<const char*>(loader.Query("IWhere"))), RealPath(tree_ / "work/full.so"));
  }
  EXPECT_EQ(Log(), "create\ndelete\n");

  { MacUtil::Soloader nothing; EXPECT_EQ(nothing.Load("absent.so"), 0); }
  // The log is unchanged, so a loader that found nothing deletes nothing.
  EXPECT_EQ(Log(), "create\ndelete\n");
}

TEST_F(SoloaderTree, MissingDeleteIsReportedAndTheLibraryStillCloses) {
  Place(SOLOADER_PROBE_NO_DELETE, "work/nodelete.so");
  // The capture spans the loader's whole life because the missing entry is reported at
  // destruction; the load itself succeeds without it.
  testing::internal::CaptureStdout();
  {
    MacUtil::Soloader loader;
    ASSERT_EQ(loader.Load("nodelete.so"), 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] Can't locate DeleteInstance()");
  EXPECT_EQ(dlopen((tree_ / "work/nodelete.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(SoloaderTree, AKeptLibraryOutlivesItsLoaderWhoseObjectStillGoes) {
  Place(SOLOADER_PROBE_FULL, "work/kept.so");
  const std::string path = tree_ / "work/kept.so";
  {
    MacUtil::Soloader loader;
    EXPECT_FALSE(loader.KeepLoadedForGood());  // nothing open
    ASSERT_EQ(loader.Load("kept.so"), 2);
    EXPECT_TRUE(loader.KeepLoadedForGood());
  }
  // Keeping the library in memory does not keep the object: it is still deleted with the loader.
  EXPECT_EQ(Log(), "create\ndelete\n");
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  // A successful RTLD_NOLOAD call takes a reference of its own, which has to be given back.
  if (still) dlclose(still);
}

TEST_F(SoloaderTree, ASecondLoadReleasesTheFirst) {
  Place(SOLOADER_PROBE_FULL, "work/one.so");
  Place(SOLOADER_PROBE_FULL, "work/two.so");
  MacUtil::Soloader loader;
  ASSERT_EQ(loader.Load("one.so"), 2);
  ASSERT_EQ(loader.Load("two.so"), 2);
  // The order shows that the first object is deleted before the second is created, so the two
  // never exist together.
  EXPECT_EQ(Log(), "create\ndelete\ncreate\n");
  EXPECT_EQ(RealPath(static_cast<const char*>(loader.Query("IWhere"))), RealPath(tree_ / "work/two.so"));
}

TEST(SoloaderPath, SearchListKeepsItsOrder) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  MacUtil::Soloader loader;
  const std::string own = MacUtil::Soloader::GetCallerDirectory();
  ASSERT_FALSE(own.empty());
  // Each entry ends in a slash, ready for a file name to be added. The last one keeps its ".."
  // unresolved, so the strings are compared as they are, without RealPath.
  const std::vector<std::string> expected{std::string(cwd) + "/", std::string(cwd) + "/Kernel/Photo/",
                                          own + "/", own + "/../Kernel/Photo/"};
  EXPECT_EQ(loader.SearchPath(), expected);
}

}  // namespace

