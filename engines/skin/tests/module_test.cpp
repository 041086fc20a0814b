// The staged engine file as the edit tool module sees it: exactly the two
// entry points, the engine made and released through them, and both
// tables called by position.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Portrait.h"
#include "TestHarness.h"
#include "engutil/image/QvImage.h"
#include "SlotCall.h"
#include "skin/include/Faryn.h"

namespace {

TEST(FarynModule, ExportsExactlyTwoSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_FARYN_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateFarynObject", "ReleaseFarynObject"})) << e.out;
}

class FarynModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(VX_FARYN_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<FarynCreateObjectFn>(dlsym(handle_, "CreateFarynObject"));
    release_ = reinterpret_cast<FarynReleaseObjectFn>(dlsym(handle_, "ReleaseFarynObject"));
    ASSERT_TRUE(create_ && release_);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  // An engine made by the factory and both of its views.
  void Open(void** out, ISkinBeautify** engine, ISkinBeautifyEx** ex) {
    ASSERT_EQ(create_(&IID_SKIN_BEAUTIFY, out), S_OK);
    *engine = static_cast<ISkinBeautify*>(*out);
    void* view = nullptr;
    ASSERT_EQ(CallSlot(*engine, 2, &IID_SKIN_BEAUTIFY_EX, &view), S_OK);
    *ex = static_cast<ISkinBeautifyEx*>(view);
  }
  void* handle_ = nullptr;
  FarynCreateObjectFn create_ = nullptr;
  FarynReleaseObjectFn release_ = nullptr;
};

TEST_F(FarynModuleFile, FactoryAcceptsOnlyTheBaseIdentifier) {
  VxInterfaceId padded = IID_SKIN_BEAUTIFY;
  reinterpret_cast<unsigned char*>(&padded)[22] = 1;
  for (const VxInterfaceId* iid : {&IID_SKIN_BEAUTIFY_EX, const_cast<const VxInterfaceId*>(&padded),
                                   static_cast<const VxInterfaceId*>(nullptr)}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_(iid, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(create_(&IID_SKIN_BEAUTIFY, nullptr), E_FAIL);

  void* out = nullptr;
  ASSERT_EQ(create_(&IID_SKIN_BEAUTIFY, &out), S_OK);
  ASSERT_NE(out, nullptr);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(release_(&base), S_OK);
  EXPECT_EQ(release_(nullptr), S_OK);
}

// The editor's road through both tables: the EX view by QueryInterface, the
// switches, whole-image conversions, the model state, and a release
// through the EX view that ends the whole object.
TEST_F(FarynModuleFile, BothTablesByPosition) {
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_SKIN_BEAUTIFY, &out), S_OK);
  auto* engine = static_cast<ISkinBeautify*>(out);
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(engine, 2, &IID_SKIN_BEAUTIFY_EX, &ex), S_OK);
  ASSERT_NE(ex, nullptr);
  EXPECT_NE(ex, out);
  void* back = nullptr;
  ASSERT_EQ(CallSlot(static_cast<ISkinBeautifyEx*>(ex), 2, &IID_SKIN_BEAUTIFY, &back), S_OK);
  EXPECT_EQ(back, out);

