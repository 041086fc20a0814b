// Folder, file and image-file listing and the volume queries on the plug-in
// object itself, with the file-system query replaceable.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "AccessTree.h"
#include "CMasterAccess.h"
#include "TestHarness.h"

namespace {

using ingesttest::Wide;
using ingesttest::WriteBytes;
using vxingest::CMasterAccess;

// Fills the first two arguments of the listing calls; these tests vary only the path, the output
// and the count.
const wchar_t* const kNone = nullptr;

// gtest builds the fixture anew for each test, so a test that never calls SetExtensions works on
// an access object that was given no extensions.
class Listing : public testing::Test {
 protected:
  std::wstring Folder(const std::string& rel) { return Wide(m_dir / rel); }
  // Both vectors die on return, so the image listings that follow can match only if the plug-in
  // keeps its own copy of the texts. The ASSERT here leaves just this helper, not the calling
  // test.
  void SetExtensions(std::initializer_list<const wchar_t*> list) {
    // A null element stays null (skipped by the plug-in).
    std::vector<std::wstring> texts;
    // All texts are in place before a pointer is taken: a vector that grew later would move its
    // strings and leave the pointers dangling. A null is held as an empty string so that the
    // positions stay in step.
    for (const wchar_t* t : list) texts.emplace_back(t ? t : L"");
    std::vector<wchar_t*> pointers;
    size_t i = 0;
    // For {L".jpg", nullptr, L".cr2"} the index goes 0, 1, 2: the null branch steps over its empty
    // placeholder and yields a null pointer, so L".cr2" still finds texts[2].
    for (const wchar_t* t : list) pointers.push_back(t ? texts[i++].data() : (++i, nullptr));
    ASSERT_EQ(m_access.SetSupportedImageExtension(pointers.data(), static_cast<int>(pointers.size())), S_OK);
  }

