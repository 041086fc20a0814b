// The MD5 digest against the test suite of RFC 1321, the file hash, and the
// process's feature cache: hits by content, the stored fields, emptying, a
// failing face insert, two threads at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CacheFolder.h"
#include "FakeFaceEmbedEntries.h"
#include "TestHarness.h"
#include "face/features/FeatureSelect.h"
#include "face/features/MD5Util.h"

namespace featurecachetest {

using face::CFeatureSelect;
using face::FR_Face;
using face::MD5Util;

std::string DigestOf(const std::string& text) {
  MD5Util md5;
  md5.Init();
  md5.Update(text.data(), text.size());
  md5.Final();
  std::string out;
  md5.GetDigest(out);
  return out;
}

TEST(MD5Test, TestSuiteOfTheStandard) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c.text), c.digest) << '"' << c.text << '"';
}

// Input split across the 64-byte blocks at any point gives the same digest,
// and Init starts over after a finished digest.
TEST(MD5Test, PiecesAndRestart) {
  const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  MD5Util md5;
  for (size_t cut : {size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{79}}) {
    md5.Init();
    md5.Update(text.data(), cut);
    md5.Update(text.data() + cut, text.size() - cut);
    md5.Final();
    std::string out;
    md5.GetDigest(out);
    EXPECT_EQ(out, "57edf4a22be3c955ac49da2e2107b67a") << cut;
  }
}

class FeatureCacheTest : public cachefolder::CacheSuite {
 protected:
  static void SetUpTestSuite() { OpenFolder("face_cache"); }
  void SetUp() override {
    cachefolder::CacheSuite::SetUp();
    Run("DROP TRIGGER IF EXISTS fail_second_face");
  }

  static int Run(const char* sql) {
    face::CppSQLite3DB* db = CFeatureSelect::g_feature_cache.AcquireDB();
    EXPECT_NE(db, nullptr);
    if (!db) return -1;
    const int rc = db->execDML(sql);
    CFeatureSelect::g_feature_cache.ReleaseDB(&db);
    return rc;
  }
  static std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return path;
  }
  static FR_Face Face(int x, int pose, int r) {
    FR_Face f;
    f.x = x;
    f.y = x + 1;
    f.width = 40;
    f.height = 44;
    f.pose = pose;
    f.neighbor = 7;
    f.importance = 0;
    f.rx = r;
    f.ry = r + 1;
    f.rwidth = r + 2;
    f.rheight = r + 3;
    return f;
  }

};

TEST_F(FeatureCacheTest, FileHashText) {
  MD5Util md5;
  EXPECT_EQ(face::md5_file_hash(md5, WriteFile("empty", "").c_str()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(face::md5_file_hash(md5, WriteFile("abc", "abc").c_str()), "900150983cd24fb0d6963f7d28e17f72");
  // More than one 4096-byte chunk.
  std::string big(10000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_EQ(face::md5_file_hash(md5, WriteFile("big", big).c_str()), DigestOf(big));
  EXPECT_EQ(face::md5_file_hash(md5, (Folder() + "/missing").c_str()), "");
  EXPECT_EQ(face::md5_file_hash(md5, Folder().c_str()), "");
}

// Lookups go by content: a copy under another name hits the same row, one
// changed byte misses. Pose-1 faces come back without rotated rectangles.
TEST_F(FeatureCacheTest, HitsByContentAndStoredFields) {
  MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, WriteFile("one.jpg", "photo bytes").c_str());
  const std::vector<FR_Face> faces = {Face(10, 1, 90), Face(20, 3, 30), Face(30, 2, 50)};
  ASSERT_TRUE(CFeatureSelect::insert_into_cache(faces, hash));
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 3);

  std::vector<FR_Face> got = {Face(1, 1, 0)};  // appended to
  ASSERT_TRUE(CFeatureSelect::query_from_cache(
      got, face::md5_file_hash(md5, WriteFile("copy.jpg", "photo bytes").c_str())));
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    const FR_Face& a = got[i + 1];
    const FR_Face& e = faces[i];
    EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height, a.pose, a.neighbor, a.importance}),
              std::vector<int>({e.x, e.y, e.width, e.height, e.pose, e.neighbor, e.importance}));
    const std::vector<int> rotated = {a.rx, a.ry, a.rwidth, a.rheight};
    if (e.pose == 1) {
      EXPECT_EQ(rotated, std::vector<int>({0, 0, 0, 0}));
    } else {
      EXPECT_EQ(rotated, std::vector<int>({e.rx, e.ry, e.rwidth, e.rheight}));
    }
  }

  std::vector<FR_Face> none;
  EXPECT_FALSE(CFeatureSelect::query_from_cache(
      none, face::md5_file_hash(md5, WriteFile("changed.jpg", "photo bytez").c_str())));
  EXPECT_TRUE(none.empty());
  // NULL columns read as 0.
  ASSERT_EQ(Run("UPDATE FC_face SET face_neighbor = NULL"), 0);
  got.clear();
  ASSERT_TRUE(CFeatureSelect::query_from_cache(got, hash));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].neighbor, 0);
}

TEST_F(FeatureCacheTest, NoFacesIsAHitAndDeleteEmpties) {
  ASSERT_TRUE(CFeatureSelect::insert_into_cache({}, "00aa"));
  std::vector<FR_Face> got;
  EXPECT_TRUE(CFeatureSelect::query_from_cache(got, "00aa"));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 0);

  ASSERT_TRUE(CFeatureSelect::insert_into_cache({Face(5, 1, 0)}, "00bb"));
  ASSERT_TRUE(CFeatureSelect::g_feature_cache.DeleteDB());
  EXPECT_FALSE(CFeatureSelect::query_from_cache(got, "00aa"));
  EXPECT_FALSE(CFeatureSelect::query_from_cache(got, "00bb"));
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 0);
}