  SB_InternalModelState state = -1;
  EXPECT_EQ(CallSlot(engine, 4, &state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(CallSlot(engine, 3, "/nonexistent/Selvan.cade", "/nonexistent/Faryn.regressor"), E_FAIL);
  EXPECT_EQ(CallSlot(engine, 10), S_OK);

  auto* x = static_cast<ISkinBeautifyEx*>(ex);
  struct Ratio {
    float in;
    HRESULT result;
  };
  for (int slot = 9; slot <= 11; ++slot)
    for (const Ratio r : {Ratio{-0.2f, S_OK}, Ratio{1.7f, S_OK}, Ratio{0.25f, S_OK}, Ratio{NAN, S_OK}})
      EXPECT_EQ(CallSlot(x, slot, r.in), r.result) << slot << " " << r.in;
  for (int slot : {3, 4, 6, 7, 8}) EXPECT_EQ(CallSlot(x, slot, true), S_OK) << slot;
  EXPECT_EQ(CallSlot(x, 5, "dumps"), S_OK);
  EXPECT_EQ(CallSlot(x, 5, static_cast<const char*>(nullptr)), S_OK);

  // Slots 25 and 26: white and saturated green, then refusals.
  uint16_t wide[8] = {65535, 65535, 65535, 65535, 0, 65535, 0, 65535};
  uint8_t narrow[8] = {};
  engutil::QvImage w{2, 1, 16, 4, 17, {0, 0, 2, 1}, reinterpret_cast<unsigned char*>(wide), true};
  engutil::QvImage n{2, 1, 8, 4, 8, {0, 0, 2, 1}, narrow, true};
  ASSERT_EQ(CallSlot(x, 25, &w, &n), S_OK);  // the odd stride is used as 16
  EXPECT_EQ(std::vector<int>(narrow, narrow + 8), (std::vector<int>{255, 255, 255, 255, 0, 255, 0, 255}));
  ASSERT_EQ(CallSlot(x, 26, &n, &w), S_OK);
  EXPECT_EQ(std::vector<int>(wide, wide + 4), (std::vector<int>{65532, 65532, 65532, 65535}));
  engutil::QvImage small{1, 1, 8, 4, 4, {0, 0, 1, 1}, narrow, true};
  const std::vector<int> before(wide, wide + 8);
  EXPECT_EQ(CallSlot(x, 26, &small, &w), E_FAIL);
  EXPECT_EQ(CallSlot(x, 25, &w, static_cast<engutil::QvImage*>(nullptr)), E_FAIL);
  EXPECT_EQ(std::vector<int>(wide, wide + 8), before);
  engutil::QvImage noRowsWide{2, 0, 16, 4, 16, {0, 0, 2, 0}, nullptr, true};
  engutil::QvImage noRowsNarrow{2, 0, 8, 4, 8, {0, 0, 2, 0}, nullptr, true};
  EXPECT_EQ(CallSlot(x, 25, &noRowsWide, &noRowsNarrow), S_OK);

  auto* view = static_cast<IFarynBase*>(ex);
  EXPECT_EQ(release_(&view), S_OK);
  EXPECT_EQ(view, nullptr);
}

// The method a table entry runs, read from the file's own symbols: the
// member's name without its class and arguments, the same for the
// adjusting entries of the second view.
std::map<uintptr_t, std::set<std::string>> MethodsByOffset() {
  const vxtest::ProcessResult r = vxtest::RunProcess("/usr/bin/nm", {"nm", "-C", VX_FARYN_MODULE}, "/");
  std::map<uintptr_t, std::set<std::string>> methods;
  if (r.exitStatus != 0) return methods;
  std::istringstream lines(r.out);
  std::string line;
  const std::string owner = "SkinBeautify::";
  while (std::getline(lines, line)) {
    if (line.size() < 20 || line.find(owner) == std::string::npos) continue;
    std::string name = line.substr(19);
    const size_t open = name.find('(');
    if (open == std::string::npos) continue;
    name = name.substr(0, open);
    name = name.substr(name.rfind("::") + 2);
    methods[uintptr_t(std::stoull(line.substr(0, 16), nullptr, 16))].insert(name);
  }
  return methods;
}

// Both tables in their documented orders, entry by entry: the method each
// entry runs, then each shared operation called by its position in either
// table on an engine with nothing loaded or prepared, both answering alike.
TEST_F(FarynModuleFile, EverySlotOfBothTablesInItsPlace) {
  const std::vector<std::string> shared = {
      "SkinSmooth", "SpotRemovalAuto", "SpotRemovalManual", "SkinWhitening", "OneKeyBeautify",
      "AdjustContrast", "NoseEnhancement", "GetFaceMaskSize", "GetFaceMask", "CollageDetectFace",
      "CollageGetDetectState", "CollageGetDetectResult", "CollageCancelDetectFace", "SetEnableNewAlgorithm",
      "SetSmoothUseProbMapOnly", "SetDebugDumpFolder", "SetEnableDumpSkinMap", "SetDumpAutoSpotRemovalInfo",
      "SetDumpFacialMask", "SetTestAlgorithmRatio1", "SetTestAlgorithmRatio2", "SetTestAlgorithmRatio3",
      "ConvertProPhotoRGBtoSRGB", "ConvertSRGBtoProPhotoRGB"};
  std::vector<std::string> primary = {"~SkinBeautify", "~SkinBeautify", "QueryInterface", "SetInternalModelPaths",
                                      "GetInternalModelState", "AnalyzeImage", "GetFaceInfos",
                                      "GetFaceAlignmentData", "SetFaceAlignmentData", "InitBeautify",
                                      "UnInitBeautify", "AntiShine", "AntiShineImageChunk"};
  primary.insert(primary.end(), shared.begin(), shared.end());
  // The extension's own order: the switches, then the operations with
  // one-key beautify first, then the face mask, collage and conversions.
  std::vector<std::string> extension = {"~SkinBeautify", "~SkinBeautify", "QueryInterface"};
  for (int i : {13, 14, 15, 16, 17, 18, 19, 20, 21, 4, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 22, 23})
    extension.push_back(shared[size_t(i)]);
  ASSERT_EQ(int(primary.size()), kSkinBeautifySlotCount);
  ASSERT_EQ(int(extension.size()), kSkinBeautifyExSlotCount);

  void* out = nullptr;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* x = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(&out, &engine, &x));
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(create_), &info), 0);
  const auto methods = MethodsByOffset();
  ASSERT_FALSE(methods.empty());
  auto expectTable = [&](void* const* table, const std::vector<std::string>& names, const char* view) {
    for (size_t slot = 0; slot < names.size(); ++slot) {
      const uintptr_t offset = uintptr_t(table[slot]) - uintptr_t(info.dli_fbase);
      const auto found = methods.find(offset);
      ASSERT_NE(found, methods.end()) << view << " slot " << slot;
      EXPECT_EQ(found->second.count(names[slot]), 1u) << view << " slot " << slot << " runs "
                                                      << *found->second.begin() << ", not " << names[slot];
    }
  };
  expectTable(TableOf(engine), primary, "first");
  expectTable(TableOf(x), extension, "extension");

  // Nothing prepared: the retouch operations, the mask and the collage
  // refuse, the switches and conversions succeed.
  uint16_t wide[8] = {65535, 65535, 65535, 65535, 0, 65535, 0, 65535};
  uint8_t narrow[8] = {};
  engutil::QvImage w{2, 1, 16, 4, 16, {0, 0, 2, 1}, reinterpret_cast<unsigned char*>(wide), true};
  engutil::QvImage n{2, 1, 8, 4, 8, {0, 0, 2, 1}, narrow, true};
  uint16_t pixels[8] = {};
  uint16_t target[8] = {};
  const FY_Image image{2, 1, 16, 0, reinterpret_cast<unsigned char*>(pixels)};
  const FY_Image result{2, 1, 16, 0, reinterpret_cast<unsigned char*>(target)};
  uint8_t spots[2] = {255, 0};
  const FY_MaskImage mask{2, 1, 2, 0, spots};
  FY_Image collage = image;
  FY_MaskImage faceMask = mask;
  FY_Rect rect{};
  int width = 0, height = 0, stride = 0;
  SB_CollageDetectState state = -1;
  struct Call {
    std::function<HRESULT(void* object, int slot)> run;
    HRESULT answer;
  };
  auto images = [&](auto... more) {
    return [=, &rect](void* o, int slot) {
      return CallSlot(static_cast<IFarynBase*>(o), slot, image, result, &rect, more...);
    };
  };
  auto with = [](auto... args) {
    return [=](void* o, int slot) { return CallSlot(static_cast<IFarynBase*>(o), slot, args...); };
  };
  const std::vector<Call> calls = {
      {images(60, true), E_FAIL},
      {images(), E_FAIL},
      {[&](void* o, int slot) { return CallSlot(static_cast<IFarynBase*>(o), slot, image, mask, result, &rect); },
       E_FAIL},
      {images(60), E_FAIL},
      {images(3), E_FAIL},
      {images(60, true), E_FAIL},
      {images(60), E_FAIL},
      {with(&width, &height, &stride), E_FAIL},
      {with(&faceMask, &rect), E_FAIL},
      {with(&collage), E_FAIL},  // no models
      {with(&state), S_OK},
      {with(&rect), E_FAIL},  // no detection done
      {with(), E_FAIL},       // nothing to cancel
      {with(false), S_OK},
      {with(false), S_OK},
      {with("dumps"), S_OK},
      {with(false), S_OK},
      {with(false), S_OK},
      {with(false), S_OK},
      {with(0.5f), S_OK},
      {with(0.5f), S_OK},
      {with(0.5f), S_OK},
      {with(&w, &n), S_OK},
      {with(&n, &w), S_OK},
  };
  ASSERT_EQ(calls.size(), shared.size());
  for (size_t i = 0; i < shared.size(); ++i) {
    const int first = int(i) + 13;
    const int second = int(std::find(extension.begin(), extension.end(), shared[i]) - extension.begin());
    EXPECT_EQ(calls[i].run(engine, first), calls[i].answer) << shared[i] << " at first slot " << first;
    EXPECT_EQ(calls[i].run(x, second), calls[i].answer) << shared[i] << " at extension slot " << second;
  }
  EXPECT_EQ(state, 0);

  // Null pointers: where a call may be given none it answers as for nothing
  // (no face to write, the empty dump folder), elsewhere it refuses.
  EXPECT_EQ(CallSlot(engine, 6, static_cast<FY_Rect*>(nullptr), 0), S_OK);
  EXPECT_EQ(CallSlot(engine, 6, static_cast<FY_Rect*>(nullptr), 1), E_FAIL);
  EXPECT_EQ(CallSlot(x, 5, static_cast<const char*>(nullptr)), S_OK);
  EXPECT_EQ(CallSlot(engine, 28, static_cast<const char*>(nullptr)), S_OK);
  for (IFarynBase* view : {static_cast<IFarynBase*>(engine), static_cast<IFarynBase*>(x)})
    EXPECT_EQ(CallSlot(view, 2, &IID_SKIN_BEAUTIFY, static_cast<void**>(nullptr)), E_FAIL);
  EXPECT_EQ(CallSlot(engine, 3, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)), E_FAIL);
  EXPECT_EQ(CallSlot(engine, 35, static_cast<engutil::QvImage*>(nullptr), &n), E_FAIL);
  EXPECT_EQ(CallSlot(x, 26, &n, static_cast<engutil::QvImage*>(nullptr)), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

// No pixel outside the modified rectangle differs from the photo.
void ExpectUnchangedOutside(portrait::Photo& photo, portrait::Photo& result, const FY_Rect& modified) {
  for (int y = 0; y < portrait::kHeight; ++y)
    for (int x = 0; x < portrait::kWidth; ++x)
      if (x < modified.left || x >= modified.right || y < modified.top || y >= modified.bottom) {
        ASSERT_EQ(std::memcmp(result.Pixel(x, y), photo.Pixel(x, y), 8), 0) << x << "," << y;
      }
}

// The modified rectangle is the portrait's work rectangle and nothing
// outside it changed.
void ExpectChangedInsideTheMapsOnly(portrait::Photo& photo, portrait::Photo& result, const FY_Rect& modified) {
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{portrait::kWorkX, portrait::kWorkY, portrait::kWorkX + portrait::kWorkWidth,
                              portrait::kWorkY + portrait::kWorkHeight}));
  ExpectUnchangedOutside(photo, result, modified);
}

