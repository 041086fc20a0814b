#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "KeltoLoader.h"
#include "MagicSelectionWrapper.h"
#include "ToolWrappers.h"

using namespace selkit;

namespace {

int LiveObjects(const KeltoLoader& loader) {
  auto pLive = reinterpret_cast<int (*)()>(dlsym(loader.m_hKeltoLibrary, "FakeKelto_Live"));
  return pLive ? pLive() : -1;
}

}  // namespace

TEST(KeltoLoaderTest, LoadsBothExportsOnce) {
  KeltoLoader loader{std::string(FAKE_KELTO)};
  ASSERT_EQ(S_OK, loader.LoadKelto());
  void* hFirst = loader.m_hKeltoLibrary;
  ASSERT_NE(nullptr, hFirst);
  EXPECT_NE(nullptr, loader.m_pKeltoCreateKeltoObject);
  EXPECT_NE(nullptr, loader.m_pKeltoReleaseKeltoObject);
  EXPECT_EQ(S_OK, loader.m_fnLoadKelto());
  EXPECT_EQ(hFirst, loader.m_hKeltoLibrary);
  EXPECT_EQ(S_OK, loader.UnloadKelto());
  EXPECT_EQ(nullptr, loader.m_hKeltoLibrary);
  EXPECT_EQ(nullptr, loader.m_pKeltoCreateKeltoObject);
}

TEST(KeltoLoaderTest, MissingLibraryOrExportIsPrintedAndSafeToUnload) {
  {
    KeltoLoader loader{std::string("/nonexistent/Kelto.so")};
    testing::internal::CaptureStdout();
    EXPECT_EQ(E_POINTER, loader.LoadKelto());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[Assert]FUNCTION : file:  , Null Pointer : m_hKeltoLibrary\n"));
    EXPECT_NE(std::string::npos, out.find("[Assert] m_fnLoadKelto() , Error! hr=80004003\n"));
    IMagicWand* pWand = nullptr;
    EXPECT_EQ(E_POINTER, loader.CreateMagicWand(pWand));
    EXPECT_EQ(nullptr, pWand);
    EXPECT_EQ(S_OK, loader.UnloadKelto());  // the null handle is never closed
  }
  KeltoLoader loader{std::string(FAKE_KELTO_NO_RELEASE)};
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, loader.m_fnLoadKelto());
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("Null Pointer : m_pKeltoReleaseKeltoObject"));
  // The handle is kept; a release without the export is refused.
  EXPECT_NE(nullptr, loader.m_hKeltoLibrary);
  testing::internal::CaptureStdout();
  IMagicSelection* pMagic = nullptr;
  EXPECT_EQ(E_POINTER, loader.ReleaseMagicSelection(pMagic));
  testing::internal::GetCapturedStdout();
}

TEST(KeltoLoaderTest, ToolInitialisedTwiceGivesTheFirstObjectBack) {
  KeltoLoader loader{std::string(FAKE_KELTO)};
  ASSERT_EQ(S_OK, loader.LoadKelto());
  CMagicSelection tool;
  ASSERT_EQ(S_OK, tool.AcquireObject(loader));
  IMagicSelection* pFirst = tool.Object();
  ASSERT_EQ(S_OK, tool.AcquireObject(loader));
  EXPECT_NE(nullptr, tool.Object());
  EXPECT_EQ(1, LiveObjects(loader)) << "the first object " << pFirst << " was not given back";
  EXPECT_EQ(S_OK, tool.Uninitialize(&loader));
  EXPECT_EQ(0, LiveObjects(loader));

  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, tool.Uninitialize(&loader));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : m_pMagicSelection\n", testing::internal::GetCapturedStdout());
}

TEST(KeltoLoaderTest, ObjectTheEngineDoesNotMakeIsNamed) {
  KeltoLoader loader{std::string(FAKE_KELTO)};
  ASSERT_EQ(S_OK, loader.LoadKelto());
  auto pRefuse = reinterpret_cast<void (*)(int)>(dlsym(loader.m_hKeltoLibrary, "FakeKelto_RefuseCreates"));
  ASSERT_NE(nullptr, pRefuse);
  pRefuse(1);
  testing::internal::CaptureStdout();
  IMagicWand* pWand = nullptr;
  EXPECT_EQ(E_POINTER, loader.CreateMagicWand(pWand));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : pMagicWand\n", testing::internal::GetCapturedStdout());
}
