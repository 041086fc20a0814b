// The built Tagweaver.so as the face engine opens it: staged in a test tree
// of its own as Kernel/Orlin/Tagweaver.so, its exports listed, the contract
// the family's fake tag writer keeps run against both, its operations on
// fixture photos by slot position, several objects sharing the toolkit, the
// engine loading with it beside itself, and a feature extractor writing a
// photo's faces through it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RegionFixtures.h"
#include "TagWriterTestSupport.h"
#include "TestHarness.h"
#include "face/base/FaceEmbedEntries.h"
#include "face/features/FeatureSelect.h"
#include "face/include/FaceEmbedInterfaces.h"
#include "face/include/FaceRecog.h"
#include "SlotCall.h"

namespace plugintest {

namespace fs = std::filesystem;
using regionfixture::Fields;

using namespace tagwritertest;

// A tag writer plug-in copied into <tree>/Kernel/Orlin/Tagweaver.so and
// opened from there.
class StagedTagWriter {
 public:
  // Both plug-ins export the same two names, so RTLD_LOCAL keeps each copy's symbols to itself,
  // and RTLD_NOW makes an unresolved symbol fail here instead of at a later call. After a failed
  // open, or with an export missing, an entry stays null and Ready() reports it.
  StagedTagWriter(const std::string& built, const std::string& tree) {
    const fs::path orlin = fs::path(tree) / "Kernel" / "Orlin";
    fs::create_directories(orlin);
    fs::copy_file(built, orlin / "Tagweaver.so", fs::copy_options::overwrite_existing);
    handle_ = dlopen((orlin / "Tagweaver.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    create = reinterpret_cast<FE_CreateFaceEmbedObjectFn>(dlsym(handle_, "CreateFaceEmbedObject"));
    release = reinterpret_cast<FE_ReleaseFaceEmbedObjectFn>(dlsym(handle_, "ReleaseFaceEmbedObject"));
  }
  // Objects made by the plug-in run code from this library, so they have to be released before
  // this object goes.
  ~StagedTagWriter() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A copy would close the same handle a second time.
  StagedTagWriter(const StagedTagWriter&) = delete;
  StagedTagWriter& operator=(const StagedTagWriter&) = delete;
  bool Ready() const { return create != nullptr && release != nullptr; }

  // A new object with its editing view, initialised.
  IFaceEmbed* Make(void** ex) {
    void* out = nullptr;
    // Null means that the factory failed. The caller gives the returned pointer back through
    // `release`; the editing view written to `ex` is part of the same object and is not released
    // separately.
    if (create(&IID_FACEEMBED, &out) != S_OK) return nullptr;
    CallSlot(out, kQueryInterface, &IID_FACEEMBED_EX, ex);
    CallSlot(out, kInitialize);
    return static_cast<IFaceEmbed*>(out);
  }

  FE_CreateFaceEmbedObjectFn create = nullptr;
  FE_ReleaseFaceEmbedObjectFn release = nullptr;

 private:
  void* handle_ = nullptr;
};

TEST(TagWriterPlugin, ExactlyTheTwoExportsAndStagedBesideTheEngine) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(TAGWEAVER);
  // Checked first, so that a failed listing is reported with its own error text and not as a set
  // of missing names.
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateFaceEmbedObject", "ReleaseFaceEmbedObject"}));
  EXPECT_TRUE(fs::exists(vxtest::AppDir() + "/Kernel/Orlin/Tagweaver.so"));
  EXPECT_TRUE(fs::exists(vxtest::AppDir() + "/Kernel/Orlin/Selvan.so"));
}

// The contract the face engine relies on, kept by the fake tag writer and
// by the plug-in alike (exact rectangles, so that both match them), with the
// editing operations called through the editing view and at their places in
// the primary table.
class TagWriterContract : public testing::TestWithParam<std::tuple<const char*, bool>> {};

// One photo is carried through the whole test, so each step relies on the regions the steps before
// it left. Parameter 0 is the library to open, parameter 1 whether the editing operations go
// through the primary table.
TEST_P(TagWriterContract, FactoryViewsLifecycleAndOperations) {
  vxtest::TempDir tree;
  regionfixture::StartToolkit();
  StagedTagWriter plugin(std::get<0>(GetParam()), tree.path());
  ASSERT_TRUE(plugin.Ready()) << dlerror();
  // The photo has an XMP packet but no region list, which the first count after Initialize depends
  // on.
  const std::string photo = regionfixture::WriteJpegWithRegions(tree / "photo.jpg", {}, false);
  const char* p = photo.c_str();

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(plugin.create(&IID_FACEEMBED_EX, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(plugin.create(&IID_FACEEMBED, nullptr), E_FAIL);
  ASSERT_EQ(plugin.create(&IID_FACEEMBED, &out), S_OK);
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(out, kQueryInterface, &IID_FACEEMBED_EX, &ex), S_OK);
  ASSERT_NE(ex, nullptr);
  const bool primary = std::get<1>(GetParam());
  void* const edit = primary ? out : ex;
  // Added to each editing slot: kSetFaceName is 9 in the editing table and 9 + 4 = 13 in the
  // primary one.
  const int at = primary ? kExInPrimary : 0;
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(CallSlot(out, kQueryInterface, &IID_FACEEMBED, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);

  int count = -1;
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  EXPECT_EQ(CallSlot(out, kInitialize), S_OK);
  EXPECT_EQ(CallSlot(out, kInitialize), S_FALSE);
  // This fails for another reason than the call before Initialize: the photo has no region list
  // yet. The count going from -1 to 0 shows that the call got further.
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  EXPECT_EQ(count, 0);

  // Pixels in a picture of 1000 x 500. `moved` overlaps `ann` by 180 x 190 pixels, so once both
  // are stored, a lookup has to choose the right one of two close rectangles.
  const FE_Rect ann = Rect(100, 50, 300, 250), other = Rect(500, 100, 600, 300), moved = Rect(120, 60, 320, 260);
  const FE_Face written[2] = {Face(ann, FE_TAG_PERSON, "Ann"), Face(other, FE_TAG_OTHERS, "")};
  ASSERT_EQ(CallSlot(edit, kNewFaceInfo + at, p, static_cast<const FE_Face*>(written), 2, 1000, 500), S_OK);
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), S_OK);
  EXPECT_EQ(count, 2);
  // Room for one face while the photo holds two: the query must stop at the capacity and still
  // succeed.
  FE_Face read[1];
  ASSERT_EQ(CallSlot(out, kQueryEmbedFaces, p, static_cast<FE_Face*>(read), 1, 1000, 500), S_OK);
  EXPECT_EQ(read[0].right, 300);
  EXPECT_EQ(read[0].tagType, FE_TAG_PERSON);
  EXPECT_STREQ(read[0].name, "Ann");

  FE_FaceEx info;
  ASSERT_EQ(CallSlot(edit, kQueryEmbedFaceExInfo + at, p, &info, &other, 1000, 500), S_OK);
  EXPECT_EQ(info.tagType, FE_TAG_OTHERS);
  // The index is the region's place in the list, counted from 0; `other` was written second.
  EXPECT_EQ(info.faceIndex, 1);
  ASSERT_EQ(CallSlot(edit, kSetFaceName + at, p, &other, "Bo", 1000, 500), S_OK);
  ASSERT_EQ(CallSlot(edit, kSetFaceRepresentative + at, p, &other, true, 1000, 500), S_OK);
  ASSERT_EQ(CallSlot(edit, kSetFaceRect + at, p, &other, &moved, 1000, 500), S_OK);
  // After the move the old rectangle finds nothing, while the new one finds the same face with its
  // name and mark. Setting a name has also turned its tag from FE_TAG_OTHERS into FE_TAG_PERSON.
  EXPECT_EQ(CallSlot(edit, kQueryEmbedFaceExInfo + at, p, &info, &other, 1000, 500), E_FAIL);
  ASSERT_EQ(CallSlot(edit, kQueryEmbedFaceExInfo + at, p, &info, &moved, 1000, 500), S_OK);
  EXPECT_EQ(info.tagType, FE_TAG_PERSON);
  EXPECT_STREQ(info.name, "Bo");
  EXPECT_EQ(info.representative, 1);
  ASSERT_EQ(CallSlot(edit, kSetFaceAsNotFace + at, p, &ann, 1000, 500), S_OK);
  ASSERT_EQ(CallSlot(edit, kQueryEmbedFaceExInfo + at, p, &info, &ann, 1000, 500), S_OK);
  EXPECT_EQ(info.tagType, FE_TAG_NOT_A_FACE);
  // Marking the region as not a face drops the name "Ann" too.
  EXPECT_STREQ(info.name, "");
  ASSERT_EQ(CallSlot(edit, kSetFaceAsOthers + at, p, &ann, 1000, 500), S_OK);
  ASSERT_EQ(CallSlot(edit, kRemoveFaceName + at, p, &ann, 1000, 500), S_OK);
  ASSERT_EQ(CallSlot(edit, kQueryEmbedFaceExInfo + at, p, &info, &ann, 1000, 500), S_OK);
  EXPECT_EQ(info.tagType, FE_TAG_NONE);

  // Touches neither stored rectangle, so naming or removing by it must fail. The same rectangle is
  // then added as a new face, which works because the list still holds one region.
  const FE_Rect far = Rect(900, 400, 950, 450);
  EXPECT_EQ(CallSlot(edit, kSetFaceName + at, p, &far, "Cy", 1000, 500), E_FAIL);
  EXPECT_EQ(CallSlot(edit, kRemoveFace + at, p, &far, 1000, 500), E_FAIL);
  ASSERT_EQ(CallSlot(edit, kRemoveFace + at, p, &ann, 1000, 500), S_OK);
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), S_OK);
  EXPECT_EQ(count, 1);
  const FE_Face added = Face(far, FE_TAG_NONE, "");
  ASSERT_EQ(CallSlot(edit, kAddFace + at, p, &added, 1000, 500), S_OK);
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), S_OK);
  EXPECT_EQ(count, 2);

  // Whole records, with the alternate rectangle in its own pixel space.
  FE_FaceEx whole;
  // Fills the FE_Face part of the record only; pose, neighbour and the alternate rectangle are set
  // one by one below.
  static_cast<FE_Face&>(whole) = Face(ann, FE_TAG_PERSON, "Eli");
  whole.pose = 3;
  whole.neighbor = 11;
  whole.altLeft = 20;
  whole.altTop = 10;
  whole.altRight = 60;
  whole.altBottom = 50;
  ASSERT_EQ(CallSlot(edit, kNewFaceInfoEx + at, p, static_cast<const FE_FaceEx*>(&whole), 1, 1000, 500, 200, 100),
            S_OK);
  // One place more than there are regions. The second record must keep the values it was
  // constructed with, so its right edge is still 0.
  FE_FaceEx back[2];
  ASSERT_EQ(CallSlot(edit, kQueryEmbedFacesEx + at, p, static_cast<FE_FaceEx*>(back), 2, 1000, 500, 200, 100),
            S_OK);
  EXPECT_STREQ(back[0].name, "Eli");
  EXPECT_EQ(back[0].faceIndex, 0);
  EXPECT_EQ(back[0].pose, 3);
  EXPECT_EQ(back[0].neighbor, 11);
  EXPECT_EQ(back[0].altLeft, 20);
  EXPECT_EQ(back[0].altBottom, 50);
  EXPECT_EQ(back[1].right, 0);  // one region only
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), S_OK);
  // The whole-record write replaced the two regions from before instead of adding to them.
  EXPECT_EQ(count, 1);

  EXPECT_EQ(CallSlot(out, kUnInitialize), S_OK);
  EXPECT_EQ(CallSlot(out, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  IFaceEmbed* object = static_cast<IFaceEmbed*>(out);
  EXPECT_EQ(plugin.release(&object), S_OK);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(plugin.release(&object), S_OK);
}

INSTANTIATE_TEST_SUITE_P(FakeAndPlugin, TagWriterContract,
                         testing::Combine(testing::Values(FAKE_TAGWEAVER, TAGWEAVER), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // library's path cannot serve as one. The text is compared, since equal
                           // strings need not share an address.
                           const bool plugin = std::strcmp(std::get<0>(info.param), TAGWEAVER) == 0;
                           return std::string(plugin ? "plugin" : "fake") +
                                  (std::get<1>(info.param) ? "_primary" : "_editing");
                         });

class TagWriterFiles : public testing::Test {
 protected:
  // The object is left uninitialised, so that a test can check the refusal first; each test calls
  // kInitialize itself.
  void SetUp() override {
    regionfixture::StartToolkit();
    plugin_ = std::make_unique<StagedTagWriter>(TAGWEAVER, tree_.path());
    ASSERT_TRUE(plugin_->Ready());
    void* out = nullptr;
    ASSERT_EQ(plugin_->create(&IID_FACEEMBED, &out), S_OK);
    object_ = static_cast<IFaceEmbed*>(out);
    ASSERT_EQ(CallSlot(object_, kQueryInterface, &IID_FACEEMBED_EX, &ex_), S_OK);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the object is released while its library is still
    // open. Both pointers are tested because a failed SetUp may have left either null.
    if (plugin_ && object_) plugin_->release(&object_);
  }
  std::vector<Fields> Three() const {
    // Each rectangle is left, top, width and height as fractions of the picture. At 1000 x 500 the
    // first is 100, 50, 300, 250, the second 500, 100, 600, 300 and the third 700, 0, 900, 200.
    // The third has no tag fields at all.
    return {{{"Rectangle", "0.100000, 0.100000, 0.200000, 0.400000"}, {"PersonTagType", "1"},
             {"PersonDisplayName", "Ann"}},
            {{"Rectangle", "0.500000, 0.200000, 0.100000, 0.400000"}, {"PersonTagType", "2"}},
            {{"Rectangle", "0.700000, 0.000000, 0.200000, 0.400000"}}};
  }

  // Declared before plugin_ and so destroyed after it: the library is closed before its folder
  // goes.
  vxtest::TempDir tree_;
  std::unique_ptr<StagedTagWriter> plugin_;
  IFaceEmbed* object_ = nullptr;
  void* ex_ = nullptr;
};

TEST_F(TagWriterFiles, ReadsAndEditsFixturePhotos) {
  const std::string path = regionfixture::WriteJpegWithRegions(tree_ / "three.jpg", Three());
  const char* p = path.c_str();
  const std::string before = regionfixture::Bytes(path);
  int count = -1;
  const FE_Rect ann = Rect(100, 50, 300, 250);
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kSetFaceName, p, &ann, "Zed", 1000, 500), E_FAIL);
  // Neither refused call, the query or the edit, has changed a byte of the photo.
  EXPECT_EQ(regionfixture::Bytes(path), before);
  ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);

  FE_Face two[3];
  // The array has three places but the capacity passed is 2, so -7 must survive in the third. The
  // 42 must survive as well, since the plain query does not write the index.
  two[2].left = -7;
  two[0].faceIndex = 42;
  ASSERT_EQ(CallSlot(object_, kQueryEmbedFaces, p, static_cast<FE_Face*>(two), 2, 1000, 500), S_OK);
  EXPECT_STREQ(two[0].name, "Ann");
  EXPECT_EQ(two[0].faceIndex, 42);
  EXPECT_EQ(two[1].tagType, FE_TAG_OTHERS);
  EXPECT_EQ(two[2].left, -7);
  FE_FaceEx whole[3];
  ASSERT_EQ(CallSlot(ex_, kQueryEmbedFacesEx, p, static_cast<FE_FaceEx*>(whole), 3, 1000, 500, 0, 0), S_OK);
  EXPECT_EQ(whole[2].faceIndex, 2);
  EXPECT_EQ(whole[2].left, 700);

  // A rectangle near the stored one matches it; one matching nothing
  // changes nothing.
  const FE_Rect near = Rect(104, 50, 300, 252);
  ASSERT_EQ(CallSlot(ex_, kSetFaceRepresentative, p, &near, true, 1000, 500), S_OK);
  // The order is pose, neighbour, importance, representative, as the whole-record test below
  // shows. The fixture stores no such property, so the edit writes all four values, and only the
  // last is the one asked for.
  EXPECT_EQ(regionfixture::Field(path, 1, "AlternateProperty"), "1, 10, 1, 1");
  const std::string edited = regionfixture::Bytes(path);
  // Lies below all three regions, whose lowest edge is at 300. For kSetFaceRect it is the first
  // rectangle that has to match; the second is only the new position.
  const FE_Rect nothing = Rect(0, 400, 20, 420);
  EXPECT_EQ(CallSlot(ex_, kSetFaceAsOthers, p, &nothing, 1000, 500), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kSetFaceRect, p, &nothing, &ann, 1000, 500), E_FAIL);
  EXPECT_EQ(regionfixture::Bytes(path), edited);

  // An empty name: the tag fields are written again unchanged.
  ASSERT_EQ(CallSlot(ex_, kSetFaceName, p, &ann, "", 1000, 500), S_OK);
  EXPECT_EQ(regionfixture::Field(path, 1, "PersonTagType"), "1");
  EXPECT_EQ(regionfixture::Field(path, 1, "PersonDisplayName"), "Ann");

  const FE_Rect moved = Rect(150, 300, 350, 450);
  ASSERT_EQ(CallSlot(ex_, kSetFaceRect, p, &ann, &moved, 1000, 500), S_OK);
  FE_FaceEx info;
  ASSERT_EQ(CallSlot(ex_, kQueryEmbedFaceExInfo, p, &info, &moved, 1000, 500), S_OK);
  EXPECT_STREQ(info.name, "Ann");
  // The mark set before the move is still there: a new rectangle leaves the region's name and
  // properties as they were.
  EXPECT_EQ(info.representative, 1);
  EXPECT_TRUE(regionfixture::Decodes(path));
}

