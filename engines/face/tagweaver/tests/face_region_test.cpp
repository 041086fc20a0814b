// One file's face regions: the stored rectangle text both ways (and under a
// decimal-comma locale), rectangle matching, the format check, reading
// fixtures written with the toolkit directly (and malformed ones), the edits
// and both commits, commits that must leave the file as it was, the write
// through a temporary file (and a photo rewritten during it), and the toolkit
// beside the codec plug-in's metadata library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/plugin/tests/CodecFixtures.h"
#include "RegionFixtures.h"
#include "TagWriterTestSupport.h"
#include "TestHarness.h"
#include "engutil/tests/CommaLocale.h"
#include "face/tagweaver/FaceEmbedImage.h"

using face::FaceEmbedImage;
using regionfixture::Fields;
using tagwritertest::Face;
using tagwritertest::Rect;


// The photo another program rewrites while the edited copy is made durable:
// armed with a path, the first sync of any file is followed by new bytes at
// that path (then the hook disarms). Unarmed, fsync is the C library's.
namespace photoswap {
// Shared by the hook and one test. The test sets it just before a commit and reads it empty
// afterwards as proof that a file was synced in between.
std::string g_path;
}  // namespace photoswap

// Defined in the program with default visibility, so that calls from its shared libraries can bind
// to this function ahead of the C library's. The real sync's answer is returned unchanged, so a
// swapped photo never shows up to the caller as a failed sync.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  // RTLD_NEXT looks past this object for the symbol; a plain lookup could find this very function
  // and recurse. The static keeps the pointer after the first call.
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  const int answer = real(fd);
  if (!photoswap::g_path.empty()) {
    // The name is copied because the global is emptied before the write that still needs it.
    // Emptying it first means a second sync in the same commit leaves the new bytes alone.
    const std::string path = photoswap::g_path;
    photoswap::g_path.clear();
    // The unnamed stream truncates the photo in place and is closed at the end of this statement,
    // so the new bytes are there before the syncing code gets control back.
    std::ofstream(path, std::ios::binary) << "another photo";
  }
  return answer;
}

namespace regiontest {

// The checks are EXPECT, not ASSERT, so one wrong edge does not hide the other three.
void ExpectRect(const FE_Rect& got, int32_t l, int32_t t, int32_t r, int32_t b) {
  EXPECT_EQ(got.left, l);
  EXPECT_EQ(got.top, t);
  EXPECT_EQ(got.right, r);
  EXPECT_EQ(got.bottom, b);
}

// A template because the callers pass both FE_Face and FE_FaceEx records. Its parameter hides the
// Face helper imported above for the length of this function.
template <class Face>
FE_Rect RectOf(const Face& f) {
  return Rect(f.left, f.top, f.right, f.bottom);
}

// Three regions on a 1000 x 500 space: (100, 50)-(300, 250) "Ann",
// (500, 100)-(600, 300) Others, (700, 0)-(900, 200) untagged.
std::vector<Fields> ThreeRegions() {
  // The stored text is left, top, width and height as fractions of the pixel space. For Ann: 0.1 x
  // 1000 = 100 and 0.1 x 500 = 50, then 100 + 0.2 x 1000 = 300 and 50 + 0.4 x 500 = 250. Many
  // tests rely on the third region having neither tag nor AlternateProperty, so fields added there
  // would break them.
  return {{{"Rectangle", "0.100000, 0.100000, 0.200000, 0.400000"},
           {"PersonTagType", "1"},
           {"PersonDisplayName", "Ann"},
           {"AlternateProperty", "2, 20, 3, 1"}},
          {{"Rectangle", "0.500000, 0.200000, 0.100000, 0.400000"}, {"PersonTagType", "2"}},
          {{"Rectangle", "0.700000, 0.000000, 0.200000, 0.400000"}}};
}

// Initialize and UnInitialize bracket the whole suite, while the toolkit start and the temporary
// directory belong to each test, as GoogleTest builds a new fixture object every time. Files of
// one test are therefore never seen by another.
class RegionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FaceEmbedImage::Initialize()); }
  static void TearDownTestSuite() { FaceEmbedImage::UnInitialize(); }
  void SetUp() override { regionfixture::StartToolkit(); }
  // An empty name gives the directory itself with a trailing slash, which the format check uses as
  // a path that is no photo.
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
  // A list set up and loaded on the 1000 x 500 space.
  bool Loaded(FaceEmbedImage& image, const std::string& path, int altWidth = -1, int altHeight = -1) {
    // False means that either step failed; Load is not tried after a failed Setup. The default
    // alternate size of -1 x -1 turns alternate rectangles off. Setup drops the earlier list, so
    // tests call this again on the same object to read a file afresh.
    return image.Setup(path.c_str(), 1000, 500, altWidth, altHeight) && image.Load();
  }

  vxtest::TempDir dir_;
};

// Writing and reading are inverse only for rectangles inside the space, since reading clamps left
// and top. In the last row the exact width is 4294967295, and the expected 4294967296 is that
// number rounded to single precision.
TEST(RegionRectangle, TextBothWays) {
  // The width is 300 - 100 = 200 of 1000, so 0.2, and the height is 250 - 50 = 200 of 500, so 0.4.
  EXPECT_EQ(face::RectangleText(100, 50, 300, 250, 1000, 500), "0.100000, 0.100000, 0.200000, 0.400000");
  ExpectRect(face::RectangleFromText("0.100000, 0.100000, 0.200000, 0.400000", 1000, 500), 100, 50, 300, 250);
  // Left clamped to W - 1, right left plus the width, unclamped.
  ExpectRect(face::RectangleFromText("1.2, 0.1, 0.1, 0.1", 1000, 500), 999, 50, 1099, 100);
  // -0.3 x 1000 = -300 is raised to 0 before the width is added, so right is 0 + 100 = 100 and not
  // -200.
  ExpectRect(face::RectangleFromText("-0.3, -0.2, 0.1, 0.1", 1000, 500), 0, 0, 100, 50);
  // A negative extent gives an empty rectangle at left, top.
  ExpectRect(face::RectangleFromText("0.1, 0.1, -0.1, -0.2", 1000, 500), 100, 50, 100, 50);
  // Values not read count as 0; so do values that are not finite.
  ExpectRect(face::RectangleFromText("0.1, nan, 0.2, 0.4", 1000, 500), 100, 0, 300, 200);
  // Only left is read. The missing width and height count as 0, so right equals left at 500 and
  // bottom equals top at 0.
  ExpectRect(face::RectangleFromText("0.5", 1000, 500), 500, 0, 500, 0);
  ExpectRect(face::RectangleFromText("inf, 0.1, nan, -inf", 1000, 500), 0, 50, 0, 50);
  ExpectRect(face::RectangleFromText("no numbers", 1000, 500), 0, 0, 0, 0);
  ExpectRect(face::RectangleFromText("", 1000, 500), 0, 0, 0, 0);
  // A null pointer reads like an empty text, so a caller may pass on a field that was not found.
  ExpectRect(face::RectangleFromText(nullptr, 1000, 500), 0, 0, 0, 0);
  // Products beyond the int range are limited to it.
  ExpectRect(face::RectangleFromText("0.5, 0.5, 1e30, 5e6", 1000, 500), 500, 250, INT32_MAX, INT32_MAX);
  // Nearest integer: half away from zero.
  ExpectRect(face::RectangleFromText("0.0005, 0.001, 0.0015, 0.003", 1000, 500), 1, 1, 3, 3);
  // A pixel space without size: no text to store, and reads give zeros.
  EXPECT_EQ(face::RectangleText(1, 1, 2, 2, 0, 500), "");
  // A negative side counts as no size just as zero does.
  EXPECT_EQ(face::RectangleText(1, 1, 2, 2, 1000, -1), "");
  ExpectRect(face::RectangleFromText("0.5, 0.5, 0.1, 0.1", 0, 0), 0, 0, 0, 0);
  // Extents of the whole int range.
  EXPECT_EQ(face::RectangleText(INT32_MIN, 0, INT32_MAX, 1, 1, 1),
            "-2147483648.000000, 0.000000, 4294967296.000000, 1.000000");
}

