// The reader/writer gate, local ids taken by many threads at once, and
// committed work surviving a killed writer.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBTaskCore.h"
#include "DbTestUtil.h"
#include "tinydb/VxRWGate.h"
#include "tinydb/VxTinyView.h"

using namespace dbtest;
using namespace std::chrono_literals;

namespace {

// Waits (a bounded time) until `done` holds.
template <typename F>
bool Eventually(F done) {
  // The wait is at least two seconds in 1 ms steps before it gives up, so a stuck gate gives a
  // failed check instead of an endless loop. The last call after the loop counts a condition that
  // came true during the final sleep.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

}  // namespace

TEST(CatalogueGate, FourReadersAtOnceAndAWriterClosesTheGateFirst) {
  VxRWGate gate;
  std::atomic<bool> release{false};
  std::atomic<int> inside{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      gate.ReadWait();
      ++inside;
      while (!release) std::this_thread::sleep_for(1ms);
      --inside;
      gate.ReadSignal();
    });
  }
  ASSERT_TRUE(Eventually([&] { return inside == 4; }));
  std::atomic<bool> fifthIn{false};
  std::thread fifth([&] {
    gate.ReadWait();
    fifthIn = true;
    gate.ReadSignal();
  });
  // That a thread stays blocked cannot be polled for, so the fifth reader gets 30 ms in which it
  // could wrongly enter.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(fifthIn) << "no more than four readers";

  std::atomic<bool> writing{false}, writerDone{false};
  // Both samples start at values that fail the expectations below, so these pass only if the
  // writer has really run and stored its own.
  std::atomic<int> insideWhenWriting{-1};
  std::atomic<bool> fifthInWhenWriting{true};
  std::thread writer([&] {
    gate.WriteWait();
    writing = true;
    insideWhenWriting = inside.load();
    // The writer lingers so that a reader let in too early has time to show, and samples before
    // WriteSignal, after which the fifth reader may rightly enter.
    std::this_thread::sleep_for(20ms);
    fifthInWhenWriting = fifthIn.load();
    writing = false;
    gate.WriteSignal();
    writerDone = true;
  });
  // The gate is already closed while the four readers are still inside; the writer's turn starts
  // only when the last of them leaves.
  ASSERT_TRUE(Eventually([&] { return gate.closed(); }));
  EXPECT_FALSE(writing) << "the writer waits for the readers inside";
  release = true;
  for (auto& t : readers) t.join();
  writer.join();
  fifth.join();
  EXPECT_EQ(insideWhenWriting, 0);
  EXPECT_FALSE(fifthInWhenWriting) << "a reader arriving after the writer waits for it";
  EXPECT_TRUE(fifthIn);
  EXPECT_EQ(gate.readers(), 0);
  EXPECT_FALSE(gate.closed());
}

TEST(CatalogueGate, TheWriterMayReadAndWriteAgainWithinItsTurn) {
  VxRWGate gate;
  gate.WriteWait();
  // These calls come from the thread that holds the turn. A gate that did not recognise its holder
  // would block here for good.
  gate.ReadWait();
  gate.WriteWait();
  gate.WriteSignal();
  gate.ReadSignal();
  std::atomic<bool> readerIn{false};
  std::thread reader([&] {
    gate.ReadWait();
    readerIn = true;
    gate.ReadSignal();
  });
  // The inner WriteSignal must not have ended the turn: two WriteWait calls need two WriteSignal
  // calls, and the reader gets in only after the second.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(readerIn) << "still the writer's turn";
  gate.WriteSignal();
  reader.join();
  EXPECT_TRUE(readerIn);
  EXPECT_EQ(gate.readers(), 0);
}

TEST(CatalogueGate, TheQuickCheckTakesNoTurn) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.BeginWriteOperation(), S_OK);
  constexpr HRESULT kNotYet = 1;
  std::atomic<HRESULT> checked{kNotYet};
  // The check runs on a thread of its own because the thread holding the write turn could pass the
  // gate anyway and would prove nothing.
  std::thread check([&] { checked = cat.db.QuickCheck(); });
  EXPECT_TRUE(Eventually([&] { return checked.load() != kNotYet; })) << "the check waited for the writer";
  // Ending the write also lets a check that did wait finish, so the join below returns even after
  // a failed expectation.
  EXPECT_EQ(cat.db.EndWriteOperation(false), S_OK);
  check.join();
  EXPECT_EQ(checked.load(), S_OK);
}

