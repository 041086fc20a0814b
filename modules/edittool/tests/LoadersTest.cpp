#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "EditToolTree.h"
#include "TestHarness.h"
#include "edittool/PyEditToolkit.h"
#include "platform/VxResult.h"

namespace {

using edittool_test::EditToolTree;
using edittool_test::kUnusedToolLines;

TEST_F(EditToolTree, LoadsEverythingOnceAndClosesEachLibraryOnce) {
  testing::internal::CaptureStdout();
  {
    // The constructor does all the loading; no Load method is called in this test.
    PyEditToolkit kit(Modules());
    EXPECT_NE(nullptr, kit.GetBufferAllocator());
    EXPECT_NE(nullptr, kit.GetAmbrelHandle());
    EXPECT_NE(nullptr, kit.GetAmbrelInstance());
    EXPECT_NE(nullptr, kit.GetPanoramaHandle());
    // Opening this engine fills only the handle, so a null instance here is no sign of a failed
    // load.
    EXPECT_EQ(nullptr, kit.GetPanoramaInstance());
    EXPECT_NE(nullptr, kit.GetYoskaHandle());
    EXPECT_NE(nullptr, kit.GetFarynHandle());
    EXPECT_EQ("load Yoska.so\nload Panorama.so\nload Faryn.so\n", Log());
    // Construction prints nothing. Reading the capture also ends it, which must happen before the
    // next one starts, as gtest allows one stdout capture at a time.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    testing::internal::CaptureStdout();
    EXPECT_EQ(S_OK, kit.Uninitialize());
    EXPECT_EQ(kUnusedToolLines, testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, kit.GetBufferAllocator());
    EXPECT_EQ(nullptr, kit.GetAmbrelHandle());
    EXPECT_EQ(nullptr, kit.GetAmbrelInstance());
    EXPECT_EQ(nullptr, kit.GetPanoramaHandle());
    EXPECT_EQ(nullptr, kit.GetYoskaHandle());
    EXPECT_EQ(nullptr, kit.GetFarynHandle());
    // Started inside the scope so that the destructor's output, written at the closing brace,
    // falls into this capture.
    testing::internal::CaptureStdout();
  }
  // The destructor's Uninitialize finds nothing to close.
  EXPECT_EQ(kUnusedToolLines, testing::internal::GetCapturedStdout());
  // Teardown ran twice, yet each library has one unload line. The whole string is compared, so the
  // order counts too: Yoska is opened first, but Panorama is closed first.
  EXPECT_EQ("load Yoska.so\nload Panorama.so\nload Faryn.so\n"
            "unload Panorama.so\nunload Yoska.so\nunload Faryn.so\n",
            Log());
}

// Two distinct base objects of one type cannot have the same address, so equal addresses prove
// that the tools share a single loader. With a loader per tool, a library loaded through one tool
// would be unknown to the others.
TEST_F(EditToolTree, EveryToolSharesOneInstanceOfEachLoader) {
  testing::internal::CaptureStdout();
  PyEditToolkit kit(Modules());
  auto& caf = static_cast<CAFWrapper&>(kit);
  auto& clone = static_cast<CloneWrapper&>(kit);
  EXPECT_EQ(&static_cast<AmbrelLoader&>(caf), &static_cast<AmbrelLoader&>(clone));
  EXPECT_EQ(&static_cast<AmbrelLoader&>(caf), &static_cast<AmbrelLoader&>(static_cast<MHDR&>(kit)));
  auto* pAllocatorLoader = &static_cast<BufferAllocatorLoader&>(caf);
  for (BufferAllocatorLoader* p :
       {&static_cast<BufferAllocatorLoader&>(static_cast<MHDR&>(kit)),
        &static_cast<BufferAllocatorLoader&>(static_cast<FaceSwapWrapper&>(kit)),
        &static_cast<BufferAllocatorLoader&>(static_cast<PanoramaWrapper&>(kit)),
        &static_cast<BufferAllocatorLoader&>(static_cast<SkinBeautifyWrapper&>(kit)),
        &static_cast<BufferAllocatorLoader&>(static_cast<BurstShotWrapper&>(kit)),
        &static_cast<BufferAllocatorLoader&>(static_cast<CinemaGraphWrapper&>(kit))})
    EXPECT_EQ(pAllocatorLoader, p);
  auto* pPanorama = &static_cast<PanoramaLoader&>(static_cast<PanoramaWrapper&>(kit));
  EXPECT_EQ(pPanorama, &static_cast<PanoramaLoader&>(static_cast<BurstShotWrapper&>(kit)));
  EXPECT_EQ(pPanorama, &static_cast<PanoramaLoader&>(static_cast<CinemaGraphWrapper&>(kit)));
  // Loaded once through the shared loader: one open of the engine.
  EXPECT_EQ(kit.GetPanoramaHandle(), static_cast<PanoramaWrapper&>(kit).GetPanoramaHandle());
  kit.Uninitialize();
  testing::internal::GetCapturedStdout();
}

// A missing file leaves its loader empty and the rest of the object loaded;
// the loader's own Load then reports the failure.
TEST_F(EditToolTree, MissingPluginLeavesItsLoaderEmpty) {
  struct Case {
    const char* szFile;
    // Called after construction has already failed to load the file, so it shows the result code
    // the constructor does not return.
    HRESULT (*pfnLoad)(PyEditToolkit&);
    // Returns void* so that the allocator's typed pointer and the engines' handles fit one table.
    void* (*pfnHandle)(PyEditToolkit&);
    HRESULT hrExpected;
  };
  const Case cases[] = {
      {"Kernel/Photo/VxBufferAllocator.so", [](PyEditToolkit& k) { return k.LoadBufferAllocator(); },
       [](PyEditToolkit& k) { return static_cast<void*>(k.GetBufferAllocator()); }, E_FAIL},
      {"Kernel/ImageRetouch/Ambrel5.so", [](PyEditToolkit& k) { return k.LoadAmbrel(); },
       [](PyEditToolkit& k) { return k.GetAmbrelHandle(); }, E_POINTER},
      {"Kernel/Photo/Panorama.so", [](PyEditToolkit& k) { return k.LoadPanorama(); },
       [](PyEditToolkit& k) { return k.GetPanoramaHandle(); }, E_POINTER},
      {"Kernel/Photo/Yoska.so", [](PyEditToolkit& k) { return k.LoadYoska(); },
       [](PyEditToolkit& k) { return k.GetYoskaHandle(); }, E_POINTER},
      {"Kernel/Photo/Faryn.so", [](PyEditToolkit& k) { return k.LoadFaryn(); },
       [](PyEditToolkit& k) { return k.GetFarynHandle(); }, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szFile);
    const std::string path = m_Dir / (std::string("Contents/") + c.szFile);
    const std::string aside = path + ".aside";
    // Renamed rather than deleted, so the same file can be put back for the next case.
    ASSERT_EQ(0, std::rename(path.c_str(), aside.c_str()));
    testing::internal::CaptureStdout();
    {
      PyEditToolkit kit(Modules());
      EXPECT_EQ(nullptr, c.pfnHandle(kit));
      EXPECT_EQ(c.hrExpected, c.pfnLoad(kit));
      // The other four loaded all the same.
      EXPECT_EQ(4, (kit.GetBufferAllocator() != nullptr) + (kit.GetAmbrelHandle() != nullptr) +
                       (kit.GetPanoramaHandle() != nullptr) + (kit.GetYoskaHandle() != nullptr) +
                       (kit.GetFarynHandle() != nullptr));
    }
    // Exact equality also shows that neither the failed load in the constructor nor the repeated
    // one printed anything to stdout.
    EXPECT_EQ(kUnusedToolLines, testing::internal::GetCapturedStdout());  // the destructor's
    // Without this the next case would lack two files and count three loaded libraries instead of
    // four.
    ASSERT_EQ(0, std::rename(aside.c_str(), path.c_str()));
  }
}

TEST_F(EditToolTree, UnknownModuleFolderLooksFromTheRoot) {
  testing::internal::CaptureStdout();
  PyEditToolkit kit("");
  EXPECT_EQ(nullptr, kit.GetBufferAllocator());
  // The same codes as for a missing file: E_FAIL from the allocator's loader, E_POINTER from the
  // engine's.
  EXPECT_EQ(E_FAIL, kit.LoadBufferAllocator());
  EXPECT_EQ(E_POINTER, kit.LoadAmbrel());
  kit.Uninitialize();
  testing::internal::GetCapturedStdout();
}

TEST_F(EditToolTree, AmbrelLoadsOnceAndAgainAfterFree) {
  AmbrelLoader loader(Modules());
  EXPECT_EQ(S_OK, loader.LoadAmbrel());
  void* pInstance = loader.GetAmbrelInstance();
  ASSERT_NE(nullptr, pInstance);
  EXPECT_EQ(S_OK, loader.LoadAmbrel());
  // The second load kept the existing instance instead of making another.
  EXPECT_EQ(pInstance, loader.GetAmbrelInstance());
  EXPECT_EQ(S_OK, loader.FreeAmbrel());
  EXPECT_EQ(nullptr, loader.GetAmbrelHandle());
  EXPECT_EQ(nullptr, loader.GetAmbrelInstance());
  EXPECT_EQ(S_OK, loader.FreeAmbrel());  // nothing open: nothing closed twice
  EXPECT_EQ(S_OK, loader.LoadAmbrel());
  EXPECT_NE(nullptr, loader.GetAmbrelHandle());
  // Only checked for not being null: a new instance may lie at any address, the old one included.
  EXPECT_NE(nullptr, loader.GetAmbrelInstance());
  EXPECT_EQ(S_OK, loader.FreeAmbrel());
}

// An engine that opens but makes no instance keeps its handle, and a later
// load reports success without a second attempt.
TEST_F(EditToolTree, AmbrelWithoutInstanceIsNotRetried) {
  // Overwrites the engine that SetUp copied, so it has to come before the load.
  vxtest::CopyFile(FAKE_AMBREL_NULL_CREATE, Retouch("Ambrel5.so"));
  AmbrelLoader loader(Modules());
  EXPECT_EQ(E_POINTER, loader.LoadAmbrel());
  EXPECT_NE(nullptr, loader.GetAmbrelHandle());
  EXPECT_EQ(nullptr, loader.GetAmbrelInstance());
  // S_OK therefore does not promise an instance; callers must test GetAmbrelInstance itself.
  EXPECT_EQ(S_OK, loader.LoadAmbrel());
  EXPECT_EQ(nullptr, loader.GetAmbrelInstance());
  EXPECT_EQ(S_OK, loader.FreeAmbrel());
  EXPECT_EQ(nullptr, loader.GetAmbrelHandle());
}

// A tool made on its own has private loaders that start empty.
TEST_F(EditToolTree, ToolMadeAloneStartsWithEmptyLoaders) {
  CloneWrapper clone;
  EXPECT_EQ(nullptr, clone.GetAmbrelHandle());
  PanoramaWrapper panorama;
  EXPECT_EQ(nullptr, panorama.GetBufferAllocator());
  EXPECT_EQ(nullptr, panorama.GetPanoramaHandle());
  // Freeing a loader that never loaded anything succeeds.
  EXPECT_EQ(S_OK, panorama.FreePanorama());
  EXPECT_EQ("", Log());
  {
    // One that was loaded and never freed closes its library.
    PanoramaLoader loader(Modules());
    EXPECT_EQ(S_OK, loader.LoadPanorama());
    AmbrelLoader ambrel(Modules());
    // Neither loader is freed by hand; the end of the scope does it. Only Panorama's closing can
    // be seen in the log.
    EXPECT_EQ(S_OK, ambrel.LoadAmbrel());
  }
  EXPECT_EQ("load Panorama.so\nunload Panorama.so\n", Log());
}

// The allocator's loader keeps the same contract as Ambrel's: a repeated load keeps the pointer, a
// repeated free succeeds, and a load after a free works again.
TEST_F(EditToolTree, AllocatorLoadsOnceAndAgainAfterFree) {
  BufferAllocatorLoader loader(Modules());
  EXPECT_EQ(S_OK, loader.LoadBufferAllocator());
  IBufferAllocator* pAllocator = loader.GetBufferAllocator();
  ASSERT_NE(nullptr, pAllocator);
  EXPECT_EQ(S_OK, loader.LoadBufferAllocator());
  EXPECT_EQ(pAllocator, loader.GetBufferAllocator());
  EXPECT_EQ(S_OK, loader.FreeBufferAllocator());
  EXPECT_EQ(nullptr, loader.GetBufferAllocator());
  EXPECT_EQ(S_OK, loader.FreeBufferAllocator());
  EXPECT_EQ(S_OK, loader.LoadBufferAllocator());
  EXPECT_NE(nullptr, loader.GetBufferAllocator());
  EXPECT_EQ(S_OK, loader.FreeBufferAllocator());
}

}  // namespace