// XMP text needs a decimal point whatever the locale says, while printf and strtod in the C
// library follow LC_NUMERIC. The test shows that both directions ignore that setting.
TEST(RegionRectangle, DecimalCommaLocaleChangesNothing) {
  vxtest::TempDir dir;
  if (!facetest::MakeCommaLocale(dir.path())) GTEST_SKIP() << "no decimal-comma locale could be made";
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
  // An ASSERT, because without a comma in the output the checks below would pass and prove
  // nothing.
  ASSERT_STREQ(probe, "0,5");
  EXPECT_EQ(face::RectangleText(100, 50, 300, 250, 1000, 500), "0.100000, 0.100000, 0.200000, 0.400000");
  ExpectRect(face::RectangleFromText("0.100000, 0.100000, 0.200000, 0.400000", 1000, 500), 100, 50, 300, 250);
  // Probed again: the two calls must also leave the process's locale as they found it.
  std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");
  // The numeric locale belongs to the whole process, so it goes back to "C" before other tests
  // print or parse numbers.
  std::setlocale(LC_NUMERIC, "C");
}

// Two rectangles match when their overlap covers at least 90 % of the face and at least 90 % of
// the given one. Both shares are needed: 100 x 111 holds the whole face, yet it matches only
// because 10000 / 11100 is 90.09 %.
TEST(RegionRectangle, Matching) {
  struct Row {
    FE_Rect face, given;
    // The full-range rows need wide arithmetic: a side is 4294967295 and the area lies just below
    // 2^64, beyond a signed 64-bit integer. In the last row the given rectangle lies wholly inside
    // the face but covers only about a quarter of it, so it does not match.
    bool match;
  } rows[] = {
      {Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), true},
      {Rect(0, 0, 100, 100), Rect(0, 0, 100, 90), true},    // 90 % of the face, all of the given
      {Rect(0, 0, 100, 100), Rect(0, 0, 100, 89), false},   // 89 % of the face
      {Rect(0, 0, 100, 100), Rect(0, 0, 100, 111), true},   // 90.09 % of the given
      {Rect(0, 0, 100, 100), Rect(0, 0, 100, 113), false},  // 88.5 % of the given
      {Rect(0, 0, 100, 100), Rect(10, 0, 110, 100), true},  // 90 % of both
      {Rect(0, 0, 100, 100), Rect(11, 0, 111, 100), false}, // 89 % of both
      {Rect(0, 0, 100, 100), Rect(100, 0, 200, 100), false},
      {Rect(5, 5, 5, 5), Rect(0, 0, 10, 10), false},        // no area: no overlap, no division
      {Rect(0, 0, 10, 10), Rect(5, 5, 5, 5), false},
      {Rect(10, 10, 0, 0), Rect(0, 0, 10, 10), false},      // inverted
      {Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), true},
      {Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), Rect(0, 0, INT32_MAX, INT32_MAX), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(face::RectanglesMatch(row.face, row.given), row.match)
        << row.given.left << "," << row.given.top << "," << row.given.right << "," << row.given.bottom;
  }
}

// A name may have 254 bytes at most. Null, empty and 255-byte names are refused rather than cut,
// and leave both name and type alone. An accepted name also changes the type, here from Others to
// Person.
TEST(RegionName, NamingRule) {
  FE_Face f = Face(Rect(0, 0, 1, 1), FE_TAG_OTHERS, "old");
  face::SetName(f, nullptr);
  face::SetName(f, "");
  face::SetName(f, std::string(255, 'x').c_str());
  EXPECT_STREQ(f.name, "old");
  EXPECT_EQ(f.tagType, FE_TAG_OTHERS);
  const std::string longest(254, 'y');
  face::SetName(f, longest.c_str());
  EXPECT_EQ(std::string(f.name), longest);
  EXPECT_EQ(f.tagType, FE_TAG_PERSON);
}

TEST_F(RegionTest, FormatCheck) {
  // The last row's path is the directory itself. The rows with a photo's extension but no photo
  // behind it must be refused like the others.
  struct Row {
    std::string path;
    bool supported;
  } rows[] = {
      {regionfixture::WriteJpeg(File("plain.jpg")), true},
      {regionfixture::WriteJpeg(File("jpeg.dat")), true},  // by content, not by name
      {regionfixture::WriteJp2(File("plain.jp2")), true},
      {regionfixture::WritePng(File("plain.png")), false},
      {regionfixture::WriteTiff(File("plain.tif")), false},
      {File("missing.jpg"), false},
      {codectest::FileOfBytes(File("text.jpg"), {'n', 'o', 't', '\n'}), false},
      {File(""), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FaceEmbedImage::IsSupportFormat(row.path.c_str()), row.supported) << row.path;
    FaceEmbedImage image;
    // The face is added before Setup so that the count of 0 below shows that Setup empties the
    // list, and does so even when it refuses the file.
    image.AddFace(Face(Rect(1, 1, 2, 2)));
    EXPECT_EQ(image.Setup(row.path.c_str(), 10, 10, 0, 0), row.supported) << row.path;
    EXPECT_EQ(image.GetFaceCount(), 0);
  }
  EXPECT_FALSE(FaceEmbedImage::IsSupportFormat(nullptr));
  FaceEmbedImage image;
  EXPECT_FALSE(image.Setup(nullptr, 10, 10, 0, 0));
  // After a refused Setup there is no file to read, and Load has to answer false.
  EXPECT_FALSE(image.Load());
}

TEST_F(RegionTest, FilesWithoutRegions) {
  // No packet, a packet without a region list, a list the toolkit stored
  // empty (it keeps no empty list), a JPEG 2000 file without a packet.
  const std::string files[] = {
      regionfixture::WriteJpeg(File("plain.jpg")),
      regionfixture::WriteJpegWithRegions(File("other.jpg"), {}, false),
      regionfixture::WriteJpegWithRegions(File("empty.jpg"), {}),
      regionfixture::WriteJp2(File("plain.jp2")),
  };
  // These files are sound, yet Load answers false, because having no region list counts as nothing
  // loaded. Callers cannot tell this from a damaged packet by the answer alone. The helper's count
  // of -1 stands for a missing list.
  for (const std::string& path : files) {
    FaceEmbedImage image;
    EXPECT_FALSE(Loaded(image, path)) << path;
    EXPECT_EQ(image.GetFaceCount(), 0);
    EXPECT_EQ(regionfixture::RegionCount(path), -1) << path;
  }
}