TEST_F(TagWriterFiles, FilesWithoutARegionList) {
  ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);
  const std::string path = regionfixture::WriteJpegWithRegions(tree_ / "none.jpg", {}, false);
  const char* p = path.c_str();
  // Starts at 5 so that the 0 is seen to be written by the failing query.
  int count = 5;
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  EXPECT_EQ(count, 0);
  const std::string before = regionfixture::Bytes(path);
  const FE_Face face = Face(Rect(10, 10, 60, 60), FE_TAG_PERSON, "Ida");
  // Adding one face needs a list to add to; the call fails and the file stays as it was, byte for
  // byte.
  EXPECT_EQ(CallSlot(ex_, kAddFace, p, &face, 1000, 500), E_FAIL);
  EXPECT_EQ(regionfixture::Bytes(path), before);
  // Writing the whole list needs no list before: face id 0 is item 1.
  ASSERT_EQ(CallSlot(ex_, kNewFaceInfo, p, &face, 1, 1000, 500), S_OK);
  EXPECT_EQ(regionfixture::RegionCount(path), 1);
  EXPECT_EQ(regionfixture::Field(path, 1, "PersonDisplayName"), "Ida");
  FE_FaceEx whole[1];
  ASSERT_EQ(CallSlot(ex_, kQueryEmbedFacesEx, p, static_cast<FE_FaceEx*>(whole), 1, 1000, 500, 0, 0), S_OK);
  EXPECT_EQ(whole[0].faceIndex, 0);
  // The toolkit keeps no empty list: with its last region removed the file
  // has no list again, and faces can no longer be added one by one.
  const FE_Rect ida = Rect(10, 10, 60, 60);
  ASSERT_EQ(CallSlot(ex_, kRemoveFace, p, &ida, 1000, 500), S_OK);
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaceCount, p, &count, 1000, 500), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kAddFace, p, &face, 1000, 500), E_FAIL);
  // Other formats are never touched.
  const std::string png = regionfixture::WritePng(tree_ / "p.png");
  const std::string pngBytes = regionfixture::Bytes(png);
  EXPECT_EQ(CallSlot(ex_, kNewFaceInfo, png.c_str(), &face, 1, 1000, 500), E_FAIL);
  EXPECT_EQ(regionfixture::Bytes(png), pngBytes);
}

