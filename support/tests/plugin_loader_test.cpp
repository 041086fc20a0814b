/*
 * Checks loading a plug-in library and finding its entry points, closing it, and the loader's
 * static helpers that find or pin a library already in memory. Probe libraries, some built without
 * certain entry points, are copied into a temporary tree and opened from there. The fixture holds
 * the handle and the two function pointers that a load fills in, while a global string gathers the
 * messages the load reports. Whether a library is really in memory is asked of dlopen with
 * RTLD_NOLOAD, which never loads one.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "support/PluginLoader.h"
#include "TestHarness.h"

namespace {

// What the loads under test wrote, one "<line>|<path>" each.
std::string g_strLog;
void Collect(const char* szLine, const char* szPath) { g_strLog += std::string(szLine) + "|" + szPath + "\n"; }

// The three texts differ, so the log shows which step stopped a load and not just that one did.
constexpr MacUtil::PluginLines kLines{Collect, "no library", "no factory", "no release"};

class PluginLoaderTest : public ::testing::Test {
 protected:
  // The log is a global that outlives a test, so it is emptied here. The probe reads the variable
  // on each call, so it must be set before a test creates an object.
  void SetUp() override {
    g_strLog.clear();
    setenv("SOLOADER_PROBE_LOG", (tree_ / "probe.log").c_str(), 1);
  }
  void TearDown() override {
    MacUtil::ClosePlugin(hLib_);
    unsetenv("SOLOADER_PROBE_LOG");
  }

  // The probe copied into the tree: a path of its own, not opened before.
  std::string Place(const char* szProbe, const char* szName) {
    vxtest::CopyFile(szProbe, tree_ / szName);
    return tree_ / szName;
  }

  vxtest::TempDir tree_;
  void* hLib_ = nullptr;
  VxCreateInstanceFn pfnCreate_ = nullptr;
  VxDeleteInstanceFn pfnDelete_ = nullptr;
};

TEST_F(PluginLoaderTest, EachMissingPieceStopsTheLoadWithItsLine) {
  // The pieces are looked for in the order library, factory, release, and each probe lacks one
  // piece more or less than its neighbour. Without a release entry the factory has still been
  // found, so bFactory is true there although the load did not succeed.
  struct Case {
    const char* szProbe;  // null: no file at the path
    MacUtil::PluginStep step;
    const char* szLine;
    bool bOpen, bFactory;
  } cases[] = {
      {nullptr, MacUtil::PluginStep::kNoLibrary, "no library", false, false},
      {SOLOADER_PROBE_BARE, MacUtil::PluginStep::kNoFactory, "no factory", true, false},
      {SOLOADER_PROBE_NO_DELETE, MacUtil::PluginStep::kNoRelease, "no release", true, true},
      {SOLOADER_PROBE_FULL, MacUtil::PluginStep::kLoaded, nullptr, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name in each round keeps the dynamic loader from answering with a library it knows
    // from an earlier path.
    const std::string name = "p" + std::to_string(n++) + ".so";
    const std::string path = c.szProbe ? Place(c.szProbe, name.c_str()) : std::string(tree_ / name);
    g_strLog.clear();
    EXPECT_EQ(MacUtil::LoadPlugin({path.c_str(), "CreateInstance", "DeleteInstance"}, kLines, hLib_, pfnCreate_,
                                  pfnDelete_),
              c.step)
        << path;
    // A failed step logs exactly one line, such as "no factory|" followed by the path; a complete
    // load logs nothing.
    EXPECT_EQ(g_strLog, c.szLine ? std::string(c.szLine) + "|" + path + "\n" : "") << path;
    // A handle once open is the caller's to keep, whatever step failed.
    EXPECT_EQ(hLib_ != nullptr, c.bOpen) << path;
    EXPECT_EQ(pfnCreate_ != nullptr, c.bFactory) << path;
    EXPECT_EQ(pfnDelete_ != nullptr, c.step == MacUtil::PluginStep::kLoaded) << path;
    // The next round needs a null handle, because a held one would be used in place of the new
    // path. The function pointers are reset by hand, since closing is given just the handle and
    // they would point into an unloaded library.
    MacUtil::ClosePlugin(hLib_);
    pfnCreate_ = nullptr;
    pfnDelete_ = nullptr;
  }
}

TEST_F(PluginLoaderTest, AHeldHandleIsUsedAndTheFactoryOnlyLoadSkipsTheRelease) {
  const std::string path = Place(SOLOADER_PROBE_NO_DELETE, "held.so");
  hLib_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(hLib_, nullptr);
  void* const hHeld = hLib_;
  // The path is not looked at while a handle is held.
  EXPECT_EQ(MacUtil::LoadPlugin({"/absent.so", "CreateInstance", nullptr}, kLines, hLib_, pfnCreate_),
            MacUtil::PluginStep::kLoaded);
  EXPECT_EQ(hLib_, hHeld);
  EXPECT_NE(pfnCreate_, nullptr);
  EXPECT_EQ(g_strLog, "");
  dlclose(hHeld);  // the test's own reference
}

TEST_F(PluginLoaderTest, TheEntriesAreTheLibrarysAndTheCloseUnloadsIt) {
  const std::string path = Place(SOLOADER_PROBE_FULL, "full.so");
  ASSERT_EQ(MacUtil::LoadPlugin({path.c_str(), "CreateInstance", "DeleteInstance"}, kLines, hLib_, pfnCreate_,
                                pfnDelete_),
            MacUtil::PluginStep::kLoaded);
  void* pObject = nullptr;
  pfnCreate_(&pObject);
  ASSERT_NE(pObject, nullptr);
  pfnDelete_(&pObject);
  EXPECT_EQ(pObject, nullptr);
  // The probe writes a line per call, so this shows that the two pointers reached the library's
  // own functions, once each and in order.
  EXPECT_EQ(vxtest::ReadFile(tree_ / "probe.log"), "create\ndelete\n");
  EXPECT_EQ(MacUtil::PluginEntry<VxQueryInterfaceFn>(hLib_, "QueryInterface"), dlsym(hLib_, "QueryInterface"));
  EXPECT_EQ(MacUtil::PluginEntry<VxQueryInterfaceFn>(hLib_, "Absent"), nullptr);

  MacUtil::ClosePlugin(hLib_);
  EXPECT_EQ(hLib_, nullptr);
  // Null here means that the library has left memory: the close gave up the last reference.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // Nothing is looked up in, or closed for, a null handle.
  EXPECT_EQ(MacUtil::PluginEntry<VxQueryInterfaceFn>(hLib_, "QueryInterface"), nullptr);
  MacUtil::ClosePlugin(hLib_);
  EXPECT_EQ(hLib_, nullptr);
}

TEST_F(PluginLoaderTest, ALoadedLibraryIsFoundAndKeptWithoutLoadingOne) {
  const std::string path = Place(SOLOADER_PROBE_FULL, "kept.so");
  // Not open: neither primitive loads it.
  EXPECT_EQ(MacUtil::Soloader::OpenIfLoaded(path.c_str()), nullptr);
  EXPECT_FALSE(MacUtil::Soloader::KeepLoaded(path.c_str()));
  // Confirms that the two calls above did not load the library as a side effect, which would make
  // the rest of the test meaningless.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(MacUtil::Soloader::OpenIfLoaded(nullptr), nullptr);
  EXPECT_FALSE(MacUtil::Soloader::KeepLoaded(nullptr));

  hLib_ = MacUtil::Soloader::OpenFile(path.c_str());
  ASSERT_NE(hLib_, nullptr);
  // The same library gives the same handle value, but this call adds a reference that has to be
  // closed separately. After that close hLib_ is still open.
  void* hFound = MacUtil::Soloader::OpenIfLoaded(path.c_str());
  EXPECT_EQ(hFound, hLib_);
  MacUtil::ClosePlugin(hFound);  // its own reference
  EXPECT_TRUE(MacUtil::Soloader::KeepLoaded(path.c_str()));
  // Kept: the last close leaves it mapped.
  MacUtil::ClosePlugin(hLib_);
  // Finding the library after its last handle was closed proves that it was pinned. It stays
  // mapped for the rest of the process, even when this new reference is closed.
  void* hStill = MacUtil::Soloader::OpenIfLoaded(path.c_str());
  EXPECT_NE(hStill, nullptr);
  MacUtil::ClosePlugin(hStill);
}

}  // namespace