TEST_F(RegionTest, ReadsRegionsWithTheirFields) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("three.jpg"), ThreeRegions());
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_EQ(image.GetFaceCount(), 3);
  const std::vector<FE_FaceEx>& f = image.Faces();
  ExpectRect(RectOf(f[0]), 100, 50, 300, 250);
  EXPECT_EQ(f[0].tagType, FE_TAG_PERSON);
  EXPECT_STREQ(f[0].name, "Ann");
  // AlternateProperty holds four numbers in the order pose, neighbor, importance, representative,
  // so "2, 20, 3, 1" is spread over this field and the next three.
  EXPECT_EQ(f[0].pose, 2);
  EXPECT_EQ(f[0].neighbor, 20);
  EXPECT_EQ(f[0].importance, 3);
  EXPECT_EQ(f[0].representative, 1);
  EXPECT_EQ(f[1].tagType, FE_TAG_OTHERS);
  EXPECT_EQ(f[2].tagType, FE_TAG_NONE);
  EXPECT_EQ(f[2].pose, 1);  // the defaults without AlternateProperty
  EXPECT_EQ(f[2].neighbor, 10);
  EXPECT_EQ(f[2].importance, 1);
  EXPECT_EQ(f[2].representative, 0);
  // A loaded face gets its position in the stored list as its id, counted from 0. The commits use
  // that id to find the region again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f[size_t(i)].faceIndex, i);

  // Reading copies: rectangle, type and name only; whole records.
  FE_Face out[2];
  // A marker value: GetFaces copies no id, so 77 must still be there afterwards.
  out[0].faceIndex = 77;
  // The second argument is the room in the array. With three faces loaded only two records are
  // written.
  image.GetFaces(out, 2);
  EXPECT_STREQ(out[0].name, "Ann");
  EXPECT_EQ(out[0].faceIndex, 77);
  ExpectRect(RectOf(out[1]), 500, 100, 600, 300);
  FE_FaceEx ex[4];
  // A negative count copies nothing, so the record keeps its initial 0.
  image.GetFacesEx(ex, -1);
  EXPECT_EQ(ex[0].left, 0);
  // More room than faces: three records are filled and the fourth stays as it was constructed.
  image.GetFacesEx(ex, 4);
  EXPECT_EQ(ex[2].faceIndex, 2);
  EXPECT_EQ(ex[3].left, 0);
  FE_FaceEx single;
  // The lookup uses the matching rule, not equality. The given rectangle starts 2 pixels further
  // right, and its 98 x 200 overlap is 98 % of the face's 100 x 200.
  ASSERT_TRUE(image.GetSingleFaceEx(single, Rect(502, 100, 600, 300)));
  EXPECT_EQ(single.faceIndex, 1);
  EXPECT_FALSE(image.GetSingleFaceEx(single, Rect(0, 400, 50, 450)));
}

// The stored type and name are checked against each other on reading, so the type in memory can
// differ from the one in the file.
TEST_F(RegionTest, TagFieldsAsRead) {
  const std::vector<Fields> regions = {
      {{"Rectangle", "0.1, 0.1, 0.1, 0.1"}, {"PersonTagType", "1"}},          // no name: untagged
      {{"Rectangle", "0.2, 0.1, 0.1, 0.1"}, {"PersonTagType", "3"}},
      {{"Rectangle", "0.3, 0.1, 0.1, 0.1"}, {"PersonTagType", "0"}, {"PersonDisplayName", "Bo"}},
      {{"Rectangle", "0.4, 0.1, 0.1, 0.1"}, {"PersonTagType", "7"}},
      {{"Rectangle", "0.5, 0.1, 0.1, 0.1"}, {"PersonTagType", "99999999999999"}},
      {{"Rectangle", "0.6, 0.1, 0.1, 0.1"}, {"PersonDisplayName", std::string(255, 'n')}},
      {{"Rectangle", "0.7, 0.1, 0.1, 0.1"}, {"AlternateProperty", "5, 6"}},
      {{"Rectangle", "0.8, 0.1, 0.1, 0.1"}, {"AlternateProperty", "99999999999, -99999999999, x, 4"}},
  };
  const std::string path = regionfixture::WriteJpegWithRegions(File("tags.jpg"), regions);
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  const std::vector<FE_FaceEx>& f = image.Faces();
  ASSERT_EQ(f.size(), regions.size());
  // A usable name makes the type Person even if 0 is stored, and type 1 without a name falls back
  // to untagged. Unknown types such as 7, and numbers too large for an int, read as 0. A 255-byte
  // name is refused and so leaves its face untagged.
  const int32_t types[] = {0, 3, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(f[i].tagType, types[i]) << i;
  EXPECT_STREQ(f[0].name, "");
  EXPECT_STREQ(f[2].name, "Bo");
  EXPECT_STREQ(f[5].name, "");
  EXPECT_EQ(f[6].pose, 5);
  EXPECT_EQ(f[6].neighbor, 6);
  // Only two numbers are stored, so importance and representative keep their defaults.
  EXPECT_EQ(f[6].importance, 1);
  // Numbers outside the int range are limited to its ends instead of wrapping.
  EXPECT_EQ(f[7].pose, INT32_MAX);
  EXPECT_EQ(f[7].neighbor, INT32_MIN);
  // The "x" ends the reading: importance keeps its default of 1, and the 4 behind it is not taken
  // for representative.
  EXPECT_EQ(f[7].importance, 1);
  EXPECT_EQ(f[7].representative, 0);
}

TEST_F(RegionTest, AlternateRectangleOnlyWithAnAlternateSize) {
  const std::string path = regionfixture::WriteJpegWithRegions(
      File("alt.jpg"),
      {{{"Rectangle", "0.1, 0.1, 0.1, 0.1"}, {"AlternateRectangle", "0.25, 0.5, 0.5, 0.25"}}});
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path, 200, 100));
  // The alternate rectangle is scaled by its own space of 200 x 100: left 0.25 x 200 = 50, top 0.5
  // x 100 = 50, right 50 + 0.5 x 200 = 150, bottom 50 + 0.25 x 100 = 75.
  EXPECT_EQ(image.Faces()[0].altLeft, 50);
  EXPECT_EQ(image.Faces()[0].altTop, 50);
  EXPECT_EQ(image.Faces()[0].altRight, 150);
  EXPECT_EQ(image.Faces()[0].altBottom, 75);
  for (int size : {0, -1}) {
    ASSERT_TRUE(Loaded(image, path, size, size));
    // The same object held 150 here after the first load, so a 0 also shows that nothing is
    // carried over.
    EXPECT_EQ(image.Faces()[0].altRight, 0);
  }
  // Both sides must be positive; a width of 200 with a height of 0 still means no alternate space.
  ASSERT_TRUE(Loaded(image, path, 200, 0));
  EXPECT_EQ(image.Faces()[0].altRight, 0);

  // Written with an alternate size of 0 x 0: no AlternateRectangle.
  FE_FaceEx added;
  added.left = 10;
  added.right = 20;
  added.altLeft = 1;
  added.altRight = 5;
  added.altBottom = 5;
  for (const int size : {0, 200}) {
    const std::string file = regionfixture::WriteJpegWithRegions(File("alt" + std::to_string(size) + ".jpg"), {});
    // Setup alone is used here: the file has no regions, so Load would answer false.
    ASSERT_TRUE(image.Setup(file.c_str(), 1000, 500, size, size));
    image.AddFaceEx(added);
    ASSERT_TRUE(image.ForceCommit());
    EXPECT_EQ(regionfixture::Field(file, 1, "AlternateRectangle").has_value(), size > 0);
  }
}

