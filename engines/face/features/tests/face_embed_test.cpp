// The feature extractor's faces from the host's callbacks and from the
// photo file's metadata through the tag writer (the family's fake, linked in
// and as the test plug-in loaded from a test tree), and IsNameTagged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LogLines.h"
#include "../../tests/TempFolder.h"
#include "FakeFaceEmbedEntries.h"
#include "face/features/FeatureSelect.h"

using namespace face;

namespace embed_test {

// What the fake host hands out and what it was given back.
struct HostFaces {
  // What GetFaces returns; 0 is the host declining, which the extractor must take as a refusal
  // even when the arrays are filled.
  int answer = 1;
  std::vector<SV_Rect> rects;
  std::vector<const char*> names;  // null: a string without text
  std::vector<FR_TagType> types;
  int count = -2;  // -2: as many as there are rects
  bool nullArrays = false;
  int freeCalls = 0;
  int freedCount = -1;
};
// Shared by the callbacks and the tests. Its address is what gets registered, so assigning a fresh
// HostFaces to it takes effect without registering again.
HostFaces g_host;

// Host callback that builds the three parallel arrays. The count is set before the nullArrays
// exit, so a case can report two faces and still leave the caller's pointers untouched.
int GetFaces(void* userData, const char*, SV_Rect** rects, SV_String** names, FR_TagType** types, int& count) {
  HostFaces& h = *static_cast<HostFaces*>(userData);
  count = h.count == -2 ? int(h.rects.size()) : h.count;
  if (h.nullArrays) return h.answer;
  // Sized from the rects, not from the reported count, so a case that reports -1 still hands out
  // real arrays that have to come back.
  const size_t n = h.rects.size();
  *rects = new SV_Rect[n + 1];
  *names = new SV_String[n + 1];
  *types = new FR_TagType[n + 1];
  for (size_t i = 0; i < n; ++i) {
    (*rects)[i] = h.rects[i];
    (*types)[i] = h.types[i];
    // A null name leaves the SV_String as constructed, while "" gets length 0 and a one-byte text.
    // The extractor has to treat both as having no name.
    if (h.names[i] != nullptr) {
      (*names)[i].length = int32_t(std::strlen(h.names[i]));
      (*names)[i].text = new char[std::strlen(h.names[i]) + 1];
      std::strcpy((*names)[i].text, h.names[i]);
    }
  }
  return h.answer;
}

// Takes the arrays back and records the call. After a nullArrays answer it deletes whatever the
// caller's pointers held before, so this relies on the caller having started them at null.
void FreeFaces(void* userData, SV_Rect** rects, SV_String** names, FR_TagType** types, int count) {
  HostFaces& h = *static_cast<HostFaces*>(userData);
  ++h.freeCalls;
  h.freedCount = count;
  delete[] *rects;
  delete[] *names;
  delete[] *types;
  *rects = nullptr;
  *names = nullptr;
  *types = nullptr;
}

// Fields not given here keep the values FR_Face is constructed with.
FR_Face Face(int x, int y, int w, int h, int pose = 1) {
  FR_Face f;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  f.pose = pose;
  return f;
}

AuxTagInfo Tag(const std::string& name, bool representative = false) {
  AuxTagInfo t;
  t.name = name;
  t.representative = representative;
  return t;
}

// The regions the fake keeps for `path`, read through an object of its own.
std::vector<FE_FaceEx> RawRegions(const std::string& path, int width, int height) {
  // The expectations in this helper are EXPECT and not ASSERT because gtest's ASSERT macros return
  // without a value, which a function returning a vector cannot do.
  void* object = nullptr;
  EXPECT_EQ(fakeembed::CreateObject(&IID_FACEEMBED, &object), S_OK);
  IFaceEmbed* embed = static_cast<IFaceEmbed*>(object);
  void* view = nullptr;
  EXPECT_EQ(embed->QueryInterface(IID_FACEEMBED_EX, &view), S_OK);
  embed->Initialize();
  int n = 0;
  std::vector<FE_FaceEx> regions;
  // The count is asked first so that the vector can be sized before the regions are copied into
  // it. A path without a region list gives an empty vector.
  if (embed->QueryEmbedFaceCount(path.c_str(), n, width, height) == S_OK) {
    regions.resize(size_t(n));
    static_cast<IFaceEmbedEx*>(view)->QueryEmbedFacesEx(path.c_str(), regions.data(), n, width, height, 0, 0);
  }
  embed->UnInitialize();
  fakeembed::ReleaseObject(&embed);
  return regions;
}

// The lists start with one face and one tag named "kept", so a test can tell a list that was left
// alone from one that was emptied or replaced.
class FaceEmbedTest : public testing::Test {
 protected:
  // gtest runs this after the members are constructed, so extractor_ has already connected by the
  // time the fake is reset. Tests that look at the connection calls therefore build their own
  // extractor.
  void SetUp() override {
    fakeembed::Reset();
    g_host = HostFaces{};
  }
  void TearDown() override {
    fakeembed::Reset();
    fakeembed::InstallInFaceEngine();
  }
  bool FromHost() { return extractor_.RetrieveFaceFromAP("p.jpg", faces_, tags_); }
  void UseHost() { extractor_.SetCallbackToGetFaceInfo(&g_host, &GetFaces, &FreeFaces); }