  // Members are destroyed in reverse order, so the directory outlives m_access.
  vxtest::TempDir m_dir;
  CMasterAccess m_access;
};

TEST_F(Listing, HiddenEntrySubFolderAndPicture) {
  std::filesystem::create_directories(m_dir / "f/sub");
  WriteBytes(m_dir / "f/.hidden", "h");
  WriteBytes(m_dir / "f/pic.jpg", "12345");
  // The same results must come with and without a trailing slash.
  for (const std::wstring& folder : {Folder("f"), Folder("f") + L"/"}) {
    unsigned long folders = 99, files = 99;
    // A null list asks only for the count. The later calls pass a buffer, and the count then goes
    // in as its capacity.
    EXPECT_EQ(m_access.GetFolderList(kNone, kNone, folder.c_str(), nullptr, &folders), S_OK);
    EXPECT_EQ(m_access.GetFileList(kNone, kNone, folder.c_str(), nullptr, &files), S_OK);
    EXPECT_EQ(folders, 1u);
    // The hidden file counts, the subfolder does not.
    EXPECT_EQ(files, 2u);

    _devFolder sub{};
    EXPECT_EQ(m_access.GetFolderList(kNone, kNone, folder.c_str(), &sub, &folders), S_OK);
    EXPECT_STREQ(sub.name, L"sub");
    EXPECT_STREQ(sub.originalFileName, L"sub");
    EXPECT_EQ(sub.isHidden, 0);
    EXPECT_EQ(sub.canDelete, 1);
    EXPECT_EQ(sub.isSystem, 0);

    _devFile list[2] = {};
    EXPECT_EQ(m_access.GetFileList(kNone, kNone, folder.c_str(), list, &files), S_OK);
    EXPECT_EQ(files, 2u);  // left as passed in
    // A directory's entries come in no fixed order, so the test first finds out which slot holds
    // which file.
    const bool hiddenFirst = wcscmp(list[0].name, L".hidden") == 0;
    const _devFile& hidden = list[hiddenFirst ? 0 : 1];
    const _devFile& pic = list[hiddenFirst ? 1 : 0];
    EXPECT_STREQ(hidden.name, L".hidden");
    EXPECT_EQ(hidden.isHidden, 1);
    EXPECT_EQ(hidden.size, 1u);
    EXPECT_STREQ(pic.name, L"pic.jpg");
    EXPECT_EQ(pic.isHidden, 0);
    EXPECT_EQ(pic.size, 5u);
    EXPECT_EQ(pic.canDelete, 1);
  }
}

TEST_F(Listing, ListingNeverWritesPastTheCallersCount) {
  std::filesystem::create_directories(m_dir / "f");
  WriteBytes(m_dir / "f/a", "a");
  WriteBytes(m_dir / "f/b", "b");
  _devFile list[2];
  // A known byte in every position makes a write into the second record visible.
  memset(list, 0x5A, sizeof(list));
  // The folder holds two files, but the caller offers room for one.
  unsigned long count = 1;
  EXPECT_EQ(m_access.GetFileList(kNone, kNone, Folder("f").c_str(), list, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(wcscmp(list[0].name, L"a") == 0 || wcscmp(list[0].name, L"b") == 0);
  const unsigned char* second = reinterpret_cast<const unsigned char*>(&list[1]);
  for (size_t i = 0; i < sizeof(_devFile); ++i) ASSERT_EQ(second[i], 0x5A) << i;
}

TEST_F(Listing, NullArgumentsAndUnreadableFolders) {
  unsigned long count = 7;
  // Each of these three calls lacks a pointer, and the 7 must survive those that are given the
  // count.
  EXPECT_EQ(m_access.GetFolderList(kNone, kNone, nullptr, nullptr, &count), E_POINTER);
  EXPECT_EQ(m_access.GetFileList(kNone, kNone, Folder("").c_str(), nullptr, nullptr), E_POINTER);
  // GetImageFileList hands back an array of its own, so a null list is an error here, not a
  // request for the count.
  EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, Folder("").c_str(), nullptr, &count), E_POINTER);
  EXPECT_EQ(count, 7u);
  // A missing folder is not an error: it succeeds with a count of 0.
  EXPECT_EQ(m_access.GetFileList(kNone, kNone, Folder("missing").c_str(), nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(m_access.SetSupportedImageExtension(nullptr, 1), E_POINTER);
  wchar_t jpg[] = L".jpg";
  wchar_t* one[] = {jpg};
  // A valid array with a count of zero is refused just like a null array.
  EXPECT_EQ(m_access.SetSupportedImageExtension(one, 0), E_POINTER);
  EXPECT_EQ(m_access.FreeDevFile(nullptr), S_OK);
  EXPECT_EQ(m_access.CheckDeviceWritable(nullptr), 0);
}

// A text that names no path lists nothing, where the empty text (the root)
// lists the root's folders.
TEST_F(Listing, PathsThatNameNoFolderListNothing) {
  std::filesystem::create_directories(m_dir / "f/sub");
  WriteBytes(m_dir / "f/pic.jpg", "x");
  SetExtensions({L".jpg"});
  unsigned long rootFolders = 0;
  ASSERT_EQ(m_access.GetFolderList(kNone, kNone, L"", nullptr, &rootFolders), S_OK);
  // Unless the root has folders, the zeros below could not be told from a root listing.
  ASSERT_GT(rootFolders, 0u);
  const std::wstring base = Folder("f");
  const std::wstring lone(1, wchar_t(0xDCFF));
  // The bad characters are a lone surrogate and the first value past Unicode's last code point,
  // 0x10FFFF. Merely dropping them would turn these paths into the root or the real folder f, both
  // of which have something to list; the whole path must fail instead.
  for (const std::wstring& path : {lone, std::wstring(1, wchar_t(0x110000)), base + L"/" + lone,
                                   base + lone + L"/", lone + base}) {
    unsigned long folders = 7, files = 7;
    EXPECT_EQ(m_access.GetFolderList(kNone, kNone, path.c_str(), nullptr, &folders), S_OK);
    EXPECT_EQ(m_access.GetFileList(kNone, kNone, path.c_str(), nullptr, &files), S_OK);
    EXPECT_EQ(folders, 0u);
    EXPECT_EQ(files, 0u);
    _devFolder record{};
    record.isSystem = 5;
    unsigned long room = 1;
    EXPECT_EQ(m_access.GetFolderList(kNone, kNone, path.c_str(), &record, &room), S_OK);
    EXPECT_EQ(record.isSystem, 5);  // not written
    _devFile* list = nullptr;
    // The two listings above set their count to 0, but this one must leave both the null and the 9
    // as they were.
    unsigned long count = 9;
    EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, path.c_str(), &list, &count), S_OK);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 9u);
  }
}

TEST_F(Listing, ImageFilesByFoldedExtension) {
  std::filesystem::create_directories(m_dir / "f/IMG.jpg");  // a folder: never an image
  for (const char* name : {"IMG_0001.JPG", "a.CR2", "notes.txt", "README"}) WriteBytes(m_dir / "f/" + name, "x");
  // The null in the middle must not end the list, or a.CR2 would be missed.
  SetExtensions({L".jpg", nullptr, L".cr2"});
  _devFile* list = nullptr;
  unsigned long count = 0;
  EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, Folder("f").c_str(), &list, &count), S_OK);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(list, nullptr);
  // A set makes the comparison independent of directory order.
  std::set<std::wstring> names = {list[0].name, list[1].name};
  EXPECT_EQ(names, (std::set<std::wstring>{L"IMG_0001.JPG", L"a.CR2"}));
  EXPECT_EQ(m_access.FreeDevFile(list), S_OK);
}

