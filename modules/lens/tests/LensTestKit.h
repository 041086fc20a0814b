// What the lens tests share: text fields, a plain SQLite read of a database
// file, and the staged plug-in opened with its two interfaces.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "lens/LensProfileInterfaces.h"
#include "TestHarness.h"

namespace lenstest {

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

template <size_t N>
void Set(WCHAR (&field)[N], const std::wstring& text) {
  wcsncpy(field, text.c_str(), N - 1);
  field[N - 1] = 0;
}

// Each row of the query as its cells joined by "|" ("NULL" for SQL NULL),
// read through a connection of its own.
inline std::vector<std::string> Query(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

inline std::vector<std::string> Query(const std::wstring& path, const std::string& sql) {
  return Query(std::string(path.begin(), path.end()), sql);
}

inline tagLensProfile Profile(const std::wstring& id, const std::wstring& maker, double focal, double fnumber) {
  tagLensProfile profile;
  Set(profile.wstrProfileID, id);
  Set(profile.wstrLensMake, maker);
  profile.dFocalLength = focal;
  profile.dFNumber = fnumber;
  profile.dFocusDistance = 1;
  return profile;
}

typedef int32_t (*CreateFn)(void**);
typedef void* (*QueryFn)(const char*, void*);
typedef int32_t (*DeleteFn)(void**);

// The staged plug-in, one object per test, and a folder for its files.
class StagedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen((vxtest::AppDir() + "/Kernel/Photo/VxCameraLensProfile.so").c_str(), RTLD_LOCAL | RTLD_LAZY);
    ASSERT_NE(handle, nullptr) << dlerror();
    create = reinterpret_cast<CreateFn>(dlsym(handle, "CreateInstance"));
    query = reinterpret_cast<QueryFn>(dlsym(handle, "QueryInterface"));
    destroy = reinterpret_cast<DeleteFn>(dlsym(handle, "DeleteInstance"));
    ASSERT_TRUE(create && query && destroy);
    ASSERT_EQ(create(&instance), S_OK);
    lens = static_cast<ILensProfile*>(query("ILensProfile", instance));
    camera = static_cast<ICameraProfile*>(query("ICameraProfile", instance));
    ASSERT_TRUE(lens && camera);
  }
  void TearDown() override {
    if (destroy) destroy(&instance);
    if (handle) dlclose(handle);
  }

 public:
  // A new database with the given profiles, its transaction ended.
  std::wstring Database(const std::string& name, const std::vector<tagLensProfile>& profiles) {
    const std::wstring path = Wide(dir / name);
    EXPECT_EQ(lens->CreateLensProfileDB(path.c_str()), S_OK);
    for (const tagLensProfile& profile : profiles) EXPECT_EQ(lens->AddLensProfile(path.c_str(), profile), S_OK);
    EXPECT_EQ(lens->EndTransaction(path.c_str()), S_OK);
    return path;
  }

  vxtest::TempDir dir;
  void* handle = nullptr;
  CreateFn create = nullptr;
  QueryFn query = nullptr;
  DeleteFn destroy = nullptr;
  void* instance = nullptr;
  ILensProfile* lens = nullptr;
  ICameraProfile* camera = nullptr;
};

}  // namespace lenstest
