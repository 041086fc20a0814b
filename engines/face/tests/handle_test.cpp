// The database handle: its set-up steps against a subclass that counts its
// calls, its location fields, and its lock shared by threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "face/base/SQ3BaseDB.h"

using namespace face;

namespace {

// A handle whose schema is one table, counting its calls.
class CountingDB : public CSQ3BaseDB {
 public:
  explicit CountingDB(const std::string& folder, bool failCreate = false) : failCreate_(failCreate) {
    ok = SetDBLocation(folder.c_str(), "test.fdb");
  }
  bool IsEmptyDB(bool& isEmpty) override {
    ++emptyChecks;
    CppSQLite3DB* db = AcquireDB();
    if (!db) return false;
    int count = -1;
    const bool done = db->execScalar(count, "SELECT COUNT(*) FROM sqlite_master") == 0;
    ReleaseDB(&db);
    if (done) isEmpty = count == 0;
    return done;
  }
  bool CreateDB() override {
    ++creates;
    if (failCreate_) return false;
    CppSQLite3DB* db = AcquireDB();
    if (!db) return false;
    const bool done = db->execDML("CREATE TABLE items(id INTEGER PRIMARY KEY, n INTEGER)") == 0;
    ReleaseDB(&db);
    return done;
  }
  void DropDB() override {}
  bool DeleteDB() override { return true; }

  bool ok = false;
  int emptyChecks = 0;
  int creates = 0;

 private:
  bool failCreate_;
};

}  // namespace

using HandleTest = TempFolderTest;

TEST_F(HandleTest, CreatesTheSchemaOfAnEmptyFileOnly) {
  {
    CountingDB db(folder_);
    ASSERT_TRUE(db.ok);
    EXPECT_EQ(std::string(db.DBPath()), folder_ + "/test.fdb");
    EXPECT_EQ(db.AcquireDB(), nullptr);
    ASSERT_TRUE(db.InitDB());
    EXPECT_TRUE(db.IsReady());
    EXPECT_EQ(db.emptyChecks, 1);
    EXPECT_EQ(db.creates, 1);
    // Ready: no second open, no second check.
    EXPECT_TRUE(db.InitDB());
    EXPECT_EQ(db.emptyChecks, 1);
  }
  CountingDB again(folder_ + "/");
  EXPECT_EQ(std::string(again.DBPath()), folder_ + "/test.fdb");
  ASSERT_TRUE(again.InitDB());
  EXPECT_EQ(again.emptyChecks, 1);
  EXPECT_EQ(again.creates, 0);
  CppSQLite3DB* db = again.AcquireDB();
  ASSERT_NE(db, nullptr);
  bool exists = false;
  EXPECT_EQ(db->tableExists(exists, "items"), 0);
  EXPECT_TRUE(exists);
  again.ReleaseDB(&db);
  EXPECT_EQ(db, nullptr);
}

TEST_F(HandleTest, StaysNotReadyWhenTheFileOrSchemaFails) {
  CountingDB missing(folder_ + "/no-such-folder");
  ASSERT_TRUE(missing.ok);
  EXPECT_FALSE(missing.InitDB());
  EXPECT_EQ(missing.emptyChecks, 0);
  CppSQLite3DB* db = missing.AcquireDB();
  EXPECT_EQ(db, nullptr);
  // Releasing what was not acquired only clears the variable.
  CppSQLite3DB other;
  db = &other;
  missing.ReleaseDB(&db);
  EXPECT_EQ(db, nullptr);

  CountingDB failing(folder_, true);
  EXPECT_FALSE(failing.InitDB());
  EXPECT_EQ(failing.creates, 1);
  EXPECT_FALSE(failing.IsReady());
  EXPECT_EQ(failing.AcquireDB(), nullptr);
}

TEST_F(HandleTest, RefusesALocationLongerThanItsFields) {
  const std::string longFolder(1024, 'a');
  CountingDB tooLong("/" + longFolder);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_STREQ(tooLong.DBFolder(), "");
  EXPECT_STREQ(tooLong.DBPath(), "");
  // A folder that fits but whose path would not.
  CountingDB pathTooLong(std::string(1020, 'b'));
  EXPECT_FALSE(pathTooLong.ok);
  EXPECT_STREQ(pathTooLong.DBPath(), "");
  CountingDB fits(std::string(1014, 'c'));
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(std::string(fits.DBPath()).size(), 1023u);
}

TEST_F(HandleTest, AcquireWaitsForTheHolderToRelease) {
  CountingDB handle(folder_);
  ASSERT_TRUE(handle.InitDB());
  CppSQLite3DB* held = handle.AcquireDB();
  ASSERT_NE(held, nullptr);
  std::atomic<bool> started{false}, acquired{false};
  std::thread other([&] {
    started = true;
    CppSQLite3DB* db = handle.AcquireDB();
    acquired = true;
    handle.ReleaseDB(&db);
  });
  while (!started) std::this_thread::yield();
  // However long it is given, the other thread cannot pass the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  handle.ReleaseDB(&held);
  other.join();
  EXPECT_TRUE(acquired);
}

TEST_F(HandleTest, SerialisesEveryUseOfTheConnection) {
  CountingDB handle(folder_);
  ASSERT_TRUE(handle.InitDB());
  {
    CppSQLite3DB* db = handle.AcquireDB();
    ASSERT_EQ(db->execDML("PRAGMA synchronous=OFF"), 0);
    handle.ReleaseDB(&db);
  }
  // Plain counters touched only while the connection is held: a race on them
  // (seen by ThreadSanitizer) or a lost update means the lock failed.
  int inside = 0, total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        CppSQLite3DB* db = handle.AcquireDB();
        EXPECT_EQ(++inside, 1);
        ++total;
        EXPECT_EQ(db->execDML("INSERT INTO items(n) VALUES(1)"), 0);
        --inside;
        handle.ReleaseDB(&db);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(total, 200);
  CppSQLite3DB* db = handle.AcquireDB();
  int rows = 0;
  EXPECT_EQ(db->execScalar(rows, "SELECT COUNT(*) FROM items"), 0);
  handle.ReleaseDB(&db);
  EXPECT_EQ(rows, 200);
}

// The scope guard gives the connection back on every path; left by an
// exception, it rolls back the transaction its holder began (a transaction
// left open would fail every later BEGIN), and a normal end leaves one.
TEST_F(HandleTest, TheGuardRollsBackWhatAnExceptionLeftOpen) {
  CountingDB handle(folder_);
  ASSERT_TRUE(handle.InitDB());
  try {
    HeldDB db(handle);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->execDML("BEGIN TRANSACTION"), 0);
    ASSERT_EQ(db->execDML("INSERT INTO items (n) VALUES (1)"), 0);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  {
    HeldDB db(handle);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->inTransaction());
    int count = -1;
    EXPECT_EQ(db->execScalar(count, "SELECT COUNT(*) FROM items"), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db->execDML("BEGIN TRANSACTION"), 0);
  }
  HeldDB db(handle);
  EXPECT_TRUE(db->inTransaction());
  EXPECT_EQ(db->execDML("END TRANSACTION"), 0);
}
