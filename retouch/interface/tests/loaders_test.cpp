// The engine loaders against engines placed in a temporary core folder: the
// real version-4 and version-5 engine files, and fakes for the others, for
// broken forms and where a test counts an engine's own instances.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FakeEngineTree.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IHdr.h"
#include "LogCapture.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"

namespace {

// Counters that the fake engine files export, read by name through tree.Counter. Live goes down
// when an instance is deleted, while Created only adds up, so Created tells a reused instance from
// a new one. The tests take -1 to mean that the file is not open.
const char* kLive = "FakeAmbrel_Live";
const char* kCreated = "FakeAmbrel_Created";

// Puts one engine file in place for each of versions 4, 5 and 6; version 6 is a fake in every
// test. The version-5 file is the first argument, so a test that swaps only version 4 has to spell
// out REAL_AMBREL5 as well.
struct AmbrelTree : FakeEngineTree {
  explicit AmbrelTree(const char* pszAmbrel5 = REAL_AMBREL5, const char* pszAmbrel4 = REAL_AMBREL4) {
    Place(pszAmbrel4, "Ambrel4.so");
    Place(pszAmbrel5, "Ambrel5.so");
    Place(FAKE_AMBREL6, "Ambrel6.so");
  }
};

// No engine files are placed here, so the choice has to work without opening any. Denoise takes
// engine 5 from version 5 up and engine 4 below; clone gets 5 and HDR gets 4 whatever version is
// asked; blur needs at least 6. A refused request must leave both version and name as they were.
TEST(AmbrelLoader, EngineChoiceByKindAndVersion) {
  struct Case {
    AMBREL_TYPE eType;
    int nVersion;
    HRESULT hr;
    // The version expected back in the in/out argument: denoise 10 comes back as 5, while the
    // refused blur 5 stays 5.
    int nEngine;
    const wchar_t* pszName;
  } cases[] = {
      {AMBREL_DENOISE, 10, S_OK, 5, L"Ambrel5.so"}, {AMBREL_DENOISE, 5, S_OK, 5, L"Ambrel5.so"},
      {AMBREL_DENOISE, 4, S_OK, 4, L"Ambrel4.so"},  {AMBREL_DENOISE, 0, S_OK, 4, L"Ambrel4.so"},
      {AMBREL_CLONE, 3, S_OK, 5, L"Ambrel5.so"},    {AMBREL_CLONE, 10, S_OK, 5, L"Ambrel5.so"},
      {AMBREL_HDR, 10, S_OK, 4, L"Ambrel4.so"},     {AMBREL_HDR, 3, S_OK, 4, L"Ambrel4.so"},
      {AMBREL_BLUR, 6, S_OK, 6, L"Ambrel6.so"},     {AMBREL_BLUR, 10, S_OK, 6, L"Ambrel6.so"},
      {AMBREL_BLUR, 5, E_INVALIDARG, 5, L"keep"},   {static_cast<AMBREL_TYPE>(3), 7, E_INVALIDARG, 7, L"keep"},
  };
  AmbrelLoader loader;
  for (const Case& c : cases) {
    // A copy, because the call overwrites its version argument and the cases are const.
    int nVersion = c.nVersion;
    std::wstring name = L"keep";
    EXPECT_EQ(c.hr, loader.GetAmbrelVersionAndName(c.eType, nVersion, name)) << c.eType << " v" << c.nVersion;
    EXPECT_EQ(c.nEngine, nVersion) << c.eType << " v" << c.nVersion;
    EXPECT_EQ(std::wstring(c.pszName), name) << c.eType << " v" << c.nVersion;
  }
}

// Pools belong to the engine version, not to the version asked for. Requests 10 and 7 both resolve
// to engine 5, so the second one must get the very pointer that the first one gave back.
TEST(AmbrelLoader, DenoisePoolsReuseIdleInstancesPerEngineVersion) {
  AmbrelTree tree(REAL_AMBREL5, FAKE_AMBREL4);  // its version-4 instances are counted
  // Declared after the tree, so it is destroyed first and lets go of the engine files while the
  // tree still exists. The other tests keep this order too.
  AmbrelLoader loader;
  void* pDenoise = nullptr;
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pDenoise, 10));
  ASSERT_NE(nullptr, pDenoise);
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_DENOISE, 5));
  EXPECT_EQ(-1, tree.Counter("Ambrel4.so", kCreated));  // not even opened
  void* pFirst = pDenoise;
  loader.ReleaseDenoise(&pDenoise, 10);
  EXPECT_EQ(nullptr, pDenoise);
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pDenoise, 7));
  EXPECT_EQ(pFirst, pDenoise);
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_DENOISE, 5));

  void* pOld = nullptr;
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pOld, 4));
  ASSERT_NE(nullptr, pOld);
  EXPECT_EQ(1u, loader.GetBusyCount(AMBREL_DENOISE, 4));
  // Created with 4 but released with 3: both resolve to engine 4, so the instance still finds its
  // way back to the pool it came from.
  loader.ReleaseDenoise(&pOld, 3);
  EXPECT_EQ(0u, loader.GetBusyCount(AMBREL_DENOISE, 4));
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pOld, 4));
  // Still 1 after the second create, so the idle version-4 instance was lent again instead of a
  // new one being made.
  EXPECT_EQ(1, tree.Counter("Ambrel4.so", kCreated));
  loader.ReleaseDenoise(&pOld, 4);
  loader.ReleaseDenoise(&pDenoise, 7);
}