  CFeatureSelect extractor_;
  std::vector<FR_Face> faces_{Face(1, 1, 5, 5)};
  std::vector<AuxTagInfo> tags_{Tag("kept")};
};

TEST_F(FaceEmbedTest, HostFacesAndTheirTags) {
  // The rects are left, top, right, bottom: {10, 20, 110, 140} must come out as x 10, y 20, width
  // 110 - 10 = 100 and height 140 - 20 = 120.
  g_host.rects = {{10, 20, 110, 140}, {0, 0, 5, 5}, {1, 1, 2, 2}, {3, 3, 9, 9}, {4, 4, 8, 8}};
  g_host.names = {"Anna", "", "", nullptr, nullptr};
  // The type matters where the name is empty: 2 gives "Vx_UQ_OT_NM", 3 gives "Vx_UQ_NAF_NM", 0 and
  // 1 give an empty tag. "Anna" has type 2 as well and keeps her text.
  g_host.types = {2, 3, 1, 2, 0};
  UseHost();
  ASSERT_TRUE(FromHost());
  ASSERT_EQ(faces_.size(), 5u);
  ASSERT_EQ(tags_.size(), 5u);
  EXPECT_EQ(faces_[0].x, 10);
  EXPECT_EQ(faces_[0].y, 20);
  EXPECT_EQ(faces_[0].width, 100);
  EXPECT_EQ(faces_[0].height, 120);
  EXPECT_EQ(faces_[0].pose, 1);
  // The callback delivers just a rect, a name and a type per face, so the values checked from here
  // on are filled in by the extractor.
  EXPECT_EQ(faces_[0].neighbor, 10);
  EXPECT_EQ(faces_[0].importance, 1);
  EXPECT_EQ(faces_[0].rwidth, 0);
  const char* expected[] = {"Anna", "Vx_UQ_NAF_NM", "", "Vx_UQ_OT_NM", ""};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(tags_[i].name, expected[i]) << i;
    EXPECT_FALSE(tags_[i].representative);
  }
  // The arrays belong to the host: they go back exactly once, with the count the host reported.
  EXPECT_EQ(g_host.freeCalls, 1);
  EXPECT_EQ(g_host.freedCount, 5);
}

// An accepted answer with zero faces is false like a refusal, but it clears the lists, and the
// arrays are still handed back.
TEST_F(FaceEmbedTest, HostWithoutFacesEmptiesTheLists) {
  UseHost();
  EXPECT_FALSE(FromHost());
  EXPECT_TRUE(faces_.empty());
  EXPECT_TRUE(tags_.empty());
  EXPECT_EQ(g_host.freeCalls, 1);
}

