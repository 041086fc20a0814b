// The staged plug-in through its exports and by slot position: the three
// entry points, construction with the staged codec and without one, the
// empty operations and the listing slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AccessTree.h"
#include "CameraLibraryLeaks.h"
#include "SlotCall.h"
#include "TestHarness.h"
#include "codec/VxMetadata.h"

namespace {

using ingesttest::LoadedAccess;
using ingesttest::StagedPlugin;
using ingesttest::TaggedJpeg;
using ingesttest::Wide;
using ingesttest::WriteBytes;

// The explicit length is needed because the bytes contain NULs; without it the string would end
// after the first four. The listing test also relies on these 12 bytes as the file size.
const std::string kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12);
const std::string kPngStart("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);

// The sets must be equal, so an extra exported symbol fails the test just as a missing one does.
TEST(AccessPluginExports, ExactlyTheThreeEntryPoints) {
  const vxtest::DynamicExports exports = vxtest::DefinedDynamicSymbols(StagedPlugin());
  ASSERT_EQ(exports.exitStatus, 0) << exports.err;
  EXPECT_EQ(exports.names, (std::set<std::string>{"CreateInstance", "QueryInterface", "DeleteInstance"}))
      << exports.out;
}

// Uses the raw entry points, without the LoadedAccess helper, to pin their contract: the interface
// name must match exactly in case and length, and a null instance gives null.
TEST(AccessPluginExports, QueryAndDelete) {
  ingesttest::WorkingFolder folder(vxtest::AppDir());
  void* library = MacUtil::Soloader::OpenFile(StagedPlugin().c_str());
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<MasterAccessCreateInstanceFn>(MacUtil::Soloader::Entry(library, "CreateInstance"));
  auto query = reinterpret_cast<MasterAccessQueryInterfaceFn>(MacUtil::Soloader::Entry(library, "QueryInterface"));
  auto destroy = reinterpret_cast<MasterAccessDeleteInstanceFn>(MacUtil::Soloader::Entry(library, "DeleteInstance"));
  ASSERT_TRUE(create && query && destroy);

  void* instance = nullptr;
  EXPECT_EQ(create(&instance), S_OK);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(query("IMasterAccess", instance), instance);
  EXPECT_EQ(query("imasteraccess", instance), nullptr);
  EXPECT_EQ(query("IMasterAccess2", instance), nullptr);
  EXPECT_EQ(query("IMasterAccess", nullptr), nullptr);
  // Delete takes the address of the pointer and clears it, which is what makes the second call
  // below harmless.
  destroy(&instance);
  EXPECT_EQ(instance, nullptr);
  destroy(&instance);  // a null pointer: nothing happens
  EXPECT_EQ(instance, nullptr);
  // Closed last, since the instance's code lives in the library and must still be loaded when it
  // is destroyed.
  MacUtil::Soloader::CloseFile(library);
}

// GoogleTest builds a new fixture for each test, so every test has its own m_dir and its files
// cannot collide with another's.
class AccessPluginTree : public testing::Test {
 protected:
  vxtest::TempDir m_dir;
};

TEST_F(AccessPluginTree, FormatThroughTheStagedCodec) {
  // Only the first bytes are real; 64 zero bytes pad the file to 76. The format must therefore
  // come from the content's start, as no picture could be decoded.
  const std::string jpeg = WriteBytes(m_dir / "a.jpg", kJpegStart + std::string(64, '\0'));
  const std::string png = WriteBytes(m_dir / "b.png", kPngStart + std::string(64, '\0'));
  const std::string text = WriteBytes(m_dir / "c.txt", "just some words, not a picture\n");
  LoadedAccess access(vxtest::AppDir());
  ASSERT_EQ(access.LoadResult(), MacUtil::Soloader::kLoaded);
  ASSERT_NE(access.get(), nullptr);
  // 1 is the answer for JPEG and 5 for PNG; 0 means not recognised, which is also what the plain
  // text file gives.
  EXPECT_EQ(CallSlot<int>(access.get(), kSlotGetFileFormat, Wide(jpeg).c_str()), 1);
  EXPECT_EQ(CallSlot<int>(access.get(), kSlotGetFileFormat, Wide(png).c_str()), 5);
  EXPECT_EQ(CallSlot<int>(access.get(), kSlotGetFileFormat, Wide(text).c_str()), 0);
}

// The same JPEG bytes give 1 when the codec is staged, so the 0 here comes from the codec's
// absence. Loading and construction must still work, and only the calls that need the codec report
// failure.
TEST_F(AccessPluginTree, WithoutTheCodecConstructionStillSucceeds) {
  const std::string tree = m_dir / "Contents";
  // A tree holding the access plug-in alone.
  vxtest::CopyFile(StagedPlugin(), tree + "/Kernel/Photo/VxMasterAccess.so");
  const std::string jpeg = WriteBytes(m_dir / "a.jpg", kJpegStart + std::string(64, '\0'));
  LoadedAccess access(tree);
  ASSERT_NE(access.get(), nullptr);
  EXPECT_EQ(CallSlot<int>(access.get(), kSlotGetFileFormat, Wide(jpeg).c_str()), 0);
  Metadata record;
  EXPECT_EQ(CallSlot(access.get(), kSlotGetMetadataByPath, Wide(jpeg).c_str(), 0, 255, &record), E_POINTER);
  // -1 is the value a new Metadata starts with, so the failed read wrote nothing here.
  EXPECT_EQ(record.stExifInfo.nRating, -1);
  EXPECT_EQ(CallSlot(access.get(), kSlotGetMetadataByDecoder, static_cast<void*>(nullptr), 0, 255,
                     static_cast<Metadata*>(nullptr)),
            E_POINTER);
}

// The nulls are cast to the slot's parameter types because a bare nullptr would reach the CallSlot
// template as std::nullptr_t. All slots here answer E_NOTIMPL except the last, which rejects its
// null callback with E_POINTER.
TEST_F(AccessPluginTree, EmptyOperationsByPosition) {
  LoadedAccess access(vxtest::AppDir());
  IMasterAccess* a = access.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CallSlot(a, kSlotTerminateImport, 0), E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotGetDeviceList, static_cast<_devInfo*>(nullptr), static_cast<unsigned long*>(nullptr)),
            E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotGetStorageList, static_cast<const wchar_t*>(nullptr),
                     static_cast<_devStorage*>(nullptr), static_cast<unsigned long*>(nullptr)),
            E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotGetFileStream, static_cast<const wchar_t*>(nullptr),
                     static_cast<const wchar_t*>(nullptr), static_cast<unsigned char**>(nullptr),
                     uint64_t{0}, static_cast<unsigned long*>(nullptr)),
            E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotBackDoor, 0L, static_cast<void*>(nullptr)), E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotSetEvent), E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotSetImportCallback), E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotSetExportCallback), E_NOTIMPL);
  EXPECT_EQ(CallSlot(a, kSlotSetWIAContentCallback, static_cast<WIAContentCBFunc>(nullptr),
                     static_cast<void*>(nullptr)),
            E_POINTER);
}