// The versions passed are the callers' own numbers, not engine numbers: HDR asks for 10 and is
// served by engine 4, clone asks for 3 and is served by engine 5.
TEST(AmbrelLoader, EachKindReachesItsEngineAndLowBlurIsRefused) {
  AmbrelTree tree(REAL_AMBREL5, FAKE_AMBREL4);  // its version-4 instances are counted
  AmbrelLoader loader;
  IHdr* pHdr = nullptr;
  IClone2* pClone = nullptr;
  IBlur* pBlur = nullptr;
  EXPECT_EQ(S_OK, loader.CreateHDR(&pHdr, 10));
  EXPECT_EQ(S_OK, loader.CreateClone(&pClone, 3));
  EXPECT_EQ(S_OK, loader.CreateBlur(&pBlur, 7));
  EXPECT_TRUE(pHdr && pClone && pBlur);
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_HDR, 4));
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_CLONE, 5));
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_BLUR, 6));
  // Only the HDR request has touched engine 4 so far, hence one live instance.
  EXPECT_EQ(1, tree.Counter("Ambrel4.so", kLive));
  EXPECT_TRUE(tree.Loaded("Ambrel5.so"));
  EXPECT_EQ(1, tree.Counter("Ambrel6.so", kLive));

  // Blur below version 6 has no engine, even with version 5 open for clone.
  IBlur* pLowBlur = nullptr;
  EXPECT_EQ(E_INVALIDARG, loader.CreateBlur(&pLowBlur, 5));
  EXPECT_EQ(nullptr, pLowBlur);
  EXPECT_EQ(0u, loader.GetInstanceCount(AMBREL_BLUR, 5));

  // Two at once come from two instances.
  IHdr* pHdr2 = nullptr;
  // Version 3 resolves to engine 4 just as 10 did, so both requests share a pool. The first
  // instance is still out, which forces a second one.
  EXPECT_EQ(S_OK, loader.CreateHDR(&pHdr2, 3));
  EXPECT_NE(pHdr, pHdr2);
  EXPECT_EQ(2u, loader.GetBusyCount(AMBREL_HDR, 4));
  // These releases take no version, unlike ReleaseDenoise, whose kind is spread over two engines
  // and which needs the version to find the right pool.
  loader.ReleaseHDR(&pHdr);
  loader.ReleaseHDR(&pHdr2);
  loader.ReleaseClone(&pClone);
  loader.ReleaseBlur(&pBlur);
  EXPECT_TRUE(!pHdr && !pHdr2 && !pClone && !pBlur);
}