TEST_F(FaceEmbedTest, HostAnswersRefusedLeaveTheLists) {
  struct Case {
    const char* what;
    int answer;
    int count;
    bool nullArrays;
  };
  const Case cases[] = {
      {"no answer", 0, -2, false},
      {"negative count", 1, -1, false},
      {"count above 10000", 1, 10001, true},
      {"arrays missing", 1, 2, true},
  };
  for (const Case& c : cases) {
    // A fresh state for each case makes freeCalls count that case alone. The lists are not
    // refilled, so a case that emptied them would also fail the ones after it.
    g_host = HostFaces{};
    g_host.rects = {{0, 0, 4, 4}};
    g_host.names = {"Bo"};
    g_host.types = {1};
    g_host.answer = c.answer;
    g_host.count = c.count;
    g_host.nullArrays = c.nullArrays;
    UseHost();
    EXPECT_FALSE(FromHost()) << c.what;
    ASSERT_EQ(faces_.size(), 1u) << c.what;
    EXPECT_EQ(tags_[0].name, "kept") << c.what;
    // Even a refused answer is followed by one free call, since the host may have allocated before
    // the answer was turned down.
    EXPECT_EQ(g_host.freeCalls, 1) << c.what;
  }
  // Without both callbacks nothing is asked.
  extractor_.SetCallbackToGetFaceInfo(&g_host, &GetFaces, nullptr);
  g_host = HostFaces{};
  EXPECT_FALSE(FromHost());
  EXPECT_EQ(faces_.size(), 1u);
  EXPECT_EQ(g_host.freeCalls, 0);
}

TEST_F(FaceEmbedTest, RegionListEmptyOrMissing) {
  // An empty region list differs from no list: the first is a successful read that clears both
  // lists, the second is false and keeps them. A host answering with zero faces, by contrast, is
  // false.
  fakeembed::PlantRegions("empty.jpg", {}, 100, 100, 0, 0);
  EXPECT_TRUE(extractor_.RetrievesFaceFromXmpTag("empty.jpg", faces_, tags_, 100, 100, 0, 0));
  EXPECT_TRUE(faces_.empty());
  EXPECT_TRUE(tags_.empty());
  // The read above emptied the lists, so they are filled again to show that the next call leaves
  // them alone.
  faces_ = {Face(1, 1, 5, 5)};
  tags_ = {Tag("kept")};
  EXPECT_FALSE(extractor_.RetrievesFaceFromXmpTag("none.jpg", faces_, tags_, 100, 100, 0, 0));
  ASSERT_EQ(faces_.size(), 1u);
  EXPECT_EQ(tags_[0].name, "kept");
}

TEST_F(FaceEmbedTest, RegionsReadWithTheirTagTypes) {
  std::vector<FE_FaceEx> regions(5);
  // Every region carries the text "Bob", but only type 1 uses it. Types 2 and 3 become their fixed
  // names, and 0 and the unknown 7 give an empty tag.
  const int32_t types[] = {0, 1, 2, 3, 7};
  for (int i = 0; i < 5; ++i) {
    regions[size_t(i)].left = 10 * i;
    regions[size_t(i)].top = 5;
    regions[size_t(i)].right = 10 * i + 8;
    regions[size_t(i)].bottom = 25;
    regions[size_t(i)].tagType = types[i];
    std::strcpy(regions[size_t(i)].name, "Bob");
  }
  regions[1].pose = 9;  // no such pose
  regions[2].pose = 3;
  regions[2].neighbor = 4;
  regions[2].importance = 0;
  regions[2].representative = 1;
  // The second rectangle is stored as edges too: 2 to 12 and 3 to 23 must read as rwidth 10 and
  // rheight 20.
  regions[2].altLeft = 2;
  regions[2].altTop = 3;
  regions[2].altRight = 12;
  regions[2].altBottom = 23;
  // Planted and read with the same image size, so the coordinates come back unscaled.
  fakeembed::PlantRegions("r.jpg", regions, 200, 100, 300, 300);
  ASSERT_TRUE(extractor_.RetrievesFaceFromXmpTag("r.jpg", faces_, tags_, 200, 100, 300, 300));
  ASSERT_EQ(faces_.size(), 5u);
  const char* names[] = {"", "Bob", "Vx_UQ_OT_NM", "Vx_UQ_NAF_NM", ""};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tags_[i].name, names[i]) << i;
  // An unknown pose reads as 0, while region 0, whose pose this test never sets, reads as 1.
  EXPECT_EQ(faces_[1].pose, 0);
  EXPECT_EQ(faces_[0].pose, 1);
  const FR_Face& f = faces_[2];
  EXPECT_EQ(f.x, 20);
  EXPECT_EQ(f.y, 5);
  EXPECT_EQ(f.width, 8);
  EXPECT_EQ(f.height, 20);
  EXPECT_EQ(f.pose, 3);
  EXPECT_EQ(f.neighbor, 4);
  EXPECT_EQ(f.importance, 0);
  EXPECT_EQ(f.rx, 2);
  EXPECT_EQ(f.ry, 3);
  EXPECT_EQ(f.rwidth, 10);
  EXPECT_EQ(f.rheight, 20);
  EXPECT_TRUE(tags_[2].representative);
  EXPECT_FALSE(tags_[0].representative);
}