// The editing operations at their places in the primary table as well:
// whole records with their alternate rectangles written and read back.
TEST_F(TagWriterFiles, WholeRecordsThroughThePrimaryTable) {
  ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);
  // A photo without any XMP packet, so the write has to create the packet as well as the list.
  const std::string path = regionfixture::WriteJpeg(tree_ / "whole.jpg");
  const char* p = path.c_str();
  FE_FaceEx records[2];
  const FE_Face first = Face(Rect(100, 50, 300, 250), FE_TAG_PERSON, "Kim");
  static_cast<FE_Face&>(records[0]) = first;
  records[0].pose = 4;
  records[0].neighbor = 12;
  records[0].importance = 2;
  records[0].representative = 1;
  records[0].altLeft = 20;
  records[0].altTop = 10;
  records[0].altRight = 60;
  records[0].altBottom = 50;
  static_cast<FE_Face&>(records[1]) = Face(Rect(500, 100, 600, 300), FE_TAG_NOT_A_FACE, "");
  ASSERT_EQ(CallSlot(object_, kNewFaceInfoEx + kExInPrimary, p, static_cast<const FE_FaceEx*>(records), 2, 1000,
                     500, 200, 100),
            S_OK);
  // The alternate rectangle is stored as fractions of its own 200 x 100 space: 20/200, 10/100,
  // then width 40/200 and height 40/100.
  EXPECT_EQ(regionfixture::Field(path, 1, "AlternateRectangle"), "0.100000, 0.100000, 0.200000, 0.400000");
  EXPECT_EQ(regionfixture::Field(path, 1, "AlternateProperty"), "4, 12, 2, 1");
  EXPECT_FALSE(regionfixture::Field(path, 2, "AlternateRectangle").has_value());  // no alternate extent

  // Read back for an alternate space twice as large, so the pixels double: left is 0.1 x 400 = 40
  // and bottom is (0.1 + 0.4) x 200 = 100.
  FE_FaceEx read[2];
  ASSERT_EQ(CallSlot(object_, kQueryEmbedFacesEx + kExInPrimary, p, static_cast<FE_FaceEx*>(read), 2, 1000, 500,
                     400, 200),
            S_OK);
  EXPECT_STREQ(read[0].name, "Kim");
  EXPECT_EQ(read[0].pose, 4);
  EXPECT_EQ(read[0].altLeft, 40);
  EXPECT_EQ(read[0].altBottom, 100);
  EXPECT_EQ(read[1].tagType, FE_TAG_NOT_A_FACE);
  EXPECT_EQ(read[1].faceIndex, 1);
  // With an alternate size of 0 x 0 there is no space to convert into, and the alternate rectangle
  // stays 0 although the file holds one.
  FE_FaceEx noAlt[1];
  ASSERT_EQ(CallSlot(object_, kQueryEmbedFacesEx + kExInPrimary, p, static_cast<FE_FaceEx*>(noAlt), 1, 1000, 500,
                     0, 0),
            S_OK);
  EXPECT_EQ(noAlt[0].altRight, 0);
  EXPECT_TRUE(regionfixture::Decodes(path));
}