// Starts with an empty core folder. The same loader object is used before and after the file
// appears, so a failed load must not be remembered.
TEST(AmbrelLoader, MissingEngineFailsAndIsTriedAgain) {
  FakeEngineTree tree;
  AmbrelLoader loader;
  LogCapture log;
  IBlur* pBlur = nullptr;
  EXPECT_EQ(E_POINTER, loader.CreateBlur(&pBlur, 7));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_mapAmbrelLibrary[nVersion] is nullptr!"));
  EXPECT_EQ(E_POINTER, loader.PrepareHDR(2, 10));
  tree.Place(FAKE_AMBREL6, "Ambrel6.so");
  EXPECT_EQ(S_OK, loader.CreateBlur(&pBlur, 7));
  EXPECT_NE(nullptr, pBlur);
  loader.ReleaseBlur(&pBlur);
}

// Each row breaks a different step of a create: the query export is missing, the create export is
// missing, or the create export returns null. All three must end in E_FAIL with a null result, no
// pool entry and a log line naming the step.
TEST(AmbrelLoader, BrokenEnginesAnswerFailures) {
  struct Case {
    const char* pszFake;
    HRESULT hr;
    const char* pszLine;
  } cases[] = {
      {FAKE_AMBREL_NO_QUERY, E_FAIL, "[CreateClone] Can't locate QueryAmbrelInterface()"},
      {FAKE_AMBREL_NO_CREATE, E_FAIL, "[m_fnCreateAmbrel] Can't locate CreateInstance()"},
      {FAKE_AMBREL_NULL_CREATE, E_FAIL, "[CreateClone] pAmbrel Null"},
  };
  for (const Case& c : cases) {
    FakeEngineTree tree;
    tree.Place(c.pszFake, "Ambrel5.so");
    // A new capture for each row, so that a line logged by an earlier row cannot satisfy this one.
    LogCapture log;
    AmbrelLoader loader;
    IClone2* pClone = nullptr;
    EXPECT_EQ(c.hr, loader.CreateClone(&pClone, 5)) << c.pszLine;
    EXPECT_EQ(nullptr, pClone);
    EXPECT_TRUE(log.Contains(c.pszLine)) << c.pszLine;
    EXPECT_EQ(0u, loader.GetInstanceCount(AMBREL_CLONE, 5));
    // An instance that could not be asked for its interface went back.
    EXPECT_TRUE(tree.Counter("Ambrel5.so", kLive) <= 0) << c.pszLine;
  }
}

// S_OK does not promise an interface: here the create succeeds and the pointer is still null, so
// callers must check both. The instance is kept for later use and must not be counted as busy, as
// nobody holds anything to give back.
TEST(AmbrelLoader, InterfaceNotOfferedLeavesTheInstanceIdle) {
  FakeEngineTree tree;
  tree.Place(FAKE_AMBREL4, "Ambrel5.so");  // a version-4 engine offers no clone
  AmbrelLoader loader;
  IClone2* pClone = nullptr;
  EXPECT_EQ(S_OK, loader.CreateClone(&pClone, 5));
  EXPECT_EQ(nullptr, pClone);
  EXPECT_EQ(1u, loader.GetInstanceCount(AMBREL_CLONE, 5));
  EXPECT_EQ(0u, loader.GetBusyCount(AMBREL_CLONE, 5));
}

TEST(AmbrelLoader, MissingDeleteDropsTheInstance) {
  FakeEngineTree tree;
  tree.Place(FAKE_AMBREL_NO_DELETE, "Ambrel5.so");
  AmbrelLoader loader;
  LogCapture log;
  IClone2* pClone = nullptr;
  ASSERT_EQ(S_OK, loader.CreateClone(&pClone, 5));
  // Giving the clone back only makes it idle. ReleaseAmbrel is what empties the idle pool, and
  // that is where the missing delete export matters.
  loader.ReleaseClone(&pClone);
  loader.ReleaseAmbrel();
  EXPECT_TRUE(log.Contains("[m_fnReleaseClone] Can't locate DeleteInstance()"));
  EXPECT_EQ(0u, loader.GetInstanceCount(AMBREL_CLONE, 5));
  EXPECT_EQ(1, tree.Counter("Ambrel5.so", kLive));  // dropped, not deleted
  // The loader has forgotten this instance, so the test has the fake delete it.
  tree.Call("Ambrel5.so", "FakeAmbrel_DeleteAll");
}

