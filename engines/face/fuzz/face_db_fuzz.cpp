// libFuzzer target: what the face engine reads from its own files. The
// input's first byte picks the reader, the rest is its input:
//   0  the blob coder's text form: decoded, encoded again and decoded once
//      more, which must give the same bytes;
//   1  a face database file: its face rows read as the clustering reads
//      them (the LBP and SIFT blobs decoded into their objects) and its
//      time groups read as the final stage reads them;
//   2  a feature cache file: opened and checked as the engine opens it,
//      then the faces of each stored file hash looked up.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "face/base/CppSQLite3.h"
#include "face/clustering/FaceClusterRecords.h"
#include "face/features/FeatureCache.h"
#include "face/features/FeatureSelect.h"
#include "platform/SystemLog.h"

namespace {

// The folder of the files one process writes, removed when it ends (a plain
// array: it outlives every exit handler).
char g_folder[64];

const char* Folder() {
  if (!g_folder[0]) {
    std::snprintf(g_folder, sizeof g_folder, "/tmp/face_db_fuzz.%d", int(getpid()));
    mkdir(g_folder, 0700);
    std::atexit([] {
      const std::string command = std::string("rm -rf ") + g_folder;
      if (std::system(command.c_str()) != 0) return;
    });
  }
  return g_folder;
}

std::string WriteFile(const char* name, const uint8_t* data, size_t size) {
  const std::string path = std::string(Folder()) + "/" + name;
  std::remove((path + "-journal").c_str());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

void BlobText(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  face::CppSQLite3Binary first;
  first.setEncoded(reinterpret_cast<const unsigned char*>(text.c_str()));
  const unsigned char* bytes = first.getBinary();
  const int length = first.getBinaryLength();
  if (!bytes || length <= 0) return;
  const std::vector<unsigned char> decoded(bytes, bytes + length);
  face::CppSQLite3Binary second;
  second.setBinary(decoded.data(), length);
  const unsigned char* encoded = second.getEncoded();
  if (!encoded) return;
  face::CppSQLite3Binary third;
  third.setEncoded(encoded);
  const unsigned char* again = third.getBinary();
  if (third.getBinaryLength() != length || std::memcmp(again, decoded.data(), decoded.size()) != 0) std::abort();
}

void FaceDatabase(const uint8_t* data, size_t size) {
  const std::string path = WriteFile("Selvan.fdb", data, size);
  face::CppSQLite3DB db;
  if (db.open(path.c_str()) != 0) return;
  {
    face::CppSQLite3Query rows;
    if (db.execQuery(rows,
                     "SELECT f.id AS face_id, face_lbp, num_SIFT_features, face_SIFT, face_neighbor, importance, "
                     "p.id AS photo_id, photo_time FROM SV_face AS f, SV_Photo AS p WHERE p.id=f.photo_id LIMIT 64") ==
        0) {
      for (; !rows.eof(); rows.nextRow()) {
        face::CFaceData face;
        face.AllocLBPBuffer();
        face.AllocSIFTVector();
        face.Load(rows, true);
        face.FreeSIFTVector();
        face.FreeLBPBuffer();
      }
      rows.finalize();
    }
  }
  {
    face::CppSQLite3Query rows;
    if (db.execQuery(rows,
                     "SELECT id, group_type, group_pose, min_time, max_time, group_tolerance, similarity_ratio, "
                     "is_duplicate FROM SV_tgroup LIMIT 64") == 0) {
      for (; !rows.eof(); rows.nextRow()) {
        face::CFaceGroup group;
        group.Load(rows);
      }
      rows.finalize();
    }
  }
  db.close();
}

void FeatureCacheFile(const uint8_t* data, size_t size) {
  WriteFile("SV-cache.fdb", data, size);
  // The cache is opened as the engine opens it: the check, the schema of a
  // file without one, the settings.
  face::CFeatureCache cache;
  if (!cache.InitDataBase(Folder())) return;
  std::vector<std::string> hashes;
  if (face::CppSQLite3DB* db = cache.AcquireDB()) {
    face::CppSQLite3Query rows;
    if (db->execQuery(rows, "SELECT file_hash FROM FC_file LIMIT 8") == 0) {
      for (; !rows.eof(); rows.nextRow()) hashes.emplace_back(rows.getStringField(0, ""));
      rows.finalize();
    }
    cache.ReleaseDB(&db);
  }
  // The lookup the analysis makes runs on the process's cache.
  static const bool opened = face::CFeatureSelect::g_feature_cache.InitDataBase(Folder());
  if (!opened) return;
  for (const std::string& hash : hashes) {
    std::vector<face::FR_Face> faces;
    face::CFeatureSelect::query_from_cache(faces, hash);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine logs each failed SQLite call, and most calls on a damaged
  // file fail: over a million lines a minute on standard error. Its log
  // calls run as ever; the lines go to a sink that drops them.
  vxsys::SetSystemLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  switch (data[0] % 3) {
    case 0:
      BlobText(data + 1, size - 1);
      break;
    case 1:
      FaceDatabase(data + 1, size - 1);
      break;
    default:
      FeatureCacheFile(data + 1, size - 1);
      break;
  }
  return 0;
}