TEST_F(TagWriterFiles, ObjectsShareTheToolkit) {
  const std::string path = regionfixture::WriteJpegWithRegions(tree_ / "shared.jpg", Three());
  int count = 0;
  // Several rounds, because releasing the second object ends the last use of the toolkit each
  // time, and the next round has to start it again.
  for (int round = 0; round < 3; ++round) {
    void* ex2 = nullptr;
    IFaceEmbed* second = plugin_->Make(&ex2);
    ASSERT_NE(second, nullptr);
    // S_OK in each round, not S_FALSE, since the round before shut this object down.
    ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);
    EXPECT_EQ(CallSlot(object_, kUnInitialize), S_OK);
    // The second object still reads after the first shut down its use.
    EXPECT_EQ(CallSlot(second, kQueryEmbedFaceCount, path.c_str(), &count, 1000, 500), S_OK);
    EXPECT_EQ(count, 3);
    plugin_->release(&second);
  }
  // With every object gone the toolkit starts again for a new one.
  ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaceCount, path.c_str(), &count, 1000, 500), S_OK);
}

// dlsym gives an untyped pointer, so nothing checks these two signatures against the engine's
// exports; they have to be kept in step by hand.
typedef HRESULT (*EngineCreateFn)(const VxInterfaceId*, void**);
typedef HRESULT (*EngineReleaseFn)(const VxInterfaceId*, void**);