// One bad region spoils the whole list: its sound neighbours are not returned either, so an edit
// cannot be made on a list with shifted positions.
TEST_F(RegionTest, MalformedRegionsFailCleanly) {
  struct Row {
    const char* what;
    std::vector<Fields> regions;
  } rows[] = {
      {"a region without Rectangle", {{{"Rectangle", "0.1, 0.1, 0.1, 0.1"}}, {{"PersonTagType", "1"}}}},
  };
  for (const Row& row : rows) {
    const std::string path = regionfixture::WriteJpegWithRegions(File("bad.jpg"), row.regions);
    FaceEmbedImage image;
    EXPECT_FALSE(Loaded(image, path)) << row.what;
    EXPECT_EQ(image.GetFaceCount(), 0) << row.what;
  }
  // Packets written as text: the list or an item of the wrong kind, broken
  // XML, a truncated packet. A list that is not an array has no items: it
  // is read as no regions (packet 0); the others are refused.
  const std::string head =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:MP=\"http://ns.microsoft.com/photo/1.2/\" xmlns:MPRI=\"http://ns.microsoft.com/photo/1.2/t/RegionInfo#\" "
      "xmlns:MPREG=\"http://ns.microsoft.com/photo/1.2/t/Region#\">";
  const std::string tail = "</rdf:Description></rdf:RDF></x:xmpmeta>" + std::string(200, ' ') + "<?xpacket end=\"w\"?>";
  // In the fourth packet the shared tail closes outer elements while Rectangle is still open,
  // which breaks the XML. The last one stops halfway through the header, before any element is
  // closed.
  const std::string packets[] = {
      head + "<MP:RegionInfo rdf:parseType=\"Resource\"><MPRI:Regions>text</MPRI:Regions></MP:RegionInfo>" + tail,
      head + "<MP:RegionInfo rdf:parseType=\"Resource\"><MPRI:Regions><rdf:Bag><rdf:li>0.1, 0.1, 0.1, 0.1</rdf:li>"
             "</rdf:Bag></MPRI:Regions></MP:RegionInfo>" + tail,
      head + "<MP:RegionInfo rdf:parseType=\"Resource\"><MPRI:Regions><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
             "<MPREG:Rectangle>0.1, 0.1" + tail,
      head + "<MP:RegionInfo>text</MP:RegionInfo>" + tail,
      head.substr(0, head.size() / 2),
  };
  for (size_t i = 0; i < sizeof(packets) / sizeof(packets[0]); ++i) {
    const std::string path = regionfixture::WriteJp2WithPacket(File("bad" + std::to_string(i) + ".jp2"), packets[i]);
    FaceEmbedImage image;
    // Packet 0 loads successfully with no faces, unlike a file without a region list, where Load
    // answers false.
    EXPECT_EQ(Loaded(image, path), i == 0) << i;
    EXPECT_EQ(image.GetFaceCount(), 0) << i;
    // Nothing can be written into them either.
    const std::string before = regionfixture::Bytes(path);
    // The list is empty at this point, so the added face gets id 0, which the first commit below
    // names.
    image.AddFace(Face(Rect(1, 1, 50, 50)));
    // Both ways of writing are tried, one face and the whole list. A refusal must come before any
    // byte of the file changes.
    EXPECT_FALSE(image.Commit(0, face::kFieldAll)) << i;
    EXPECT_FALSE(image.Commit()) << i;
    EXPECT_EQ(regionfixture::Bytes(path), before) << i;
  }
}

// A packet cut short anywhere, or with a byte changed, is read or refused;
// never more regions than it holds.
TEST_F(RegionTest, DamagedPacketsAreReadOrRefused) {
  const std::string good =
      regionfixture::Bytes(regionfixture::WriteJp2WithRegions(File("good.jp2"), ThreeRegions(), 0));
  const size_t at = good.find("<?xpacket begin");
  ASSERT_NE(at, std::string::npos);
  // Everything from the packet's opening marker to the end of the file is taken as the packet to
  // damage.
  const std::string packet = good.substr(at);
  std::vector<std::string> damaged;
  // The first cut is at 0, so an empty packet is among the cases.
  for (size_t cut = 0; cut < packet.size(); cut += 23) damaged.push_back(packet.substr(0, cut));
  const char bytes[] = {'\0', '<', '"', '9', '\xFF'};
  for (size_t pos = 40; pos < packet.size(); pos += 31) {
    std::string changed = packet;
    // The step of 31 leaves a remainder of 1 by 5, so the replacement bytes take turns: position
    // 40 gets the zero byte, 71 gets '<', 102 the quote, and so on.
    changed[pos] = bytes[pos % sizeof(bytes)];
    damaged.push_back(changed);
  }
  const std::string path = File("damaged.jp2");
  for (size_t i = 0; i < damaged.size(); ++i) {
    regionfixture::WriteJp2WithPacket(path, damaged[i]);
    FaceEmbedImage image;
    if (Loaded(image, path, 64, 64)) {
      // Which damaged packets still load is left open. A load that succeeds may have lost regions
      // but must not have gained any beyond the original three.
      EXPECT_LE(image.GetFaceCount(), 3) << i;
    } else {
      // A refused load must not leave behind the faces read before the damage was met.
      EXPECT_EQ(image.GetFaceCount(), 0) << i;
    }
  }
}

// A reader that stopped at a round 10000 entries would fail here by one.
TEST_F(RegionTest, LongListsAreReadWhole) {
  const std::vector<Fields> regions(10001, Fields{{"Rectangle", "0.1, 0.1, 0.1, 0.1"}});
  const std::string path = regionfixture::WriteJp2WithRegions(File("many.jp2"), regions, 100);
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  EXPECT_EQ(image.GetFaceCount(), 10001);
}