// PrepareHDR takes the number of idle instances wanted, not a total and not a number to add.
TEST(AmbrelLoader, PrepareHDRCountsIdleInstancesOnly) {
  AmbrelTree tree(REAL_AMBREL5, FAKE_AMBREL4);  // its version-4 instances are counted
  AmbrelLoader loader;
  IHdr* pBusy = nullptr;
  ASSERT_EQ(S_OK, loader.CreateHDR(&pBusy, 10));
  EXPECT_EQ(S_OK, loader.PrepareHDR(1, 10));
  EXPECT_EQ(2u, loader.GetInstanceCount(AMBREL_HDR, 4));  // the busy one does not count
  // One instance is idle already, so asking for 4 makes 3 more: 1 busy + 4 idle = 5.
  EXPECT_EQ(S_OK, loader.PrepareHDR(4, 10));
  EXPECT_EQ(5u, loader.GetInstanceCount(AMBREL_HDR, 4));
  // Four are idle and only 2 are asked for, so nothing is created and nothing is trimmed.
  EXPECT_EQ(S_OK, loader.PrepareHDR(2, 10));
  EXPECT_EQ(5u, loader.GetInstanceCount(AMBREL_HDR, 4));
  EXPECT_EQ(5, tree.Counter("Ambrel4.so", kLive));
  loader.ReleaseHDR(&pBusy);
}

TEST(AmbrelLoader, ReleaseAmbrelKeepsBusyAndTheDestructorKeepsTheirFileOpen) {
  AmbrelTree tree(FAKE_AMBREL5, FAKE_AMBREL4);  // its instances are counted and deleted at the end
  // Declared outside the block so that the clone is still lent out when the loader is destroyed.
  IClone2* pClone = nullptr;
  {
    AmbrelLoader loader;
    IHdr* pHdr = nullptr;
    ASSERT_EQ(S_OK, loader.CreateHDR(&pHdr, 10));
    ASSERT_EQ(S_OK, loader.CreateClone(&pClone, 5));
    loader.ReleaseHDR(&pHdr);
    // Deletes the idle HDR instance and spares the lent clone, as the two live counts show.
    loader.ReleaseAmbrel();
    EXPECT_EQ(0, tree.Counter("Ambrel4.so", kLive));
    EXPECT_EQ(1, tree.Counter("Ambrel5.so", kLive));
    // The loader stays usable after ReleaseAmbrel. Created reads 2, so a new instance was made,
    // and in the same open file, since a reload would have started the count afresh.
    EXPECT_EQ(S_OK, loader.CreateHDR(&pHdr, 10));
    EXPECT_EQ(2, tree.Counter("Ambrel4.so", kCreated));
    loader.ReleaseHDR(&pHdr);
  }
  // The idle HDR instance was deleted and its file closed; the clone is
  // still out, so its file stays mapped.
  EXPECT_EQ(-1, tree.Counter("Ambrel4.so", kLive));
  EXPECT_EQ(1, tree.Counter("Ambrel5.so", kLive));
  // No loader is left to delete the clone, so the fake does it at the end.
  tree.Call("Ambrel5.so", "FakeAmbrel_DeleteAll");
}