TEST_F(FaceEmbedTest, WrittenFacesReadBack) {
  FR_Face rotated = Face(40, 50, 30, 30, 2);
  rotated.rx = 7;
  rotated.ry = 8;
  rotated.rwidth = 20;
  rotated.rheight = 21;
  rotated.neighbor = 3;
  rotated.importance = 0;
  const std::vector<FR_Face> faces = {Face(1, 2, 10, 12), rotated, Face(60, 60, 9, 9, 12)};
  const std::vector<AuxTagInfo> tags = {Tag("Vx_UQ_OT_NM", true), Tag("Carla"), Tag("")};
  ASSERT_TRUE(extractor_.EmbedFaceIntoXmpTag("w.jpg", faces, tags, 400, 300, 500, 500));
  // Looking at the stored regions as well as reading them back keeps matching mistakes in the
  // writer and the reader from cancelling out.
  const std::vector<FE_FaceEx> raw = RawRegions("w.jpg", 400, 300);
  ASSERT_EQ(raw.size(), 3u);
  // The fixed name is turned into type 2 with an empty text; the read below turns it back into the
  // name.
  EXPECT_EQ(raw[0].tagType, 2);
  EXPECT_STREQ(raw[0].name, "");
  EXPECT_EQ(raw[0].representative, 1);
  EXPECT_EQ(raw[1].tagType, 1);
  EXPECT_STREQ(raw[1].name, "Carla");
  EXPECT_EQ(raw[2].tagType, 0);
  EXPECT_EQ(raw[2].pose, 0);  // no such pose

  ASSERT_TRUE(extractor_.RetrievesFaceFromXmpTag("w.jpg", faces_, tags_, 400, 300, 500, 500));
  ASSERT_EQ(faces_.size(), 3u);
  // Compares the whole struct, so a field added to FR_Face has to survive both the write and the
  // read for this to hold.
  EXPECT_EQ(std::memcmp(&faces_[1], &rotated, sizeof(FR_Face)), 0);
  EXPECT_EQ(faces_[0].x, 1);
  EXPECT_EQ(faces_[0].height, 12);
  EXPECT_EQ(tags_[0].name, "Vx_UQ_OT_NM");
  EXPECT_TRUE(tags_[0].representative);
  EXPECT_EQ(tags_[1].name, "Carla");
  EXPECT_FALSE(tags_[1].representative);
  EXPECT_EQ(tags_[2].name, "");
}

TEST_F(FaceEmbedTest, TagsWrittenOnlyOnePerFace) {
  const std::vector<FR_Face> faces = {Face(0, 0, 10, 10), Face(20, 0, 10, 10), Face(40, 0, 10, 10)};
  // Two tags for three faces cannot be matched up, so the faces are written and both tags are
  // dropped, their representative marks included.
  ASSERT_TRUE(extractor_.EmbedFaceIntoXmpTag("t.jpg", faces, {Tag("Ann", true), Tag("Bo", true)}, 100, 100, 0, 0));
  const std::vector<FE_FaceEx> raw = RawRegions("t.jpg", 100, 100);
  ASSERT_EQ(raw.size(), 3u);
  for (const FE_FaceEx& r : raw) {
    EXPECT_EQ(r.tagType, 0);
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.representative, 0);
  }
}

