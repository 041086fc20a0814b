// The probe's seams in an embedded interpreter: the disk-space answer from a
// given file-system record, a walk stopped before its first entry, and the
// object destroyed while its walk runs.
#include <Python.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "Interpreter.h"
#include "LogLines.h"
#include "PySystemProbe.h"

namespace {

using retouch_module_test::Eval;

// A list and a callable that appends its arguments to it.
struct Recorder {
  Recorder() {
    PyObject* pair = Eval("(lambda ev: (ev, lambda *a: ev.append(a)))([])");
    list = PyTuple_GetItem(pair, 0);
    callable = PyTuple_GetItem(pair, 1);
    Py_INCREF(list);
    Py_INCREF(callable);
    Py_DECREF(pair);
  }
  ~Recorder() {
    Py_XDECREF(list);
    Py_XDECREF(callable);
  }
  std::string Text() {
    PyObject* repr = PyObject_Repr(list);
    std::string text = PyUnicode_AsUTF8(repr);
    Py_DECREF(repr);
    return text;
  }
  PyObject* list = nullptr;
  PyObject* callable = nullptr;
};

int TenGibibytes(const char*, struct statvfs* out) {
  *out = {};
  out->f_frsize = 4096;
  out->f_bavail = 10737418240ull / 4096;
  return 0;
}

std::filesystem::path TempTree(const std::string& name) {
  auto root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

TEST(SystemProbe, DiskSpaceInMebibytesAndItsError) {
  PySystemProbe probe;
  systemprobe::SetStatvfsForTest(TenGibibytes);
  PyObject* answer = probe.GetAvailableDiskSpaceMB(L"/anywhere");
  systemprobe::SetStatvfsForTest(nullptr);
  ASSERT_TRUE(answer && PyLong_Check(answer));
  EXPECT_EQ(PyLong_AsLong(answer), 10240);
  Py_DECREF(answer);

  LogLines log;
  answer = probe.GetAvailableDiskSpaceMB(L"/no/such/folder");
  EXPECT_EQ(answer, Py_None);
  Py_XDECREF(answer);
  EXPECT_EQ(log.Count("[GetAvailableDiskSpaceMB] attributesOfFileSystemForPath error. error = No such file or directory"), 1);
}

TEST(SystemProbe, StopBeforeTheFirstEntry) {
  auto root = TempTree("probe-stop");
  std::filesystem::create_directories(root / "A" / "B");
  Recorder events;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, released = false;
  systemprobe::SetWalkStartHookForTest([&] {
    std::unique_lock<std::mutex> lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  {
    PySystemProbe probe;
    probe.SetSystemProbeCallback(events.callable);
    ASSERT_EQ(probe.ParseFolderList(root.wstring().c_str()), 1);
    {
      PyAutoUnlock unlock;
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return started; });
    }
    probe.StopParseFolderThread();
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
    // The destructor joins the walk.
  }
  systemprobe::SetWalkStartHookForTest(nullptr);
  EXPECT_EQ(events.Text(), "[('Parse_Folder_Complete',)]");
  std::filesystem::remove_all(root);
}

// Ends a walk thread only once it had the interpreter lock again, as a
// thread's last step that needs it does; tells first that the thread is
// ending (its walk is done).
struct NeedsTheLockAtExit {
  std::mutex* mutex = nullptr;
  std::condition_variable* changed = nullptr;
  bool* ending = nullptr;
  ~NeedsTheLockAtExit() {
    {
      std::lock_guard<std::mutex> lock(*mutex);
      *ending = true;
    }
    changed->notify_all();
    const PyGILState_STATE state = PyGILState_Ensure();
    PyGILState_Release(state);
  }
};

TEST(SystemProbe, FinishedWalkJoinedWithTheLockGivenUp) {
  auto root = TempTree("probe-join");
  std::mutex mutex;
  std::condition_variable changed;
  bool ending = false;
  systemprobe::SetWalkStartHookForTest([&] {
    static thread_local NeedsTheLockAtExit atExit;
    atExit.mutex = &mutex;
    atExit.changed = &changed;
    atExit.ending = &ending;
  });
  PySystemProbe probe;
  ASSERT_EQ(probe.ParseFolderList(root.wstring().c_str()), 1);
  {
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ending; });
  }
  systemprobe::SetWalkStartHookForTest(nullptr);
  // The finished walk is joined here, while it waits for the lock this
  // thread holds.
  EXPECT_EQ(probe.ParseFolderList(root.wstring().c_str()), 1);
  std::filesystem::remove_all(root);
}

TEST(SystemProbe, DestroyedWhileItsWalkRuns) {
  auto root = TempTree("probe-destroy");
  for (int i = 0; i < 2000; ++i) std::filesystem::create_directories(root / std::to_string(i % 40) / std::to_string(i));
  Recorder events;
  const Py_ssize_t before = Py_REFCNT(events.callable);
  {
    PySystemProbe probe;
    probe.SetSystemProbeCallback(events.callable);
    EXPECT_EQ(Py_REFCNT(events.callable), before + 1);
    ASSERT_EQ(probe.ParseFolderList(root.wstring().c_str()), 1);
  }
  EXPECT_EQ(Py_REFCNT(events.callable), before);  // the callable was dropped
  // The walk stopped early or not; it ended with its complete event.
  PyObject* last = PyList_GetItem(events.list, PyList_Size(events.list) - 1);
  ASSERT_TRUE(last);
  EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GetItem(last, 0)), "Parse_Folder_Complete");
  std::filesystem::remove_all(root);
}

TEST(SystemProbe, WalkOrderAndLinks) {
  auto root = TempTree("probe-order");
  std::filesystem::create_directories(root / "b" / "a");
  std::filesystem::create_directories(root / "B");
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directory_symlink(root / "b", root / "ab");
  std::filesystem::create_symlink(root / "missing", root / "dangling");
  std::string seen;
  systemprobe::WalkFolders(root.string() + "/", [] { return false; },
                           [&](const std::string& relative) { seen += relative + ";"; });
  EXPECT_EQ(seen, "B;a;ab;b;b/a;");
  std::filesystem::remove_all(root);
}

}  // namespace
