/*
 * Loads the engine module as a shared library and checks its HDR interface through the exported C
 * entry points. The fixture makes one instance per test and queries two interfaces from it, one
 * for the public calls and one for the internal settings record. The tests check error codes and
 * padding sizes, then compare the engine's pixels with those of an HDRManager linked into the test
 * and given the same settings.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "HdrPictures.h"
#include "photo/hdr/single/HDRManager.h"
#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IHdr.h"

namespace {

using hdrtest::Picture;
using hdrtest::PhotoPicture;

// The engine file as a loader sees it: a copy of its own, opened alone.
class HdrEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ambrel6-hdr-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string copy = dir_ + "/Ambrel6.so";
    std::filesystem::copy_file(VX_AMBREL6_MODULE, copy);
    // RTLD_NOW resolves every function symbol here, so a missing one fails this call with a
    // dlerror text instead of stopping a later test midway.
    handle_ = dlopen(copy.c_str(), RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto create = reinterpret_cast<AmbrelCreateInstanceFn>(dlsym(handle_, "CreateInstance"));
    query_ = reinterpret_cast<AmbrelQueryInterfaceFn>(dlsym(handle_, "QueryInterface"));
    destroy_ = reinterpret_cast<AmbrelDeleteInstanceFn>(dlsym(handle_, "DeleteInstance"));
    ASSERT_TRUE(create && query_ && destroy_);
    create(&instance_);
    ASSERT_NE(instance_, nullptr);
    hdr_ = static_cast<IHdr*>(query_(&IID_IHDR, instance_));
    internal_ = static_cast<IAmbrelInternal*>(query_(&IID_IAMBRELINTERNAL, instance_));
    ASSERT_TRUE(hdr_ && internal_);
  }
  void TearDown() override {
    // The instance goes first, because destroy_ points into the module that dlclose may unmap.
    // Both checks matter: gtest runs TearDown even when an ASSERT ended SetUp early.
    if (instance_) destroy_(&instance_);
    if (handle_) dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  void* handle_ = nullptr;
  AmbrelQueryInterfaceFn query_ = nullptr;
  AmbrelDeleteInstanceFn destroy_ = nullptr;
  IAmbrel2* instance_ = nullptr;
  IHdr* hdr_ = nullptr;
  IAmbrelInternal* internal_ = nullptr;
};

// The look of these tests, on the engine and on a manager of our own.
void SetLook(IHdr& hdr) {
  EXPECT_EQ(hdr.SetHDRGlowStrength(40), S_OK);
  EXPECT_EQ(hdr.SetHDRGlowRadius(4), S_OK);
  EXPECT_EQ(hdr.SetHDRGlowBalance(20), S_OK);
  EXPECT_EQ(hdr.SetHDREdgeStrength(1.5f), S_OK);
  EXPECT_EQ(hdr.SetHDREdgeRadius(5), S_OK);
  EXPECT_EQ(hdr.SetHDREdgeBalance(-30), S_OK);
}
void SetLook(photo::HDRManager& m) {
  m.SetHDRGlowStrength(40);
  m.SetHDRGlowRadius(4);
  m.SetHDRGlowBalance(20);
  m.SetHDREdgeStrength(1.5f);
  m.SetHDREdgeRadius(5);
  m.SetHDREdgeBalance(-30);
}

TEST_F(HdrEngine, RefusalsAndPadding) {
  Picture p = PhotoPicture(40, 30, 1);
  HDRImage tile = p.Image();
  EXPECT_EQ(hdr_->GetHDRImage(tile), E_FAIL) << "before any picture";
  int32_t padding = -1;
  EXPECT_EQ(hdr_->QueryHDRNecessaryPaddingSize(nullptr), E_POINTER);
  EXPECT_EQ(hdr_->QueryHDRNecessaryPaddingSize(nullptr, 6000, 4000), E_POINTER);
  EXPECT_EQ(hdr_->QueryHDRNecessaryPaddingSize(&padding, 0, 4000), E_FAIL);
  EXPECT_EQ(hdr_->QueryHDRNecessaryPaddingSize(&padding), S_OK);
  EXPECT_EQ(padding, 2);
  EXPECT_EQ(hdr_->SetHDREdgeRadius(3), S_OK);
  EXPECT_EQ(hdr_->QueryHDRNecessaryPaddingSize(&padding, 6000, 4000), S_OK);
  // The radius scales with the shorter side: 4000 / 2400 x 3 = 5, and the padding is twice that,
  // 10.
  EXPECT_EQ(padding, 10);
  HDRImage none = p.Image();
  none.pBuffer = nullptr;
  EXPECT_EQ(hdr_->SetHDRImage(none), E_FAIL);
}

// The engine renders the manager's bytes, picture and tile alike.
TEST_F(HdrEngine, RendersTheManagersBytes) {
  const Picture source = PhotoPicture(300, 200, 2);
  photo::HDRManager manager(0);
  SetLook(manager);
  SetLook(*hdr_);
  // Rendering writes into the caller's buffer, so each side gets its own copy and source stays as
  // the reference.
  Picture ours = source, theirs = source;
  ASSERT_TRUE(manager.SetImage(ours.Image()));
  ASSERT_EQ(hdr_->SetHDRImage(theirs.Image()), S_OK);
  // The start values differ, so two queries that wrote nothing could not pass as equal.
  int32_t padding = -1, expected = -2;
  ASSERT_EQ(hdr_->QueryHDRNecessaryPaddingSize(&padding), S_OK);
  manager.QueryNecessaryPaddingSize(expected);
  EXPECT_EQ(padding, expected);

  Picture tileOurs = source.Crop(100, 50, 120, 90), tileTheirs = tileOurs;
  HDRImage a = tileOurs.Image(), b = tileTheirs.Image();
  a.nOffsetX = b.nOffsetX = 100;
  a.nOffsetY = b.nOffsetY = 50;
  ASSERT_TRUE(manager.GetImage(a));
  ASSERT_EQ(hdr_->GetHDRImage(b), S_OK);
  EXPECT_EQ(tileOurs.data, tileTheirs.data);
  // Equal tiles alone would also pass if both sides had left the pixels untouched.
  EXPECT_NE(tileOurs.data, source.Crop(100, 50, 120, 90).data);

  // The internal record reaches the same manager: model 3 leaves tiles.
  HDRInternalParameter other;
  other.colorModel = 3;
  EXPECT_EQ(internal_->SetHDRInternalParameter(other), S_OK);
  Picture left = source.Crop(0, 0, 64, 64);
  HDRImage l = left.Image();
  // The picture set above is still in place, so no new SetHDRImage is needed; the call reports
  // S_OK although the pixels stay as they were.
  ASSERT_EQ(hdr_->GetHDRImage(l), S_OK);
  EXPECT_EQ(left.data, source.Crop(0, 0, 64, 64).data);
}

}  // namespace