// The real version-4 engine file lends its denoise and HDR interfaces; with
// no strength set its denoiser delivers no picture, so the delivery fails
// instead of answering success with an untouched picture.
TEST(AmbrelLoader, TheVersionFourEngineLendsItsInterfacesButDeliversNothingYet) {
  AmbrelTree tree;
  AmbrelLoader loader;
  void* pDenoise = nullptr;
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pDenoise, 4));
  ASSERT_NE(nullptr, pDenoise);
  auto* denoise = static_cast<IDenoise*>(pDenoise);
  // 4 by 4 pixels at 8 bytes each: a row takes 4 * 8 = 32 bytes, the stride set below, and the
  // whole buffer 128.
  std::vector<uint8_t> pixels(4 * 4 * 8, 90);
  DenoiseImage image;
  image.width = 4;
  image.height = 4;
  image.stride = 32;
  image.buffer = pixels.data();
  EXPECT_EQ(S_OK, denoise->SetDenoiseImage(image));
  EXPECT_EQ(E_FAIL, denoise->GetDenoiseImage(image));
  void* pFirst = pDenoise;
  loader.ReleaseDenoise(&pDenoise, 4);
  ASSERT_EQ(S_OK, loader.CreateDenoise(&pDenoise, 4));
  EXPECT_EQ(pFirst, pDenoise);  // the idle instance lent again
  loader.ReleaseDenoise(&pDenoise, 4);

  IHdr* pHdr = nullptr;
  ASSERT_EQ(S_OK, loader.CreateHDR(&pHdr, 10));
  ASSERT_NE(nullptr, pHdr);
  HDRImage tile;  // the HDR look is served: a tile without a buffer is refused
  EXPECT_EQ(E_FAIL, pHdr->GetHDRImage(tile));
  loader.ReleaseHDR(&pHdr);
}

// A null address is an error, but the address of a null pointer is not. The void releases have no
// result to return, so the log line is the only sign of the refusal.
TEST(AmbrelLoader, NullAddressesAreRefused) {
  AmbrelTree tree;
  AmbrelLoader loader;
  LogCapture log;
  EXPECT_EQ(E_POINTER, loader.CreateHDR(nullptr, 10));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] ppHdr is nullptr!"));
  loader.ReleaseHDR(nullptr);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] ppHdr is nullptr!"));
  loader.ReleaseDenoise(nullptr, 5);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] ppDenoise is nullptr!"));
  // Nothing was lent, so releasing it is accepted and the pointer stays null.
  IHdr* pNone = nullptr;
  loader.ReleaseHDR(&pNone);
  EXPECT_EQ(nullptr, pNone);
}

TEST(GosmerLoader, EveryCreateAnswersNotImplemented) {
  GosmerLoaderImp loader;
  // The loader's own address serves as a recognisable non-null value and is never dereferenced.
  // Finding it unchanged at the end shows that the refused create did not write its output.
  void* pDenoise = &loader;
  IHdr* pHdr = reinterpret_cast<IHdr*>(&loader);
  IGosmer* pGosmer = reinterpret_cast<IGosmer*>(&loader);
  std::vector<IGosmer*> all;
  EXPECT_EQ(E_NOTIMPL, loader.CreateGosmerInst(5));
  EXPECT_EQ(E_NOTIMPL, loader.CreateDenoise(&pDenoise, 5));
  EXPECT_EQ(E_NOTIMPL, loader.CreateHDR(&pHdr, 5));
  EXPECT_EQ(E_NOTIMPL, loader.CreateIGosmer(&pGosmer, 5));
  EXPECT_EQ(E_NOTIMPL, loader.CreateAllIGosmer(all));
  EXPECT_EQ(E_NOTIMPL, loader.PrepareHDR(2, 5));
  EXPECT_EQ(&loader, pDenoise);
  EXPECT_TRUE(all.empty());
  // The releases must accept null and return quietly, as no create ever hands anything out.
  loader.ReleaseDenoise(nullptr, 5);
  loader.ReleaseHDR(nullptr);
  loader.ReleaseIGosmer(nullptr, 5);
  loader.ReleaseAllIGosmer();
  loader.ReleaseGosmer();
}

// ---------------------------------------------------------------------------