// The editor's road through a retouch: slot 9 prepares the drawn
// portrait's face, EX slot 16 whitens it, slot 10 lets it go.
TEST_F(FarynModuleFile, PreparedFaceIsWhitenedInsideItsMapsOnly) {
  void* out = nullptr;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* x = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(&out, &engine, &x));

  portrait::Photo photo = portrait::MakePhoto();
  portrait::Photo result = photo;
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  FY_Rect modified{};
  EXPECT_EQ(CallSlot(x, 16, photo.Image(), result.Image(), &modified, 100), E_FAIL);  // nothing prepared
  ASSERT_EQ(CallSlot(engine, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  ASSERT_EQ(CallSlot(x, 16, photo.Image(), result.Image(), &modified, 100), S_OK);
  ExpectChangedInsideTheMapsOnly(photo, result, modified);
  for (const int cheek : {150, 250}) EXPECT_GT(result.Pixel(cheek, 210)[1], photo.Pixel(cheek, 210)[1]) << cheek;

  EXPECT_EQ(CallSlot(engine, 10), S_OK);
  EXPECT_EQ(CallSlot(x, 16, photo.Image(), result.Image(), &modified, 100), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

// The edit tool module's anti-shine: slot 9 prepares the plain portrait,
// slot 11 (one buffer) and slot 12 (row pointers) take a painted shine off
// the cheek, inside the maps' rectangle only; after slot 10 both refuse.
TEST_F(FarynModuleFile, PreparedFaceLosesItsShineInsideItsMapsOnly) {
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_SKIN_BEAUTIFY, &out), S_OK);
  auto* engine = static_cast<ISkinBeautify*>(out);

  portrait::Photo photo = portrait::MakePhoto();
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(CallSlot(engine, 11, photo.Image(), photo.Image(), &modified, 60), E_FAIL);  // nothing prepared
  EXPECT_EQ(modified.left, -1);
  ASSERT_EQ(CallSlot(engine, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  uint16_t shine[4];
  engutil::ColorConverter::SRGBToProPhotoPixel(235, 245, 255, shine);
  for (int y = 204; y < 216; ++y)
    for (int x = 146; x < 158; ++x) std::memcpy(photo.Pixel(x, y), shine, 6);

  portrait::Photo result = photo;
  ASSERT_EQ(CallSlot(engine, 11, photo.Image(), result.Image(), &modified, 60), S_OK);
  ExpectChangedInsideTheMapsOnly(photo, result, modified);
  EXPECT_LT(result.Pixel(152, 210)[1], photo.Pixel(152, 210)[1] - 1000);
  EXPECT_EQ(result.Pixel(152, 210)[3], photo.Pixel(152, 210)[3]);

  portrait::Photo chunked = photo;
  std::vector<unsigned char*> sourceRows(portrait::kHeight), targetRows(portrait::kHeight);
  for (int y = 0; y < portrait::kHeight; ++y) {
    sourceRows[size_t(y)] = reinterpret_cast<unsigned char*>(photo.Pixel(0, y));
    targetRows[size_t(y)] = reinterpret_cast<unsigned char*>(chunked.Pixel(0, y));
  }
  const FY_ImageChunk source{portrait::kWidth, portrait::kHeight, 0, 0, sourceRows.data()};
  const FY_ImageChunk target{portrait::kWidth, portrait::kHeight, 0, 0, targetRows.data()};
  FY_Rect chunkModified{};
  ASSERT_EQ(CallSlot(engine, 12, source, target, &chunkModified, 60), S_OK);
  EXPECT_EQ(chunked.pixels, result.pixels);
  EXPECT_EQ(chunkModified.right, modified.right);

  EXPECT_EQ(CallSlot(engine, 10), S_OK);
  EXPECT_EQ(CallSlot(engine, 11, photo.Image(), result.Image(), &modified, 60), E_FAIL);
  EXPECT_EQ(CallSlot(engine, 12, source, target, &modified, 60), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

// The manual spot removal through EX slot 15: a dark dot on the prepared
// face marked with 255 is painted out, and only the marked pixels' box of
// the caller's output changes.
TEST_F(FarynModuleFile, MarkedSpotIsRemovedInsideItsBoxOnly) {
  void* out = nullptr;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* x = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(&out, &engine, &x));

  portrait::Photo photo = portrait::MakePhoto();
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  ASSERT_EQ(CallSlot(engine, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  const uint16_t skin = photo.Pixel(150, 212)[1];
  std::vector<uint8_t> marks(size_t(portrait::kWidth) * portrait::kHeight, 0);
  for (int y = 205; y < 220; ++y)
    for (int x0 = 143; x0 < 158; ++x0) {
      marks[size_t(y) * portrait::kWidth + size_t(x0)] = 255;
      if (std::abs(x0 - 150) < 4 && std::abs(y - 212) < 4) photo.Pixel(x0, y)[1] = 3000;
    }
  const FY_MaskImage mask{portrait::kWidth, portrait::kHeight, portrait::kWidth, 0, marks.data()};
  portrait::Photo result = photo;
  FY_Rect modified{};
  ASSERT_EQ(CallSlot(x, 15, photo.Image(), mask, result.Image(), &modified), S_OK);
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{143, 205, 158, 220}));
  ExpectUnchangedOutside(photo, result, modified);
  EXPECT_GT(result.Pixel(150, 212)[1], skin - 1000);

  EXPECT_EQ(CallSlot(engine, 10), S_OK);
  EXPECT_EQ(CallSlot(x, 15, photo.Image(), mask, result.Image(), &modified), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

// The slider's road: slot 9 prepares the portrait, EX slot 13 smooths it
// at level 0 (the source back) and 60 (the face changed inside the work
// rectangle only), again at 60 from the kept filter result.
TEST_F(FarynModuleFile, PreparedFaceIsSmoothedInsideItsWorkRectangle) {
  void* out = nullptr;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* x = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(&out, &engine, &x));

  portrait::Photo photo = portrait::MakePhoto();
  portrait::Photo result = photo;
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  FY_Rect modified{};
  EXPECT_EQ(CallSlot(x, 13, photo.Image(), result.Image(), &modified, 60, true), E_FAIL);  // nothing prepared
  ASSERT_EQ(CallSlot(engine, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  ASSERT_EQ(CallSlot(x, 13, photo.Image(), result.Image(), &modified, 0, true), S_OK);
  ExpectChangedInsideTheMapsOnly(photo, result, modified);
  EXPECT_TRUE(result.pixels == photo.pixels);

  portrait::Photo again = photo;
  ASSERT_EQ(CallSlot(x, 13, photo.Image(), result.Image(), &modified, 60, false), S_OK);
  ASSERT_EQ(CallSlot(x, 13, photo.Image(), again.Image(), &modified, 60, false), S_OK);
  EXPECT_TRUE(again.pixels == result.pixels);
  portrait::Photo first = photo;
  ASSERT_EQ(CallSlot(engine, 13, photo.Image(), first.Image(), &modified, 60, false), S_OK);  // the same operation
  EXPECT_TRUE(first.pixels == result.pixels);
  ExpectChangedInsideTheMapsOnly(photo, result, modified);
  int changed = 0;
  for (size_t i = 0; i < photo.pixels.size(); i += 4) changed += std::memcmp(&result.pixels[i], &photo.pixels[i], 8) != 0;
  EXPECT_GT(changed, 1000);  // the face's edges softened, its skin whitened

  EXPECT_EQ(CallSlot(engine, 10), S_OK);
  EXPECT_EQ(CallSlot(x, 13, photo.Image(), result.Image(), &modified, 60, true), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

// The automatic spot removal through EX slot 14: the clean portrait has no
// spot; two dark dots on the cheeks are found and filled, and only pixels
// inside the reported rectangle of the caller's output change.
TEST_F(FarynModuleFile, DarkDotsAreRemovedAutomaticallyInsideTheirBox) {
  void* out = nullptr;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* x = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(&out, &engine, &x));

  portrait::Photo photo = portrait::MakePhoto();
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  ASSERT_EQ(CallSlot(engine, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  portrait::Photo result = photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(CallSlot(x, 14, photo.Image(), result.Image(), &modified), S_FALSE);
  EXPECT_EQ(modified.right, 0);
  const uint16_t skin = photo.Pixel(165, 225)[1];
  for (int cx : {165, 235})
    for (int y = 221; y <= 229; ++y)
      for (int x0 = cx - 4; x0 <= cx + 4; ++x0)
        if ((x0 - cx) * (x0 - cx) + (y - 225) * (y - 225) <= 16) photo.Pixel(x0, y)[1] = 2000;
  result = photo;
  ASSERT_EQ(CallSlot(x, 14, photo.Image(), result.Image(), &modified), S_OK);
  EXPECT_LE(modified.left, 161);
  EXPECT_GE(modified.right, 240);
  ExpectUnchangedOutside(photo, result, modified);
  EXPECT_GT(result.Pixel(165, 225)[1], skin - 1000);

  EXPECT_EQ(CallSlot(engine, 10), S_OK);
  EXPECT_EQ(CallSlot(x, 14, photo.Image(), result.Image(), &modified), E_FAIL);
  auto* base = static_cast<IFarynBase*>(out);
  EXPECT_EQ(release_(&base), S_OK);
}

}  // namespace
