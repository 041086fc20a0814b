// libFuzzer target: a face database the engine object made (its schema and
// settings rows) with a few folders, photos, persons, groups and faces (the
// engine's tag writer is the tests' fake: no photo holds regions), its rows
// mutated as the input says (RowMutations.h), then every query of a fresh
// engine object on it: the faces of every photo and of all, each face's record and
// group, the persons and their faces and data, the folders and their
// photos, the photos' ids, sizes and dates, and the groups of every list
// kind with their faces and sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RowMutations.h"
#include "face/engine/CFaceRecog.h"
#include "face/tests/fakes/FakeFaceEmbedEntries.h"
#include "platform/SystemLog.h"

namespace {

using face::CFaceRecog;

// The most entries a list is filled with: a count past it is taken as the
// answer alone.
constexpr int kMostEntries = 4096;

constexpr const char* kRows[] = {
    "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/a/b/'), (2, '/z/'), (3, '')",
    "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, photo_time, face_count) VALUES "
    "(1, 1, 'c.jpg', 640, 480, 751659, 2), (2, 1, 'd.jpg', 1, 1, 0, 2), (3, 2, 'e.jpg', 10, 10, 0, 4), "
    "(4, 3, 'f.jpg', 1, 1, -4, 0)",
    "INSERT INTO SV_person (id, person_name, is_used) VALUES (4, 'Dee', 1), (7, 'Gil', 1), (9, 'Old', 0)",
    "INSERT INTO SV_group (id, group_type, group_order, group_start_date, is_used, top1_guess_person_id, "
    "top1_guess_score, top2_guess_person_id, top2_guess_score, top3_guess_person_id, top3_guess_score, "
    "top4_guess_person_id, top4_guess_score, is_current_analysis, face_cnt) VALUES "
    "(1, 0, 2, 100, 1, -1, 0, -1, 0, -1, 0, -1, 0, 0, 2), (2, 1, 1, 100, 1, 4, 80, -2, 50, -3, 40, 0, 10, 1, 2), "
    "(3, 2, 3, 200, 1, 7, 60, -1, 0, -1, 0, -1, 0, 0, 1), (4, 0, 0, 300, 1, -1, 0, -1, 0, -1, 0, -1, 0, 0, 3)",
    "INSERT INTO SV_face (id, folder_id, photo_id, group_id, order_in_group, person_id, guess_person_id, "
    "face_left, face_top, face_right, face_bottom, face_pose, importance, face_lbp, num_SIFT_features, face_SIFT) "
    "VALUES (1, 1, 1, 1, 1, -1, -1, 10, 20, 30, 40, 1, 1, 'x\x01\x02" "abc', 2, 'x\x05\x06'), "
    "(2, 1, 1, 1, 0, 7, -1, 1, 2, 3, 4, 2, 1, NULL, 0, NULL), (3, 1, 2, 2, 0, -1, 4, 0, 0, 5, 5, 1, 0, NULL, 0, NULL), "
    "(4, 1, 2, 2, 1, -1, -1, 0, 0, 5, 5, 1, 1, NULL, 0, NULL), (5, 2, 3, 3, 0, -1, 4, 0, 0, 5, 5, 3, 1, NULL, 0, NULL), "
    "(6, 2, 3, 4, 1, -2, -1, 0, 0, 5, 5, 1, 1, NULL, 0, NULL), (7, 2, 3, 4, 0, -3, -1, 0, 0, 5, 5, 1, 1, NULL, 0, NULL), "
    "(8, 2, 3, 4, 2, 4, -1, 0, 0, 5, 5, 1, 1, NULL, 0, NULL)",
};

// The database the engine object makes, with the rows above, as bytes.
const std::string& Seed() {
  static const std::string seed = [] {
    const std::string folder = storerows::Folder("face-rows-fuzz") + "/seed";
    if (mkdir(folder.c_str(), 0700) != 0) std::abort();
    {
      CFaceRecog recog;
      if (recog.InitDataBase(folder.c_str()) != S_OK) std::abort();
      face::CppSQLite3DB* db = recog.AcquireDB();
      if (!db) std::abort();
      for (const char* sql : kRows)
        if (db->execDML(sql) != 0) std::abort();
      recog.ReleaseDB(&db);
    }
    return storerows::ReadWhole(folder + "/Selvan.fdb");
  }();
  return seed;
}

// The strings a query fills, `count` of them, released with the object's call.
class Strings {
 public:
  Strings(CFaceRecog& recog, int count) : m_recog(recog) {
    if (recog.CreateSVStrings(&m_strings, count) != S_OK) m_strings = nullptr;
  }
  ~Strings() {
    if (m_strings) m_recog.ReleaseSVStrings(&m_strings);
  }
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;
  SV_String* get() const { return m_strings; }