TEST_F(FaceEmbedTest, NamesOfAtMost254BytesAreWritten) {
  // The two sides of the limit. The longer name is not cut to fit: its face is stored as untagged,
  // with type 0 and an empty text.
  const std::string fits(254, 'n'), tooLong(255, 'n');
  const std::vector<FR_Face> faces = {Face(0, 0, 10, 10), Face(20, 0, 10, 10)};
  ASSERT_TRUE(extractor_.EmbedFaceIntoXmpTag("n.jpg", faces, {Tag(fits), Tag(tooLong)}, 100, 100, 0, 0));
  const std::vector<FE_FaceEx> raw = RawRegions("n.jpg", 100, 100);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].tagType, 1);
  EXPECT_EQ(std::string(raw[0].name), fits);
  EXPECT_EQ(raw[1].tagType, 0);
  EXPECT_STREQ(raw[1].name, "");
}

TEST_F(FaceEmbedTest, WriteRefusedIsFalse) {
  // The second control makes the fake refuse the write; the first, off here, refuses the editing
  // view.
  fakeembed::SetControls({false, true});
  EXPECT_FALSE(extractor_.EmbedFaceIntoXmpTag("f.jpg", {Face(0, 0, 4, 4)}, {}, 100, 100, 0, 0));
  EXPECT_FALSE(fakeembed::HasRegionList("f.jpg"));
}

TEST_F(FaceEmbedTest, PlaceholdersTouchNothing) {
  int a = 5, b = 6, c = 7, d = 8;
  EXPECT_EQ(extractor_.RetrieveFacesFromEXIF("p.jpg", 1, faces_, tags_), 0);
  EXPECT_EQ(extractor_.GetImageInfoToQueryEmbedData("p.jpg", a, b, c, d), 0);
  EXPECT_EQ(faces_.size(), 1u);
  // 5 + 6 + 7 + 8 = 26, so the sum shows the four arguments passed in were not overwritten.
  EXPECT_EQ(a + b + c + d, 26);
}

TEST(FaceEmbedConnection, OneObjectForTheExtractorsLife) {
  fakeembed::Reset();
  {
    CFeatureSelect extractor;
    EXPECT_TRUE(extractor.Usable());
    EXPECT_EQ(fakeembed::LiveObjects(), 1);
    // The exact order of the connection: the object is created, its editing view is asked for, and
    // then it is initialised.
    const std::vector<std::string> made = {"CreateFaceEmbedObject", "QueryInterface", "Initialize"};
    EXPECT_EQ(fakeembed::CallLog(), made);
  }
  EXPECT_EQ(fakeembed::LiveObjects(), 0);
  EXPECT_EQ(fakeembed::CallCount("UnInitialize"), 1);
  EXPECT_EQ(fakeembed::CallCount("ReleaseFaceEmbedObject"), 1);
}

