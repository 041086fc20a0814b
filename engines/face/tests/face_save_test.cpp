// The save thread on a face database in a temporary folder: packs built
// here (no detector) pushed into the save queue and the thread started as
// the folder driver starts it; the rows stored, the progress packs with
// their images in the pool's buffers, the disk check every 50 packs, a
// failing statement, and the packs left for ClearSaveDBQueue.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "TempFolder.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DiskSpace.h"

namespace facesavetest {

using face::CppSQLite3Binary;
using face::CppSQLite3DB;
using face::CppSQLite3Query;
using face::FR_BufferPair;
using face::SaveDBPack;

// What the progress callback saw of one pack.
struct Seen {
  std::string path;
  int32_t count = 0;
  float average = 0;
  float now = 0;
  int32_t orientation = 0;
  std::vector<int32_t> ids;
  std::vector<SV_Rect> rects;
  // Tells null arrays from arrays of length zero, which an empty ids vector alone could not.
  bool nullArrays = false;
  bool image = false, thumbnail = false;
  // Copies of the image structures, not of the pixels: pData still points into the pair's buffer,
  // which goes back to the pool after the callback, so tests compare only the address.
  SV_ImageData src{}, tn{};
  size_t poolSize = 0;
  std::string storedName;  // the photo row read back from inside the callback
};

// Stands in for the detector and the folder driver: it opens up the engine's queue, pool and save
// thread, and keeps what the progress callback was told. The callback context must be a TestRecog,
// since Progress casts it back.
class TestRecog : public face::CFaceRecog {
 public:
  // Filled by Progress without a lock, so tests read it only after SaveFolder has waited for the
  // thread.
  std::vector<Seen> seen;
  // The progress pack after which the connection turns read-only (0: never).
  size_t readOnlyAfter = 0;

  // Takes a pair from the pool as a detection thread does and gives the
  // pack an analysis image and a thumbnail in it.
  void GiveImages(SaveDBPack& pack, int width, int height) {
    {
      engutil::PAutoLock hold(m_poolLock);
      ASSERT_FALSE(m_bufferPool.empty());
      // The pair leaves the pool here and must come back through the save thread; the pool count
      // falls by one for each call.
      pack.pair = m_bufferPool.front();
      m_bufferPool.pop_front();
    }
    pack.image = Header(pack.pair->image, width, height);
    // Integer halves: 64x48 gives a 32x24 thumbnail, 77x100 gives 38x50.
    pack.thumbnail = Header(pack.pair->thumbnail, width / 2, height / 2);
  }
  // The queued copy points to the same blobs, image headers and pair as the caller's pack. The
  // test never frees them; that is left to the save thread or to ClearSaveDBQueue.
  void Push(const SaveDBPack& pack) {
    engutil::PAutoLock hold(m_saveQueueLock);
    m_saveQueue.push_back(pack);
  }
  // As the driver runs a folder: flag down, thread started, flag up (the
  // packs are all queued), completion awaited.
  void SaveFolder() {
    // A previous run leaves the flag up, so it has to come down before the thread starts again.
    m_detectFinished = false;
    m_saveThread.SignalStart();
    m_detectFinished = true;
    ASSERT_EQ(m_saveThread.WaitComplete(60000), 0);
  }
  size_t Queued() {
    engutil::PAutoLock hold(m_saveQueueLock);
    return m_saveQueue.size();
  }
  size_t Pool() {
    engutil::PAutoLock hold(m_poolLock);
    return m_bufferPool.size();
  }
  void Fill() { AllocateResources(); }
  void Clear() { ClearSaveDBQueue(); }

  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
  void Sql(const std::string& sql) { facedbrows::RunSql(*this, sql); }

