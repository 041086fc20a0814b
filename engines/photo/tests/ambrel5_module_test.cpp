// The version-5 engine file as its loaders see it: a fresh copy opened with
// dlopen and reached through its three exports only.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"

namespace {

// What the engine writes to standard error while `body` runs (its log
// lines go there: the engine file carries its own log sink).
std::string StandardError(const std::function<void()>& body) {
  const std::string path = std::filesystem::temp_directory_path() / ("ambrel5-err-" + std::to_string(getpid()));
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  dup2(file, 2);
  close(file);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  return text.str();
}

class Ambrel5Module : public ::testing::Test {
 protected:
  // A copy of its own for each test, so that the engine's globals (read
  // when it loads, DumpInfo among them) start fresh.
  void Open(bool bDumpInfo) {
    char pattern[] = "/tmp/ambrel5-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string copy = dir_ + "/Ambrel5.so";
    std::filesystem::copy_file(VX_AMBREL5_MODULE, copy);
    if (bDumpInfo) setenv("DumpInfo", "1", 1);
    handle_ = dlopen(copy.c_str(), RTLD_LOCAL | RTLD_NOW);
    unsetenv("DumpInfo");
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<AmbrelCreateInstanceFn>(dlsym(handle_, "CreateInstance"));
    query_ = reinterpret_cast<AmbrelQueryInterfaceFn>(dlsym(handle_, "QueryInterface"));
    destroy_ = reinterpret_cast<AmbrelDeleteInstanceFn>(dlsym(handle_, "DeleteInstance"));
    ASSERT_TRUE(create_ && query_ && destroy_);
    create_(&instance_);
    ASSERT_NE(instance_, nullptr);
  }
  void SetUp() override { Open(false); }
  void TearDown() override {
    if (instance_) destroy_(&instance_);
    if (handle_) dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }
  void Reopen(bool bDumpInfo) {
    TearDown();
    instance_ = nullptr;
    handle_ = nullptr;
    Open(bDumpInfo);
  }
  void* Query(const VxInterfaceId& id) { return query_(&id, instance_); }
  IDenoise2* Denoise() { return static_cast<IDenoise2*>(Query(IID_IDENOISE2)); }