TEST_F(RegionTest, TagEditsWriteTheTagFields) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("tag.jpg"), ThreeRegions());
  const FE_Rect third = Rect(700, 0, 900, 200);
  int id = -1;
  {
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    // The face is found by its rectangle, and the id of the match comes back through the last
    // argument for use in Commit.
    ASSERT_TRUE(image.SetFaceName(third, "Ann", id));
    EXPECT_EQ(id, 2);
    // The second argument chooses the group of fields to store. Fields outside that group stay as
    // they are in the file.
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  }
  // The Field helper counts regions from 1 and face ids start at 0, so id 2 is region 3.
  EXPECT_EQ(regionfixture::Field(path, 3, "PersonTagType"), "1");
  EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Ann");
  EXPECT_FALSE(regionfixture::Field(path, 3, "AlternateProperty").has_value());  // group 8 only
  {
    // A new object reads the file again, so this edit starts from what was really stored and not
    // from the list in memory.
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    ASSERT_TRUE(image.SetFaceAsOthers(third, id));
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  }
  EXPECT_EQ(regionfixture::Field(path, 3, "PersonTagType"), "2");
  // Storing another type has to delete the old name; if it stayed, the next load would turn the
  // face back into Person, as a name outweighs the stored type.
  EXPECT_FALSE(regionfixture::Field(path, 3, "PersonDisplayName").has_value());

  struct Row {
    const char* name;
    const char* storedName;
    const char* storedType;
  } rows[] = {
      {"50%", "50%", "1"},
      {"%s%n%d", "%s%n%d", "1"},
      {"Zo\xC3\xAB", "Zo\xC3\xAB", "1"},
  };
  // Names go into the file byte for byte. Percent signs must not be taken as a print format, and
  // UTF-8 bytes must pass unchanged.
  for (const Row& row : rows) {
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    ASSERT_TRUE(image.SetFaceName(third, row.name, id));
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
    EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), row.storedName);
    EXPECT_EQ(regionfixture::Field(path, 3, "PersonTagType"), row.storedType);
  }
  // A name of 255 bytes, and an empty one, change nothing; the tag fields
  // are written again as they were.
  for (const std::string& name : {std::string(255, 'z'), std::string()}) {
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    // The answer is true although the name is refused: it reports that a face matched the
    // rectangle, not that the name was changed.
    ASSERT_TRUE(image.SetFaceName(third, name.c_str(), id));
    EXPECT_STREQ(image.Faces()[2].name, "Zo\xC3\xAB");
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
    EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Zo\xC3\xAB");
  }
  {
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    ASSERT_TRUE(image.SetFaceAsNotFace(third, id));
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
    EXPECT_EQ(regionfixture::Field(path, 3, "PersonTagType"), "3");
    // The same object is loaded again, so the removal below starts from the file just written.
    ASSERT_TRUE(Loaded(image, path));
    ASSERT_TRUE(image.RemoveFaceName(Rect(100, 50, 300, 250), id));
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(image.Commit(id, face::kFieldTag));
    // Removing a name stores type 0 explicitly instead of deleting the type field, while the name
    // field itself goes.
    EXPECT_EQ(regionfixture::Field(path, 1, "PersonTagType"), "0");
    EXPECT_FALSE(regionfixture::Field(path, 1, "PersonDisplayName").has_value());
    // No face lies at this rectangle, so the edit answers false and there is nothing to commit.
    EXPECT_FALSE(image.SetFaceAsOthers(Rect(0, 400, 10, 410), id));
  }
}

// Identical rectangles cannot be told apart by matching, so the first in list order wins every
// lookup. The second region must stay untouched by both the edit and the commit.
TEST_F(RegionTest, TwoMatchingFacesEditTheEarlier) {
  const Fields same = {{"Rectangle", "0.1, 0.1, 0.2, 0.4"}};
  const std::string path = regionfixture::WriteJpegWithRegions(File("twins.jpg"), {same, same});
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  int index = -1;
  ASSERT_TRUE(image.FaceRectToFaceIndex(Rect(100, 50, 300, 250), index));
  EXPECT_EQ(index, 0);
  int id = -1;
  ASSERT_TRUE(image.SetFaceName(Rect(100, 50, 300, 250), "First", id));
  ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  EXPECT_EQ(regionfixture::Field(path, 1, "PersonDisplayName"), "First");
  EXPECT_FALSE(regionfixture::Field(path, 2, "PersonDisplayName").has_value());
}

TEST_F(RegionTest, RectangleAndPropertyEdits) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("edit.jpg"), ThreeRegions());
  int id = -1;
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  // The first rectangle finds the face and the second replaces it. Stored on 1000 x 500 the new
  // one is 100 / 1000 = 0.1, 300 / 500 = 0.6, 200 / 1000 = 0.2 and 150 / 500 = 0.3.
  ASSERT_TRUE(image.SetFaceRect(Rect(500, 100, 600, 300), Rect(100, 300, 300, 450), id));
  EXPECT_EQ(id, 1);
  ASSERT_TRUE(image.Commit(id, face::kFieldRectangle));
  EXPECT_EQ(regionfixture::Field(path, 2, "Rectangle"), "0.100000, 0.600000, 0.200000, 0.300000");
  EXPECT_EQ(regionfixture::Field(path, 2, "PersonTagType"), "2");
  ASSERT_TRUE(Loaded(image, path));
  // After the reload the face is found only by its new rectangle.
  ASSERT_TRUE(image.SetFaceRepresentative(Rect(100, 300, 300, 450), true, id));
  ASSERT_TRUE(image.Commit(id, face::kFieldAlternateProperty));
  // The region had no AlternateProperty. All four numbers are written together, the untouched ones
  // with their defaults 1, 10 and 1.
  EXPECT_EQ(regionfixture::Field(path, 2, "AlternateProperty"), "1, 10, 1, 1");
  EXPECT_FALSE(image.SetFaceRect(Rect(0, 480, 10, 490), Rect(0, 0, 1, 1), id));
  EXPECT_FALSE(image.SetFaceRepresentative(Rect(0, 480, 10, 490), true, id));
}

TEST_F(RegionTest, RemovingAFaceDeletesItsRegion) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("remove.jpg"), ThreeRegions());
  {
    FaceEmbedImage image;
    ASSERT_TRUE(Loaded(image, path));
    EXPECT_EQ(image.RemoveFace(Rect(0, 400, 50, 450)), -1);
    // RemoveFace takes the face out of the list in memory and returns its id; the file changes
    // only with the commit.
    const int id = image.RemoveFace(Rect(500, 100, 600, 300));
    ASSERT_EQ(id, 1);
    int index = 0;
    // The id is gone from the list at once, and a failed lookup sets the index to -1 over the 0
    // given here.
    EXPECT_FALSE(image.FaceIDToFaceIndex(1, index));
    EXPECT_EQ(index, -1);
    // The id no longer has a face in the list, and this is how Commit knows that the region is to
    // be deleted and not written.
    ASSERT_TRUE(image.Commit(id, face::kFieldAll));
  }
  EXPECT_EQ(regionfixture::RegionCount(path), 2);
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_EQ(image.GetFaceCount(), 2);
  // Ids are positions in the file, so the former face 2 is now 1. Ids kept from before the
  // deletion must not be used after it.
  EXPECT_EQ(image.Faces()[1].faceIndex, 1);
  ExpectRect(RectOf(image.Faces()[1]), 700, 0, 900, 200);
  // RemoveFace returns -1 when nothing matches. Commit refuses that id, so passing the result
  // straight on deletes nothing.
  EXPECT_FALSE(image.Commit(-1, face::kFieldAll));
}