// The camera slots by position, with no camera connected.
TEST_F(AccessPluginTree, CameraSlotsByPosition) {
  LoadedAccess access(vxtest::AppDir());
  IMasterAccess* a = access.get();
  ASSERT_NE(a, nullptr);
  const wchar_t* none = L"no camera";
  // Starts at 7 so that the 0 checked below proves the call wrote the count.
  unsigned long count = 7;
  EXPECT_EQ(CallSlot(a, kSlotEnumerateAllDevices, static_cast<WPDeviceNode*>(nullptr), &count, BOOL{0}), S_OK);
  EXPECT_EQ(count, 0u);
  // An unknown camera is an error where content is asked for, but stopping, opening and closing
  // answer S_OK for the same name.
  EXPECT_EQ(CallSlot(a, kSlotEnumerateContent, none, none), E_FAIL);
  EXPECT_EQ(CallSlot(a, kSlotStopEnumerateContent, none), S_OK);
  EXPECT_EQ(CallSlot(a, kSlotOpenDevice, none), S_OK);
  EXPECT_EQ(CallSlot(a, kSlotCloseDevice, none), S_OK);
  WPDObjectContent content{};
  EXPECT_EQ(CallSlot(a, kSlotGetContentInfo, none, none, &content), E_FAIL);
  EXPECT_EQ(CallSlot(a, kSlotTransferContent, none, none, none), E_FAIL);
  EXPECT_EQ(CallSlot(a, kSlotSetDeviceListCallback, static_cast<DeviceListCallback>(nullptr),
                     static_cast<void*>(nullptr)),
            S_OK);
  // Unlike the device list callback above, this one is tied to a camera, so an unknown name fails.
  EXPECT_EQ(CallSlot(a, kSlotSetWPDContentCallback, none, static_cast<WPDContentCallback>(nullptr),
                     static_cast<void*>(nullptr)),
            E_FAIL);
}