  static void Progress(void* context, const FR_AnalysisPack& pack) {
    TestRecog* const self = static_cast<TestRecog*>(context);
    Seen s;
    s.path = pack.szFilePath;
    s.count = pack.nCompletePhotoCnt;
    s.average = pack.fAvgProcessTime;
    s.now = pack.fNowProcessTime;
    s.orientation = pack.nOrientation;
    s.nullArrays = !pack.pFaceIDs && !pack.pFaceRects;
    // A pack without faces arrives with null arrays, so both pointers are tested before they are
    // indexed.
    for (int i = 0; i < pack.nFaceCnt && pack.pFaceIDs && pack.pFaceRects; ++i) {
      s.ids.push_back(pack.pFaceIDs[i]);
      s.rects.push_back(pack.pFaceRects[i]);
    }
    // The assignment inside the condition is intended: it records whether an image came and guards
    // the dereference.
    if ((s.image = pack.imgSrc != nullptr)) s.src = *pack.imgSrc;
    if ((s.thumbnail = pack.imgTN != nullptr)) s.tn = *pack.imgTN;
    s.poolSize = self->Pool();
    // The engine holds none of its locks here: the database can be read.
    const std::vector<std::string> names = self->Rows("SELECT photo_name FROM SV_photo ORDER BY id DESC LIMIT 1");
    if (!names.empty()) s.storedName = names[0];
    self->seen.push_back(s);
    // Runs after this pack's rows are in and its report is kept. With readOnlyAfter 10, ten photos
    // are stored and the eleventh fails on a write.
    if (self->readOnlyAfter && self->seen.size() == self->readOnlyAfter) self->Sql("PRAGMA query_only = 1");
  }

 private:
  static face::TqImage* Header(face::TqSmartPtr<unsigned char>& buffer, int width, int height) {
    face::TqImage* const image = face::TqCreateImageHeader({width, height}, 8, 3);
    EXPECT_NE(image, nullptr);
    // Sized by the row stride, which can exceed width * 3 because rows are padded: 77 pixels take
    // 231 bytes, and the stride must be a multiple of 4. The casts widen before multiplying.
    EXPECT_TRUE(buffer.Reserve(uint64_t(image->rowStride) * uint64_t(height)));
    // The header only points at the pair's memory, which lets a test check that the callback gets
    // that same address.
    face::TqSetImageData(image, buffer.get(), image->rowStride);
    return image;
  }
};

// The database keeps edges, not sizes: FaceAt(40, 10, 20) is stored as left 40, top 10, right 60,
// bottom 30. The fixed pose, neighbor and importance show up in the rows as 1|7|1.
face::FR_Face FaceAt(int x, int y, int size) {
  face::FR_Face face;
  face.x = x;
  face.y = y;
  face.width = face.height = size;
  face.pose = 1;
  face.neighbor = 7;
  face.importance = 1;
  return face;
}

CppSQLite3Binary* Blob(const std::vector<unsigned char>& bytes) {
  CppSQLite3Binary* const blob = new CppSQLite3Binary;
  blob->setBinary(bytes.data(), static_cast<int>(bytes.size()));
  return blob;
}

// A pack of `faces` faces, each with its two blobs.
SaveDBPack Pack(const std::string& path, const std::vector<face::FR_Face>& faces, int number) {
  SaveDBPack pack;
  pack.path = path;
  pack.photo_time = 740000 + number;
  pack.completed_count = number;
  // Multiples of 0.25 are exact in a float, so the reported time can be compared without rounding
  // trouble.
  pack.process_time = 0.25f * static_cast<float>(number);
  pack.average_time = 0.5f;
  pack.score = 7;  // never stored: photo_score is always 0
  pack.width = 4000;
  pack.height = 3000;
  pack.orientation = 1;
  pack.faces = faces;
  for (size_t k = 0; k < faces.size(); ++k) {
    // Zero bytes and 39, the ASCII quote, could not stand unencoded in SQL text, so the blob
    // proves the encoding. Face k=1 holds 0 39 1 1 0, the five bytes read back later from face row
    // 2.
    pack.lbp.push_back(Blob({0, 39, 1, static_cast<unsigned char>(k), 0}));
    pack.sift.push_back(Blob({static_cast<unsigned char>(k), 0, 0, 255}));
    // Counts 3, 4, 5 differ per face, so a count stored with the wrong face would show.
    pack.sift_counts.push_back(static_cast<int32_t>(3 + k));
  }
  return pack;
}

// The statvfs stand-in: the free bytes it reports and the calls it had.
std::atomic<uint64_t> g_freeBytes{uint64_t{1} << 40};
// Atomic because the save thread makes the queries while the test thread owns the counters.
std::atomic<int> g_queries{0};

// Fragment size 1 makes f_bfree the free space in bytes. The larger f_bsize is a trap: multiplying
// by it would turn 52428799 into 4096 times as much, and the disk would never look full. f_bavail
// stays zero.
int FakeStatvfs(const char*, struct statvfs* info) {
  ++g_queries;
  std::memset(info, 0, sizeof *info);
  info->f_bsize = 4096;
  info->f_frsize = 1;
  info->f_bfree = static_cast<fsblkcnt_t>(g_freeBytes.load());
  return 0;
}

class FaceSaveTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_EQ(recog_.InitDataBase(folder_.c_str()), S_OK);
    // These are globals that outlive a test, so each test starts again with 1 TiB free and no
    // queries counted.
    g_freeBytes = uint64_t{1} << 40;
    g_queries = 0;
    face::SetFreeSpaceQuery(&FakeStatvfs);
    recog_.Fill();
  }
  void TearDown() override {
    face::SetFreeSpaceQuery(nullptr);
    TempFolderTest::TearDown();
  }
  // Opt-in: the disk check test does not call it and runs without a progress callback.
  void Observe() {
    recog_.SetAnalyzeProgressContext(&recog_);
    recog_.SetUpdateAnalyzeProgressCallback(&TestRecog::Progress);
  }
  TestRecog recog_;
};