TEST_F(RegionTest, AddedFacesTakeTheNextId) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("add.jpg"), ThreeRegions());
  FaceEmbedImage image;
  EXPECT_EQ(image.GetAvailableFaceID(), 0);
  ASSERT_TRUE(Loaded(image, path));
  EXPECT_EQ(image.GetAvailableFaceID(), 3);
  const int id = image.AddFace(Face(Rect(10, 20, 110, 220), FE_TAG_PERSON, "Cy"));
  EXPECT_EQ(id, 3);
  // Id 3 lies one past the three stored regions, so the commit appends a fourth.
  ASSERT_TRUE(image.Commit(id, face::kFieldAll));
  EXPECT_EQ(regionfixture::RegionCount(path), 4);
  // 10 / 1000 = 0.01 and 20 / 500 = 0.04; the width 100 / 1000 gives 0.1 and the height 200 / 500
  // gives 0.4.
  EXPECT_EQ(regionfixture::Field(path, 4, "Rectangle"), "0.010000, 0.040000, 0.100000, 0.400000");
  EXPECT_EQ(regionfixture::Field(path, 4, "AlternateProperty"), "1, 10, 1, 0");
  EXPECT_EQ(regionfixture::Field(path, 4, "PersonDisplayName"), "Cy");
  EXPECT_FALSE(regionfixture::Field(path, 4, "AlternateRectangle").has_value());
  // Without a metadata object nothing is written or deleted.
  XmpPtr none = nullptr;
  EXPECT_EQ(image.WriteFace(none, image.Faces()[0], face::kFieldAll), E_POINTER);
  EXPECT_EQ(FaceEmbedImage::DeleteRegion(none, 0), E_POINTER);
  int index = -1;
  EXPECT_TRUE(image.FaceIDToFaceIndex(3, index));
  EXPECT_EQ(index, 3);
}

TEST_F(RegionTest, WritingAllFacesLeavesExactlyThoseRegions) {
  std::vector<Fields> five(5, Fields{{"Rectangle", "0.5, 0.5, 0.1, 0.1"}, {"PersonDisplayName", "Old"}});
  const std::string path = regionfixture::WriteJpegWithRegions(File("all.jpg"), five);
  FaceEmbedImage image;
  // The file is not loaded, so the list holds only the two faces added below, and the commit must
  // drop all five old regions.
  ASSERT_TRUE(image.Setup(path.c_str(), 1000, 500, 0, 0));
  image.AddFace(Face(Rect(100, 50, 300, 250), FE_TAG_PERSON, "Ann"));
  image.AddFace(Face(Rect(500, 100, 600, 300), FE_TAG_OTHERS));
  ASSERT_TRUE(image.ForceCommit());
  EXPECT_EQ(regionfixture::RegionCount(path), 2);
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_EQ(image.GetFaceCount(), 2);
  EXPECT_STREQ(image.Faces()[0].name, "Ann");
  EXPECT_EQ(image.Faces()[1].tagType, FE_TAG_OTHERS);
  // The region that stood at this position was named "Old". An empty name shows that regions are
  // built anew and not patched over the old ones.
  EXPECT_STREQ(image.Faces()[1].name, "");

  // A file without a region list gets one; a JPEG without a packet too
  // (the toolkit gives such a file an empty packet).
  for (const std::string& file : {regionfixture::WriteJpegWithRegions(File("nolist.jpg"), {}, false),
                                  regionfixture::WriteJpeg(File("nopacket.jpg"))}) {
    ASSERT_TRUE(image.Setup(file.c_str(), 1000, 500, 0, 0));
    image.AddFace(Face(Rect(100, 50, 300, 250)));
    ASSERT_TRUE(image.Commit()) << file;
    EXPECT_EQ(regionfixture::RegionCount(file), 1);
    EXPECT_TRUE(regionfixture::Decodes(file));
  }
  // Without a size to store rectangles in, nothing is written.
  const std::string before = regionfixture::Bytes(path);
  // Setup accepts a size of 0 x 0 and the failure comes only at the commit, as no rectangle text
  // can be made for such a space.
  ASSERT_TRUE(image.Setup(path.c_str(), 0, 0, 0, 0));
  image.AddFace(Face(Rect(1, 1, 2, 2)));
  EXPECT_FALSE(image.ReEncodeToCommit());
  EXPECT_EQ(regionfixture::Bytes(path), before);
}

TEST_F(RegionTest, JpegTwoThousandByPacketScanning) {
  const std::string path = regionfixture::WriteJp2WithRegions(File("scan.jp2"), ThreeRegions(), 2000);
  FaceEmbedImage image;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_EQ(image.GetFaceCount(), 3);
  int id = -1;
  ASSERT_TRUE(image.SetFaceName(Rect(700, 0, 900, 200), "Dee", id));
  // This short tag fits into the room the packet has, so the edit of a JPEG 2000 file succeeds.
  ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Dee");
  EXPECT_TRUE(regionfixture::Decodes(path));

  // A packet grown beyond its padding does not fit: nothing is written.
  const std::string before = regionfixture::Bytes(path);
  ASSERT_TRUE(image.Setup(path.c_str(), 1000, 500, 0, 0));
  // Forty regions with rectangle and name text need far more room than the packet offers.
  for (int i = 0; i < 40; ++i) image.AddFace(Face(Rect(i, i, i + 10, i + 10), FE_TAG_PERSON, "A rather long name"));
  EXPECT_FALSE(image.Commit());
  EXPECT_EQ(regionfixture::Bytes(path), before);
}

// The photo's own permission bits must stop the write, even though the file can be read and edited
// in memory.
TEST_F(RegionTest, ReadOnlyFileIsLeftAlone) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("ro.jpg"), ThreeRegions());
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Others may enter and read the directory but not create files in it, which matters once the
  // child has changed to another user.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string before = regionfixture::Bytes(path);
  // The edit runs without the rights a superuser has over any file.
  const int status = regionfixture::InChild([&] {
    // A superuser ignores permission bits, so the child gives up those rights. The group changes
    // first, because after setuid the process may no longer change it. Exit code 77 means that the
    // case cannot be tried here.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
    // A directory further up may be closed to the new user; that is a reason to skip, not a
    // failure.
    if (access(path.c_str(), R_OK) != 0) return 77;
    FaceEmbedImage image;
    int id = -1;
    if (!Loaded(image, path) || !image.SetFaceName(Rect(700, 0, 900, 200), "Eve", id)) return 2;
    // Both answers are stored before they are judged, so that the second commit runs whatever the
    // first one returned.
    const bool one = image.Commit(id, face::kFieldTag);
    const bool all = image.Commit();
    return one || all ? 1 : 0;
  });
  if (status == 77) GTEST_SKIP() << "the photo cannot be read without the superuser's rights";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(regionfixture::Bytes(path), before);
}

