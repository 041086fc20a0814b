// The catalogue's threads as scripts drive them, with an embedded
// interpreter: script threads calling one store at once, answers delivered
// to a script callable on the workers, a store destroyed while answers are
// still queued, and stores of one process opening one catalogue side by
// side. Run under the thread sanitizer with the other threaded tests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interpreter.h"
#include "ScriptThreads.h"
#include "catalogue/PyCatalogStore.h"

namespace {

using retouch_module_test::Eval;
using vxtest::LetOthersRun;
using vxtest::ScriptThread;

// A catalogue path in a folder of its own, removed with the object.
class Folder {
 public:
  Folder() {
    const char* root = getenv("TEST_TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/catalogue-threads-XXXXXX";
    // mkdtemp makes only the last folder of the pattern, so the parent is created first. It then
    // replaces the X characters inside pattern itself, which is why pattern is a writable string
    // and is read again afterwards.
    std::filesystem::create_directories(pattern.substr(0, pattern.rfind('/')));
    m_path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() { std::filesystem::remove_all(m_path); }
  std::wstring Catalogue() const { return std::filesystem::path(m_path + "/Catalog.db").wstring(); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Uses up the reference it is given, so a store call can be passed straight in. Null or a non-int
// gives -1, which the tests tell apart from a real id by asking for more than 0.
long AsLong(PyObject* value) {
  const long n = value && PyLong_Check(value) ? PyLong_AsLong(value) : -1;
  Py_XDECREF(value);
  return n;
}

// Also uses up its reference; -1 stands for null or something other than a list, so it fails a
// check for at least one item.
Py_ssize_t Length(PyObject* value) {
  const Py_ssize_t n = value && PyList_Check(value) ? PyList_Size(value) : -1;
  Py_XDECREF(value);
  return n;
}

// Whether `list` holds `count` items within a minute, the interpreter lock
// given up between the looks.
bool Reaches(PyObject* list, Py_ssize_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The length is looked at before the clock, so a list that is already long enough passes even
  // after the deadline.
  while (PyList_Size(list) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    LetOthersRun();
  }
  return true;
}

TEST(CatalogueThreads, ScriptThreadsCallOneStoreAtOnce) {
  Folder folder;
  std::wstring path = folder.Catalogue();
  auto* store = new PyCatalogStore(4, false);
  ASSERT_EQ(store->CreateDB(path.data(), 0), 1);
  constexpr int kThreads = 8, kEach = 25;
  // Each thread writes only its own slots, t * kEach + i, so thread 3 at step 4 fills slot 79 and
  // no lock is needed. The initial -1 marks a slot that was never filled.
  std::vector<long> ids(kThreads * kEach, -1);
  std::atomic<int> badReads{0};
  // The interpreter lock is given up until the joins are done, because the script threads need it
  // to make progress. The macro also opens a block, so the vector lives only up to
  // Py_END_ALLOW_THREADS.
  Py_BEGIN_ALLOW_THREADS std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ScriptThread script;
      for (int i = 0; i < kEach; ++i) {
        std::wstring name = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
        ids[t * kEach + i] = AsLong(store->CreateImageTag(name.data(), 1, 1));
        // The thread has just created a tag itself, so a list with no items, or no list at all,
        // counts as a bad read.
        if (Length(store->GetAllTextTag()) < 1) ++badReads;
      }
    });
  for (std::thread& thread : threads) thread.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(badReads.load(), 0);
  // A repeated id would shrink the set below the 200 slots, and the minimum on the next line rules
  // out a leftover -1.
  EXPECT_EQ(std::set<long>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_GT(*std::min_element(ids.begin(), ids.end()), 0);
  EXPECT_EQ(Length(store->GetAllTextTag()), kThreads * kEach);
  EXPECT_EQ(store->CloseDB(), 1);
  delete store;
}

TEST(CatalogueThreads, AnswersReachTheCallableFromTheWorkers) {
  Folder folder;
  std::wstring path = folder.Catalogue();
  auto* store = new PyCatalogStore(4, false);
  ASSERT_EQ(store->CreateDB(path.data(), 0), 1);
  // Gives a list together with a callable that appends its second argument. That is the number
  // passed first to AsyncGetImagesOrderByAccessTime, so the list records which requests were
  // answered.
  PyObject* pair = Eval("(lambda seen: (seen, lambda event, first, second, answer: seen.append(first)))([])");
  ASSERT_NE(pair, nullptr);
  // A borrowed reference: the list lives as long as pair does, and pair is therefore released only
  // at the end of the test.
  PyObject* seen = PyTuple_GetItem(pair, 0);
  store->SetPyCallback(PyTuple_GetItem(pair, 1));
  constexpr int kAsked = 100;
  // Two script threads ask at once; the answers come on the workers.
  Py_BEGIN_ALLOW_THREADS std::thread other([&] {
    ScriptThread script;
    for (int i = kAsked / 2; i < kAsked; ++i) store->AsyncGetImagesOrderByAccessTime(i, 0);
  });
  {
    // Takes the interpreter lock back for this block only. It has to be free again before
    // other.join(), or the other thread could not finish its calls.
    ScriptThread script;
    for (int i = 0; i < kAsked / 2; ++i) store->AsyncGetImagesOrderByAccessTime(i, 0);
  }
  other.join();
  Py_END_ALLOW_THREADS
  ASSERT_TRUE(Reaches(seen, kAsked));
  // The list's length alone would not show one answer arriving twice in place of another. With
  // contexts 0 to 99, a set of 100 means that none is missing.
  std::set<long> contexts;
  for (Py_ssize_t i = 0; i < PyList_Size(seen); ++i) contexts.insert(PyLong_AsLong(PyList_GetItem(seen, i)));
  EXPECT_EQ(contexts.size(), static_cast<size_t>(kAsked));
  delete store;
  Py_DECREF(pair);
}

TEST(CatalogueThreads, DestroyedWhileAnswersAreQueued) {
  Folder folder;
  std::wstring path = folder.Catalogue();
  PyObject* pair = Eval("(lambda seen: (seen, lambda *answer: seen.append(answer[1])))([])");
  ASSERT_NE(pair, nullptr);
  for (int round = 0; round < 3; ++round) {
    auto* store = new PyCatalogStore(4, false);
    // Only round 0 creates the catalogue. In later rounds the file is already there, CreateDB is
    // expected to answer 0, and OpenDB opens it instead.
    ASSERT_EQ(store->CreateDB(path.data(), 0), round == 0 ? 1 : 0);
    if (round > 0) {
      ASSERT_EQ(store->OpenDB(path.data()), 1);
    }
    store->SetPyCallback(PyTuple_GetItem(pair, 1));
    for (int i = 0; i < 200; ++i) store->AsyncGetImagesOrderByAccessTime(i, round);
    std::wstring name = L"kept" + std::to_wstring(round);
    // Waits for a real id while the 200 requests may still be queued, so the tag is known to be
    // written before the store is deleted.
    EXPECT_GT(AsLong(store->CreateImageTag(name.data(), 1, 1)), 0);
    delete store;  // the queued answers are delivered or dropped, the write kept
  }
  auto* store = new PyCatalogStore(1, false);
  ASSERT_EQ(store->OpenDB(path.data()), 1);
  // One tag from each of the three rounds, read through a fresh store, shows that the writes
  // outlived the deletions.
  EXPECT_EQ(Length(store->GetAllTextTag()), 3);
  delete store;
  Py_DECREF(pair);
}

TEST(CatalogueThreads, DestroyOnThreeThreadsAtOnceRunsOnce) {
  Folder folder;
  std::wstring path = folder.Catalogue();
  for (int round = 0; round < 10; ++round) {
    auto* store = new PyCatalogStore(2, false);
    ASSERT_EQ(round == 0 ? store->CreateDB(path.data(), 0) : store->OpenDB(path.data()), 1);
    std::wstring name = L"kept" + std::to_wstring(round);
    EXPECT_GT(AsLong(store->CreateImageTag(name.data(), 1, 1)), 0);
    std::atomic<int> ready{0}, answered{0};
    Py_BEGIN_ALLOW_THREADS std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&] {
        ScriptThread script;
        // A starting gate: each thread counts itself in and waits for the other two, giving up the
        // interpreter lock meanwhile so that they can arrive. The Destroy calls then come as close
        // together as possible.
        ++ready;
        while (ready.load() < 3) LetOthersRun();
        // The results are added up, so three callers that each get 1 make the 3 expected below,
        // whichever of them did the work.
        answered += store->Destroy();
      });
    for (std::thread& thread : threads) thread.join();
    Py_END_ALLOW_THREADS
    EXPECT_EQ(answered.load(), 3);
    // A destroyed store is still an object that can be called, and it answers 0 until it is
    // deleted.
    EXPECT_EQ(store->Sync(), 0);
    delete store;
  }
  auto* store = new PyCatalogStore(1, false);
  ASSERT_EQ(store->OpenDB(path.data()), 1);
  EXPECT_EQ(Length(store->GetAllTextTag()), 10);
  delete store;
}

TEST(CatalogueThreads, StoresOfOneProcessOpenOneCatalogueSideBySide) {
  Folder folder;
  std::wstring path = folder.Catalogue();
  {
    // The catalogue is made and closed before the threads start, so they only ever open an
    // existing file.
    PyCatalogStore maker(1, false);
    ASSERT_EQ(maker.CreateDB(path.data(), 0), 1);
    ASSERT_EQ(maker.CloseDB(), 1);
  }
  std::atomic<int> refused{0};
  Py_BEGIN_ALLOW_THREADS std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      ScriptThread script;
      for (int i = 0; i < 10; ++i) {
        // OpenDB takes a writable pointer, so each pass hands over a copy of its own instead of
        // sharing path between threads.
        std::wstring mine = path;
        auto* store = new PyCatalogStore(2, false);
        if (store->OpenDB(mine.data()) != 1) ++refused;
        // Only the read and the release of its reference matter here; the length is ignored, as no
        // tags were created.
        Length(store->GetAllTextTag());
        store->CloseDB();
        delete store;
      }
    });
  for (std::thread& thread : threads) thread.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(refused.load(), 0);
  // The last close of the process let the catalogue go: a lock of another
  // descriptor of the file is granted at once.
  const int fd = open((folder.Path() + "/Catalog.db").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description, so a lock still held through another open of
  // this file would conflict even within one process. LOCK_NB turns such a conflict into -1
  // instead of a wait.
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Catalog.db.lock"));
}

}  // namespace