TEST_F(FaceSaveTest, StoresFoldersPhotosFacesAndTagsAndReportsEachPhoto) {
  Observe();
  SaveDBPack tagged = Pack("/p/a.jpg", {FaceAt(10, 10, 20), FaceAt(40, 10, 20), FaceAt(70, 10, 20)}, 1);
  // One tag per face: the flag becomes the representative column. "Ann" creates a person row, the
  // empty name leaves -1, and the third name maps to the fixed id -2 without a row in SV_person.
  tagged.tags = {{true, "Ann"}, {false, ""}, {true, "Vx_UQ_OT_NM"}};
  SaveDBPack oneTag = Pack("/p/b.jpg", {FaceAt(1, 2, 30), FaceAt(50, 2, 30)}, 2);
  // One tag for two faces: the lengths differ, so neither face gets it and both are stored with
  // person -1.
  oneTag.tags = {{true, "Ann"}};
  SaveDBPack faceless = Pack("/p/c.jpg", {}, 3);
  recog_.GiveImages(faceless, 64, 48);
  SaveDBPack scaled = Pack("/p/d.jpg", {FaceAt(100, 50, 40)}, 4);
  scaled.scale = 0.256f;
  scaled.orientation = 6;
  recog_.GiveImages(scaled, 77, 100);
  SaveDBPack otherFolder = Pack("/q/e.jpg", {FaceAt(0, 0, 8)}, 5);
  otherFolder.tags = {{false, "Vx_UQ_NAF_NM"}};
  // Noted before the pack is queued, while the test still holds the pair.
  const unsigned char* const scaledPixels = scaled.pair->image.get();
  for (const SaveDBPack* pack : {&tagged, &oneTag, &faceless, &scaled, &otherFolder}) recog_.Push(*pack);
  EXPECT_EQ(recog_.Pool(), 48u);

  recog_.SaveFolder();
  EXPECT_EQ(recog_.GetAnalyzeStatus(), FR_AnalyzeNone);
  EXPECT_EQ(recog_.Pool(), 50u) << "both pairs back";
  EXPECT_EQ(recog_.Queued(), 0u);

  EXPECT_EQ(recog_.Rows("SELECT id, folder_name FROM SV_folder ORDER BY id"),
            (std::vector<std::string>{"1|/p/", "2|/q/"}));
  EXPECT_EQ(recog_.Rows("SELECT folder_id, photo_name, photo_time, face_count, photo_score, photo_width, "
                        "photo_height FROM SV_photo ORDER BY id"),
            (std::vector<std::string>{"1|a.jpg|740001|3|0|4000|3000", "1|b.jpg|740002|2|0|4000|3000",
                                      "1|c.jpg|740003|0|0|4000|3000", "1|d.jpg|740004|1|0|4000|3000",
                                      "2|e.jpg|740005|1|0|4000|3000"}));
  EXPECT_EQ(recog_.Rows("SELECT id, person_name, is_used FROM SV_person"), (std::vector<std::string>{"1|Ann|1"}));
  EXPECT_EQ(recog_.Rows("SELECT photo_id, person_id, representative, face_left, face_top, face_right, "
                        "face_bottom, face_pose, face_neighbor, importance, num_SIFT_features, group_id, "
                        "tgroup_id, guess_person_id FROM SV_face ORDER BY id"),
            (std::vector<std::string>{
                "1|1|1|10|10|30|30|1|7|1|3|-1|-1|-1", "1|-1|0|40|10|60|30|1|7|1|4|-1|-1|-1",
                "1|-2|1|70|10|90|30|1|7|1|5|-1|-1|-1", "2|-1|0|1|2|31|32|1|7|1|3|-1|-1|-1",
                "2|-1|0|50|2|80|32|1|7|1|4|-1|-1|-1", "4|-1|0|100|50|140|90|1|7|1|3|-1|-1|-1",
                "5|-3|0|0|0|8|8|1|7|1|3|-1|-1|-1"}));
  // The feature blobs decode back to the bytes the pack held.
  const std::vector<std::string> lbp = recog_.Rows("SELECT face_lbp FROM SV_face WHERE id=2");
  ASSERT_EQ(lbp.size(), 1u);
  CppSQLite3Binary decoded;
  decoded.setEncoded(reinterpret_cast<const unsigned char*>(lbp[0].c_str()));
  ASSERT_EQ(decoded.getBinaryLength(), 5);
  EXPECT_EQ(std::memcmp(decoded.getBinary(), "\0\x27\x01\x01\0", 5), 0);

  ASSERT_EQ(recog_.seen.size(), 5u);
  const std::vector<std::string> faceIds = recog_.Rows("SELECT id FROM SV_face ORDER BY id");
  const Seen& a = recog_.seen[0];
  EXPECT_EQ(a.path, "/p/a.jpg");
  EXPECT_EQ(a.storedName, "a.jpg") << "the rows are in before the host hears of them";
  EXPECT_EQ(a.count, 1);
  EXPECT_FLOAT_EQ(a.average, 0.5f);
  EXPECT_FLOAT_EQ(a.now, 0.25f);
  ASSERT_EQ(a.ids.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(std::to_string(a.ids[k]), faceIds[k]);
  EXPECT_FALSE(a.image);
  EXPECT_FALSE(a.thumbnail);

  const Seen& c = recog_.seen[2];
  EXPECT_TRUE(c.nullArrays);
  EXPECT_TRUE(c.ids.empty());
  ASSERT_TRUE(c.image && c.thumbnail);
  EXPECT_EQ(c.src.nWidth, 64);
  EXPECT_EQ(c.tn.nHeight, 24);

  const Seen& d = recog_.seen[3];
  EXPECT_EQ(d.orientation, 6);
  ASSERT_EQ(d.rects.size(), 1u);
  // The callback gets the rectangle scaled by 0.256 and cut to whole numbers: 100 gives 25.6 and
  // so 25, 50 gives 12, the right edge 140 gives 35, the bottom 90 gives 23. The database keeps
  // the unscaled 100, 50, 140, 90.
  EXPECT_EQ(d.rects[0].left, 25);
  EXPECT_EQ(d.rects[0].top, 12);
  EXPECT_EQ(d.rects[0].right, 35);
  EXPECT_EQ(d.rects[0].bottom, 23);
  ASSERT_TRUE(d.image);
  EXPECT_EQ(d.src.pData, scaledPixels) << "the pair's own buffer, not a copy";
  EXPECT_EQ(d.src.nWidth, 77);
  EXPECT_EQ(d.src.nHeight, 100);
  EXPECT_EQ(d.src.nStride % 4, 0);
  EXPECT_GE(d.src.nStride, 3 * 77);
  EXPECT_EQ(d.src.nChannels, 3);
  EXPECT_EQ(d.tn.nChannels, 3);
  for (unsigned char byte : d.src.reserved) EXPECT_EQ(byte, 0);
  // Two pairs are out while c is reported, leaving 48 of 50; c's pair is back by the time d is
  // reported, hence 49.
  EXPECT_EQ(c.poolSize, 48u) << "a pair goes back only after the callback returned";
  EXPECT_EQ(d.poolSize, 49u);
}

// With 120 packs the check falls after packs 50 and 100, so two queries. The limit is inclusive:
// 52428800 bytes (50 MiB) pass, while one byte less stops the run at the first check with 50
// stored and 70 still queued.
TEST_F(FaceSaveTest, DiskCheckEveryFiftyStoredPacks) {
  struct Case {
    uint64_t freeBytes;
    int queries;
    FR_AnalyzeStatus status;
    int stored;
  } cases[] = {
      {uint64_t{1} << 40, 2, FR_AnalyzeNone, 120},
      {52428800, 2, FR_AnalyzeNone, 120},
      {52428799, 1, FR_AnalyzeDiskFull, 50},
      // A run that once needed 12.45 GiB: 1 GiB free is plenty.
      {uint64_t{1} << 30, 2, FR_AnalyzeNone, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    recog_.Sql("DELETE FROM SV_photo");
    // The disk-full status of the third case must not carry over into the fourth.
    recog_.SetAnalyzeStatus(FR_AnalyzeNone);
    g_freeBytes = c.freeBytes;
    g_queries = 0;
    for (int i = 0; i < 120; ++i) {
      SaveDBPack pack = Pack("/p/" + std::to_string(i) + ".jpg", {FaceAt(0, 0, 10)}, i + 1);
      // Every third pack takes a pair, 40 of the 120, which fits in the pool of 50.
      if (i % 3 == 0) recog_.GiveImages(pack, 8, 8);
      recog_.Push(pack);
    }
    recog_.SaveFolder();
    EXPECT_EQ(g_queries.load(), c.queries);
    EXPECT_EQ(recog_.GetAnalyzeStatus(), c.status);
    EXPECT_EQ(recog_.Rows("SELECT count(*) FROM SV_photo")[0], std::to_string(c.stored));
    EXPECT_EQ(recog_.Queued(), static_cast<size_t>(120 - c.stored));
    recog_.Clear();
    EXPECT_EQ(recog_.Queued(), 0u);
    // Clearing does not put pairs back into the pool. After the disk-full case 17 of the 40 pairs
    // have returned, so 27 are left, too few for the next case without refilling.
    recog_.Fill();
  }
}

TEST_F(FaceSaveTest, FailedStatementStopsTheFolderAndLeavesTheRestForClearing) {
  Observe();
  recog_.readOnlyAfter = 10;
  for (int i = 0; i < 15; ++i) {
    SaveDBPack pack = Pack("/p/" + std::to_string(i) + ".jpg", {FaceAt(0, 0, 10), FaceAt(20, 0, 10)}, i + 1);
    recog_.GiveImages(pack, 16, 12);
    recog_.Push(pack);
  }
  recog_.SaveFolder();
  EXPECT_EQ(recog_.GetAnalyzeStatus(), FR_AnalyzeDatabaseError);
  EXPECT_EQ(recog_.seen.size(), 10u) << "no progress pack for the photo that failed";
  EXPECT_EQ(recog_.Rows("SELECT count(*) FROM SV_photo")[0], "10");
  // Of 15 packs ten were stored and the eleventh was taken off the queue before it failed, which
  // leaves four.
  EXPECT_EQ(recog_.Queued(), 4u);
  // 50 pairs less 15 handed out, plus ten from stored photos and one from the failed photo.
  EXPECT_EQ(recog_.Pool(), 46u) << "the failed photo's pair went back too";
  recog_.Clear();  // the four packs' blobs, headers and pairs (ASan)
  EXPECT_EQ(recog_.Queued(), 0u);
  // Unchanged by the clearing: the four queued pairs are released, not returned to the pool.
  EXPECT_EQ(recog_.Pool(), 46u);
}

TEST(FaceDiskSpace, FreeBlocksTimesFragmentSize) {
  uint64_t bytes = 0;
  EXPECT_TRUE(face::FreeBytesOf("/", bytes));
  EXPECT_GT(bytes, 0u);
  EXPECT_FALSE(face::FreeBytesOf("/no/such/folder/at/all", bytes));
  // A folder whose free space cannot be read counts as having no room.
  EXPECT_FALSE(face::HasRoomForDatabase("/no/such/folder/at/all"));
}

}  // namespace facesavetest