TEST(KeltoLoader, LoadsOnceAndReleasesEachObject) {
  FakeEngineTree tree;
  tree.Place(FAKE_KELTO, "Kelto.so");
  KeltoLoader loader;
  ISmartLasso* pLasso = nullptr;
  IMagicSelection* pMagic = nullptr;
  ASSERT_EQ(S_OK, loader.CreateMagneticLasso(pLasso));
  ASSERT_EQ(S_OK, loader.CreateMagicSelection(pMagic));
  // The two creates must give distinct objects; the live count of 2 covers both kinds together.
  EXPECT_NE(static_cast<void*>(pLasso), static_cast<void*>(pMagic));
  EXPECT_EQ(2, tree.Counter("Kelto.so", "FakeKelto_Live"));
  EXPECT_EQ(S_OK, loader.ReleaseMagneticLasso(pLasso));
  EXPECT_EQ(nullptr, pLasso);
  EXPECT_EQ(1, tree.Counter("Kelto.so", "FakeKelto_Live"));
  EXPECT_EQ(S_OK, loader.ReleaseMagicSelection(pMagic));
  EXPECT_EQ(0, loader.GetLiveObjectCount());
  // A null pointer after loading changes nothing.
  EXPECT_EQ(S_OK, loader.ReleaseMagicSelection(pMagic));
}

// The built engine file staged as the core finds it: every object it makes
// is created and given back.
TEST(KeltoLoader, CreatesAndReleasesTheRealEngineObjects) {
  FakeEngineTree tree;
  tree.Place(REAL_KELTO, "Kelto.so");
  KeltoLoader loader;
  IMagicSelection* pMagic = nullptr;
  ASSERT_EQ(S_OK, loader.CreateMagicSelection(pMagic));
  ASSERT_NE(nullptr, pMagic);
  void* pEx = nullptr;
  EXPECT_EQ(S_OK, pMagic->QueryInterface(IID_MAGIC_SELECTION_EX, &pEx));
  EXPECT_NE(nullptr, pEx);
  // Still 1 after the query: the extended interface belongs to the same object, and only pMagic is
  // handed back to the loader.
  EXPECT_EQ(1, loader.GetLiveObjectCount());
  EXPECT_EQ(S_OK, loader.ReleaseMagicSelection(pMagic));
  EXPECT_EQ(nullptr, pMagic);
  IPostProcessing* pPost = nullptr;
  ASSERT_EQ(S_OK, loader.CreatePostProcessing(pPost));
  ASSERT_NE(nullptr, pPost);
  EXPECT_EQ(1, loader.GetLiveObjectCount());
  EXPECT_EQ(S_OK, loader.ReleasePostProcessing(pPost));
  EXPECT_EQ(nullptr, pPost);

  // The matting tool's object, initialised on a small BGRA photo and its
  // selection as the core's tool does.
  ISoftMasking* pSoft = nullptr;
  ASSERT_EQ(S_OK, loader.CreateAlphaMatting(pSoft));
  ASSERT_NE(nullptr, pSoft);
  // The photo has 4 bytes per pixel, so its stride is 8 * 4 = 32; the selection has one byte per
  // pixel, so its stride is 8. Both vectors outlive the Initialize and UnInitialize calls that
  // work with their raw pointers.
  std::vector<unsigned char> pixels(8 * 6 * 4, 120), selection(8 * 6, 255);
  KT_Image image;
  image.width = 8, image.height = 6, image.channels = 4, image.stride = 32, image.format = 1;
  image.pixels = pixels.data();
  KT_AlphaImage alpha;
  alpha.width = 8, alpha.height = 6, alpha.stride = 8, alpha.pixels = selection.data();
  EXPECT_EQ(S_OK, pSoft->Initialize(image, alpha, 1.0f));
  EXPECT_EQ(S_OK, pSoft->UnInitialize());
  // UnInitialize ends the work but not the object, which still counts as live until the loader
  // releases it.
  EXPECT_EQ(1, loader.GetLiveObjectCount());
  EXPECT_EQ(S_OK, loader.ReleaseAlphaMatting(pSoft));
  EXPECT_EQ(nullptr, pSoft);

  ISmartLasso* pLasso = nullptr;
  ASSERT_EQ(S_OK, loader.CreateMagneticLasso(pLasso));
  ASSERT_NE(nullptr, pLasso);
  void* pLassoEx = nullptr;
  EXPECT_EQ(S_OK, pLasso->QueryInterface(IID_SMART_LASSO_EX, &pLassoEx));
  // The extended interface sits at another address than the base one, so it has to be obtained by
  // the query and not by a cast.
  EXPECT_NE(static_cast<void*>(pLasso), pLassoEx);
  EXPECT_EQ(1, loader.GetLiveObjectCount());
  EXPECT_EQ(S_OK, loader.ReleaseMagneticLasso(pLasso));
  EXPECT_EQ(nullptr, pLasso);

  EXPECT_EQ(0, loader.GetLiveObjectCount());
}