 private:
  CFaceRecog& m_recog;
  SV_String* m_strings = nullptr;
};

bool Fits(int count) { return count >= 0 && count <= kMostEntries; }

void PhotoReads(CFaceRecog& recog, const char* path) {
  int count = -1;
  if (recog.QueryFaceCnt(path, count) == S_OK && Fits(count)) {
    std::vector<FR_FaceInfo> faces(static_cast<size_t>(count) + 1);
    recog.QueryFaces(path, faces.data());
    std::vector<FR_FaceInfoEx> more(static_cast<size_t>(count) + 1);
    recog.QueryFacesEx(path, more.data());
  }
  int id = -1, width = 0, height = 0;
  recog.QueryPhotoID(path, id);
  recog.GetPhotoSize(path, width, height);
  FR_Date date;
  recog.QueryPhotoDate(path, date);
  bool exists = false;
  recog.IsPhotoExist(path, exists);
}

void ReadAll(CFaceRecog& recog) {
  int count = -1;
  std::vector<int> faceIds;
  if (recog.QueryAllFaceCnt(count) == S_OK && Fits(count)) {
    std::vector<FR_FaceInfo> all(static_cast<size_t>(count) + 1);
    if (recog.QueryAllFaces(all.data()) == S_OK)
      for (int i = 0; i < count && i < 8; ++i) faceIds.push_back(all[static_cast<size_t>(i)].id);
  }
  faceIds.push_back(-1);
  for (int id : faceIds) {
    FR_FaceInfo face;
    recog.QueryFaceInfo(id, face);
    int group = 0;
    FR_RecvGroupType kind = FR_GroupAll;
    recog.QueryFaceGroupInfo(id, group, kind);
  }

  std::vector<int> persons;
  if (recog.QueryPersonCnt(count) == S_OK && Fits(count)) {
    std::vector<int> ids(static_cast<size_t>(count) + 1);
    if (recog.QueryPersonIDs(ids.data()) == S_OK) persons.assign(ids.begin(), ids.begin() + std::min(count, 8));
  }
  persons.push_back(-2);
  for (int person : persons) {
    Strings name(recog, 1);
    if (name.get()) recog.QueryPersonName(person, name.get());
    int faces = -1;
    if (recog.QueryPersonFaceCnt(person, faces) == S_OK && Fits(faces)) {
      std::vector<int> ids(static_cast<size_t>(faces) + 1);
      recog.QueryPersonFaceIDs(person, ids.data());
    }
    FR_PersonData data;
    recog.GetPersonData(person, data);
  }

  if (recog.QueryFolderCnt(count) == S_OK && Fits(count)) {
    Strings folders(recog, count + 1);
    if (folders.get() && recog.QueryFolders(folders.get()) == S_OK) {
      for (int i = 0; i < count && i < 4; ++i) {
        const char* folder = folders.get()[i].text ? folders.get()[i].text : "";
        bool exists = false;
        recog.IsFolderExist(folder, exists);
        int photos = -1;
        if (recog.QueryFolderPhotoCnt(folder, photos) == S_OK && Fits(photos)) {
          Strings paths(recog, photos + 1);
          if (paths.get()) recog.QueryFolderPhotos(folder, paths.get());
        }
      }
    }
  }
  if (recog.QueryPhotoCnt(count) == S_OK && Fits(count)) {
    Strings photos(recog, count + 1);
    if (photos.get() && recog.QueryPhotos(photos.get()) == S_OK)
      for (int i = 0; i < count && i < 8; ++i) PhotoReads(recog, photos.get()[i].text ? photos.get()[i].text : "");
  }

  for (int kind = FR_GroupAll; kind <= FR_CurrentAnalysis; ++kind) {
    FR_GroupRecvParam param;
    param.type = static_cast<FR_RecvGroupType>(kind);
    std::strncpy(param.szFolderName, "/a/b/", sizeof param.szFolderName - 1);
    if (recog.SetReceiveGroupParam(param) != S_OK) continue;
    if (recog.QueryGroupCnt(count) != S_OK || !Fits(count)) continue;
    std::vector<FR_GroupInfo> groups(static_cast<size_t>(count) + 1);
    if (recog.QueryGroups(groups.data()) != S_OK) continue;
    std::vector<FR_GroupSize> sizes(static_cast<size_t>(count) + 1);
    recog.QueryAllGroupFaceCnt(sizes.data());
    for (int i = 0; i < count && i < 8; ++i) {
      int faces = -1;
      const int id = groups[static_cast<size_t>(i)].id;
      if (recog.QueryGroupFaceCnt(id, faces) == S_OK && Fits(faces)) {
        std::vector<int> ids(static_cast<size_t>(faces) + 1);
        recog.QueryGroupFaceIDs(id, ids.data());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A damaged file makes most calls fail, each logged: the lines go to a
  // sink that drops them.
  vxsys::SetSystemLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string folder = storerows::Folder("face-rows-fuzz") + "/run";
  mkdir(folder.c_str(), 0700);
  unlink((folder + "/SV-cache.fdb").c_str());
  const std::string path = folder + "/Selvan.fdb";
  storerows::WriteWhole(path, Seed());
  storerows::Input in(data, size);
  storerows::MutateRows(path, in);
  CFaceRecog recog;
  if (recog.InitDataBase(folder.c_str()) == S_OK) ReadAll(recog);
  return 0;
}