TEST_F(RegionTest, EditsReplaceTheFileWhole) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("safe.jpg"), ThreeRegions());
  struct stat was {};
  ASSERT_EQ(stat(path.c_str(), &was), 0);
  // The segments other than XMP are kept from before the edit, to show that the metadata edit
  // copies the rest of the JPEG unchanged.
  const std::vector<std::string> segments = regionfixture::JpegSegmentsWithoutXmp(regionfixture::Bytes(path));
  FaceEmbedImage image;
  int id = -1;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_TRUE(image.SetFaceName(Rect(700, 0, 900, 200), "Fay", id));
  ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  struct stat now {};
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  // A different inode shows that a new file took over the name. Writing in place would keep the
  // number and could leave half a photo after a crash.
  EXPECT_NE(now.st_ino, was.st_ino);
  EXPECT_EQ(regionfixture::JpegSegmentsWithoutXmp(regionfixture::Bytes(path)), segments);
  EXPECT_TRUE(regionfixture::Decodes(path));
  EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Fay");
}

// One tag written into `path` with the list loaded there: "Fay" on the
// untagged third region of ThreeRegions.
bool NameThird(const std::string& path) {
  // Each call uses an object of its own, so callers depend only on what is in the file. False
  // covers a failure at any step.
  FaceEmbedImage image;
  int id = -1;
  return image.Setup(path.c_str(), 1000, 500, -1, -1) && image.Load() &&
         image.SetFaceName(Rect(700, 0, 900, 200), "Fay", id) && image.Commit(id, face::kFieldTag);
}

// Uses lstat, so a link is not followed. A link, a missing file or a directory gives mode_t(-1),
// which no real mode of at most 07777 can equal.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : mode_t(-1);
}

// The photo keeps its own mode (never widened to the umask's, never with
// set-id bits); a link at the photo's name is replaced by the edited photo
// (the umask's mode), the file it led to left as it was.
TEST_F(RegionTest, WritesKeepThePhotosModeAndReplaceALinkAtItsName) {
  // The umask is fixed so that the mode expected at the link is known: 0666 without 022 is 0644.
  const mode_t was = umask(022);
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(04750)}) {
    const std::string path = regionfixture::WriteJpegWithRegions(File("m.jpg"), ThreeRegions());
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_TRUE(NameThird(path)) << std::oct << mode;
    // For 04750 the expected mode is 0750: the set-user-id bit is dropped and the rest stays. For
    // 0600 a mode made from the umask would show up as 0644.
    EXPECT_EQ(ModeOf(path), mode & 0777) << std::oct << mode;
    EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Fay");
  }
  const std::string victim = regionfixture::WriteJpegWithRegions(File("victim.jpg"), ThreeRegions());
  // 0604 differs from the umask's 0644, so a mode taken over from the link's target would be
  // noticed below.
  ASSERT_EQ(chmod(victim.c_str(), 0604), 0);
  const std::string before = regionfixture::Bytes(victim);
  const std::string link = File("link.jpg");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_TRUE(NameThird(link));
  umask(was);
  EXPECT_EQ(ModeOf(link), 0644u);
  EXPECT_EQ(regionfixture::Field(link, 3, "PersonDisplayName"), "Fay");
  EXPECT_EQ(regionfixture::Bytes(victim), before);
  EXPECT_EQ(ModeOf(victim), 0604u);
  // The exact listing also proves that no temporary file was left in the directory.
  EXPECT_EQ(regionfixture::Entries(dir_.path()), (std::vector<std::string>{"link.jpg", "m.jpg", "victim.jpg"}));
}

// A photo named by a relative path, and names of up to 255 bytes, are
// written; a write of a photo that is not there fails.
TEST_F(RegionTest, RelativeAndLongNamesAreWritten) {
  std::vector<std::string> names = {"relative.jpg"};
  // 255 bytes is the usual limit for one name on Linux. The toolkit's copies add five bytes, as in
  // "p.jpg._00_", so at 251 the result of 256 is already too long.
  for (const size_t length : {size_t(240), size_t(251), size_t(253), size_t(255)})
    names.push_back(std::string(length - 4, 'n') + ".jpg");
  const std::string cwd = std::filesystem::current_path();
  // The working directory is shared by the whole process, so it is changed back before the last
  // check.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  for (const std::string& name : names) {
    // The fixture's own writer makes its copies beside the file: made short.
    ASSERT_EQ(rename(regionfixture::WriteJpegWithRegions(File("short.jpg"), ThreeRegions()).c_str(), name.c_str()), 0);
    EXPECT_TRUE(NameThird(name)) << name.size() << " bytes";
    EXPECT_EQ(regionfixture::Field(File(name), 3, "PersonDisplayName"), "Fay") << name.size() << " bytes";
  }
  EXPECT_FALSE(NameThird("missing.jpg"));
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // One entry for each name means that no copies remain; each "short.jpg" was renamed away.
  EXPECT_EQ(regionfixture::Entries(dir_.path()).size(), names.size());
}