TEST(KeltoLoader, AbsentEngineFailsUntilItIsPlaced) {
  FakeEngineTree tree;
  KeltoLoader loader;
  LogCapture log;
  // A recognisable non-null value, never dereferenced, which shows that neither the failed create
  // nor the refused release writes the pointer.
  IPostProcessing* pPost = reinterpret_cast<IPostProcessing*>(&loader);
  EXPECT_EQ(E_POINTER, loader.CreatePostProcessing(pPost));
  EXPECT_EQ(reinterpret_cast<IPostProcessing*>(&loader), pPost);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_hKeltoLibrary is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert] m_fnLoadKelto() , Error! hr=80004003"));
  // Nothing was loaded: a release is refused and leaves the pointer.
  EXPECT_EQ(E_POINTER, loader.ReleasePostProcessing(pPost));
  EXPECT_EQ(reinterpret_cast<IPostProcessing*>(&loader), pPost);
  tree.Place(FAKE_KELTO, "Kelto.so");
  // The same loader now succeeds, so the load is tried again on the next create.
  EXPECT_EQ(S_OK, loader.CreatePostProcessing(pPost));
  EXPECT_EQ(S_OK, loader.ReleasePostProcessing(pPost));
}

TEST(KeltoLoader, MissingReleaseExportFailsTheCreate) {
  FakeEngineTree tree;
  tree.Place(FAKE_KELTO_NO_RELEASE, "Kelto.so");
  KeltoLoader loader;
  LogCapture log;
  ISoftMasking* pSoft = nullptr;
  EXPECT_EQ(E_POINTER, loader.CreateAlphaMatting(pSoft));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pKeltoReleaseKeltoObject is nullptr!"));
  // 0 and not -1: the file was opened, but no object was made that could not have been released
  // afterwards.
  EXPECT_EQ(0, tree.Counter("Kelto.so", "FakeKelto_Live"));
}

// ---------------------------------------------------------------------------

TEST(EngineLoaders, OwnerReleaseDeletesTheOwnersInstancesAndClosesItsFiles) {
  AmbrelTree tree(REAL_AMBREL5, FAKE_AMBREL4);  // its version-4 instances are counted
  const long long owner = 0x5eed;
  {
    // This pointer shares ownership, so it lives in an inner block: held any longer, it would keep
    // the loader and its open files alive past ReleaseObject.
    std::shared_ptr<AmbrelLoader> pLoader = vxretouch::g_AmbrelLoaderPtr.CreateObject(owner);
    ASSERT_EQ(pLoader, vxretouch::GetAmbrelLoader());
    void* pDenoise = nullptr;
    ASSERT_EQ(S_OK, pLoader->CreateDenoise(&pDenoise, 10));
    pLoader->ReleaseDenoise(&pDenoise, 10);
    // The denoise instance belongs to engine 5, so engine 4 has nothing idle and all 3 are made.
    pLoader->PrepareHDR(3, 10);
    EXPECT_EQ(3, tree.Counter("Ambrel4.so", kLive));
  }
  vxretouch::g_AmbrelLoaderPtr.ReleaseObject(owner);
  EXPECT_EQ(-1, tree.Counter("Ambrel4.so", kLive));
  EXPECT_FALSE(tree.Loaded("Ambrel5.so"));
}

