// The process's feature cache opened in a fresh folder under the test
// temporary folder, for a whole test suite, and its row counts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "face/features/FeatureSelect.h"

namespace cachefolder {

// The folder made and the cache opened in it; empty when either failed.
inline std::string OpenCacheInNewFolder(const char* prefix) {
  std::string pattern = testing::TempDir() + "/" + prefix + "_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  if (!face::CFeatureSelect::g_feature_cache.InitDataBase(pattern.c_str())) return {};
  return pattern;
}

inline void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The rows of a table of the cache, on its own connection; -1 when closed.
inline int CacheRows(const char* table) {
  face::CppSQLite3DB* db = face::CFeatureSelect::g_feature_cache.AcquireDB();
  if (!db) return -1;
  int count = -1;
  db->execScalar(count, (std::string("SELECT COUNT(*) FROM ") + table).c_str());
  face::CFeatureSelect::g_feature_cache.ReleaseDB(&db);
  return count;
}

// A suite whose tests share one cache folder (`Folder()`), opened before its
// first test and removed after its last; each test starts with the cache
// emptied.
class CacheSuite : public testing::Test {
 protected:
  static void OpenFolder(const char* prefix) {
    folder_ = OpenCacheInNewFolder(prefix);
    ASSERT_FALSE(folder_.empty());
  }
  static void TearDownTestSuite() {
    RemoveFolder(folder_);
    folder_.clear();
  }
  void SetUp() override { ASSERT_TRUE(face::CFeatureSelect::g_feature_cache.DeleteDB()); }
  static const std::string& Folder() { return folder_; }

 private:
  inline static std::string folder_;
};

}  // namespace cachefolder