TEST(TagWriterWithEngine, EngineLoadsWithTheRealTagWriterBesideIt) {
  vxtest::TempDir tree;
  const fs::path orlin = fs::path(tree.path()) / "Kernel" / "Orlin";
  fs::create_directories(orlin);
  // Both libraries go into one folder of a fresh tree, so the engine has this tag writer as its
  // neighbour.
  fs::copy_file(SELVAN_MODULE, orlin / "Selvan.so");
  fs::copy_file(TAGWEAVER, orlin / "Tagweaver.so");
  // A tag writer the engine could not open would end this process.
  void* engine = dlopen((orlin / "Selvan.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  auto create = reinterpret_cast<EngineCreateFn>(dlsym(engine, "SV_CreateObject"));
  auto release = reinterpret_cast<EngineReleaseFn>(dlsym(engine, "SV_ReleaseObject"));
  ASSERT_TRUE(create && release);
  void* object = nullptr;
  ASSERT_EQ(create(&CLSID_FaceRecog, &object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(release(&CLSID_FaceRecog, &object), S_OK);
  // Closed only after the object is released, as the object's code is in this library.
  EXPECT_EQ(dlclose(engine), 0);
}

TEST(TagWriterWithEngine, FeatureExtractorStoresRegionsInAPhoto) {
  vxtest::TempDir tree;
  regionfixture::StartToolkit();
  StagedTagWriter plugin(TAGWEAVER, tree.path());
  ASSERT_TRUE(plugin.Ready());
  // Hands the staged plug-in's two functions to the face code before the extractor is made, which
  // then reports itself usable.
  face::SetFaceEmbedEntries(plugin.create, plugin.release);
  const std::string path = regionfixture::WriteJpegWithRegions(tree / "photo.jpg", {}, false);
  {
    // The inner block ends the extractor's life before the entries are cleared and the plug-in is
    // closed.
    face::CFeatureSelect extractor;
    ASSERT_TRUE(extractor.Usable());
    // Given as position and size, not as edges: 100, 50, 200, 200 in a picture of 1000 x 500
    // becomes the fractions 0.1, 0.1, 0.2, 0.4.
    face::FR_Face found;
    found.x = 100;
    found.y = 50;
    found.width = 200;
    found.height = 200;
    face::AuxTagInfo tag;
    tag.name = "Dana";
    tag.representative = true;
    ASSERT_TRUE(extractor.EmbedFaceIntoXmpTag(path.c_str(), {found}, {tag}, 1000, 500, 0, 0));
    EXPECT_EQ(regionfixture::Field(path, 1, "Rectangle"), "0.100000, 0.100000, 0.200000, 0.400000");
    EXPECT_EQ(regionfixture::Field(path, 1, "PersonDisplayName"), "Dana");
    std::vector<face::FR_Face> faces;
    std::vector<face::AuxTagInfo> tags;
    // Read for a picture twice as large, so the stored fractions give doubled pixels: x is 0.1 x
    // 2000 = 200 and the width 0.2 x 2000 = 400.
    ASSERT_TRUE(extractor.RetrievesFaceFromXmpTag(path.c_str(), faces, tags, 2000, 1000, 0, 0));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].x, 200);
    EXPECT_EQ(faces[0].width, 400);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Dana");
    EXPECT_TRUE(tags[0].representative);
  }
  EXPECT_TRUE(regionfixture::Decodes(path));
  // The entries point into the staged library, which closes when `plugin` goes at the end of the
  // test, so they are cleared first and later tests cannot call into it.
  face::SetFaceEmbedEntries(nullptr, nullptr);
}

}  // namespace plugintest