TEST(FaceEmbedConnection, WithoutATagWriterTheExtractorIsUnusable) {
  struct Case {
    const char* what;
    bool entries;
    bool refuseEx;
    const char* report;
  };
  // The number in the report tells the two failures apart: 2402 when no object can be made, 2403
  // when the object has no editing view.
  const Case cases[] = {
      {"no tag writer", false, false, "\n!!!Abnormal Exit on FaceRecog/FeatureSelect line 2402!!!\n\n"},
      {"no editing view", true, true, "\n!!!Abnormal Exit on FaceRecog/FeatureSelect line 2403!!!\n\n"},
  };
  for (const Case& c : cases) {
    fakeembed::Reset();
    fakeembed::SetControls({c.refuseEx, false});
    if (!c.entries) face::SetFaceEmbedEntries(nullptr, nullptr);
    LogLines log;
    // Capturing starts before the constructor, which does the connecting, and ends after the
    // destructor. The exact comparison thus also shows that the refused calls in between print
    // nothing.
    testing::internal::CaptureStderr();
    {
      CFeatureSelect extractor;
      EXPECT_FALSE(extractor.Usable()) << c.what;
      EXPECT_EQ(extractor.AllocateResource(), 0) << c.what;
      std::vector<FR_Face> faces;
      std::vector<AuxTagInfo> tags;
      EXPECT_FALSE(extractor.RetrievesFaceFromXmpTag("x.jpg", faces, tags, 10, 10, 0, 0)) << c.what;
      EXPECT_FALSE(extractor.EmbedFaceIntoXmpTag("x.jpg", faces, tags, 10, 10, 0, 0)) << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.what;
    bool logged = false;
    for (const std::string& line : log.lines) logged |= line.find(std::string("FaceRecog/FeatureSelect line ") + (c.entries ? "2403" : "2402")) != std::string::npos;
    EXPECT_TRUE(logged) << c.what;
    // In the second case an object had already been created when the editing view was refused, so
    // it must be released again.
    EXPECT_EQ(fakeembed::LiveObjects(), 0) << c.what;
    // Puts the fake's entries back, as the first case replaced them with null.
    fakeembed::InstallInFaceEngine();
  }
  fakeembed::Reset();
}

TEST(FaceEmbedTags, IsNameTagged) {
  // One non-empty name is enough, and the fixed names count as names; a representative mark alone
  // does not.
  EXPECT_FALSE(IsNameTagged({}));
  EXPECT_FALSE(IsNameTagged({Tag(""), Tag("", true)}));
  EXPECT_TRUE(IsNameTagged({Tag(""), Tag("Vx_UQ_NAF_NM")}));
  EXPECT_TRUE(IsNameTagged({Tag("Ann")}));
}

class FaceEmbedPlugin : public TempFolderTest {};

// The test plug-in staged as a test tree's Tagweaver.so: its two exports
// keep the contract, and an extractor writes and reads through them.
TEST_F(FaceEmbedPlugin, LoadsFromATestTree) {
  const std::filesystem::path folder = std::filesystem::path(folder_) / "Kernel" / "Orlin";
  std::filesystem::create_directories(folder);
  const std::filesystem::path staged = folder / "Tagweaver.so";
  std::filesystem::copy_file(FAKE_TAGWEAVER, staged);
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
  // keeps the plug-in's symbols from serving other libraries.
  void* module = dlopen(staged.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto create = reinterpret_cast<FE_CreateFaceEmbedObjectFn>(dlsym(module, "CreateFaceEmbedObject"));
  const auto release = reinterpret_cast<FE_ReleaseFaceEmbedObjectFn>(dlsym(module, "ReleaseFaceEmbedObject"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(release, nullptr);

  // Starts as a non-null value so that the null seen afterwards proves that a refused create
  // clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(create(&IID_FACEEMBED_EX, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(create(&IID_FACEEMBED, nullptr), E_FAIL);
  IFaceEmbed* none = nullptr;
  EXPECT_EQ(release(&none), S_OK);
  EXPECT_EQ(release(nullptr), S_OK);

  fakeembed::Reset();
  face::SetFaceEmbedEntries(create, release);
  {
    // The inner scope matters: the extractor's destructor releases its object through the
    // plug-in's entry, so it has to run before dlclose.
    CFeatureSelect extractor;
    ASSERT_TRUE(extractor.Usable());
    const std::vector<FR_Face> faces = {Face(10, 10, 40, 40)};
    ASSERT_TRUE(extractor.EmbedFaceIntoXmpTag("p.jpg", faces, {Tag("Dana", true)}, 100, 100, 0, 0));
    std::vector<FR_Face> read;
    std::vector<AuxTagInfo> tags;
    // Written for 100 x 100 and read for 200 x 200, so x 10 becomes 20 and width 40 becomes 80.
    ASSERT_TRUE(extractor.RetrievesFaceFromXmpTag("p.jpg", read, tags, 200, 200, 0, 0));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].x, 20);  // kept relative to the size written with
    EXPECT_EQ(read[0].width, 80);
    EXPECT_EQ(tags[0].name, "Dana");
    EXPECT_TRUE(tags[0].representative);
  }
  // The plug-in keeps its own regions: the linked-in fake saw nothing.
  EXPECT_TRUE(fakeembed::CallLog().empty());
  // The engine must stop pointing at the plug-in's functions before the module is unloaded, or
  // later extractors would call into unmapped code.
  fakeembed::InstallInFaceEngine();
  dlclose(module);
}

}  // namespace embed_test
