// The module's drive monitor over a fixture mount table, with an embedded
// interpreter: the events a pass raises, the one-pass query, the monitor's
// end on a stop and on the object's deletion, and starts and stops of
// several threads.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PyIngestBridge.h"
#include "engutil/tests/Bounded.h"
#include "platform/RemovableMedia.h"

namespace {

std::string g_table;
bool FixtureTable(std::string* text) {
  *text = g_table;
  return true;
}
// Device 8:17 is a partition of the removable disk.
bool FixtureRemovable(unsigned major, unsigned minor) { return major == 8 && minor == 17; }

// What a monitor's callable does besides recording, from the monitor's own
// thread.
PyIngestBridge* g_bridge = nullptr;
PyObject* Nothing(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* Stop(PyObject*, PyObject*) {
  g_bridge->StopMonitorDrive();
  Py_RETURN_NONE;
}
PyObject* Restart(PyObject*, PyObject*) {
  g_bridge->StopMonitorDrive();
  g_bridge->StartMonitorDrive();
  Py_RETURN_NONE;
}
// Another object, deleted by a callable of the first's monitor.
std::unique_ptr<PyIngestBridge> g_other;
std::atomic<bool> g_otherDeleted{false};
PyObject* DeleteOther(PyObject*, PyObject*) {
  g_other.reset();
  g_otherDeleted = true;
  Py_RETURN_NONE;
}
PyMethodDef g_deleteOther = {"delete_other", &DeleteOther, METH_NOARGS, nullptr};
PyMethodDef g_acts[] = {{"nothing", &Nothing, METH_NOARGS, nullptr},
                        {"stop", &Stop, METH_NOARGS, nullptr},
                        {"restart", &Restart, METH_NOARGS, nullptr}};

class DriveMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vxmonitorXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_dir = folder;
    mkdir((m_dir + "/CARD").c_str(), 0755);
    mkdir((m_dir + "/DISC").c_str(), 0755);
    vxvolumes::SetMountTableReader(&FixtureTable);
    vxvolumes::SetRemovableDeviceReader(&FixtureRemovable);
    g_table = "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    m_globals = PyDict_New();
    ASSERT_NE(Run("events = []"), nullptr);
    m_bridge.reset(new PyIngestBridge("none.so", "none.so"));
    PyObject* record = Eval("lambda *args: events.append(args)");
    m_bridge->SetCallback(record);
    Py_XDECREF(record);
  }
  void TearDown() override {
    m_bridge.reset();
    Py_XDECREF(m_globals);
    vxvolumes::SetMountTableReader(nullptr);
    vxvolumes::SetRemovableDeviceReader(nullptr);
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  PyObject* Run(const char* code) {
    PyObject* result = PyRun_String(code, Py_file_input, m_globals, m_globals);
    if (!result) PyErr_Print();
    Py_XDECREF(result);
    return result;
  }
  PyObject* Eval(const std::string& expression) {
    PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, m_globals, m_globals);
    if (!value) PyErr_Print();
    return value;
  }
  std::string Repr(PyObject* value) {
    PyObject* text = value ? PyObject_Repr(value) : nullptr;
    std::string out = text ? PyUnicode_AsUTF8(text) : "<error>";
    Py_XDECREF(text);
    return out;
  }
  std::string Events() {
    PyObject* events = Eval("events");
    const std::string out = Repr(events);
    Py_XDECREF(events);
    return out;
  }
  // Waits, with the interpreter lock given up, until `count` events came.
  // The bridge's callable records its event, then runs `act`.
  void CallbackActing(PyMethodDef* act) {
    PyObject* function = PyCFunction_New(act, nullptr);
    ASSERT_NE(function, nullptr);
    PyDict_SetItemString(m_globals, "act", function);
    Py_DECREF(function);
    PyObject* acting = Eval("lambda *args: (events.append(args), act())");
    ASSERT_NE(acting, nullptr);
    m_bridge->SetCallback(acting);
    Py_DECREF(acting);
  }

  bool WaitForEvents(Py_ssize_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      PyObject* n = Eval("len(events)");
      const long have = n ? PyLong_AsLong(n) : -1;
      Py_XDECREF(n);
      if (have >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Py_END_ALLOW_THREADS
    }
  }
  std::string Removable() {
    PyObject* drives = m_bridge->getRemoveableDrive();
    const std::string out = Repr(drives);
    Py_XDECREF(drives);
    return out;
  }
  std::string Mount(const char* numbers, const std::string& point, const char* type) {
    return std::string("30 1 ") + numbers + " / " + point + " rw,nosuid - " + type + " /dev/x rw\n";
  }

  std::string m_dir;
  PyObject* m_globals = nullptr;
  std::unique_ptr<PyIngestBridge> m_bridge;
};

TEST_F(DriveMonitor, NoRemovableVolumeRaisesNothing) {
  EXPECT_EQ(Removable(), "{}");
  EXPECT_EQ(m_bridge->StartMonitorDrive(), 1);
  EXPECT_EQ(m_bridge->bIsMonitorDrive(), 1);
  EXPECT_EQ(m_bridge->StartMonitorDrive(), 1);  // a second monitor beside the first
  EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
  EXPECT_EQ(m_bridge->bIsMonitorDrive(), 0);
  m_bridge.reset();  // joins the monitor: its pass is over
  EXPECT_EQ(Events(), "[]");
}