TEST_F(Listing, DotInAFolderNameGivesAnExtensionlessFileItsTail) {
  std::filesystem::create_directories(m_dir / "trip.jpg");
  WriteBytes(m_dir / "trip.jpg/README", "x");
  // The last dot of the full path lies in the folder name, so README's tail is ".jpg/README",
  // which folds to this stored text.
  SetExtensions({L".jpg/readme"});
  _devFile* list = nullptr;
  unsigned long count = 0;
  EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, Folder("trip.jpg").c_str(), &list, &count), S_OK);
  EXPECT_EQ(count, 1u);
  m_access.FreeDevFile(list);
}

TEST_F(Listing, NothingMatchedLeavesTheOutputsAlone) {
  std::filesystem::create_directories(m_dir / "empty");
  // The two listings differ on an empty folder: GetFileList writes 0, GetImageFileList writes
  // nothing, so its caller must set the outputs beforehand.
  unsigned long count = 5;
  EXPECT_EQ(m_access.GetFileList(kNone, kNone, Folder("empty").c_str(), nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  count = 77;
  _devFile sentinel{};
  _devFile* list = &sentinel;
  EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, Folder("empty").c_str(), &list, &count), S_OK);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(list, &sentinel);
  // With no stored extensions nothing is an image either.
  WriteBytes(m_dir / "empty/a.jpg", "x");
  EXPECT_EQ(m_access.GetImageFileList(kNone, kNone, Folder("empty").c_str(), &list, &count), S_OK);
  EXPECT_EQ(list, &sentinel);
}

int FiveBillionFree(const char*, struct statvfs* info) {
  *info = {};
  // 1000 * 5,000,000 is 5,000,000,000 bytes, more than 32 bits hold. Divided by 1,048,576 it is
  // 4768.37, hence the 4768 expected below. The other fields stay zero, so a result built on
  // f_bfree or f_bsize would be 0.
  info->f_frsize = 1000;
  info->f_bavail = 5000000;
  return 0;
}
int Unreadable(const char*, struct statvfs*) { return -1; }

TEST_F(Listing, FreeSpaceInWholeMegabytes) {
  // The reader is not tied to the fixture's object, so it must be put back at the end. The checks
  // are EXPECTs, which let a failing test still reach that line.
  const vxingest::VolumeStatFn before = vxingest::SetVolumeStatReader(FiveBillionFree);
  int64_t megabytes = -1;
  EXPECT_EQ(m_access.GetAvailableDiskSpaceMB(L"/", &megabytes), S_OK);
  EXPECT_EQ(megabytes, 4768);
  vxingest::SetVolumeStatReader(Unreadable);
  megabytes = 123;
  EXPECT_EQ(m_access.GetAvailableDiskSpaceMB(L"/", &megabytes), E_FAIL);
  EXPECT_EQ(megabytes, 123);
  // The failing reader is still set, so E_POINTER rather than E_FAIL shows that the arguments are
  // judged first.
  EXPECT_EQ(m_access.GetAvailableDiskSpaceMB(nullptr, &megabytes), E_POINTER);
  EXPECT_EQ(m_access.GetAvailableDiskSpaceMB(L"/", nullptr), E_POINTER);
  vxingest::SetVolumeStatReader(before);
}

TEST_F(Listing, VolumeNameIsBoundedToTheCallersBuffer) {
  struct Case {
    std::wstring path;
    std::wstring name;
  };
  const std::wstring forty(40, L'v');
  // The name is the last path component, a trailing slash ignored; the root keeps its slash, and
  // forty characters are cut to 35.
  for (const Case& c : {Case{L"/media/CARD", L"CARD"}, Case{L"/media/CARD/", L"CARD"}, Case{L"/", L"/"},
                        Case{L"/media/" + forty, forty.substr(0, 35)}, Case{L"", L""}}) {
    // The four extra characters are a guard that must still read '#' after the call.
    wchar_t buffer[kVolumeNameChars + 4];
    wmemset(buffer, L'#', kVolumeNameChars + 4);
    EXPECT_EQ(m_access.GetVolumeName(c.path.c_str(), buffer), S_OK);
    EXPECT_EQ(std::wstring(buffer), c.name);
    for (int i = kVolumeNameChars; i < kVolumeNameChars + 4; ++i) EXPECT_EQ(buffer[i], L'#');
  }
  wchar_t buffer[kVolumeNameChars];
  // Unlike the free-space query, a null path succeeds here and gives an empty name.
  EXPECT_EQ(m_access.GetVolumeName(nullptr, buffer), S_OK);
  EXPECT_STREQ(buffer, L"");
}

TEST_F(Listing, WritableFollowsAccess) {
  EXPECT_EQ(m_access.CheckDeviceWritable(Folder("").c_str()), 1);
  EXPECT_EQ(m_access.CheckDeviceWritable(Folder("missing").c_str()), 0);
}

}  // namespace