// A loader is found through the calling thread, so a worker does not see its owner's loader by
// itself. No engine files are needed, since only the loader pointers are compared.
TEST(EngineLoaders, WorkersInsideTheScopeUseTheOwnersLoader) {
  const long long owner = 0xb10c;
  std::shared_ptr<AmbrelLoader> pOwner = vxretouch::g_AmbrelLoaderPtr.CreateObject(owner);
  std::shared_ptr<KeltoLoader> pKelto = vxretouch::g_KeltoLoaderPtr.CreateObject(owner);
  vxretouch::EngineLoaderScope scope;  // what the thread that queues work captures
  ASSERT_EQ(pOwner, scope.m_pAmbrel);
  std::shared_ptr<AmbrelLoader> pInside, pOutside;
  std::thread worker([&] {
    // Asked before the scope below exists, so this gives a loader other than the owner's.
    pOutside = vxretouch::GetAmbrelLoader();
    // Built from the captured pointers, this scope makes the owner's loaders current on the worker
    // for as long as it lives.
    vxretouch::EngineLoaderScope unit(scope.m_pAmbrel, scope.m_pKelto, scope.m_pGosmer);
    pInside = vxretouch::GetAmbrelLoader();
  });
  // Both results are written by the worker, so they may be read only after the join.
  worker.join();
  EXPECT_EQ(pOwner, pInside);
  EXPECT_NE(pOwner, pOutside);
  vxretouch::g_AmbrelLoaderPtr.ReleaseObject(owner);
  vxretouch::g_KeltoLoaderPtr.ReleaseObject(owner);
}

TEST(EngineLoaders, ManyThreadsShareOneLoader) {
  AmbrelTree tree;
  tree.Place(FAKE_KELTO, "Kelto.so");
  AmbrelLoader ambrel;
  KeltoLoader kelto;
  const int kThreads = 8;
  std::vector<std::thread> threads;
  // One slot per thread: each thread writes only its own, so the counting needs no lock.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        void* pDenoise = nullptr;
        IHdr* pHdr = nullptr;
        IBlur* pBlur = nullptr;
        IMagicSelection* pMagic = nullptr;
        // Runs through 4 to 10, shifted by thread so that different versions overlap. With i = 3
        // and t = 2 it is 4 + 5 = 9: denoise from engine 5, HDR from engine 4, and blur as well.
        const int nVersion = 4 + (i + t) % 7;
        if (ambrel.CreateDenoise(&pDenoise, nVersion) != S_OK || !pDenoise) ++failures[t];
        if (ambrel.CreateHDR(&pHdr, nVersion) != S_OK || !pHdr) ++failures[t];
        if (nVersion >= 6 && (ambrel.CreateBlur(&pBlur, nVersion) != S_OK || !pBlur)) ++failures[t];
        if (kelto.CreateMagicSelection(pMagic) != S_OK) ++failures[t];
        kelto.ReleaseMagicSelection(pMagic);
        // For versions 4 and 5 no blur was created, so this passes the address of a null pointer.
        ambrel.ReleaseBlur(&pBlur);
        ambrel.ReleaseHDR(&pHdr);
        // Needs the version used for the create, or the instance would be looked for in the other
        // engine's pool.
        ambrel.ReleaseDenoise(&pDenoise, nVersion);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  EXPECT_EQ(0u, ambrel.GetBusyCount(AMBREL_HDR, 4));
  // A thread holds at most one HDR instance at a time, so 8 threads never need more than 8. A
  // higher count would mean that instances were made while idle ones were waiting.
  EXPECT_LE(ambrel.GetInstanceCount(AMBREL_HDR, 4), static_cast<size_t>(kThreads));
  EXPECT_EQ(0, kelto.GetLiveObjectCount());
}

}  // namespace