// The listing and volume slots by position on a small folder.
TEST_F(AccessPluginTree, ListingAndVolumeSlotsByPosition) {
  // Creates card as well as DCIM, so it must run before the files are written into card.
  std::filesystem::create_directories(m_dir / "card/DCIM");
  WriteBytes(m_dir / "card/IMG_1.JPG", kJpegStart);
  WriteBytes(m_dir / "card/notes.txt", "n");
  const std::wstring card = Wide(m_dir / "card");
  LoadedAccess access(vxtest::AppDir());
  IMasterAccess* a = access.get();
  ASSERT_NE(a, nullptr);
  const wchar_t* none = nullptr;

  unsigned long folders = 0, files = 0;
  // A null buffer asks only for the number of entries; the call at the end of this group passes a
  // buffer and the count of 1 learned here.
  EXPECT_EQ(CallSlot(a, kSlotGetFolderList, none, none, card.c_str(), static_cast<_devFolder*>(nullptr), &folders), S_OK);
  EXPECT_EQ(CallSlot(a, kSlotGetFileList, none, none, card.c_str(), static_cast<_devFile*>(nullptr), &files), S_OK);
  EXPECT_EQ(folders, 1u);
  // The plain file list does not filter by extension, so notes.txt counts, while the folder DCIM
  // does not.
  EXPECT_EQ(files, 2u);
  _devFolder folder{};
  EXPECT_EQ(CallSlot(a, kSlotGetFolderList, none, none, card.c_str(), &folder, &folders), S_OK);
  EXPECT_STREQ(folder.name, L"DCIM");

  wchar_t jpg[] = L".jpg";
  wchar_t* extensions[] = {jpg};
  // The extension is given in lower case and the file is IMG_1.JPG, so the match below also shows
  // that case is ignored.
  EXPECT_EQ(CallSlot(a, kSlotSetSupportedImageExtension, static_cast<wchar_t**>(extensions), 1), S_OK);
  _devFile* images = nullptr;
  unsigned long count = 0;
  // Here the callee allocates the array, unlike the two lists above, and it has to go back through
  // kSlotFreeDevFile.
  EXPECT_EQ(CallSlot(a, kSlotGetImageFileList, none, none, card.c_str(), &images, &count), S_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_NE(images, nullptr);
  EXPECT_STREQ(images[0].name, L"IMG_1.JPG");
  EXPECT_EQ(images[0].size, 12u);
  EXPECT_EQ(CallSlot(a, kSlotFreeDevFile, images), S_OK);

  // Starts at -1 so that the check for 0 or more fails if the call leaves it unwritten.
  int64_t megabytes = -1;
  EXPECT_EQ(CallSlot(a, kSlotGetAvailableDiskSpaceMB, card.c_str(), &megabytes), S_OK);
  EXPECT_GE(megabytes, 0);
  EXPECT_EQ(CallSlot<BOOL>(a, kSlotCheckDeviceWritable, card.c_str()), 1);
  wchar_t name[kVolumeNameChars];
  EXPECT_EQ(CallSlot(a, kSlotGetVolumeName, card.c_str(), static_cast<wchar_t*>(name)), S_OK);
  // The name expected for a plain folder is the last part of its path.
  EXPECT_STREQ(name, L"card");
}

TEST_F(AccessPluginTree, MetadataThroughTheStagedCodec) {
  const std::wstring jpeg = Wide(TaggedJpeg(m_dir / "tagged.jpg"));
  LoadedAccess access(vxtest::AppDir());
  IMasterAccess* a = access.get();
  ASSERT_NE(a, nullptr);
  Metadata* record = nullptr;
  ASSERT_EQ(CallSlot(a, kSlotInitMetadata, &record), S_OK);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(CallSlot(a, kSlotGetMetadataByPath, jpeg.c_str(), 0, 255, record), S_OK);
  const ExifInfo& e = record->stExifInfo;
  ASSERT_NE(e.pszMake, nullptr);
  EXPECT_STREQ(e.pszMake, "Vendor");
  ASSERT_NE(e.pszModel, nullptr);
  EXPECT_STREQ(e.pszModel, "Body 9");
  // Compared by cross-multiplying, so 1 / 250 and 4 / 1000 both pass. 0 / 0 would pass as well,
  // which the next check rules out.
  EXPECT_EQ(e.nExposureTimeNume * 250, e.nExposureTimeDenomi);
  EXPECT_NE(e.nExposureTimeNume, 0);
  // f/2.8 in any form: 28 / 10 gives 280 on both sides, 14 / 5 gives 140.
  EXPECT_EQ(e.nFNumberNume * 10, e.nFNumberDenomi * 28);
  // Must stop the test on failure, because the next line reads the first element.
  ASSERT_EQ(e.nISOSpeedRatingCount, 1);
  EXPECT_EQ(e.pISOSpeedRating[0], 200);
  EXPECT_EQ(e.bHasGPS, 0);
  ASSERT_NE(record->stIPTCInfo.pszCity, nullptr);
  EXPECT_STREQ(record->stIPTCInfo.pszCity, L"Oslo");
  EXPECT_STREQ(record->stXMPInfo.pszRating, L"3");
  EXPECT_EQ(record->stFileInfo.nWidth > 0, true);
  // A record made by the init slot is given back through the release slot; the local one further
  // down is simply destroyed.
  EXPECT_EQ(CallSlot(a, kSlotReleaseMetadata, record), S_OK);

  // The same file through a decoder handle of the codec.
  MacUtil::Soloader codec;
  ASSERT_EQ(codec.Load("VxImageCodec.so"), MacUtil::Soloader::kLoaded);
  auto* control = static_cast<IMetadataControlEx*>(codec.Query("IMetadataControlEx"));
  ASSERT_NE(control, nullptr);
  VxMetadataDecoder* decoder = nullptr;
  ASSERT_EQ(control->CreateDecoder(jpeg.c_str(), 0, &decoder), S_OK);
  Metadata second;
  // Asks for groups 16 and 64 alone, which carry the city and the rating checked below.
  EXPECT_EQ(CallSlot(a, kSlotGetMetadataByDecoder, static_cast<void*>(decoder), 1, 16 | 64, &second), S_OK);
  EXPECT_STREQ(second.stIPTCInfo.pszCity, L"Oslo");
  EXPECT_STREQ(second.stXMPInfo.pszRating, L"3");
  EXPECT_EQ(second.stExifInfo.pszMake, nullptr);  // group 2 was not asked for
  // Released while codec is still in scope, since the decoder and control both come from that
  // library.
  control->ReleaseDecoder(decoder);
}

TEST_F(AccessPluginTree, MetadataFailuresLeaveTheRecordAlone) {
  const std::string text = WriteBytes(m_dir / "c.txt", "not a picture at all\n");
  LoadedAccess access(vxtest::AppDir());
  IMasterAccess* a = access.get();
  ASSERT_NE(a, nullptr);
  Metadata record;
  EXPECT_EQ(CallSlot(a, kSlotGetMetadataByPath, static_cast<const wchar_t*>(nullptr), 0, 255, &record), E_POINTER);
  EXPECT_EQ(CallSlot(a, kSlotGetMetadataByPath, Wide(text).c_str(), 0, 255, static_cast<Metadata*>(nullptr)),
            E_POINTER);
  // Only a result other than S_OK is required for a missing file; the exact error code is left
  // open.
  const HRESULT missing = CallSlot(a, kSlotGetMetadataByPath, Wide(m_dir / "none.jpg").c_str(), 0, 255, &record);
  EXPECT_NE(missing, S_OK);
  // The record went through every failing call above, so its starting values show that none of
  // them wrote to these fields.
  EXPECT_EQ(record.stExifInfo.nRating, -1);
  EXPECT_EQ(record.stExifInfo.pszMake, nullptr);
}

}  // namespace