// A list of more faces than any photo holds is a miss, read no further
// than one face past the most; the file stored again replaces it.
TEST_F(FeatureCacheTest, ListLongerThanAnyPhotoHoldsIsAMiss) {
  const size_t most = static_cast<size_t>(CFeatureSelect::kMostFaces);
  ASSERT_TRUE(CFeatureSelect::insert_into_cache(std::vector<FR_Face>(most, Face(1, 1, 0)), "00ee"));
  std::vector<FR_Face> got;
  EXPECT_TRUE(CFeatureSelect::query_from_cache(got, "00ee"));
  EXPECT_EQ(got.size(), most);

  ASSERT_EQ(Run("INSERT INTO FC_face (file_id, face_x) SELECT id, 1 FROM FC_file WHERE file_hash='00ee'"), 0);
  got.clear();
  EXPECT_FALSE(CFeatureSelect::query_from_cache(got, "00ee"));
  EXPECT_TRUE(got.empty());

  ASSERT_TRUE(CFeatureSelect::insert_into_cache({Face(2, 1, 0)}, "00ee"));
  ASSERT_TRUE(CFeatureSelect::query_from_cache(got, "00ee"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].x, 2);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 1);
}

// A face insert that fails leaves nothing of the file behind.
TEST_F(FeatureCacheTest, FailedFaceInsertCachesNothing) {
  ASSERT_EQ(Run("CREATE TRIGGER fail_second_face BEFORE INSERT ON FC_face "
                "WHEN (SELECT COUNT(*) FROM FC_face) >= 1 BEGIN SELECT RAISE(ABORT, 'full'); END"),
            0);
  EXPECT_FALSE(CFeatureSelect::insert_into_cache({Face(1, 1, 0), Face(2, 1, 0)}, "00cc"));
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 0);
  std::vector<FR_Face> got;
  EXPECT_FALSE(CFeatureSelect::query_from_cache(got, "00cc"));
  // The connection is usable afterwards.
  EXPECT_TRUE(CFeatureSelect::insert_into_cache({Face(1, 1, 0)}, "00dd"));
  EXPECT_TRUE(CFeatureSelect::query_from_cache(got, "00dd"));
  EXPECT_EQ(got.size(), 1u);
}

// Stores under a size limit (the cache file may not grow, in a child
// process, the signal ignored): a store that fits is found whole, one that
// does not fails and is never found, whatever part of it reached the file
// (the cache keeps no journal).
TEST_F(FeatureCacheTest, StoreCutShortByTheFileSizeIsNeverAHit) {
  VX_SKIP_UNDER_TSAN();
  const std::string file = Folder() + "/SV-cache.fdb";
  const struct {
    int faces;
    bool fits;
  } cases[] = {{1, true}, {2000, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    const std::string hash = "00f" + std::to_string(c.faces);
    const rlim_t limit = std::filesystem::file_size(file);
    const vxtest::BoundedResult stored = vxtest::RunBounded(
        [&]() -> int64_t {
          signal(SIGXFSZ, SIG_IGN);
          const rlimit size{limit, limit};
          if (setrlimit(RLIMIT_FSIZE, &size) != 0) return -1;
          // A small page cache spills the store's pages to the file before
          // it ends, as a large store would.
          if (Run("PRAGMA cache_size = 4") != 0) return -1;
          std::vector<FR_Face> list;
          for (int i = 0; i < c.faces; ++i) list.push_back(Face(i, 2, i));
          const bool inserted = CFeatureSelect::insert_into_cache(list, hash);
          std::vector<FR_Face> got;
          const bool hit = CFeatureSelect::query_from_cache(got, hash);
          // Stored 1, found 2, the faces found times 4.
          return (inserted ? 1 : 0) + (hit ? 2 : 0) + 4 * int64_t(got.size());
        },
        vxtest::MemoryBound(int64_t{256} << 20), 60);
    ASSERT_TRUE(stored.finished) << stored.signal;
    EXPECT_EQ(stored.value, c.fits ? 3 + 4 * c.faces : 0);
    std::vector<FR_Face> got;
    EXPECT_EQ(CFeatureSelect::query_from_cache(got, hash), c.fits);
    EXPECT_EQ(got.size(), c.fits ? size_t(c.faces) : 0u);
  }
}

// Two threads storing and reading their own files through the one cache.
TEST_F(FeatureCacheTest, TwoThreadsShareTheCache) {
  auto work = [](int base, int& hits) {
    for (int i = 0; i < 20; ++i) {
      const std::string hash = std::to_string(base + i);
      std::vector<FR_Face> faces(static_cast<size_t>(i % 3), Face(base + i, 2, i));
      if (!CFeatureSelect::insert_into_cache(faces, hash)) continue;
      std::vector<FR_Face> got;
      if (CFeatureSelect::query_from_cache(got, hash) && got.size() == faces.size() &&
          (got.empty() || got[0].x == base + i)) {
        ++hits;
      }
    }
  };
  int hitsA = 0, hitsB = 0;
  std::thread a(work, 1000, std::ref(hitsA));
  std::thread b(work, 2000, std::ref(hitsB));
  a.join();
  b.join();
  EXPECT_EQ(hitsA, 20);
  EXPECT_EQ(hitsB, 20);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 40);
}

}  // namespace featurecachetest