TEST_F(DriveMonitor, CardAndDiscEventsInTheirOrder) {
  const std::string card = m_dir + "/CARD", disc = m_dir + "/DISC";
  g_table += Mount("8:17", card, "vfat") + Mount("0:50", "/media/u/NOPE", "vfat") + Mount("8:17", disc, "udf");
  EXPECT_EQ(Removable(), "{'" + card + "': 'CARD'}");  // the missing folder is not writable
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
  m_bridge.reset();
  EXPECT_EQ(Events(), "[(b'REMOVEABLE_DRIVE_UPDATE', {'" + card + "': 'CARD'}), (b'CDROM_DRIVE_UPDATE', {'" + disc +
                          "': 1})]");
}

TEST_F(DriveMonitor, OpticalVolumeOnlyAsDrive) {
  const std::string disc = m_dir + "/DISC";
  g_table += Mount("8:17", disc, "udf");
  EXPECT_EQ(Removable(), "{}");
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(1));
  m_bridge->StopMonitorDrive();
  m_bridge.reset();
  EXPECT_EQ(Events(), "[(b'CDROM_DRIVE_UPDATE', {'" + disc + "': 1})]");
}

TEST_F(DriveMonitor, ASecondStartMakesAPassOfItsOwn) {
  // A start while a monitor runs starts another, whose first pass runs at
  // once; one stop ends both.
  g_table += Mount("8:17", m_dir + "/CARD", "vfat");
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(1));
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
  m_bridge.reset();
  EXPECT_EQ(Events(), "[(b'REMOVEABLE_DRIVE_UPDATE', {'" + m_dir + "/CARD': 'CARD'}), (b'REMOVEABLE_DRIVE_UPDATE', {'" +
                          m_dir + "/CARD': 'CARD'})]");
}

TEST_F(DriveMonitor, EndsOnStopAndOnDeletion) {
  g_table += Mount("8:17", m_dir + "/CARD", "vfat");
  // The wait between passes is 1,500 s: an end well before it is the wake.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(1));
  m_bridge->StopMonitorDrive();
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);  // the stopped one is joined, a new one started
  ASSERT_TRUE(WaitForEvents(2));
  m_bridge.reset();  // deleted while running
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(PyIngestBridge::kMonitorWaitSeconds / 10));
}

TEST_F(DriveMonitor, StartsAndStopsOfFourThreadsTakeTurns) {
  // Four threads start and stop one object's monitor in a mix, while its
  // callable records and does nothing more, stops the monitor or restarts
  // it from the monitor's own thread. Every start starts a monitor (one
  // running goes on beside it), none joins a monitor started again,
  // nothing hangs, and afterwards a stop leaves none running and a start
  // makes a pass.
  g_table += Mount("8:17", m_dir + "/CARD", "vfat");
  g_bridge = m_bridge.get();
  PyObject* record = Eval("lambda *args: events.append(args)");
  ASSERT_NE(record, nullptr);
  for (PyMethodDef& act : g_acts) {
    SCOPED_TRACE(act.ml_name);
    ASSERT_NO_FATAL_FAILURE(CallbackActing(&act));
    Py_BEGIN_ALLOW_THREADS bounded::Within("four threads starting and stopping", [&] {
      std::vector<std::thread> threads;
      for (unsigned seed = 1; seed <= 4; ++seed)
        threads.emplace_back([&, seed] {
          std::minstd_rand random(seed);
          for (int i = 0; i < 100; ++i) {
            if (random() % 2) {
              EXPECT_EQ(m_bridge->StartMonitorDrive(), 1);
            } else {
              EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
            }
          }
        });
      for (std::thread& thread : threads) thread.join();
    });
    Py_END_ALLOW_THREADS
    // The first stop joins every monitor there was; one of them may have
    // started another before its end, which the second stops.
    m_bridge->SetCallback(record);
    EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
    EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
    EXPECT_EQ(m_bridge->bIsMonitorDrive(), 0);
    PyObject* n = Eval("len(events)");
    const Py_ssize_t before = n ? PyLong_AsSsize_t(n) : -1;
    Py_XDECREF(n);
    ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
    EXPECT_TRUE(WaitForEvents(before + 1));
    EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
  }
  Py_DECREF(record);
  g_bridge = nullptr;
}

TEST_F(DriveMonitor, DeletedByAnotherObjectsMonitor) {
  // The callable of one object's monitor deletes another object whose
  // monitor waits between passes: the deletion joins it there.
  g_table += Mount("8:17", m_dir + "/CARD", "vfat");
  g_other.reset(new PyIngestBridge("none.so", "none.so"));
  PyObject* record = Eval("lambda *args: events.append(args)");
  ASSERT_NE(record, nullptr);
  g_other->SetCallback(record);
  Py_DECREF(record);
  ASSERT_EQ(g_other->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(1));
  ASSERT_NO_FATAL_FAILURE(CallbackActing(&g_deleteOther));
  ASSERT_EQ(m_bridge->StartMonitorDrive(), 1);
  ASSERT_TRUE(WaitForEvents(2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!g_otherDeleted && std::chrono::steady_clock::now() < deadline) {
    Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Py_END_ALLOW_THREADS
  }
  EXPECT_TRUE(g_otherDeleted);
  EXPECT_EQ(m_bridge->StopMonitorDrive(), 1);
}

}  // namespace