TEST(CatalogueGate, AReaderThatWaitedThroughAWriteGoesBeforeTheNextWriter) {
  VxRWGate gate;
  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* who) {
    std::lock_guard<std::mutex> lock(orderLock);
    order.emplace_back(who);
  };
  gate.WriteWait();
  std::thread reader([&] {
    gate.ReadWait();
    note("reader");
    gate.ReadSignal();
  });
  // The reader has to be counted as waiting before any writer starts; otherwise it might arrive
  // after them and the order would be chance.
  ASSERT_TRUE(Eventually([&] { return gate.waitingReaders() == 1; }));
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      gate.WriteWait();
      // The note is made inside the turn, so the list follows the order in which the gate let the
      // threads in.
      note("writer");
      gate.WriteSignal();
    });
  gate.WriteSignal();
  reader.join();
  for (auto& t : writers) t.join();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), "reader") << "a stream of writers would hold the reader out";
}

TEST(CatalogueLocalIds, SixteenThreadsNeverTakeTheSameId) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.BeginTransaction(), S_OK);  // the catalogue's own, open until sync
  const int kThreads = 16, kEach = 40;
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Taking the id, inserting the row and storing the counter form one write operation.
        // Without it two threads could read the same counter before either stored it.
        CVxWriteOperation op(&cat.db);
        const int32_t id = CDBTaskCore::getLocalID(&cat.db);
        const HRESULT hr = cat.db.WriteSQLCommand("INSERT INTO Tag (id_local, TagName, TagKind) VALUES (?, ?, 1)",
                                                  {VxSqlValue(id), VxSqlValue(std::to_wstring(t))});
        CDBTaskCore::updateLastLocalID(&cat.db, id);
        if (op.Apply() != S_OK || hr != S_OK) ++failures;
        // The outer vector has its full size before the threads start and each thread appends only
        // to its own element, so no lock is needed.
        taken[t].push_back(id);
        // Readers and value-table writers in between.
        IVxTinyView* view = cat.db.QueryIVxTinyView();
        view->ApplyReadSQLCommand("SELECT count(*) AS n FROM Tag", VxSqlArgs());
        view->Release();
        // i % 5 gives the texts "lens 0" to "lens 4" in every thread, so the table must end with
        // five rows however often each is asked for.
        CDBTaskCore::updateRefTable(&cat.db, L"ExifLens", L"lens " + std::to_wstring(i % 5));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(cat.db.EndTransaction(), S_OK);
  EXPECT_EQ(failures, 0);
  std::set<int32_t> all;
  for (const auto& ids : taken) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "every id once";
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  EXPECT_EQ(plain.Query("SELECT count(*), count(DISTINCT Value) FROM ExifLens"), (Rows{{"5", "5"}}));
  // The counter starts at 1 and moves on by one for each Tag row and each new lens: 1 + 16 * 40 +
  // 5 = 646.
  EXPECT_EQ(plain.Query("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0][0],
            std::to_string(1 + kThreads * kEach + 5));
}

TEST(CatalogueDurability, WhatASyncCommittedSurvivesAKill) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // The database is closed before the fork because an SQLite connection must not be carried into a
  // child process; the child opens its own.
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(reports[0]);
    CVxTinyDB db;
    // _exit ends the child without running the exit handlers and test code inherited from the
    // parent.
    if (db.OpenDatabase(Wide(cat.path).c_str()) != S_OK || db.BeginTransaction() != S_OK) _exit(2);
    for (int32_t i = 1;; ++i) {
      db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(std::to_wstring(i))});
      if (i % 50 == 0) {
        // A sync: what it commits is reported only once it is committed.
        if (db.EndTransaction() != S_OK || db.BeginTransaction() != S_OK) _exit(3);
        if (write(reports[1], &i, sizeof i) != sizeof i) _exit(4);
      }
    }
  }
  // While the parent kept its own copy of the write end, the reads after the kill would never see
  // the end of the pipe.
  close(reports[1]);
  int32_t committed = 0, report = 0;
  // Reports come at 50, 100 and so on, so six of them bring committed to 300, the least the
  // assertion below accepts.
  for (int n = 0; n < 6 && read(reports[0], &report, sizeof report) == sizeof report; ++n) committed = report;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Reports written before the kill but not read yet count too.
  while (read(reports[0], &report, sizeof report) == sizeof report) committed = report;
  close(reports[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended early: " << WEXITSTATUS(status);
  ASSERT_GE(committed, 300);

  CVxTinyDB db;
  ASSERT_EQ(db.OpenDatabase(Wide(cat.path).c_str()), S_OK);
  EXPECT_EQ(db.QuickCheck(), S_OK);
  db.CloseDatabase();
  Plain plain(cat.path);
  const int stored = std::stoi(plain.Query("SELECT count(*) FROM Tag")[0][0]);
  // There may be more rows than reported, since the kill can fall between a commit and its report.
  // The count is still a multiple of 50, because each commit holds one whole batch.
  EXPECT_GE(stored, committed);
  EXPECT_EQ(stored % 50, 0) << "nothing of an unsynced run survives";
}