  std::string dir_;
  void* handle_ = nullptr;
  AmbrelCreateInstanceFn create_ = nullptr;
  AmbrelQueryInterfaceFn query_ = nullptr;
  AmbrelDeleteInstanceFn destroy_ = nullptr;
  IAmbrel2* instance_ = nullptr;
};

TEST(Ambrel5File, ExportsExactlyThreeSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_AMBREL5_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateInstance", "DeleteInstance", "QueryInterface"})) << e.out;
}

// Thirteen identifiers in seven families, each family one sub-object (the
// stereo one the instance itself); version 6's and version 4's own ones
// answer nothing.
TEST_F(Ambrel5Module, IdentifiersAnswerSevenInterfaces) {
  const std::vector<std::vector<const VxInterfaceId*>> families = {
      {&IID_IAMBREL, &IID_IAMBREL2},
      {&IID_IAMBRELINTERNAL_V5},
      {&IID_IDENOISE, &IID_IDENOISE2},
      {&IID_ICLONE, &IID_ICLONE2},
      {&IID_IFILL, &IID_IFILL2, &IID_IFILL3, &IID_IFILL4},
      {&IID_IHDR},
      {&IID_IMULTIFRAMEHDR},
  };
  std::set<void*> answers;
  int known = 0;
  for (const auto& family : families) {
    void* first = Query(*family.front());
    ASSERT_NE(first, nullptr);
    for (const VxInterfaceId* id : family) {
      EXPECT_EQ(Query(*id), first);
      ++known;
    }
    answers.insert(first);
  }
  EXPECT_EQ(known, 13);
  EXPECT_EQ(answers.size(), families.size());
  EXPECT_EQ(Query(IID_IAMBREL), static_cast<void*>(instance_));
  for (const VxInterfaceId* unknown : {&IID_IFILL5, &IID_INOTE, &IID_IBLUR, &IID_IAMBRELINTERNAL,
                                       &IID_IAMBRELINTERNAL_V4})
    EXPECT_EQ(Query(*unknown), nullptr);
  VxInterfaceId nearMiss = IID_IHDR;
  nearMiss.Data4[7] ^= 1;
  EXPECT_EQ(Query(nearMiss), nullptr);
  EXPECT_EQ(query_(nullptr, instance_), nullptr);
}

TEST_F(Ambrel5Module, DeleteInstanceNullsThePointerAndIgnoresNull) {
  IAmbrel2* none = nullptr;
  destroy_(&none);
  destroy_(nullptr);
  EXPECT_EQ(none, nullptr);
  destroy_(&instance_);
  EXPECT_EQ(instance_, nullptr);
}

// The source record's checks: refused ones answer E_INVALIDARG, before any
// lock or the manager; the accepted edge (ratio 1.0) reaches the manager.
TEST_F(Ambrel5Module, DenoiseSourceChecks) {
  std::vector<uint8_t> pixels(8 * 4 * 8, 0x40);
  auto record = [&] {
    DenoiseImage image;
    image.width = 8;
    image.height = 4;
    image.stride = 64;
    image.pixel_format = 1;
    image.buffer = pixels.data();
    image.resize_ratio = 1.0f;
    return image;
  };
  struct Case {
    const char* name;
    std::function<void(DenoiseImage&)> change;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {"ratio 1.0", [](DenoiseImage&) {}, S_OK},
      {"ratio 0.5", [](DenoiseImage& i) { i.resize_ratio = 0.5f; }, S_OK},
      {"pixel format 0", [](DenoiseImage& i) { i.pixel_format = 0; }, E_INVALIDARG},
      {"ratio 0", [](DenoiseImage& i) { i.resize_ratio = 0.0f; }, E_INVALIDARG},
      {"ratio above 1", [](DenoiseImage& i) { i.resize_ratio = 1.01f; }, E_INVALIDARG},
      {"null buffer", [](DenoiseImage& i) { i.buffer = nullptr; }, E_INVALIDARG},
      {"width 0", [](DenoiseImage& i) { i.width = 0; }, E_INVALIDARG},
      {"stride 0", [](DenoiseImage& i) { i.stride = 0; }, E_INVALIDARG},
      {"negative ISO", [](DenoiseImage& i) { i.raw_iso_speed = -1; }, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    DenoiseImage image = record();
    c.change(image);
    EXPECT_EQ(Denoise()->SetDenoiseImage(image), c.expected) << c.name;
  }
  EXPECT_EQ(Denoise()->DoDenoise(), E_NOTIMPL);
}

TEST_F(Ambrel5Module, ResultWithoutASourceFailsWithItsLine) {
  Reopen(true);
  DenoiseImage output;
  HRESULT result = S_OK;
  const std::string err = StandardError([&] { result = Denoise()->GetDenoiseImage(output); });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_NE(err.find("[Ambrel5] Ambrel::GetDenoiseImage Fail : Not set source"), std::string::npos) << err;
  EXPECT_NE(err.find("[Ambrel5] Ambrel::GetDenoiseImage In, DenoiseImage(width(0)"), std::string::npos) << err;
}

// Content-aware fill through the version-5 file's IFill4: a 24 x 24 hole in
// a flat picture comes back that colour exactly, every other byte
// unchanged; the suggested size is 90 % of the picture, the progress ends
// at 100, a cancel before the call is lost; the thread setters still
// refuse.
TEST_F(Ambrel5Module, FillOfAFlatPictureThroughIFill4) {
  auto* fill = static_cast<IFill4*>(Query(IID_IFILL4));
  constexpr int kW = 160, kH = 120;
  std::vector<uint8_t> source(size_t(kW) * kH * 4);
  for (size_t i = 0; i < source.size(); i += 4) {
    source[i] = 40;
    source[i + 1] = 120;
    source[i + 2] = 200;
    source[i + 3] = 255;
  }
  std::vector<uint8_t> mask(size_t(kW) * kH, 0);
  auto inHole = [](int x, int y) { return x >= 60 && x < 84 && y >= 40 && y < 64; };
  std::vector<uint8_t> input = source;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (inHole(x, y)) {
        mask[size_t(y) * kW + x] = 255;
        for (int c = 0; c < 3; ++c) input[(size_t(y) * kW + x) * 4 + c] = uint8_t(17 * (x + y + c));
      }
  ASSERT_EQ(fill->SetFillThreadNumber(2), S_OK);
  ASSERT_EQ(fill->SetFillImage(FillImage{kW, kH, kW * 4, 0, input.data()}), S_OK);
  ASSERT_EQ(fill->SetFillMask(FillMask{kW, kH, kW, mask.data()}), S_OK);
  FillMaskStatus status;
  ASSERT_EQ(fill->QueryFillMaskStatus(status), S_OK);
  EXPECT_EQ(status.nStatus, 1);
  EXPECT_EQ(fill->CancelFillProcess(), S_OK);  // reset by the call below
  std::vector<uint8_t> output = input;
  FillImage out{kW, kH, kW * 4, 0, output.data()};
  int32_t suggested = -1;
  ASSERT_EQ(fill->GetFillImage(out, 3, suggested), S_OK);
  EXPECT_EQ(suggested, kW * kH * 9 / 10);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t i = (size_t(y) * kW + x) * 4 + c;
        ASSERT_EQ(output[i], inHole(x, y) ? source[i] : input[i]) << x << "," << y << " channel " << c;
      }
  int32_t percent = -1;
  EXPECT_EQ(fill->QueryFillProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(fill->SetAmbrelThreadPriority(1), E_NOTIMPL);
}

}  // namespace