// What killed writes left is removed by the next write to that photo: the
// toolkit's copies of earlier versions, the replacement's temporary and a
// private folder of a process that is gone. A link of the copies' pattern,
// another photo's copy and a name of another pattern stay.
TEST_F(RegionTest, LeftoversOfKilledWritesGoWithTheNextWrite) {
  const std::string tmp = File("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  // Private working folders are looked for under TMPDIR, so the test's own directory stands in for
  // the system's.
  ASSERT_EQ(setenv("TMPDIR", tmp.c_str(), 1), 0);
  // A child that ends at once supplies a process number whose owner is gone. It has to be waited
  // for, because an ended child still counts as existing until then.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended);
  const std::string path = regionfixture::WriteJpegWithRegions(File("p.jpg"), ThreeRegions());
  regionfixture::WriteJpegWithRegions(File("q.jpg"), ThreeRegions());
  const std::string victim = File("victim");
  std::ofstream(victim) << "victim";
  // The first two match the pattern of copies of this photo. The third belongs to q.jpg, and "0x"
  // in the last is not a pair of digits.
  for (const char* name : {"p.jpg._00_", "p.jpg._01_", "q.jpg._00_", "p.jpg._0x_"})
    std::ofstream(File(name)) << "copy";
  ASSERT_EQ(symlink(victim.c_str(), File("p.jpg._02_").c_str()), 0);
  // The process number is part of the name, which is how a leftover is told from the temporary
  // file of a write still running.
  std::ofstream(File(".p.jpg.vxtmp-" + gone + "-7")) << "torn";
  const std::string work = tmp + "/.vxtag-" + gone + "-Ab12Cd";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  std::ofstream(work + "/photo.jpg") << "copy";

  EXPECT_TRUE(NameThird(path));
  unsetenv("TMPDIR");
  EXPECT_EQ(regionfixture::Entries(dir_.path()), (std::vector<std::string>{"p.jpg", "p.jpg._02_", "p.jpg._0x_", "q.jpg",
                                                            "q.jpg._00_", "tmp", "victim"}));
  EXPECT_TRUE(regionfixture::Entries(tmp).empty());
  // The link stayed, and the file behind it must not have been emptied or removed through it
  // either.
  EXPECT_EQ(regionfixture::Bytes(victim), "victim");
}

// Another process swapping a link to a victim in for every new name beside
// the photo as soon as it appears: the victim never receives the photo, and
// a write that answers success left the whole edited photo at its name.
TEST_F(RegionTest, ALinkSwappedInBesideThePhotoIsNeverWrittenThrough) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("r.jpg"), ThreeRegions());
  const std::string original = regionfixture::Bytes(path);
  const std::string victims = File("victims");
  ASSERT_EQ(mkdir(victims.c_str(), 0700), 0);
  const std::string victim = victims + "/v";
  std::ofstream(victim) << "victim";
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    while (!stop.load()) {
      for (const std::string& name : regionfixture::Entries(dir_.path())) {
        const std::string at = File(name);
        struct stat st {};
        // The photo itself, the victim's directory and links already in place are passed over; any
        // other name is a new file of the write in progress.
        if (name == "r.jpg" || name == "victims" || lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // The link is made only if the unlink worked. A failure means that the name has gone
        // meanwhile, for example because it was renamed over the photo.
        if (unlink(at.c_str()) == 0) (void)symlink(victim.c_str(), at.c_str());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  int written = 0;
  for (int run = 0; run < 20; ++run) {
    // Each run starts from the unedited photo, so "Fay" can only come from the write of this run.
    codectest::FileOfBytes(path, std::vector<uint8_t>(original.begin(), original.end()));
    const bool ok = NameThird(path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // A write that loses the race may fail, so only successful ones are checked, and how many
    // succeed is printed but not required.
    if (ok) {
      ++written;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "run " << run;
      EXPECT_TRUE(regionfixture::Decodes(path)) << "run " << run;
      EXPECT_EQ(regionfixture::Field(path, 3, "PersonDisplayName"), "Fay") << "run " << run;
    }
    // A link left at the photo's name must go before the next run, or the fixture itself would
    // write the original through it into the victim.
    if (S_ISLNK(st.st_mode)) unlink(path.c_str());
  }
  // The thread is stopped and joined first, so nothing changes the directory any more when the
  // victim is read.
  stop = true;
  racer.join();
  EXPECT_EQ(regionfixture::Bytes(victim), "victim");
  std::printf("%d of 20 writes beat the racer\n", written);
}

// The photo rewritten by another program while the edited copy is made
// durable: the commit fails, the other program's photo stays, and no copy
// is left beside it.
TEST_F(RegionTest, PhotoReplacedDuringTheWriteLeavesNoCopies) {
  const std::string path = regionfixture::WriteJpegWithRegions(File("swap.jpg"), ThreeRegions());
  FaceEmbedImage image;
  int id = -1;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_TRUE(image.SetFaceName(Rect(700, 0, 900, 200), "Fay", id));
  // Armed only now, after load and edit, so that the first sync seen is one made by the commit.
  photoswap::g_path = path;
  EXPECT_FALSE(image.Commit(id, face::kFieldTag));
  // An emptied path proves that the hook fired; otherwise the commit could have failed for some
  // other reason.
  EXPECT_TRUE(photoswap::g_path.empty()) << "nothing was synced";
  // Disarms the hook in case no sync came, so that a later test's photo is not overwritten.
  photoswap::g_path.clear();
  EXPECT_EQ(regionfixture::Bytes(path), "another photo");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"swap.jpg"});
}

TEST_F(RegionTest, FullFileSystemLeavesTheOriginal) {
  const std::string mount = File("small");
  ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
  const std::string fixture = regionfixture::WriteJpegWithRegions(File("full.jpg"), ThreeRegions());
  const std::string original = regionfixture::Bytes(fixture);
  const std::string path = mount + "/full.jpg";
  // In a mount namespace of its own: a 64 KiB file system holding the photo
  // and a filler that leaves too little room for the rewritten copy.
  const int status = regionfixture::InChild([&] {
    if (unshare(CLONE_NEWNS) != 0) {
      // The ids are read before the new user namespace is entered, as inside it they show as an
      // overflow id until the maps are written.
      const uid_t uid = geteuid();
      const gid_t gid = getegid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
      // The kernel lets an unprivileged process write its gid_map only after setgroups has been
      // denied, so this order matters.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Makes the mounts private first, so that the small file system does not spread back to the
    // parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    // The photo goes in before the filler, while there is still room for it.
    codectest::FileOfBytes(path, std::vector<uint8_t>(original.begin(), original.end()));
    {
      std::ofstream filler(mount + "/filler", std::ios::binary);
      const std::string block(1024, 'f');
      // Writes blocks until the stream fails, which means the file system is full. The scope then
      // closes the filler.
      while (filler.write(block.data(), std::streamsize(block.size()))) {
      }
    }
    FaceEmbedImage image;
    if (!Loaded(image, path)) return 2;
    // Thirty more named faces make the new packet, and with it the rewritten photo, larger than
    // the original.
    for (int i = 0; i < 30; ++i) image.AddFace(Face(Rect(i, i, i + 10, i + 10), FE_TAG_PERSON, "A name"));
    const bool committed = image.Commit();
    const std::string after = regionfixture::Bytes(path);
    if (committed) return 1;
    if (after != original) return 4;
    // No temporary copy is left beside the photo.
    int entries = 0;
    // The photo and the filler count 1 each. One leftover file makes 3, and a folder or anything
    // else adds 100, so only a clean directory gives 2.
    for (const auto& entry : std::filesystem::directory_iterator(mount)) entries += entry.is_regular_file() ? 1 : 100;
    return entries == 2 ? 0 : 5;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a small file system";
  EXPECT_EQ(status, 0);
}

// The plug-in stays loaded through the whole test, so its metadata library and the toolkit share
// one process. Each is used before or after the other to show that neither disturbs the other's
// state.
TEST_F(RegionTest, BesideTheCodecPlugin) {
  codectest::LoadedCodec plugin;
  ASSERT_NE(plugin.codec, nullptr);
  const std::string path = regionfixture::WriteJpegWithRegions(File("codec.jpg"), ThreeRegions());
  EXPECT_EQ(plugin.codec->GetFileFormat(codectest::Wide(path).c_str()), Vx_IMAGE_FORMAT_JPEG);
  FaceEmbedImage image;
  int id = -1;
  ASSERT_TRUE(Loaded(image, path));
  ASSERT_TRUE(image.SetFaceName(Rect(700, 0, 900, 200), "Gil", id));
  ASSERT_TRUE(image.Commit(id, face::kFieldTag));
  ASSERT_TRUE(Loaded(image, path));
  EXPECT_STREQ(image.Faces()[2].name, "Gil");
  // The bytes are read after the commit, so the plug-in decodes the photo as the toolkit rewrote
  // it.
  const std::vector<uint8_t> file = codectest::BytesOfFile(path);
  // Room for 16 x 16 pixels of 3 bytes, 768 in all, matching the size given in the record and in
  // the request.
  std::vector<uint8_t> pixels(16 * 16 * 3);
  tagImageData target = codectest::Record(pixels, 16, 16, 3);
  tagDecodeParam request = codectest::Request(Vx_IMAGE_FORMAT_JPEG, 16, 16, 3);
  EXPECT_EQ(plugin.codec->Decode(file.data(), file.size(), &request, &target), S_OK);
}

}  // namespace regiontest
